// Round trip: random defect lists on random geometries go through RemapProcess, and the
// pages it leaves in DozTableSet are parsed back with the stored-table parsers. The defect
// pages must give back exactly the merged list (dies and units that do not exist left out,
// marks read as 0x20), the remap pages the remaps of the work record.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <tuple>
#include <vector>

#include "flashtables/bad_list.h"
#include "flashtables/remap_process.h"
#include "flashtables/table_parsers.h"
#include "remap_settings_fixture.h"
#include "tableformat/table_geometry.h"

namespace {

constexpr int kPort = 7;

struct Case {
    RemapGeometry geo;
    bool partialGood = false;
    bool remapOn = true;
    uint16_t perPlaneBad = 0;
    int absentChannel = -1, absentSlot = -1; // one die the configuration does not have
    std::vector<BadBlockRec> list;
};

Case RandomCase(uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Case k;
    RemapGeometry& g = k.geo;
    g.planes = pick(0, 1) ? 4 : 2;
    g.superDie = pick(0, 1) == 1;
    g.dies = g.superDie ? 2 : pick(1, 2);
    g.ces = pick(1, 3);
    g.channels = pick(1, 4);
    g.unitsPerDie = pick(100, 220);
    g.extendBlocks = pick(0, 2) == 0 ? g.planes * pick(2, 6) : 0;
    const int total = (g.unitsPerDie * g.planes + g.extendBlocks) / g.planes;
    g.dieOffset = g.superDie ? total + pick(0, 40) : 0;
    k.partialGood = pick(0, 2) == 0;
    k.remapOn = pick(0, 3) != 0;
    // The top-up count is also the early-ratio criterion; without it only the capacity
    // check of partial good lets a drive with bad blocks through.
    k.perPlaneBad = k.partialGood && pick(0, 1) ? 0 : 16;

    const int banks = g.ces * g.dies;
    if (banks > 1 && pick(0, 2) == 0) {
        k.absentChannel = pick(0, g.channels - 1);
        k.absentSlot = pick(0, banks - 1);
    }
    const uint8_t all = static_cast<uint8_t>((1u << g.planes) - 1);
    const uint8_t marks[] = {0, 0x80, 0x40, 0x20, 0x0C};
    const int n = pick(0, 16);
    for (int i = 0; i < n; ++i) {
        const int c = pick(0, g.channels); // one past: a channel not in use
        const int s = pick(0, banks);      // one past: an absent slot
        const uint16_t unit = static_cast<uint16_t>(pick(2, total + 3));
        const uint8_t bad = static_cast<uint8_t>(pick(1, all));
        const uint8_t planeByte = static_cast<uint8_t>((all & ~bad) | marks[pick(0, 4)]);
        k.list.push_back(MakeBadBlockRec(ChBankByte(c & 3, s), planeByte, unit));
    }
    return k;
}

using DefectKey = std::tuple<int, int, uint16_t, uint8_t>; // channel, slot, unit, plane byte

class RemapRoundTrip : public RemapSettingsFixture {
protected:
    // Runs one case; false when the process refused the drive through a ratio or capacity
    // check (an error record says so), which the caller counts.
    bool RunCase(uint32_t seed) {
        const Case k = RandomCase(seed);
        ApplyGeometry(k.geo);
        if (k.absentChannel >= 0)
            AP_INIState.b_die_2_cech_GDP[k.absentChannel + 4 * k.absentSlot] = 0xFF;
        AP_INIState.bEnPartialGood = k.partialGood ? 1 : 0;
        AP_INIState.RmpPartialTHR = 2;
        AP_INIState.wCreatePerPlanBad = k.perPlaneBad;
        AP_INIState.wPerPlaneBad = k.perPlaneBad;
        AP_INIState.RmpFilter = 1; // remap every bad cell the policy allows
        AP_INIState.bPartialRemapPolicy = k.partialGood ? 1 : 0;
        AP_Flash.RemapEnable = k.remapOn ? 1 : 0;
        AP_Instance[kPort].wLoaderBlock[0] = 0;
        AP_Instance[kPort].wLoaderBlock[1] = static_cast<uint16_t>(k.geo.planes);

        std::vector<uint8_t> buf(kTableBufSize, 0);
        if (!k.list.empty())
            std::memcpy(buf.data(), k.list.data(), k.list.size() * 4);
        DozTableSet tables;
        _VectorInfo work;
        const uint8_t result = RemapProcess(kPort, buf, tables, &work);
        if (result != 1) {
            EXPECT_GE(buf[0], 1) << "failed without an error record";
            EXPECT_TRUE(buf[1] == 3 || buf[1] == 4) << "not a ratio or capacity record: " << int(buf[1]);
            return false;
        }

        const TableGeometry geo = CaptureTableGeometry(AP_INIState);
        // The list as the process saw it: topped up and merged.
        std::vector<BadBlockRec> merged = k.list;
        merged.resize(kTableBufSize / 4, 0);
        if (k.perPlaneBad != 0)
            TopUpPerPlaneBad(merged, geo, CaptureTableSettings(AP_INIState));
        else
            MergeBadList(merged);
        std::vector<DefectKey> expect;
        const uint8_t all = AllPlanesMask(geo);
        for (BadBlockRec r : merged) {
            if (r == 0)
                break;
            if (BadRecChannel(r) >= geo.ucChannel || !geo.Present(BadRecChannel(r), BadRecSlot(r)) ||
                BadRecUnit(r) >= geo.TotalUnits())
                continue;
            const uint8_t bad = ~BadRecPlanes(r) & all;
            expect.emplace_back(BadRecChannel(r), BadRecSlot(r), BadRecUnit(r), (all & ~bad) | 0x20);
        }

        _VectorInfo back;
        back.geo = geo;
        back.set = CaptureTableSettings(AP_INIState);
        std::vector<BadBlockRec> list(4096, 0);
        const std::span<const uint8_t> pages(tables.pTablePages);
        const std::size_t span = std::size_t(geo.ucChannel) * geo.PageSize();
        uint16_t badPlanes = 0;
        if (geo.bSuperDie) {
            ParseDefectBadTable(kPort, pages.subspan(0, span), list, back);
            ParseExistRemapTableSuperDie(kPort, pages.subspan(8 * kDozTableSlotSize, span), back);
            ParseExistVirtRemapTableSuperDie(pages.subspan(12 * kDozTableSlotSize, span), back);
        } else {
            ParseEarlyBadTable(kPort, pages.subspan(0, span), list, back, badPlanes);
            ParseExistRemapTable(pages.subspan(8 * kDozTableSlotSize, span), back);
            ParseExistVirtRemapTable(pages.subspan(12 * kDozTableSlotSize, span), back);
        }
        std::vector<DefectKey> got;
        for (BadBlockRec r : list) {
            if (r == 0)
                break;
            got.emplace_back(BadRecChannel(r), BadRecSlot(r), BadRecUnit(r), BadRecPlanes(r));
        }
        std::sort(expect.begin(), expect.end());
        std::sort(got.begin(), got.end());
        std::vector<DefectKey> missing, extra;
        std::set_difference(expect.begin(), expect.end(), got.begin(), got.end(), std::back_inserter(missing));
        std::set_difference(got.begin(), got.end(), expect.begin(), expect.end(), std::back_inserter(extra));
        EXPECT_TRUE(missing.empty() && extra.empty())
            << "geo " << k.geo.channels << "x" << k.geo.ces << "x" << k.geo.dies << " p" << k.geo.planes << " u"
            << k.geo.unitsPerDie << " e" << k.geo.extendBlocks << " off" << k.geo.dieOffset << " sd" << k.geo.superDie
            << " pg" << k.partialGood << " rm" << k.remapOn << " top" << k.perPlaneBad << " total" << geo.TotalUnits()
            << "defect entries: " << testing::PrintToString(missing) << " missing, " << testing::PrintToString(extra)
            << " extra";

        auto remaps = [](const std::vector<RmpRecord>& v) {
            std::vector<std::tuple<uint16_t, uint16_t, int>> out;
            for (const RmpRecord& r : v)
                out.emplace_back(r.wGoodBlock, r.wDefectBlock, r.bPlane);
            return out;
        };
        for (int c = 0; c < kTableChannels; ++c)
            for (int s = 0; s < kTableSlots; ++s) {
                for (int p = 0; p < kTablePlanes; ++p)
                    EXPECT_EQ(remaps(work.RmpVec[c][s][p]), remaps(back.RmpVec[c][s][p]))
                        << "RmpVec C" << c << " B" << s << " P" << p;
                EXPECT_EQ(remaps(work.VRmpVec[c][s]), remaps(back.VRmpVec[c][s])) << "VRmpVec C" << c << " B" << s;
            }
        return true;
    }
};

TEST_F(RemapRoundTrip, FiveHundredSeededCases) {
    int built = 0;
    for (uint32_t seed = 1; seed <= 500; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        built += RunCase(seed) ? 1 : 0;
        if (HasFailure())
            break;
    }
    // Most cases must build their tables, or the round trip proves little.
    EXPECT_GT(built, 250);
}

} // namespace

#pragma once
// A GDP-mode drive of 2 channels x 2 CEs, two planes and 100 block units per die, with the
// settings the table engine needs, and the previous-table fixture: table pages built by the
// table engine (and a later-bad and MP setting page) laid into the loader blocks at logical
// pages 3, 11, 15, 19, 23 and 26 of every slot, as an earlier production run leaves them.
#include "flashtables/remap_process.h"
#include "records/ap_otset.h"
#include "tableformat/doz_table_set.h"
#include "tableformat/table_pages.h"
#include "tableformat/table_signature.h"
#include "zavuv/loader_fixture.h"

#include <set>
#include <tuple>

namespace preformat_test {

using namespace loader_test;

constexpr uint16_t kUnits = 100;
constexpr uint16_t kBlocks = 200;

// A bad block as (channel, bank, unit, plane).
using BadBlock = std::tuple<int, int, int, int>;

class PreformatTest : public LoaderTest {
protected:
    PreformatTest() {
        SetUpSettings();
        list.assign(kTableBufSize, 0);
    }
    // The loader-block fixture's geometry with the table engine's settings.
    void SetUpSettings() {
        UseLoaderGeometry();
        AP_INIState.SCSICMDTOValue = 33;
        AP_INIState.wDelay = 100;
        UseTableEngineSettings(kBlocks);
        AP_INIState.wDisableDozLog = 0x47;
        AP_INIState.bEnCrossInherit = 1;
        AP_OtSet.wFwNeedBU = 0;
        AP_OtSet.dwTotalNeedDataBU = 0;
    }

    std::shared_ptr<sim::SimDrive> Drive(uint8_t port = kSata, uint16_t badPerMille = 0, uint32_t seed = 1) {
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::Gdp;
        cfg.vendorTunnelEnabled = true;
        cfg.factoryBadPerMille = badPerMille;
        cfg.seed = seed;
        cfg.geometry.blocks = kBlocks;
        return port == kSata ? AttachSata(cfg) : AttachBridge(cfg);
    }

    // Every factory or grown bad block the drive knows, code blocks left out.
    static std::set<BadBlock> DriveBadBlocks(const sim::SimDrive& d) {
        std::set<BadBlock> bad;
        for (int ch = 0; ch < 2; ++ch)
            for (int bank = 0; bank < 2; ++bank)
                for (int b = 0; b < kBlocks; ++b)
                    if (d.IsFactoryBad(static_cast<uint8_t>(ch), static_cast<uint8_t>(bank), static_cast<uint16_t>(b)))
                        bad.insert({ch, bank, b / 2, b % 2});
        return bad;
    }

    // The previous run's tables: RemapProcess over `entries`, its pages written with a later-bad
    // page and an MP setting page into loader blocks 0 and 1 of every slot. version: the DOZ
    // version text at byte 512 of logical page 23; previousMap: the 32 bytes at byte 560.
    void PutPreviousTables(sim::SimDrive& d, const std::vector<BadBlockRec>& entries,
                           const std::vector<LaterBadRecord>& later, const std::string& version,
                           const std::array<uint8_t, 32>& previousMap) {
        std::vector<uint8_t> buf(kTableBufSize, 0);
        std::memcpy(buf.data(), entries.data(), entries.size() * 4);
        DozTableSet tables;
        ASSERT_EQ(RemapProcess(kSata, buf, tables), 1);
        const size_t pageBytes = d.Config().geometry.PageBytes();
        auto put = [&](uint16_t logical, const uint8_t* bytes) {
            std::vector<uint8_t> page(bytes, bytes + pageBytes);
            for (uint8_t ch = 0; ch < 2; ++ch)
                for (uint8_t bank = 0; bank < 2; ++bank)
                    for (uint16_t block = 0; block < 2; ++block)
                        ASSERT_TRUE(d.WritePage({ch, bank, block, wPageMap[logical]}, page));
        };
        for (uint8_t ch = 0; ch < 2; ++ch)
            for (uint8_t bank = 0; bank < 2; ++bank)
                for (uint16_t block = 0; block < 2; ++block)
                    PutLoader(d, ch, bank, block);
        for (int c = 0; c < 2; ++c) {
            put(static_cast<uint16_t>(kLdrPageDefect + c), tables.Slot(kTableDefect + c).data());
            put(static_cast<uint16_t>(kLdrPageRemap + c), tables.Slot(kTableRemap + c).data());
            put(static_cast<uint16_t>(kLdrPageVirtRemap + c), tables.Slot(kTableVirtRemap + c).data());
            put(static_cast<uint16_t>(kLdrPageSystem + c), tables.Slot(kTableSystem + c).data());
            std::vector<uint8_t> laterPage(pageBytes, 0);
            std::memcpy(laterPage.data(), kLaterBadSignature.bytes, 16);
            std::vector<LaterBadRecord> mine;
            for (const auto& r : later)
                if ((r.bChBank >> 6) == c)
                    mine.push_back(r);
            const auto n = static_cast<uint16_t>(mine.size());
            std::memcpy(laterPage.data() + 16, &n, 2);
            if (!mine.empty())
                std::memcpy(laterPage.data() + 32, mine.data(), mine.size() * sizeof(LaterBadRecord));
            put(static_cast<uint16_t>(kLdrPageLaterBad + c), laterPage.data());
        }
        std::vector<uint8_t> setting(pageBytes, 0xCC);
        std::memcpy(setting.data() + 512, version.data(), version.size());
        std::memcpy(setting.data() + 560, previousMap.data(), 32);
        put(kLdrPageToolInfo, setting.data());
    }

    // The identity map of this drive in the previous-map form ([4][8], channel << 4 | CE).
    static std::array<uint8_t, 32> SameMap() {
        std::array<uint8_t, 32> m;
        m.fill(0xFF);
        for (int ch = 0; ch < 2; ++ch)
            for (int ce = 0; ce < 2; ++ce)
                m[static_cast<size_t>(ch * 8 + ce)] = static_cast<uint8_t>(ch << 4 | ce);
        return m;
    }

    // An earlier RDT run's result block on a die: the "BB" page (page 0) with bad units and
    // their bad-plane masks, the summary page (2) and the statistics page (15).
    static void PutRdtResults(sim::SimDrive& d, uint8_t ch, uint8_t bank, uint16_t block,
                              const std::vector<std::pair<uint16_t, uint8_t>>& bad, uint32_t tbb, uint16_t maxTemp) {
        d.SetResultBlock(ch, bank, block);
        const size_t pageBytes = d.Config().geometry.PageBytes();
        std::vector<uint8_t> bb(pageBytes, 0);
        bb[0] = 'B';
        bb[1] = 'B';
        const auto n = static_cast<uint16_t>(bad.size());
        std::memcpy(bb.data() + 2, &n, 2);
        for (size_t i = 0; i < bad.size(); ++i) {
            std::memcpy(bb.data() + 4 + 4 * i, &bad[i].first, 2);
            bb[4 + 4 * i + 2] = bad[i].second;
        }
        ASSERT_TRUE(d.WritePage({ch, bank, block, wPageMap[0]}, bb));
        std::vector<uint8_t> summary(pageBytes, 0);
        std::memcpy(summary.data() + 8, &tbb, 4);
        ASSERT_TRUE(d.WritePage({ch, bank, block, wPageMap[2]}, summary));
        std::vector<uint8_t> stats(pageBytes, 0);
        std::memcpy(stats.data() + 160, &maxTemp, 2);
        ASSERT_TRUE(d.WritePage({ch, bank, block, wPageMap[15]}, stats));
    }

    // Entries of the list the host left in controller memory.
    static std::vector<BadBlockRec> InheritedList(const sim::SimDrive& d) {
        const auto raw = d.ReadRam(0xE0000000, 16384);
        std::vector<BadBlockRec> out;
        for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
            BadBlockRec e;
            std::memcpy(&e, raw.data() + i, 4);
            if (e == 0)
                break;
            out.push_back(e);
        }
        return out;
    }
    // Page reads (89) of a physical page that reached the drive.
    static int PageReads(const sim::SimDrive& d, uint16_t page) {
        int n = 0;
        for (const auto& e : d.Transcript())
            if (e.hasVendor && e.vendorOpcode == 0x89 && e.outHead.size() >= 9 &&
                (e.outHead[7] << 8 | e.outHead[8]) == page)
                ++n;
        return n;
    }

    std::vector<uint8_t> list;
    DozTableSet tables;
};

} // namespace preformat_test

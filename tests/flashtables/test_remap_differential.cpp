// Differential tests that hold the list operations and the remap process to the results of
// their first, plain forms bit for bit. The list merge and the top-up are compared with the
// quadratic forms kept below as the reference, on seeded lists built to hit their corners
// (repeated units, folds that clear every plane bit, full buffers, a buffer without a
// zero). The whole RemapProcess is compared with digests of every byte it leaves behind
// (list buffer, table pages, ratios, plane map, work record, scan figures), recorded from
// the plain forms on seeded drives of 2 and 4 planes, super-die on and off, top-up on and
// off and whole bad planes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "flashtables/bad_list.h"
#include "flashtables/remap_process.h"
#include "platform/clock.h"
#include "remap_settings_fixture.h"
#include "tableformat/table_geometry.h"
#include "tableformat/table_test_geometry.h"

namespace {

// ---- the reference: the plain forms, without their pauses and log lines ----

void RefCompact(std::span<BadBlockRec> list, std::size_t n) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (list[i] != 0)
            list[out++] = list[i];
    std::fill(list.begin() + static_cast<std::ptrdiff_t>(out), list.begin() + static_cast<std::ptrdiff_t>(n), 0u);
}

void RefMerge(std::span<BadBlockRec> list) {
    const std::size_t n = BadListCount(list);
    for (std::size_t j = 0; j + 1 < n; ++j) {
        for (std::size_t k = j + 1; k < n; ++k) {
            if (list[j] == list[k]) {
                list[k] = 0;
            } else if (list[j] != 0 && list[k] != 0 && (list[j] & 0xFF00FFFFu) == (list[k] & 0xFF00FFFFu)) {
                list[j] &= list[k];
                list[k] = 0;
            }
        }
    }
    RefCompact(list, n);
}

void RefTopUp(std::span<BadBlockRec> list, const TableGeometry& geo, const TableSettings& set) {
    RefMerge(list);
    const int planes = geo.ucPlanes;
    const int banks = geo.Banks();
    int count[4][16][4] = {};
    std::size_t n = BadListCount(list);
    for (std::size_t i = 0; i < n; ++i) {
        const int s = BadRecSlot(list[i]);
        if (s >= kTableSlots)
            continue;
        for (int p = 0; p < planes; ++p)
            if ((BadRecPlanes(list[i]) & (1u << p)) == 0)
                ++count[BadRecChannel(list[i])][s][p];
    }
    const int target = set.wCreatePerPlanBad;
    bool full = false;
    for (int bu = int(geo.TotalUnits()) - 1; bu >= 4 && !full; --bu) {
        for (int c = 0; c < geo.ucChannel && !full; ++c) {
            for (int s = 0; s < banks && !full; ++s) {
                if (!geo.Present(c, s))
                    continue;
                const uint8_t chBank = ChBankByte(c, s);
                for (int p = 0; p < planes; ++p) {
                    if (count[c][s][p] >= target)
                        continue;
                    bool already = false;
                    for (std::size_t i = 0; i < n && !already; ++i)
                        already = BadRecChBank(list[i]) == chBank && BadRecUnit(list[i]) == bu &&
                                  (BadRecPlanes(list[i]) & (1u << p)) == 0;
                    if (already)
                        continue;
                    const auto planeByte = static_cast<uint8_t>((AllPlanesMask(geo) & ~(1u << p)) | kBadFlagTopUp);
                    if (n + 1 >= list.size()) {
                        full = true;
                        break;
                    }
                    list[n++] = MakeBadBlockRec(chBank, planeByte, static_cast<uint16_t>(bu));
                    list[n] = 0;
                    ++count[c][s][p];
                }
            }
        }
    }
    RefMerge(list);
}

// ---- seeded inputs (raw generator output only, so the cases are the same on every library) ----

class Rng {
public:
    explicit Rng(uint32_t seed) : gen_(seed) {}
    int Pick(int lo, int hi) { return lo + int(gen_() % uint32_t(hi - lo + 1)); }
    bool Chance(int percent) { return Pick(0, 99) < percent; }

private:
    std::mt19937 gen_;
};

// Entries of random dies (some outside the geometry) and units, with repeats of the same
// die and unit under other plane bytes, entries of die 0 unit 0 whose fold can clear every
// bit, and marks; shuffled so that repeats are far apart.
std::vector<BadBlockRec> RandomEntries(Rng& rng, const TableGeometry& geo, int count) {
    const int units = geo.TotalUnits();
    const int banks = geo.Banks();
    std::vector<BadBlockRec> out;
    while (int(out.size()) < count) {
        const int kind = rng.Pick(0, 9);
        if (kind == 0 && !out.empty()) { // the same die and unit again, another plane byte
            const BadBlockRec from = out[std::size_t(rng.Pick(0, int(out.size()) - 1))];
            out.push_back((from & 0xFF00FFFFu) | BadBlockRec(rng.Pick(0, 255)) << 16);
        } else if (kind == 1 && !out.empty()) { // an exact repeat
            out.push_back(out[std::size_t(rng.Pick(0, int(out.size()) - 1))]);
        } else if (kind == 2) { // die 0, unit 0: only the plane byte is nonzero
            out.push_back(BadBlockRec(rng.Pick(1, 255)) << 16);
        } else {
            const int c = rng.Pick(0, 3);
            const int s = rng.Chance(5) ? rng.Pick(16, 63) : rng.Pick(0, banks + 1); // some beyond any table
            const int unit = rng.Pick(0, units + 2);
            const auto planeByte = static_cast<uint8_t>(rng.Pick(0, 255));
            const BadBlockRec r = MakeBadBlockRec(ChBankByte(c, s), planeByte, static_cast<uint16_t>(unit));
            if (r != 0)
                out.push_back(r);
        }
    }
    for (std::size_t i = out.size(); i > 1; --i)
        std::swap(out[i - 1], out[std::size_t(rng.Pick(0, int(i) - 1))]);
    return out;
}

TEST(BadListDifferential, MergeAndTopUpMatchThePlainFormsOnSeededLists) {
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Rng rng(seed);
        const int planes = rng.Chance(50) ? 4 : 2;
        TableGeometry geo =
            MakeTestGeometry(rng.Pick(1, 4), rng.Pick(1, 4), rng.Pick(1, 2), planes, rng.Pick(8, 120) * planes * 2);
        if (rng.Chance(30)) // a die the configuration does not have
            geo.dieMap[rng.Pick(0, geo.ucChannel - 1) + 4 * rng.Pick(0, geo.Banks() - 1)] = 0xFF;
        TableSettings set;
        set.wCreatePerPlanBad = static_cast<uint16_t>(rng.Pick(0, 3) == 0 ? 0 : rng.Pick(1, 24));
        // Buffers from a few words (the top-up fills them) to the whole command buffer.
        const std::size_t capacity =
            rng.Chance(25) ? std::size_t(rng.Pick(1, 40)) : (rng.Chance(10) ? kTableBufSize / 4 : 4096);
        const int count = rng.Pick(0, int(std::min<std::size_t>(capacity, 700)));
        std::vector<BadBlockRec> entries = RandomEntries(rng, geo, count);
        std::vector<BadBlockRec> want(capacity, 0);
        std::copy_n(entries.begin(), std::min(entries.size(), capacity), want.begin());
        if (capacity <= 40 && rng.Chance(40)) // no terminating zero: the last word becomes it
            std::fill(want.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), capacity)), want.end(),
                      0x00FE0009u);
        std::vector<BadBlockRec> got = want;

        const uint64_t before = clock.NowMs();
        if (set.wCreatePerPlanBad != 0) {
            RefTopUp(want, geo, set);
            TopUpPerPlaneBad(got, geo, set);
        } else {
            RefMerge(want);
            MergeBadList(got);
        }
        ASSERT_EQ(want, got) << "geo " << int(geo.ucChannel) << "x" << geo.Banks() << " p" << planes << " units "
                             << geo.TotalUnits() << " top-up " << set.wCreatePerPlanBad << " capacity " << capacity;
        // The pauses stay: 10 ms per merge, two merges in a top-up.
        EXPECT_EQ(set.wCreatePerPlanBad != 0 ? 20u : 10u, clock.NowMs() - before);
    }
}

// ---- the whole process against recorded digests ----

class Digest {
public:
    void Add(const void* data, std::size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i)
            h_ = (h_ ^ p[i]) * 0x100000001B3ull;
    }
    template <typename T> void Add(const std::vector<T>& v) {
        const uint64_t n = v.size();
        Add(&n, sizeof n);
        Add(v.data(), v.size() * sizeof(T));
    }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 0xCBF29CE484222325ull;
};

constexpr int kPort = 11;

struct ProcessCase {
    RemapGeometry geo;
    bool partialGood = false;
    uint16_t perPlaneBad = 0;
    uint16_t partialThreshold = 2;
    uint8_t policy = 1;
    std::vector<BadBlockRec> list;
};

// A drive of 2 or 4 planes, super-die or not, with 0.5 % to 3 % bad blocks per die, whole
// bad planes in some dies, repeated units, and a few entries outside the geometry.
ProcessCase RandomProcessCase(uint32_t seed) {
    Rng rng(seed * 7919u + 17u);
    ProcessCase k;
    RemapGeometry& g = k.geo;
    g.planes = rng.Chance(50) ? 4 : 2;
    g.superDie = rng.Chance(35);
    g.dies = g.superDie ? 2 : rng.Pick(1, 2);
    g.ces = rng.Pick(1, 4);
    g.channels = rng.Pick(1, 4);
    g.unitsPerDie = rng.Pick(120, 360);
    g.extendBlocks = rng.Chance(40) ? g.planes * rng.Pick(2, 8) : 0;
    const int total = (g.unitsPerDie * g.planes + g.extendBlocks) / g.planes;
    g.dieOffset = g.superDie ? total + rng.Pick(0, 40) : 0;
    k.partialGood = !g.superDie && rng.Chance(40);
    k.perPlaneBad = rng.Chance(30) ? 0 : static_cast<uint16_t>(rng.Pick(16, 120));
    k.partialThreshold = static_cast<uint16_t>(rng.Pick(2, 8));
    k.policy = static_cast<uint8_t>(rng.Pick(1, 2));

    const int banks = g.ces * g.dies;
    const uint8_t all = static_cast<uint8_t>((1u << g.planes) - 1);
    const uint8_t marks[] = {0xF0, 0x80, 0x40, 0x20, 0x00};
    const bool wholePlanes = rng.Chance(35);
    for (int c = 0; c < g.channels; ++c)
        for (int s = 0; s < banks; ++s) {
            const int perMille = rng.Pick(2, 25);
            const int gonePlane = wholePlanes && rng.Chance(15) ? rng.Pick(0, g.planes - 1) : -1;
            for (int unit = 0; unit < total; ++unit) {
                uint8_t good = all;
                for (int p = 0; p < g.planes; ++p)
                    if (rng.Pick(0, 999) < perMille || p == gonePlane)
                        good &= static_cast<uint8_t>(~(1u << p));
                if (good != all)
                    k.list.push_back(MakeBadBlockRec(ChBankByte(c, s),
                                                     static_cast<uint8_t>(good | marks[rng.Pick(0, 4)]),
                                                     static_cast<uint16_t>(unit)));
            }
        }
    const int extras = rng.Pick(0, 30);
    for (int i = 0; i < extras && !k.list.empty(); ++i) {
        if (rng.Chance(60)) { // the unit again with another bad plane
            const BadBlockRec from = k.list[std::size_t(rng.Pick(0, int(k.list.size()) - 1))];
            const auto bad = static_cast<uint8_t>(1u << rng.Pick(0, g.planes - 1));
            k.list.push_back((from & 0xFF00FFFFu) | BadBlockRec((all & ~bad) | 0x80) << 16);
        } else { // a channel or slot not in use, or a unit past the die
            k.list.push_back(MakeBadBlockRec(ChBankByte(rng.Pick(0, 3), rng.Pick(0, banks + 1)), 0xFE,
                                             static_cast<uint16_t>(rng.Pick(2, total + 3))));
        }
    }
    for (std::size_t i = k.list.size(); i > 1; --i)
        if (rng.Chance(20))
            std::swap(k.list[i - 1], k.list[std::size_t(rng.Pick(0, int(i) - 1))]);
    return k;
}

class RemapProcessDifferential : public RemapSettingsFixture {
protected:
    // Runs the case; the digest of everything it left, and whether the pages were built.
    uint64_t Run(uint32_t seed, bool& built) {
        const ProcessCase k = RandomProcessCase(seed);
        ApplyGeometry(k.geo);
        AP_INIState.bEnPartialGood = k.partialGood ? 1 : 0;
        AP_INIState.RmpPartialTHR = k.partialThreshold;
        AP_INIState.bPartialRemapPolicy = k.policy;
        AP_INIState.wCreatePerPlanBad = k.perPlaneBad;
        AP_INIState.wPerPlaneBad = k.perPlaneBad;
        AP_INIState.RmpFilter = 1;
        AP_INIState.bLunNumCount = static_cast<uint8_t>(k.geo.dies);
        AP_INIState.wFW_BLKQnty = 21;
        AP_INIState.wHSPDCFixRation = 32;
        AP_Instance[kPort].wLoaderBlock[0] = 0;
        AP_Instance[kPort].wLoaderBlock[1] = static_cast<uint16_t>(k.geo.planes);

        std::vector<uint8_t> buf(kTableBufSize, 0);
        std::memcpy(buf.data(), k.list.data(), std::min(k.list.size() * 4, buf.size() - 4));
        DozTableSet tables;
        _VectorInfo work;
        const uint8_t result = RemapProcess(kPort, buf, tables, &work);
        built = result == 1;

        Digest d;
        d.Add(&result, 1);
        d.Add(buf);
        d.Add(tables.pTablePages);
        d.Add(tables.pDefRatio);
        d.Add(tables.pVirtualPlaneMap);
        d.Add(work.SBUInfo);
        d.Add(work.ExtSBUInfo);
        for (int c = 0; c < kTableChannels; ++c)
            for (int s = 0; s < kTableSlots; ++s) {
                d.Add(work.VRmpVec[c][s]);
                for (int p = 0; p < kTablePlanes; ++p) {
                    d.Add(work.RmpVec[c][s][p]);
                    d.Add(work.RsvVec[c][s][p]);
                }
            }
        d.Add(work.bVirtualPlaneMap, sizeof work.bVirtualPlaneMap);
        d.Add(work.wLaterReserveBU, sizeof work.wLaterReserveBU);
        const AP_Instance_T& inst = AP_Instance[kPort];
        const uint16_t scan[] = {inst.wScanBlockUnit,       inst.BadCount,          inst.TotalGoodBU,
                                 inst.wHSPD_BLK_Qnty_Count, inst.FixHSPD_BadBlkNum, inst.wLogBlkUnit};
        d.Add(scan, sizeof scan);
        return d.value();
    }
};

// Recorded from the plain list operations and full recounts.
constexpr uint64_t kProcessDigests[] = {
    0x07F452B24E3E5C7Eull, 0xFE5CB66FFC12026Bull, 0x6AF7BA3E1F82284Bull, 0x3371821D4AE0715Full, 0x0707179D8A0E8A63ull,
    0x09BD800466F0A1E5ull, 0xD0BDEFFAE1157C3Aull, 0x825E85156BC866F0ull, 0xA9DDED216ECC74A7ull, 0x4C27420A0482A019ull,
    0xD3BC931B9EFCD807ull, 0xAB3AE70615D39592ull, 0x1908F3DDF99B354Full, 0xE74166DD238255D4ull, 0xC71DCA0F76D38E2Eull,
    0xABC38EA3D2DB9769ull, 0x7159F2D798891AA0ull, 0xF9A9330C379F44C4ull, 0x4CFE8F781B850143ull, 0x12D4F2800C33DCF4ull,
    0xC7EF0A4C99672296ull, 0xC42934D3565EED63ull, 0x253706AAE0C76785ull, 0xE482C6B473393272ull, 0x774F916A08E9D0ABull,
    0x10C282A5EC24FEE6ull, 0x7E909B2A4035BE19ull, 0x9E48122A20FB3B07ull, 0x09EE647130F3FBA2ull, 0xB8D47947EEF7F21Eull,
    0xD5586040D2E121B0ull, 0xBF1E7A5F02E07A72ull, 0xE2859306CFE2B1BDull, 0x80535B1FB6B808DCull, 0x84C751709D2D0FB0ull,
    0xE9B1EB315237E2B2ull, 0xC3321C2E71A72AF4ull, 0x8D417E911A1C015Dull, 0x63691316F7529DD0ull, 0x14570013257DC32Aull,
    0xA948C2BC3BAA70A7ull, 0x4D4738568002A6BCull, 0x9ED5EBB9CC457AFAull, 0x0F0295B5FEBF5048ull, 0x2354A1E994644645ull,
    0x176F9F1B2021933Aull, 0x9CF932D9BFD6D72Full, 0xCE8322675804A168ull, 0x01CCEF98C963DC9Bull, 0xD1A32BFAA43A2ABAull,
    0x3BFDCE991BBE1AFEull, 0xC0817B312222D0E3ull, 0x3D10A46296D07B45ull, 0xEBC376AF543A0D57ull, 0x18DCFF8469BDDFBEull,
    0x94F61A2FCED79DFFull, 0x4E9B77CAFEA8AC99ull, 0x9675CA0FD0297ADDull, 0xFF38D3565B5386FFull, 0x584C566AB406A085ull,
    0xBBE947AC567C0B3Dull, 0xE2DCE5D933255FACull, 0x100A62E8BC6A1E4Dull, 0x44E08FDF11D033A9ull, 0x78136FED35584834ull,
    0x4951AD2DA63188E6ull, 0x462CDD4220E16BA4ull, 0xE8DBD867676E6DD3ull, 0xE2D7F29ED683A6A5ull, 0xAF63103A04E63D16ull,
    0xDCA00C8C2CAB22DBull, 0x00F8FE6752E60599ull, 0xC9236637FE452DB8ull, 0xEA6CDA0E92C5EA8Dull, 0xEFEFDB8F0CF399C5ull,
    0xD6133840FEF03F5Full, 0xE11AEBE397D87238ull, 0x20F21C6B745EE23Aull, 0x1B6B2B1D01F878E6ull, 0x45935B70A3FD8A55ull,
    0x928A9E5742416FC4ull, 0x003F31823B7D9322ull, 0xCE00422167B23660ull, 0x9339A2ED88102F6Eull, 0x993FACACA3D475D6ull,
    0x2A9D2C6344B5BD9Bull, 0x442D9AFF6B3FE37Cull, 0x9C73A812D584282Bull, 0x5898AF02E8633D5Aull, 0xDA8BC7B9ADCE6806ull,
    0xD0CB112FF479ABB3ull, 0x70E9DF245D5FDAA0ull, 0x9CE3BD6E905233C9ull, 0x5B37AB2E1F3911CDull, 0xB737B23155EF402Bull,
    0xAB9601A2C20EA72Dull, 0x5670CC2D5F3B2A75ull, 0x9F9399261B27325Full, 0x82B4F820228DC0B3ull, 0x5758F2DF9F159909ull,
    0x0C30C4231E5D2050ull, 0x7C898532D9F4EEC8ull, 0x6277AD9012700D02ull, 0xE7B7A0BDDCF70EFBull, 0xF0DD2BD6E24AD6B2ull,
    0x67758B79D810F2C1ull, 0x5B9DA269F12615B9ull, 0x2AC2430D5EF55FDBull, 0xD0DAEE3D359FADF6ull, 0x7C82A91479C19CCDull,
    0x601B0AB69F1F3F27ull, 0x6E9363A83E3082A1ull, 0xB6505D1B6CEEB181ull, 0xC37CA11685E38C01ull, 0x4E8D30BAE437F5A7ull,
    0x2179982164C28C47ull, 0x5213448646C1A65Dull, 0xFA21A7D22219268Cull, 0x8EB03D14AC6364ECull, 0xDF48A9096B11CA2Aull,
};

TEST_F(RemapProcessDifferential, SeededDrivesGiveTheRecordedBytes) {
    int builtCount = 0;
    constexpr uint32_t kCases = sizeof kProcessDigests / sizeof kProcessDigests[0];
    for (uint32_t seed = 1; seed <= kCases; ++seed) {
        bool built = false;
        const uint64_t digest = Run(seed, built);
        builtCount += built ? 1 : 0;
        EXPECT_EQ(kProcessDigests[seed - 1], digest) << "seed " << seed;
    }
    EXPECT_GT(builtCount, int(kCases) / 4) << "too few drives reach the pages for the digests to prove much";
}

} // namespace

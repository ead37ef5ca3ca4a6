// The passes in the remap process's order on a random defect list: every recorded entry
// matches the state codes it set, and two ports running at once get what one port gets.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "flashtables/remap_passes.h"
#include "flashtables/reserve_pool.h"
#include "flashtables/sbu_info.h"
#include "tableformat/table_test_geometry.h"

namespace {

// Builds a zero-terminated defect list covering every channel, bank and normal unit of g. A
// plane's chance of being bad grows with the bank index, and the same seed always gives the same
// list.
std::vector<BadBlockRec> RandomList(const TableGeometry& g, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pct(0, 999);
    std::vector<BadBlockRec> list;
    for (int c = 0; c < g.ucChannel; ++c)
        for (int s = 0; s < g.Banks(); ++s)
            for (int u = 0; u < g.NormalUnits(); ++u) {
                uint8_t good = AllPlanesMask(g);
                // Each plane is bad when a draw from 0..999 falls below 25 + 10 * s, which is 2.5%
                // per plane in slot 0 and 5.5% in slot 3.
                for (int p = 0; p < g.ucPlanes; ++p)
                    if (pct(rng) < 25 + 10 * s)
                        good &= static_cast<uint8_t>(~(1u << p));
                // Only units with at least one bad plane are listed, and their plane byte is the
                // good planes' bits with 0xF0 ORed in.
                if (good != AllPlanesMask(g))
                    list.push_back(
                        MakeBadBlockRec(ChBankByte(c, s), static_cast<uint8_t>(0xF0 | good), static_cast<uint16_t>(u)));
            }
    // A zero record ends the list.
    list.push_back(0);
    return list;
}

// Runs the passes in the process's order on a fresh work record. With revert false it stops after
// the virtual pass, before returned replacements are undone and the vectors are sorted.
_VectorInfo RunProcess(const std::vector<BadBlockRec>& list, const TableGeometry& geo, bool revert = true) {
    _VectorInfo vi;
    vi.geo = geo;
    vi.set.wDisableDozLog = 0x01;
    vi.set.wFW_BLKQnty = 6;
    vi.set.wHSPDCFixRation = 6;
    FillDefectVectors(list, vi);
    InitSBUInfo(vi);
    InitExtSBUInfo(vi);
    RemapHashCounters counters;
    SortSBUByBadCount(vi);
    RemapNormalPass(vi, counters);
    // Counts are refreshed after the normal pass so that the scan and the second sort see the
    // cells that pass repaired.
    RecountSBUBadInfo(vi);
    TableScanInfo scan;
    ScanBlockUnit(vi, scan);
    SortSBUByBadCount(vi);
    // The virtual pass takes the scan's HSPD count as its lower bound, so the scan must run before
    // it.
    VirtRemapPass(vi, counters, scan.wHSPD_BLK_Qnty_Count);
    if (!revert)
        return vi;
    RevertNoUseRemap(vi);
    SortRemapVectors(vi);
    SortVirtRemapVectors(vi);
    CollectReserveBlocks(vi);
    return vi;
}

// Checks the entries against the codes. After the revert a donor whose own virtual
// replacement was returned reads 0 (the revert sets every returned cell to 0).
void CheckEntries(const _VectorInfo& vi, bool reverted) {
    // Indexes the SBU entries by unit so each remap's defect and good block can be looked up.
    std::map<uint16_t, const SuperBlockBadInfo*> sbu;
    for (const auto& e : vi.SBUInfo)
        sbu[e.wBlockUnit] = &e;
    std::size_t remaps = 0, virtuals = 0;
    // The bounds 2 x 4 x 4 cover the channels, slots and planes of the geometry these tests build.
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 4; ++s) {
            for (int p = 0; p < 4; ++p) {
                std::set<uint16_t> donors;
                for (const RmpRecord& r : vi.RmpVec[c][s][p]) {
                    ++remaps;
                    ASSERT_TRUE(sbu.count(r.wDefectBlock) && sbu.count(r.wGoodBlock));
                    EXPECT_EQ(kPlaneRemapped, sbu[r.wDefectBlock]->bState[c][s][p]);
                    const uint8_t donor = sbu[r.wGoodBlock]->bState[c][s][p];
                    EXPECT_TRUE(donor == kPlaneDonor || donor == kPlaneDonorVirtRemapped ||
                                (reverted && donor == kPlaneBad))
                        << int(donor);
                    // Within one channel, slot and plane, a good block may serve only one defect.
                    EXPECT_TRUE(donors.insert(r.wGoodBlock).second) << "a donor cell given twice";
                    EXPECT_GT(r.wGoodBlock, 1);
                }
                // Reserve entries carry 0xFFFF as their defect block.
                for (const RmpRecord& r : vi.RsvVec[c][s][p])
                    EXPECT_EQ(0xFFFF, r.wDefectBlock);
            }
            std::set<uint16_t> donors;
            for (const RmpRecord& r : vi.VRmpVec[c][s]) {
                ++virtuals;
                // Virtual blocks pack unit * 4 + plane, so block 499 is unit 124, plane 3.
                const uint8_t bad = sbu[uint16_t(r.wDefectBlock / 4)]->bState[c][s][r.wDefectBlock % 4];
                EXPECT_TRUE(bad == kPlaneVirtRemapped || bad == kPlaneDonorVirtRemapped) << int(bad);
                EXPECT_EQ(kPlaneVirtDonor, sbu[uint16_t(r.wGoodBlock / 4)]->bState[c][s][r.wGoodBlock % 4]);
                EXPECT_TRUE(donors.insert(r.wGoodBlock).second);
            }
        }
    // These lower bounds keep the check from passing on an empty result.
    EXPECT_GT(remaps, 20u);
    EXPECT_GT(virtuals, 0u);
    // Codes and entries agree in number, and the counts are the recount's.
    std::size_t remapped = 0, virtDonors = 0;
    for (const auto& e : vi.SBUInfo) {
        // Recounting a copy shows whether the stored wBadCount is current without changing vi.
        SuperBlockBadInfo copy = e;
        RecountSBUEntry(copy, vi.geo);
        EXPECT_EQ(copy.wBadCount, e.wBadCount) << e.wBlockUnit;
        for (const auto& slot : e.bState)
            for (const auto& cells : slot)
                for (uint8_t code : cells) {
                    remapped += code == kPlaneRemapped;
                    virtDonors += code == kPlaneVirtDonor;
                }
    }
    // Equal totals mean no cell carries kPlaneRemapped or kPlaneVirtDonor without a matching
    // entry.
    EXPECT_EQ(remaps, remapped);
    EXPECT_EQ(virtuals, virtDonors);
}

TEST(RemapProcessInvariants, EntriesAgreeWithTheStateCodes) {
    const TableGeometry geo = MakeTestGeometry(2, 2, 2, 4, 800); // 8 dies, 100 units each
    const std::vector<BadBlockRec> list = RandomList(geo, 7);
    // The same list is checked before and after the revert, which only the second run performs.
    CheckEntries(RunProcess(list, geo, false), false);
    CheckEntries(RunProcess(list, geo, true), true);
}

TEST(RemapProcessInvariants, TwoPortsAtOnceShareNothing) {
    const TableGeometry geo = MakeTestGeometry(2, 2, 2, 4, 800);
    const std::vector<BadBlockRec> a = RandomList(geo, 11);
    const std::vector<BadBlockRec> b = RandomList(geo, 12);
    auto digest = [](const _VectorInfo& vi) {
        // Flattens every entry into (key, DB, GB) in array order. Normal keys c * 64 + s * 4 + p
        // reach at most 255 and virtual keys start at 1000, so the two kinds never share a key.
        std::vector<std::tuple<int, uint16_t, uint16_t>> d;
        for (int c = 0; c < 4; ++c)
            for (int s = 0; s < 16; ++s) {
                for (int p = 0; p < 4; ++p)
                    for (const RmpRecord& r : vi.RmpVec[c][s][p])
                        d.emplace_back(c * 64 + s * 4 + p, r.wDefectBlock, r.wGoodBlock);
                for (const RmpRecord& r : vi.VRmpVec[c][s])
                    d.emplace_back(1000 + c * 16 + s, r.wDefectBlock, r.wGoodBlock);
            }
        return d;
    };
    const auto aAlone = digest(RunProcess(a, geo));
    const auto bAlone = digest(RunProcess(b, geo));
    // In each of three rounds, both concurrent runs must match their results from running alone.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::tuple<int, uint16_t, uint16_t>> aTogether, bTogether;
        // Each thread writes only its own result vector, and both are joined before the
        // comparisons read them.
        std::thread ta([&] { aTogether = digest(RunProcess(a, geo)); });
        std::thread tb([&] { bTogether = digest(RunProcess(b, geo)); });
        ta.join();
        tb.join();
        EXPECT_EQ(aAlone, aTogether);
        EXPECT_EQ(bAlone, bTogether);
    }
}

} // namespace

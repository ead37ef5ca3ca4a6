// Remap hash, filters, donor searches and the passes on small work records.
#include <gtest/gtest.h>

#include <vector>

#include "flashtables/remap_donors.h"
#include "flashtables/remap_filters.h"
#include "flashtables/remap_hash.h"
#include "flashtables/remap_passes.h"
#include "flashtables/sbu_info.h"
#include "tableformat/table_test_geometry.h"

namespace {

// One die (or one per CE), 2 planes, 20 normal units and 2 extended units (20, 21); the
// list's entries are (unit, plane byte) of channel 0, slot 0 (slot 1 when the unit has 0x100 added).
_VectorInfo Work(std::initializer_list<std::pair<uint16_t, uint8_t>> bad, int ces = 1) {
    _VectorInfo vi;
    vi.geo = MakeTestGeometry(1, ces, 1, 2, 40, 4);
    vi.set.wDisableDozLog = 0x01;
    std::vector<BadBlockRec> list;
    for (auto [unit, planes] : bad)
        list.push_back(MakeBadBlockRec(static_cast<uint8_t>(unit >> 8), planes, unit & 0xFF));
    list.push_back(0);
    FillDefectVectors(list, vi);
    InitSBUInfo(vi);
    InitExtSBUInfo(vi);
    SortSBUByBadCount(vi);
    return vi;
}

const SuperBlockBadInfo& Sbu(const _VectorInfo& vi, uint16_t bu) {
    for (const auto& e : vi.SBUInfo)
        if (e.wBlockUnit == bu)
            return e;
    static SuperBlockBadInfo none{};
    return none;
}

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;
Pairs DbGb(const std::vector<RmpRecord>& v) {
    Pairs out;
    for (const RmpRecord& r : v)
        out.emplace_back(r.wDefectBlock, r.wGoodBlock);
    return out;
}

TEST(RemapHashCheck, FourEntriesPerBucketThenTheSecondBucketThenRefusal) {
    _VectorInfo vi;
    vi.geo = MakeTestGeometry(2, 2, 1, 4, 4096);
    RemapHashCounters counters;
    // Channel 1, slot 0, plane 2, unit 0x10: block 0x42, key 0x4042, buckets 0x040 and 0x440.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(1, RemapHashCheck(1, 0, 2, 0x10, counters, vi)) << i;
    EXPECT_EQ(4, counters.bytes[0x040]);
    EXPECT_EQ(4, counters.bytes[0x440]);
    EXPECT_EQ(0, RemapHashCheck(1, 0, 2, 0x10, counters, vi));
    EXPECT_EQ(5, counters.bytes[0x440]);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(0, RemapHashCheck(1, 0, 2, 0x10, counters, vi));
    EXPECT_EQ(255, counters.bytes[0x440]); // saturated, never wrapped back to room
    EXPECT_EQ(1, RemapHashCheck(1, 0, 2, 0xFFFF, counters, vi));
    EXPECT_EQ(255, counters.bytes[0x440]);
}

TEST(RemapHashCheck, SecondDieSetsTheDieBitAndRaisesTheBlock) {
    _VectorInfo vi;
    vi.geo = MakeTestGeometry(1, 2, 2, 4, 4096, 0, 0x100);
    vi.geo.fwBankSet[1] = 5;
    RemapHashCounters counters;
    // Slot 3 = LUN 1 of CE 1 (code 5): block 0x10*4 + 1 + 0x400 = 0x441, die 1.
    // key = (1 << 21) | ((5 << 3) << 14) | 0x441 = 0x2A0441; bucket (0x150 ^ 0x441) & 0x7FF = 0x511.
    EXPECT_EQ(1, RemapHashCheck(0, 3, 1, 0x10, counters, vi));
    EXPECT_EQ(1, counters.bytes[0x511]);
    EXPECT_EQ(0x10 + 0x100, RemapHashKeyBU(0x10, 3, MakeTestGeometry(1, 2, 2, 4, 4096, 0, 0x100, true)));
    EXPECT_EQ(0x10, RemapHashKeyBU(0x10, 1, MakeTestGeometry(1, 2, 2, 4, 4096, 0, 0x100, true)));
}

TEST(ShouldRemapPlane, FilterRulesInOrder) {
    struct Case {
        uint16_t filter, policy, partialThr;
        uint8_t code;
        uint16_t bu, count, threshold;
        int plane;
        int want;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 5, 1, 0, 0, 1},                                   // plain bad cell
        {0, 0, 0, 5, 5, 1, 0, 0, 0},                                   // a donor is not replaced by the normal filter
        {0, 0, 0, 0, 0, 1, 0, 1, 0},                                   // unit 0 block 1: not above loader block 2
        {0, 0, 0, 0, 1, 1, 0, 0, 0},                                   // unit 1 block 2: not above loader block 2
        {0, 0, 0, 0, 1, 1, 0, 1, 1},                                   // unit 1 block 3: above loader blocks 1 and 2
        {2, 0, 0, 0, 100, 1, 100, 0, 0},                               // threshold 100: unit 100 is not above it
        {2, 0, 0, 0, 101, 1, 100, 0, 1}, {1, 1, 4, 0, 50, 4, 0, 0, 0}, // policy 1: 4 bad cells are not above 4
        {1, 1, 4, 0, 50, 5, 0, 0, 1},    {1, 2, 0, 0, 50, 3, 0, 0, 1}, // policy 2: below LunNumCount (2) x planes (2)
        {1, 2, 0, 0, 50, 4, 0, 0, 0},    {3, 0, 0, 0, 50, 1, 40, 0, 1}, {3, 0, 0, 0, 30, 1, 40, 0, 0},
    };
    for (const Case& c : cases) {
        _VectorInfo vi;
        vi.geo = MakeTestGeometry(1, 1, 1, 2, 400);
        vi.set.RmpFilter = c.filter;
        vi.set.bPartialRemapPolicy = static_cast<uint8_t>(c.policy);
        vi.set.RmpPartialTHR = c.partialThr;
        vi.set.bLunNumCount = 2;
        vi.bLdrBlock[0] = 1;
        vi.bLdrBlock[1] = 2;
        EXPECT_EQ(c.want, ShouldRemapPlane(c.code, c.bu, c.count, c.threshold, vi, c.plane))
            << "filter " << c.filter << " code " << int(c.code) << " bu " << c.bu << " count " << c.count;
    }
    _VectorInfo vi;
    vi.geo = MakeTestGeometry(1, 1, 1, 2, 400);
    EXPECT_EQ(1, ShouldRemapPlanePartial(kPlaneDonor, 5, 1, 0, vi, 0)); // the virtual pass takes donors too
    vi.set.RmpFilter = 1;
    vi.set.RmpPartialTHR = 3;
    EXPECT_EQ(1, ShouldRemapPlanePartial(kPlaneBad, 5, 2, 0, vi, 0));
    EXPECT_EQ(0, ShouldRemapPlanePartial(kPlaneBad, 5, 3, 0, vi, 0));
}

TEST(FindDonor, OnlyFromSbusAfterTheRepairedOneAndNeverUnitsZeroOrOne) {
    // Order after the sort: 0x01, 0x05, 0x09 (one bad cell each), 0x08 (two).
    _VectorInfo vi = Work({{0x05, 0xFE}, {0x01, 0xFE}, {0x08, 0xFC}, {0x09, 0xFD}});
    EXPECT_EQ(0x09, FindDonorInSBU(0, 0, 0, 0x05, vi));      // from the last entry backwards
    EXPECT_EQ(0, FindDonorInSBU(0, 0, 1, 0x09, vi));         // 0x08 is bad there; 0x05 comes before 0x09
    EXPECT_EQ(0, FindDonorInRange(0, 0, 0, 0x05, 0x09, vi)); // 0x09 lies on the other side of the bound
    EXPECT_EQ(0x09, FindDonorInRange(0, 0, 0, 0x05, 0x05, vi));
    EXPECT_EQ(20, FindExtDonor(0, 0, 0, vi));
    int plane = -1;
    EXPECT_EQ(0x09, FindVirtDonor(0, 0, 0x05, 0, vi, plane));
    EXPECT_EQ(0, plane);
    EXPECT_EQ(0, FindVirtDonor(0, 0, 0x05, 0x0A, vi, plane)); // every donor below the lower bound

    // Unit 1 (two bad cells) sorts after unit 3 but never gives.
    _VectorInfo low = Work({{0x01, 0xFE}, {0x101, 0xFE}, {0x03, 0xFD}}, 2);
    EXPECT_EQ(0, FindDonorInSBU(0, 0, 1, 0x03, low));
    EXPECT_EQ(0, FindPartialDonor(0, 0, 1, 0x01, low)); // 0x03's plane 1 is bad
}

TEST(RemapNormalPass, ReplacesWithDonorsAndLeavesTheWorstSbusAsDonors) {
    // Plane 0 bad in 0x05 and 0x06; 0x10 and 0x11 have plane 1 bad. MaxPlaneBadCount 2: the
    // last two entries (0x10, 0x11) are not repaired.
    _VectorInfo vi = Work({{0x05, 0xFE}, {0x06, 0xFE}, {0x10, 0xFD}, {0x11, 0xFD}});
    RemapHashCounters counters;
    RemapNormalPass(vi, counters);
    EXPECT_EQ((Pairs{{0x05, 0x11}, {0x06, 0x10}}), DbGb(vi.RmpVec[0][0][0]));
    EXPECT_TRUE(vi.RmpVec[0][0][1].empty());
    EXPECT_EQ(kPlaneRemapped, Sbu(vi, 0x05).bState[0][0][0]);
    EXPECT_EQ(kPlaneDonor, Sbu(vi, 0x11).bState[0][0][0]);
    EXPECT_EQ(kPlaneBad, Sbu(vi, 0x10).bState[0][0][1]);
    EXPECT_EQ(1, Sbu(vi, 0x05).wBadCount); // no recount in this pass

    // With partial good on, every entry is processed: 0x10's plane 1 finds no donor after it
    // except 0x11, whose plane 1 is bad.
    _VectorInfo all = Work({{0x05, 0xFE}, {0x10, 0xFD}, {0x11, 0xFD}});
    all.set.bEnPartialGood = 1;
    RemapNormalPass(all, counters);
    EXPECT_EQ(kPlaneBad, Sbu(all, 0x10).bState[0][0][1]);
}

TEST(RemapNormalPass, ARefusedHashEntryLeavesTheCellRejected) {
    _VectorInfo vi = Work({{0x05, 0xFE}, {0x10, 0xFD}});
    vi.set.bEnPartialGood = 1;
    RemapHashCounters counters;
    // Fill both buckets of channel 0, slot 0, plane 0, unit 5.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(1, RemapHashCheck(0, 0, 0, 0x05, counters, vi));
    RemapNormalPass(vi, counters);
    EXPECT_EQ(kPlaneHashReject, Sbu(vi, 0x05).bState[0][0][0]);
    EXPECT_EQ(kPlaneGood, Sbu(vi, 0x10).bState[0][0][0]);
    EXPECT_TRUE(vi.RmpVec[0][0][0].empty());
}

TEST(RemapExtendPasses, ExtendedBlocksReplaceAndAreUsedUp) {
    _VectorInfo vi = Work({{0x05, 0xFE}, {0x06, 0xFE}, {0x07, 0xFE}, {0x14, 0xFD}});
    RemapHashCounters counters;
    RemapExtendPass(vi, counters);
    // Unit 20 has plane 1 bad: plane 0 of 20 and 21 serve 0x05 and 0x06; 0x07 finds none.
    EXPECT_EQ((Pairs{{0x05, 20}, {0x06, 21}}), DbGb(vi.RmpVec[0][0][0]));
    EXPECT_EQ(kPlaneExtRemapped, Sbu(vi, 0x05).bState[0][0][0]);
    EXPECT_EQ(kPlaneBad, Sbu(vi, 0x07).bState[0][0][0]);
    EXPECT_EQ(kPlaneBad, vi.ExtSBUInfo[1].bState[0][0][0]);

    // The virtual form takes plane 1 of unit 21 for the cell left over.
    VirtRemapExtendPass(vi, counters);
    ASSERT_EQ(1u, vi.VRmpVec[0][0].size());
    EXPECT_EQ(21 * 2 + 1, vi.VRmpVec[0][0][0].wGoodBlock);
    EXPECT_EQ(0x07 * 2 + 0, vi.VRmpVec[0][0][0].wDefectBlock);
    EXPECT_EQ(kPlaneVirtRemapped, Sbu(vi, 0x07).bState[0][0][0]);
    EXPECT_EQ(0, Sbu(vi, 0x07).wBadCount); // recounted
}

TEST(RemapPartialPass, RepairsOnlySbusAboveTheThresholdFromCleanerDonors) {
    // Two dies, RmpPartialTHR 2. Unit 0x09 has 3 bad cells (slot 0 both planes, slot 1 plane
    // 0): it is the boundary. Units 3 and 4 (one bad cell each) come before it and lend.
    _VectorInfo vi = Work({{0x03, 0xFE}, {0x04, 0xFD}, {0x09, 0xFC}, {0x109, 0xFE}}, 2);
    vi.set.RmpPartialTHR = 2;
    RemapHashCounters counters;
    RemapPartialPass(vi, counters);
    EXPECT_EQ((Pairs{{0x09, 0x04}}), DbGb(vi.RmpVec[0][0][0]));
    EXPECT_EQ((Pairs{{0x09, 0x03}}), DbGb(vi.RmpVec[0][0][1]));
    // After lending, units 3 and 4 count 2 bad cells (recounted): no longer below the threshold.
    EXPECT_TRUE(vi.RmpVec[0][1][0].empty());
    EXPECT_EQ(kPlaneDonor, Sbu(vi, 0x04).bState[0][0][0]);
    EXPECT_EQ(1, Sbu(vi, 0x09).wBadCount);
    EXPECT_EQ(2, Sbu(vi, 0x04).wBadCount);
}

TEST(VirtRemapPass, RepairsAboveTheBoundWithDonorsNotBelowIt) {
    // 0x03 and 0x0C have plane 0 bad; 0x04 and 0x0E plane 1 bad. Lower bound 0x05: only 0x0C
    // is repaired, and only 0x0E may give (its plane 0).
    _VectorInfo vi = Work({{0x03, 0xFE}, {0x04, 0xFD}, {0x0C, 0xFE}, {0x0E, 0xFD}});
    RemapHashCounters counters;
    VirtRemapPass(vi, counters, 0x05);
    ASSERT_EQ(1u, vi.VRmpVec[0][0].size());
    EXPECT_EQ(0x0E * 2 + 0, vi.VRmpVec[0][0][0].wGoodBlock);
    EXPECT_EQ(0x0C * 2 + 0, vi.VRmpVec[0][0][0].wDefectBlock);
    EXPECT_EQ(kPlaneVirtRemapped, Sbu(vi, 0x0C).bState[0][0][0]);
    EXPECT_EQ(kPlaneVirtDonor, Sbu(vi, 0x0E).bState[0][0][0]);
    EXPECT_EQ(kPlaneBad, Sbu(vi, 0x03).bState[0][0][0]);
}

TEST(RevertNoUseRemap, AnSbuThatStaysBadGivesItsReplacementsBack) {
    _VectorInfo vi = Work({{0x05, 0xFE}, {0x10, 0xFD}});
    vi.set.bEnPartialGood = 1;
    RemapHashCounters counters;
    RemapNormalPass(vi, counters);
    ASSERT_EQ((Pairs{{0x05, 0x10}}), DbGb(vi.RmpVec[0][0][0]));
    // Unit 5 then also gets a virtual replacement on plane 1 from unit 0x10... and stays bad:
    // mark its plane 1 bad by hand and revert with threshold 0.
    SuperBlockBadInfo* five = nullptr;
    for (auto& e : vi.SBUInfo)
        if (e.wBlockUnit == 0x05)
            five = &e;
    five->bState[0][0][1] = kPlaneBad;
    vi.set.bEnPartialGood = 0;
    RecountSBUBadInfo(vi);
    RevertNoUseRemap(vi);
    EXPECT_TRUE(vi.RmpVec[0][0][0].empty());
    EXPECT_EQ(kPlaneBad, Sbu(vi, 0x05).bState[0][0][0]);
    EXPECT_EQ(kPlaneGood, Sbu(vi, 0x10).bState[0][0][0]);
    EXPECT_EQ(2, Sbu(vi, 0x05).wBadCount);
    EXPECT_EQ(1, Sbu(vi, 0x10).wBadCount);
}

TEST(ScanBlockUnit, FindsTheScanUnitTheHspdBoundAndTheFixedRegionBadCount) {
    // Planes 2: the scan starts at unit 2. Bad SBUs: 3, 6, 9.
    _VectorInfo vi = Work({{0x03, 0xFE}, {0x06, 0xFE}, {0x09, 0xFD}});
    vi.set.bQBT_Qnty = 3;
    vi.set.FwLogBlkUnitQnty = 1;
    vi.set.wHSPDCFixRation = 4;
    vi.set.wFW_BLKQnty = 3;
    TableScanInfo scan;
    ScanBlockUnit(vi, scan);
    // Good units from 2: 2 (1, the log unit), 4 (2), 5 (3), 7 (4), 8 (5 > 3 + 1).
    EXPECT_EQ(2, scan.wFwLogBlockUnit);
    EXPECT_EQ(8, scan.wScanBlockUnit);
    EXPECT_EQ(3, scan.BadCount);
    EXPECT_EQ(17, scan.TotalGoodBU);
    // Runs from unit 1: 1,2 (2), 4,5 (4), 7,8 (6), 10 (7).
    EXPECT_EQ(10, scan.wHSPD_BLK_Qnty_Count);
    EXPECT_EQ(0, scan.FixHSPD_BadBlkNum); // unit 9 is at or above 8 but 9 < 7 fails
}

} // namespace

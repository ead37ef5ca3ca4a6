// Defect vectors, super-block info, the sorts and the reserve pools of a work record.
#include <gtest/gtest.h>

#include <vector>

#include "flashtables/reserve_pool.h"
#include "flashtables/sbu_info.h"
#include "flashtables/state_rows.h"
#include "tableformat/table_test_geometry.h"

namespace {

// 2 channels x 2 slots, 2 planes, 100 normal + 2 extended units per die.
_VectorInfo MakeWork(int blocksPerCE = 200, int extend = 4) {
    _VectorInfo vi;
    // The two sizes are per die and split over 2 planes: the default 200 gives 100 normal units
    // and the default 4 gives 2 extended units, 100 and 101.
    vi.geo = MakeTestGeometry(2, 2, 1, 2, blocksPerCE, extend);
    vi.set.wDisableDozLog = 0x01;
    return vi;
}

// Keeps the vector's order, so the tests below can check the order FillDefectVectors left its
// entries in.
std::vector<uint16_t> Units(const std::vector<DozDefRecord>& v) {
    std::vector<uint16_t> u;
    for (const DozDefRecord& d : v)
        u.push_back(d.wBlockUnit);
    return u;
}

TEST(FillDefectVectors, OrdersByUnitKeepsListOrderAndDropsWhatHasNoPlace) {
    _VectorInfo vi = MakeWork();
    const BadBlockRec list[] = {
        0x41FE0050, 0x41FD0010, 0x41FC0050, 0x41FE0065, // unit 0x65 = 101: extended
        0x50FE0001,                                     // slot 16: no place
        0x41FE0066,                                     // unit 102: beyond the die
        0x00FE0003, 0,          0x00FE0004,             // after the end: not read
    };
    // Reading stops at the first zero entry, so 0x00FE0004 after it never appears, while
    // 0x00FE0003 before it lands in channel 0 slot 0.
    FillDefectVectors(list, vi);
    // Entries are ordered by unit within a die. The two unit 0x50 entries keep their list order,
    // FE before FC, as the next two lines check.
    EXPECT_EQ((std::vector<uint16_t>{0x10, 0x50, 0x50}), Units(vi.DefVec[1][1]));
    EXPECT_EQ(0xFE, vi.DefVec[1][1][1].bGid);
    EXPECT_EQ(0xFC, vi.DefVec[1][1][2].bGid);
    EXPECT_EQ(0x41, vi.DefVec[1][1][0].bChBank);
    // Unit 0x65 lies past the 100 normal units and goes to the extended vector. Unit 0x66 lies
    // past the 2 extended units as well and is kept nowhere.
    EXPECT_EQ((std::vector<uint16_t>{0x65}), Units(vi.ExtDefVec[1][1]));
    EXPECT_EQ((std::vector<uint16_t>{3}), Units(vi.DefVec[0][0]));
    // Only slot 1 of channel 1 holds entries, so the slot-16 record was not put in any slot.
    for (int s = 0; s < 16; ++s)
        EXPECT_TRUE(vi.DefVec[1][s].empty() || s == 1);
}

TEST(InitSBUInfo, OneEntryPerBadUnitAndEveryExtendedUnit) {
    _VectorInfo vi = MakeWork();
    const BadBlockRec list[] = {0x41FC0050, 0x00FE0050, 0x01FD0007, 0x00FE0064, 0};
    FillDefectVectors(list, vi);
    // Normal units get an entry only when they have a defect. Extended units each get one, bad or
    // not, which is why unit 101 below has a bad count of 0.
    InitSBUInfo(vi);
    InitExtSBUInfo(vi);
    ASSERT_EQ(2u, vi.SBUInfo.size());
    EXPECT_EQ(7, vi.SBUInfo[0].wBlockUnit);
    EXPECT_EQ(1, vi.SBUInfo[0].wBadCount);
    EXPECT_EQ(0x50, vi.SBUInfo[1].wBlockUnit);
    // 3 = the two cells of gid 0xFC on channel 1 slot 1 plus the one cell of gid 0xFE on channel 0
    // slot 0. FE marks only plane 0 and FC marks both planes, as the bState checks show.
    EXPECT_EQ(3, vi.SBUInfo[1].wBadCount);
    EXPECT_EQ(kPlaneBad, vi.SBUInfo[1].bState[1][1][0]);
    EXPECT_EQ(kPlaneBad, vi.SBUInfo[1].bState[1][1][1]);
    EXPECT_EQ(kPlaneBad, vi.SBUInfo[1].bState[0][0][0]);
    EXPECT_EQ(kPlaneGood, vi.SBUInfo[1].bState[0][0][1]);
    EXPECT_EQ(kPlaneGood, vi.SBUInfo[1].bState[3][15][3]); // absent cells keep 1
    ASSERT_EQ(2u, vi.ExtSBUInfo.size());                   // units 100 and 101
    EXPECT_EQ(100, vi.ExtSBUInfo[0].wBlockUnit);
    EXPECT_EQ(1, vi.ExtSBUInfo[0].wBadCount);
    EXPECT_EQ(101, vi.ExtSBUInfo[1].wBlockUnit);
    EXPECT_EQ(0, vi.ExtSBUInfo[1].wBadCount);
}

TEST(InitSBUInfo, SuperDieCountsEachLunApart) {
    _VectorInfo vi;
    vi.geo = MakeTestGeometry(1, 2, 2, 2, 400, 0, 100, true); // slots 0-1 LUN 0, 2-3 LUN 1
    vi.set.wDisableDozLog = 0x01;
    const BadBlockRec list[] = {0x00FE0009, 0x02FC0009, 0x03FD0009, 0};
    FillDefectVectors(list, vi);
    InitSBUInfo(vi);
    ASSERT_EQ(1u, vi.SBUInfo.size());
    // Slot 0 gives 1 cell to LUN 0. Slot 2 (FC, 2 cells) and slot 3 (FD, 1 cell) give 3 to LUN 1.
    // The total is 4.
    EXPECT_EQ(4, vi.SBUInfo[0].wBadCount);
    EXPECT_EQ(1, vi.SBUInfo[0].wBadCountL0);
    EXPECT_EQ(3, vi.SBUInfo[0].wBadCountL1);
    vi.SBUInfo[0].bState[0][2][0] = kPlaneRemapped;
    // The counts are rebuilt from bState, and a remapped cell is not bad, so the total drops 4 to
    // 3 and LUN 1 drops 3 to 2.
    RecountSBUBadInfo(vi);
    EXPECT_EQ(3, vi.SBUInfo[0].wBadCount);
    EXPECT_EQ(2, vi.SBUInfo[0].wBadCountL1);
}

TEST(RecountSBUBadInfo, CountsTheBadCodesOfPresentCells) {
    _VectorInfo vi = MakeWork();
    SuperBlockBadInfo e{};
    // Every cell the loop does not set starts as a good cell.
    std::memset(e.bState, kPlaneGood, sizeof e.bState);
    const uint8_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12};
    int i = 0;
    // 2 channels x 2 slots x 2 planes gives eight cells, filled in order with the first eight
    // codes.
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 2; ++s)
            for (int p = 0; p < 2 && i < 10; ++p)
                e.bState[c][s][p] = codes[i++];
    e.bState[3][0][0] = kPlaneBad; // absent: not counted
    vi.SBUInfo.push_back(e);
    RecountSBUBadInfo(vi);
    EXPECT_EQ(4, vi.SBUInfo[0].wBadCount); // codes 0, 5, 6, 7
}

TEST(SortSBU, EqualCountsKeepTheirOrder) {
    _VectorInfo vi = MakeWork();
    const uint16_t counts[] = {3, 1, 3, 1, 2};
    for (uint16_t i = 0; i < 5; ++i) {
        SuperBlockBadInfo e{};
        e.wBlockUnit = static_cast<uint16_t>(10 + i);
        e.wBadCount = counts[i];
        vi.SBUInfo.push_back(e);
    }
    // Ascending by bad count and stable: the two 1s (units 11, 13) keep their order, then the 2
    // (14), then the two 3s (10, 12).
    SortSBUByBadCount(vi);
    std::vector<uint16_t> order;
    for (const auto& e : vi.SBUInfo)
        order.push_back(e.wBlockUnit);
    EXPECT_EQ((std::vector<uint16_t>{11, 13, 14, 10, 12}), order);
    // Sorting by unit puts the same entries back into 10..14 order.
    SortSBUByBlockUnit(vi);
    EXPECT_EQ(10, vi.SBUInfo[0].wBlockUnit);
    EXPECT_EQ(14, vi.SBUInfo[4].wBlockUnit);
}

TEST(PickLaterReserveBUs, PicksTheHighestCleanUnitsUpToTheTarget) {
    _VectorInfo vi = MakeWork(4000, 0); // 2000 normal units
    vi.set.blastBadRation = 10;
    vi.set.bRmpPoolRatio = 50;
    SuperBlockBadInfo bad{};
    bad.wBlockUnit = 1997;
    vi.SBUInfo.push_back(bad);
    // Picks walk down from the highest normal unit, 1999, and skip any unit that has an SBU entry
    // (1997). These settings give ten picks, and the slot after the last one stays 0.
    PickLaterReserveBUs(vi);
    const uint16_t want[] = {1999, 1998, 1996, 1995, 1994, 1993, 1992, 1991, 1990, 1989};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(want[i], vi.wLaterReserveBU[i]);
    EXPECT_EQ(0, vi.wLaterReserveBU[10]);
    ASSERT_EQ(10u, vi.RsvVec[1][1][1].size());
    // Each pick becomes a spare on every present die and plane, with wDefectBlock 0xFFFF, the
    // die's ch/bank byte 0x41 and the plane's own index.
    EXPECT_EQ(1999, vi.RsvVec[1][1][1][0].wGoodBlock);
    EXPECT_EQ(0xFFFF, vi.RsvVec[1][1][1][0].wDefectBlock);
    EXPECT_EQ(0x41, vi.RsvVec[1][1][1][0].bChBank);
    EXPECT_EQ(1, vi.RsvVec[1][1][1][0].bPlane);
}

TEST(PickLaterReserveBUs, TargetZeroPicksNothingAndLargeTargetsStopAtSixtyFour) {
    _VectorInfo none = MakeWork(4000, 0);
    none.set.blastBadRation = 0;
    PickLaterReserveBUs(none);
    EXPECT_EQ(0, none.wLaterReserveBU[0]);
    EXPECT_TRUE(none.RsvVec[0][0][0].empty());

    _VectorInfo many = MakeWork(60000, 0); // 30,000 units, target 150
    many.set.blastBadRation = 10;
    many.set.bRmpPoolRatio = 50;
    PickLaterReserveBUs(many);
    // 30,000 units at these ratios aim for 150, but each plane's list is capped at 64 entries:
    // 29999 down to 29936.
    EXPECT_EQ(64u, many.RsvVec[0][0][0].size());
    EXPECT_EQ(29999 - 63, many.wLaterReserveBU[63]);

    _VectorInfo tiny = MakeWork(10, 0); // 5 units: only 4 and 3 qualify
    tiny.set.blastBadRation = 255;
    tiny.set.bRmpPoolRatio = 255;
    PickLaterReserveBUs(tiny);
    EXPECT_EQ(4, tiny.wLaterReserveBU[0]);
    EXPECT_EQ(3, tiny.wLaterReserveBU[1]);
    EXPECT_EQ(0, tiny.wLaterReserveBU[2]);
}

TEST(CollectReserveBlocks, FreeCellsOfBadSbusAndExtendedUnitsBecomeSpares) {
    _VectorInfo vi = MakeWork();
    const BadBlockRec list[] = {0x00FE0010, 0x00FC0020, 0x41FE0020, 0x00FE0064, 0};
    FillDefectVectors(list, vi);
    InitSBUInfo(vi);
    InitExtSBUInfo(vi);
    vi.set.bEnPartialGood = 1;
    // With partial-good on, an SBU with no more bad cells than the threshold is left whole. One
    // with more gives up its free cells.
    vi.set.RmpPartialTHR = 1; // unit 0x10 (1 bad cell) stays, unit 0x20 (3) gives its free cells
    CollectReserveBlocks(vi);
    // Unit 0x10's good cell on channel 0 slot 1 plane 0 is not offered as a spare.
    EXPECT_TRUE(vi.RsvVec[0][1][0].empty() || vi.RsvVec[0][1][0][0].wGoodBlock != 0x10);
    EXPECT_EQ(kPlaneReserve, vi.SBUInfo[1].bState[0][1][0]);
    EXPECT_EQ(kPlaneGood, vi.SBUInfo[0].bState[0][1][0]);
    EXPECT_EQ(kPlaneReserve, vi.SBUInfo[1].bState[1][1][1]);
    // Cells marked reserve do not change the stored bad count.
    EXPECT_EQ(3, vi.SBUInfo[1].wBadCount);
    // Channel 0 slot 1 plane 0: unit 0x20, then the extended units 100 and 101.
    ASSERT_EQ(3u, vi.RsvVec[0][1][0].size());
    EXPECT_EQ(0x20, vi.RsvVec[0][1][0][0].wGoodBlock);
    EXPECT_EQ(100, vi.RsvVec[0][1][0][1].wGoodBlock);
    // Channel 0 slot 0 plane 0 is bad in unit 100: only 101 is a spare there.
    ASSERT_EQ(1u, vi.RsvVec[0][0][0].size());
    EXPECT_EQ(101, vi.RsvVec[0][0][0][0].wGoodBlock);
    EXPECT_EQ(kPlaneGood, vi.ExtSBUInfo[1].bState[0][0][0]); // extended cells keep their code
}

TEST(ReserveBudget, DividesTheFreeEntriesAndNeverGoesNegative) {
    _VectorInfo vi = MakeWork(); // 4 dies x 2 planes
    vi.RmpVec[0][0][0].resize(64);
    vi.VRmpVec[1][1].resize(8);
    vi.RmpVec[2][0][0].resize(500); // absent channel: not counted
    // Used entries are 64 + 8 = 72 over the present dies, and 4 dies x 2 planes = 8 planes: (8064
    // - 72) / 8 = 999 per plane.
    EXPECT_EQ((8064 - 72) / 8, GetMaxReservedRemapPerPlane(vi));
    vi.RmpVec[0][1][1].resize(8100);
    // Use beyond 8064 gives 0 instead of a negative share.
    EXPECT_EQ(0, GetMaxReservedRemapPerPlane(vi));

    RemapCounts counts{};
    counts.w[2 + 1] = 5;
    counts.w[8 + 1] = 7;
    // Channel 1's remap count is read from counts.w[3]. Its virtual count adds the 8 VRmpVec
    // entries of channel 1 to counts.w[9].
    EXPECT_EQ(5, CountChannelRemap(1, vi, counts));
    EXPECT_EQ(8 + 7, CountChannelVirtRemap(1, vi, counts));
}

TEST(MaxBadCounts, PlaneAndDieMaximaOverDefectEntries) {
    _VectorInfo vi = MakeWork();
    EXPECT_EQ(0, MaxPlaneBadCount(vi));
    EXPECT_EQ(0, MaxDieBadCount(vi));
    const BadBlockRec list[] = {0x00FE0010, 0x00FE0011, 0x41FC0012, 0x41FD0013, 0x41FD0014, 0x00FE0064, 0x00FE0065, 0};
    FillDefectVectors(list, vi);
    // Channel 1 slot 1 plane 1 holds FC's plane 1 plus the two FD entries: 3. Channel 0 slot 0
    // plane 0 has 2 normal entries, and its extended 0x64 and 0x65 are left out.
    EXPECT_EQ(3, MaxPlaneBadCount(vi)); // channel 1 slot 1 plane 1; extended entries are not counted
    // The die total for channel 1 slot 1 counts FC as 2 cells plus the two FD entries: 4.
    EXPECT_EQ(4, MaxDieBadCount(vi));
}

TEST(MarkVirtualPlanes, OneBitPerSbuWithAVirtualReplacement) {
    _VectorInfo vi = MakeWork();
    vi.VRmpVec[0][1].push_back({0, 9 * 2 + 1, 0x01, 1});
    vi.VRmpVec[1][0].push_back({0, 17 * 2, 0x40, 0});
    vi.VRmpVec[3][0].push_back({0, 3 * 2, 0xC0, 0}); // absent slot: not marked
    MarkVirtualPlanes(vi);
    // The second field is unit x 2 + plane. Unit 9 sets bit 1 of byte 1, and unit 17 sets bit 1 of
    // byte 2.
    EXPECT_EQ(0x02, vi.bVirtualPlaneMap[1]);
    EXPECT_EQ(0x02, vi.bVirtualPlaneMap[2]);
    EXPECT_EQ(0x00, vi.bVirtualPlaneMap[0]);
}

TEST(MarkVirtualPlanes, UnitsBeyondTheMapAreRefused) {
    _VectorInfo vi = MakeWork();
    vi.VRmpVec[0][1].push_back({0, 2 * 16383 + 1, 0x01, 1}); // the map's last unit
    EXPECT_TRUE(MarkVirtualPlanes(vi));
    // Unit 16383 is bit 7 of byte 2047, the map's last byte. Unit 16384 would need byte 2048, so
    // the call returns false.
    EXPECT_EQ(0x80, vi.bVirtualPlaneMap[2047]);
    vi.VRmpVec[0][1].push_back({0, 2 * 16384, 0x01, 0});
    EXPECT_FALSE(MarkVirtualPlanes(vi));
}

TEST(SbuLookups, FindGbByDefectAndBoundsChecked) {
    _VectorInfo vi = MakeWork();
    vi.RmpVec[1][1][1] = {{0x30, 0x10, 0x41, 0}, {0x31, 0x10, 0x41, 1}};
    vi.VRmpVec[1][1] = {{0x61, 0x21, 0x41, 1}};
    // Both entries map defect 0x10. Only the one whose last field is plane 1 is returned, and its
    // first field is the good block.
    EXPECT_EQ(0x31, FindRemapGB(1, 1, 1, 0x10, vi)); // plane must match too
    EXPECT_EQ(0, FindRemapGB(1, 1, 1, 0x11, vi));
    // A missing defect, an out-of-range plane or an out-of-range channel all give 0, the same as
    // no match.
    EXPECT_EQ(0, FindRemapGB(1, 1, 4, 0x10, vi));
    EXPECT_EQ(0, FindRemapGB(4, 1, 0, 0x10, vi));
    EXPECT_EQ(0x61, FindVirtRemapGB(1, 1, 0x21, vi));
    EXPECT_EQ(0, FindVirtRemapGB(1, 16, 0x21, vi));
}

} // namespace

namespace {

// The row test against a cell-by-cell look, over rows of mixed codes (cells past the plane
// count included) for every plane count.
TEST(StateRows, RowHoldsSeesExactlyThePlaneCellsOfACode) {
    const uint8_t values[] = {0, 1, 2, 4, 5, 8, 12, 0x80, 0xFF};
    for (int planes = 1; planes <= 4; ++planes) {
        TableGeometry geo;
        geo.ucPlanes = static_cast<uint8_t>(planes);
        // The bit mask comes from the plane count only. RowHolds must look at just the first
        // `planes` cells.
        const uint32_t bits = PlaneBits(geo);
        for (uint8_t a : values)
            for (uint8_t b : values)
                for (uint8_t c : values)
                    for (uint8_t d : values) {
                        // The cells past the plane count also hold the searched codes, so a match
                        // there would make the assertion fail.
                        const uint8_t row[4] = {a, b, c, d};
                        for (uint8_t code : {uint8_t{0}, uint8_t{1}, uint8_t{5}, uint8_t{8}}) {
                            bool expected = false;
                            for (int p = 0; p < planes; ++p)
                                expected = expected || row[p] == code;
                            ASSERT_EQ(expected, RowHolds(row, bits, code))
                                << planes << " planes, code " << int(code) << ": " << int(a) << " " << int(b) << " "
                                << int(c) << " " << int(d);
                        }
                    }
    }
}

} // namespace

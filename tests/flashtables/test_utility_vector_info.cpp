// The cross-check's work record: the firmware bad-list layout and its intake, and the walks
// over stored pages, which stop at the page end and take only banks below 16 and planes
// below 4.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flashtables/utility_vector_info.h"
#include "tableformat/table_pages.h"

namespace {

void Put16(std::vector<uint8_t>& p, std::size_t at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
}

std::vector<uint8_t> Pairs(std::initializer_list<std::pair<uint16_t, uint16_t>> entries, std::size_t size = 0) {
    std::vector<uint8_t> p(16 + 4 * entries.size(), 0);
    std::size_t at = 16;
    for (auto [a, b] : entries) {
        Put16(p, at, a);
        Put16(p, at + 2, b);
        at += 4;
    }
    if (size > p.size())
        p.resize(size, 0);
    return p;
}

_UtilityVectorInfo Work(uint8_t channels, uint8_t banks, uint8_t planes, uint16_t units) {
    _UtilityVectorInfo u;
    u.geo = {channels, banks, planes, static_cast<uint16_t>(units * planes)};
    return u;
}

TEST(FwBadList, LayoutAndCountCut) {
    std::vector<uint8_t> list(kFwBadListBytes, 0);
    Put16(list, 0, 2);
    Put16(list, 2, 0xBEEF); // not used
    Put16(list, 4, 0x0123);
    Put16(list, 6, 0x0306); // cause: low byte 6
    const uint64_t mask = 0x8000010000000001ull;
    std::memcpy(list.data() + 8, &mask, 8);
    Put16(list, 16, 0x0456);
    list[18] = 3;
    uint16_t stated = 0;
    auto records = ReadFwBadList(list, &stated);
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(0x0123, records[0].unit);
    EXPECT_EQ(6, records[0].cause);
    EXPECT_EQ(mask, records[0].mask);
    EXPECT_EQ(0x0456, records[1].unit);
    EXPECT_EQ(3, records[1].cause);

    Put16(list, 0, 0xFFFF); // more than 64 sectors hold
    records = ReadFwBadList(list, &stated);
    EXPECT_EQ(0xFFFF, stated);
    EXPECT_EQ((kFwBadListBytes - 4) / 12, records.size());
    EXPECT_TRUE(ReadFwBadList(std::span<const uint8_t>(list).first(3)).empty());
}

TEST(FwBadList, MaskBitsAndCausesPerChannel) {
    _UtilityVectorInfo u = Work(4, 16, 2, 2048);
    FwBadCounts counts{};
    // Bit 40 on 4 channels: channel 0 of bank 10. Units above 4096 are passed over.
    AddFwBadDie(u, 10, {{7, 6, 1ull << 40}, {4097, 6, 1ull << 40}, {4096, 5, 1ull << 41}}, counts, false);
    ASSERT_EQ(1u, u.DefVec[0][10].size());
    EXPECT_EQ(7, u.DefVec[0][10][0].wBlockUnit);
    EXPECT_EQ((0 << 6) | 10, u.DefVec[0][10][0].bChBank);
    EXPECT_EQ(4096, u.DefVec[1][10][0].wBlockUnit);
    EXPECT_EQ(1u, counts.EF);
    EXPECT_EQ(1u, counts.PF);
    // One count per channel whose bit is set; causes 4/8 UNC, 3 ECC, others none.
    counts = {};
    AddFwBadDie(u, 0, {{1, 4, 0xF}, {2, 8, 0x1}, {3, 3, 0x2}, {4, 9, 0x1}, {5, 7, 0x10}}, counts, false);
    EXPECT_EQ(5u, counts.UNC);
    EXPECT_EQ(1u, counts.ECC);
    EXPECT_EQ(0u, counts.PF); // bit 4 is bank 1's
}

TEST(UtilWalks, DefectPageGidsBanksAndPageEnd) {
    // 2 planes: GID 0 -> bitmap 1, 1 -> 2, 2 -> 0. No end tag: the walk stops at the page end.
    _UtilityVectorInfo u = Work(1, 16, 2, 100);
    std::vector<uint8_t> page = Pairs({{kDefectBankTag, 3}, {10, 0}, {11, 1}, {12, 2}, {kDefectBankTag, 16}, {13, 2}});
    WalkUtilDefectPage(u, 0, page);
    ASSERT_EQ(3u, u.DefVec[0][3].size());
    EXPECT_EQ(1, u.DefVec[0][3][0].bGid);
    EXPECT_EQ(2, u.DefVec[0][3][1].bGid);
    EXPECT_EQ(0, u.DefVec[0][3][2].bGid);
    EXPECT_EQ(1, IsUtilDefectPlaneBad(u, 0, 3, 1, 10));
    EXPECT_EQ(0, IsUtilDefectPlaneBad(u, 0, 3, 0, 10));
    // 4 planes take the GID as it is; 1 plane passes entries over.
    _UtilityVectorInfo four = Work(1, 16, 4, 100), one = Work(1, 16, 1, 100);
    WalkUtilDefectPage(four, 0, Pairs({{kDefectBankTag, 0}, {10, 0x0B}, {kDefectEndTag, 1}, {11, 0}}));
    WalkUtilDefectPage(one, 0, Pairs({{kDefectBankTag, 0}, {10, 0x0B}}));
    ASSERT_EQ(1u, four.DefVec[0][0].size());
    EXPECT_EQ(0x0B, four.DefVec[0][0][0].bGid);
    EXPECT_TRUE(one.DefVec[0][0].empty());
}

TEST(UtilWalks, RemapStatesAndOutOfRangeHeaders) {
    _UtilityVectorInfo u = Work(1, 2, 2, 100);
    AddUtilDefect(u, 0, 1, 10, 0x2); // plane 0 bad
    AddUtilDefect(u, 0, 1, 20, 0x3); // none bad
    AddUtilDefect(u, 0, 1, 50, 0x3);
    BuildSbuFromDefect(u);
    ASSERT_EQ(3u, u.SBUInfo.size());
    EXPECT_EQ(1, u.SBUInfo[0].wBadCount);
    WalkUtilRemapPage(u, 0,
                      Pairs({{kRemapBankTag, 1},
                             {kRemapDieTag, 0},
                             {kRemapPlaneTag, 0},
                             {10, 50},
                             {20, 50},
                             {kBadGoodBlock, 20},
                             {kRemapPlaneTag, 4},
                             {50, 10},
                             {kRemapEndTag, 2},
                             {20, 50}}));
    EXPECT_EQ(kPlaneRemapped, u.SBUInfo[0].bState[0][1][0]); // unit 10: bad in the defect table
    EXPECT_EQ(10, u.SBUInfo[1].bState[0][1][0]);             // unit 20: remapped, not bad
    EXPECT_EQ(kPlaneDonor, u.SBUInfo[2].bState[0][1][0]);    // unit 50
    EXPECT_EQ(kPlaneGood, u.SBUInfo[2].bState[0][1][1]);     // plane 4 is no plane
    RecountSbuBad(u);
    EXPECT_EQ(0, u.SBUInfo[0].wBadCount);
    EXPECT_EQ(1, u.SBUInfo[2].wBadCount);
    SetSbuState(u, 0, 1, 0, 99, kPlaneBad); // no record of unit 99: nothing
    RecountSbuBad(u);
    EXPECT_EQ(1, u.SBUInfo[2].wBadCount);
}

TEST(UtilWalks, VirtualRemapUsesPhysicalBlocks) {
    _UtilityVectorInfo u = Work(1, 1, 2, 100);
    AddUtilDefect(u, 0, 0, 10, 0x1); // plane 1 bad
    AddUtilDefect(u, 0, 0, 90, 0x3);
    BuildSbuFromDefect(u);
    // Block 21 = unit 10 plane 1, served by block 180 = unit 90 plane 0.
    WalkUtilVirtRemapPage(u, 0,
                          Pairs({{kVirtRemapBankTag, 0}, {21, 180}, {kSpareDefectBlock, 181}, {kVirtRemapEndTag, 1}}));
    EXPECT_EQ(kPlaneVirtRemapped, u.SBUInfo[0].bState[0][0][1]);
    EXPECT_EQ(kPlaneVirtDonor, u.SBUInfo[1].bState[0][0][0]);
    EXPECT_EQ(kPlaneGood, u.SBUInfo[1].bState[0][0][1]);
}

TEST(UtilWalks, EarlyListAndChecks) {
    _UtilityVectorInfo u = Work(1, 1, 2, 100);
    std::vector<uint8_t> early(40, 0);
    const uint16_t words[] = {0xFB00, 7, 9, 7, 0xFB01, 11, 0xFE02, 13};
    for (std::size_t i = 0; i < std::size(words); ++i)
        Put16(early, 16 + 2 * i, words[i]);
    WalkUtilEarlyPage(u, early);
    EXPECT_EQ((std::vector<uint16_t>{7, 9, 11}), u.EarlyList);

    AddUtilDefect(u, 0, 0, 9, 0x0);  // 2 bad planes, listed
    AddUtilDefect(u, 0, 0, 30, 0x2); // 1 bad plane, not listed
    BuildSbuFromDefect(u);
    EXPECT_FALSE(CheckUtilEarlySync(u, 0, true));
    EXPECT_TRUE(CheckUtilEarlySync(u, 1, true)); // the partial-good threshold

    const auto remap = Pairs({{kRemapBankTag, 0},
                              {kRemapPlaneTag, 0},
                              {kSpareDefectBlock, 11},
                              {kSpareDefectBlock, 150},
                              {kSpareDefectBlock, kSpareDefectBlock}});
    EXPECT_TRUE(CheckUtilReservedBlocks(u, 0, remap)); // 11 listed, 150 an extended unit
    EXPECT_FALSE(CheckUtilReservedBlocks(u, 0, Pairs({{kSpareDefectBlock, 12}})));
    ClearUtilityVectors(u);
    EXPECT_TRUE(u.SBUInfo.empty());
    EXPECT_TRUE(u.DefVec[0][0].empty());
}

} // namespace

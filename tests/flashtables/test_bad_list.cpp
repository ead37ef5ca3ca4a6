// List operations on zero-terminated bad-block lists.
#include <gtest/gtest.h>

#include <vector>

#include "flashtables/bad_list.h"
#include "tableformat/table_test_geometry.h"

namespace {

// Lays the entries at the front of a zero-filled buffer of the given capacity, so the first unused
// word is the terminating zero the list operations look for.
std::vector<BadBlockRec> Buffer(std::initializer_list<BadBlockRec> entries, std::size_t capacity = 64) {
    std::vector<BadBlockRec> b(capacity, 0);
    std::copy(entries.begin(), entries.end(), b.begin());
    return b;
}

// Copies only the words before the terminator, as counted by BadListCount, so the stale words
// behind a compacted list are left out of the comparison.
std::vector<BadBlockRec> Entries(std::span<BadBlockRec> list) {
    return std::vector<BadBlockRec>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(BadListCount(list)));
}

TEST(MergeBadList, FoldsPlaneBytesRemovesDuplicatesAndCompacts) {
    // 0x41FE0010 and 0x41FD0010 share die 0x41 and unit 0x10, so their plane bytes are ANDed: 0xFE
    // & 0xFD = 0xFC. Likewise 0x8E & 0x0D = 0x0C. The exact repeat of 0x01FE0005 is dropped.
    auto list = Buffer({0x41FE0010, 0x01FE0005, 0x41FD0010, 0x01FE0005, 0x028E0007, 0x020D0007, 0x01FE0006});
    MergeBadList(list);
    // Plane 0 and plane 1 bad together; the 0x80 mark survives only where both carry it.
    EXPECT_EQ((std::vector<BadBlockRec>{0x41FC0010, 0x01FE0005, 0x020C0007, 0x01FE0006}), Entries(list));
    // Compaction zeroes the vacated tail, both the new terminator and the old slots.
    EXPECT_EQ(0u, list[4]);
    EXPECT_EQ(0u, list[6]);

    auto empty = Buffer({});
    MergeBadList(empty);
    RemoveChBankBadList(empty, 0);
    EXPECT_EQ(0u, BadListCount(empty));
}

TEST(BadList, ABufferWithoutZeroKeepsItsLastWordAsTheEnd) {
    std::vector<BadBlockRec> full(4, 0x01FE0005);
    full[1] = 0x01FE0006;
    // With no zero in the four words, the last word is overwritten to serve as the end, leaving
    // three entries and no room for an append.
    EXPECT_EQ(3u, BadListCount(full));
    EXPECT_EQ(0u, full[3]);
    EXPECT_FALSE(BadListAppend(full, 0x01FE0009));
}

TEST(RemoveChBankBadList, RemovesEveryEntryOfTheDieIncludingTheLast) {
    // The last entry of die 0x41 sits just before the terminator, and it is removed as well.
    auto list = Buffer({0x41FE0010, 0x01FE0005, 0x41FD0011, 0x42FE0001, 0x41FB0012});
    RemoveChBankBadList(list, 0x41);
    EXPECT_EQ((std::vector<BadBlockRec>{0x01FE0005, 0x42FE0001}), Entries(list));
}

TEST(RemoveAbsentDieBadLists, RemovesGoneDiesAndTheirLun1Slots) {
    TableGeometry geo = MakeTestGeometry(2, 4, 2, 2, 1024);
    TableSettings set;
    std::memset(set.bBank_Ch_Remap, 0xFF, sizeof set.bBank_Ch_Remap);
    uint8_t previous[32];
    std::memset(previous, 0xFF, sizeof previous);
    previous[0] = 0x10;     // channel 0 CE 0: still present
    previous[8 + 2] = 0x22; // channel 1 CE 2: gone
    set.bBank_Ch_Remap[3][5] = 0x10;
    auto list = Buffer({0x42FE0001, 0x00FE0002, 0x46FE0003, 0x43FE0004});
    RemoveAbsentDieBadLists(list, previous, 4, geo, set);
    EXPECT_EQ((std::vector<BadBlockRec>{0x00FE0002, 0x43FE0004}), Entries(list));
}

TEST(TopUpPerPlaneBad, EmptyListGetsTheHighestUnitsOfEveryPresentDie) {
    TableGeometry geo = MakeTestGeometry(1, 2, 1, 2, 200); // 100 units per die
    geo.dieMap[4] = 0xFF;                                  // slot 1 absent
    TableSettings set;
    set.wCreatePerPlanBad = 2;
    auto list = Buffer({});
    TopUpPerPlaneBad(list, geo, set);
    // Each plane of unit 99 (0x63) is appended with byte 0x82 or 0x81, and the merge ANDs these to
    // 0x80. This leaves the top-up flag with every plane bad.
    EXPECT_EQ((std::vector<BadBlockRec>{0x00800063, 0x00800062}), Entries(list));
}

TEST(TopUpPerPlaneBad, CountsExistingBadPlanesAndNeverGoesBelowUnitFour) {
    TableGeometry geo = MakeTestGeometry(1, 1, 1, 2, 14); // 7 units: 0..6
    TableSettings set;
    set.wCreatePerPlanBad = 3;
    // Plane 0 already has 3 bad blocks (units 1, 2, 6); plane 1 has one (unit 6).
    auto list = Buffer({0x00FE0001, 0x00FE0002, 0x00FC0006});
    TopUpPerPlaneBad(list, geo, set);
    // Plane 1 gets units 5 and 4 only: unit 6 is already bad there, units 3 and below are never added.
    EXPECT_EQ((std::vector<BadBlockRec>{0x00FE0001, 0x00FE0002, 0x00FC0006, 0x0081 << 16 | 5, 0x0081 << 16 | 4}),
              Entries(list));
}

TEST(TopUpPerPlaneBad, StopsWhenTheBufferIsFull) {
    TableGeometry geo = MakeTestGeometry(1, 1, 1, 2, 200);
    TableSettings set;
    set.wCreatePerPlanBad = 10;
    // Four words leave room for three entries plus the terminator.
    auto list = Buffer({}, 4);
    TopUpPerPlaneBad(list, geo, set);
    // Three appended (unit 99 planes 0 and 1, unit 98 plane 0), then folded by the merge.
    EXPECT_EQ((std::vector<BadBlockRec>{0x00800063, 0x00820062}), Entries(list));
    EXPECT_EQ(0u, list[3]);
}

TEST(MarkResultBlockBad, UpdatesTheFirstEntryOfTheUnitOrAppends) {
    TableGeometry geo = MakeTestGeometry(1, 1, 1, 4, 1024);
    auto list = Buffer({0x41FF0010, 0x00FF0011});
    // Block 0x42 is unit 0x10, plane 2. Its first entry loses plane bit 2 (0xFF becomes 0xFB), and
    // 0 means nothing was appended.
    EXPECT_EQ(0, MarkResultBlockBad(list, 0x10 * 4 + 2, geo)); // any channel/slot
    EXPECT_EQ(0x41FB0010u, list[0]);
    EXPECT_EQ(1, MarkResultBlockBad(list, 0x20 * 4 + 1, geo));
    // Unit 0x20 had no entry, so one is appended. Its byte 0x2D holds good planes 0, 2 and 3 plus
    // the 0x20 flag.
    EXPECT_EQ(0x002D0020u, list[2]);
    EXPECT_EQ(0u, list[3]);

    auto full = Buffer({0x00FF0001}, 2);
    // The one free word is the terminator, so the block cannot be added and the buffer stays
    // unchanged.
    EXPECT_EQ(0, MarkResultBlockBad(full, 0x20 * 4, geo));
    EXPECT_EQ(0u, full[1]);
}

} // namespace

// Result-page decoders and walks on byte fixtures: sizes and offsets, the bounds every count
// from the drive meets, and the edge cases of each page kind.
#include "results/die_slots.h"
#include "results/result_walks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Page = std::vector<uint8_t>;

void Put16(Page& p, std::size_t at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
}

Page BBPage(std::size_t bytes, uint16_t count, const std::vector<BBTableEntry>& entries) {
    Page p(bytes, 0);
    p[0] = 'B';
    p[1] = 'B';
    Put16(p, 2, count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Put16(p, 4 * (i + 1), entries[i].unit);
        p[4 * (i + 1) + 2] = entries[i].mask;
    }
    return p;
}

TEST(ResultPages, LayoutOffsetsArePinned) {
    EXPECT_EQ(SORTING_BBTABLE_PAGE_NO, 0);
    EXPECT_EQ(SORTING_MARK_PAGE_NO, 2);
    EXPECT_EQ(SORTING_ERROR_PAGE_NO, 3);
    EXPECT_EQ(SORTING_FACTORY_BB_PAGE_NO, 7);
    EXPECT_EQ(SORTING_WHOLE_INFO_PAGE_NO, 15);
    EXPECT_EQ(SORTING_DIE_INFO_PAGE_NO, 16);
    EXPECT_EQ(SORTING_MAX_ECC_PAGE_NO, 17);
    EXPECT_EQ(SORTING_END_PAGE_NO, 19);
    EXPECT_EQ(kMarkPageIndexOffset, 5148u);
    EXPECT_EQ(kMarkTagBKOffset, 5188u);
    EXPECT_EQ(kMarkMaxBBDieOffset, 5191u);
    EXPECT_EQ(whole_info::kMaxBBPerDrive, 168u);
    EXPECT_EQ(whole_info::kThirdText, 4688u);
    EXPECT_EQ(sizeof(SortingDieInfoRecord), 48u);
    EXPECT_EQ(sizeof(RDT_error_record), 144u);
}

TEST(ResultPages, BadBlockTableBoundsAndMasks) {
    // BBNum equal to the block count is walked, one more is an overflow, 0 gives nothing.
    const std::vector<BBTableEntry> two{{0x10, 0x3}, {0x11, 0x0}};
    auto w = WalkBBTable(BBPage(512, 2, two), 2);
    ASSERT_FALSE(w.overflow);
    ASSERT_EQ(w.entries.size(), 2u);
    EXPECT_EQ(w.entries[0].unit, 0x10);
    EXPECT_TRUE(UnitBlocks(w.entries[1].unit, w.entries[1].mask, 2).empty()); // mask 0: no block
    EXPECT_EQ(UnitBlocks(0x10, 0x3, 2), (std::vector<uint32_t>{0x20, 0x21}));
    EXPECT_TRUE(WalkBBTable(BBPage(512, 3, two), 2).overflow);
    EXPECT_TRUE(WalkBBTable(BBPage(512, 0, two), 2).entries.empty());
    // Without "BB" nothing is walked; entries past the page end stop the walk.
    auto noSig = BBPage(512, 2, two);
    noSig[1] = 'X';
    EXPECT_FALSE(WalkBBTable(noSig, 2).signature);
    EXPECT_EQ(WalkBBTable(BBPage(16, 200, two), 1000).entries.size(), 3u);
    EXPECT_EQ(BBTableEntries(BBPage(16, 0xFFFF, two), 0xFFFF).size(), 3u);
}

TEST(ResultPages, MarkPageTagsAndSmallPagesRefused) {
    Page p(8192, 0);
    std::memcpy(p.data(), "SORT", 4);
    for (int i = 0; i < 5; ++i)
        p[8 + 4 * static_cast<std::size_t>(i)] = static_cast<uint8_t>(i + 1);
    Put16(p, kMarkPageIndexOffset + 2, 3);
    Put16(p, kMarkPageIndexOffset + 6, 4);
    p[kMarkTagBKOffset] = 15;
    p[kMarkTagCHOffset] = 3;
    p[kMarkTagDieOffset] = 7;
    auto m = DecodeMarkPage(p);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->signature);
    EXPECT_EQ(m->summary[0], 1u);
    EXPECT_EQ(m->summary[4], 5u);
    EXPECT_EQ(m->RdtPageIndex[RDT_ERROR_PAGE_INDEX], 3);
    EXPECT_EQ(m->RdtPageIndex[FACTORY_BB_PAGE_INDEX], 4);
    EXPECT_TRUE(MarkTagsValid(*m, 8));
    EXPECT_FALSE(MarkTagsValid(*m, 7)); // ucTagDie must be below the die-info count
    struct Case {
        std::size_t at;
        uint8_t value;
    };
    for (Case c : {Case{kMarkTagCHOffset, 4}, Case{kMarkTagBKOffset, 16}, Case{kMarkTagDieOffset, 64}}) {
        Page q = p;
        q[c.at] = c.value;
        EXPECT_FALSE(MarkTagsValid(*DecodeMarkPage(q), 200)) << c.at;
    }
    EXPECT_FALSE(DecodeMarkPage(Page(8191, 0)));
    EXPECT_FALSE(DecodeWholeInfo(Page(4096, 0)));
}

TEST(ResultPages, WholeInfoVersionAndSerialAreBounded) {
    Page p(8192, 0);
    std::memcpy(p.data() + 64, "ABCDEFGHIJ", 10);
    struct Case {
        int aaAt; // -1 none
        const char* version;
        bool ended;
    };
    for (Case c : {Case{70, "ABCDEF", true}, Case{72, "ABCDEFGH", true}, Case{73, "ABCDEFGHI", true},
                   Case{-1, "ABCDEF", false}}) {
        Page q = p;
        if (c.aaAt >= 0)
            q[static_cast<std::size_t>(c.aaAt)] = 0xAA;
        auto w = DecodeWholeInfo(q);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->fwVersion, c.version);
        EXPECT_EQ(w->fwVersionEnded, c.ended);
    }
    // A serial with no NUL in its 48 bytes is cut at 48.
    std::memset(p.data() + 16, 'S', 48);
    p[64] = 'X';
    EXPECT_EQ(DecodeWholeInfo(p)->serial, std::string(48, 'S'));
    p[168] = 100;
    p[174] = 0x99;
    p[80 + 5] = 0x21;
    auto w = DecodeWholeInfo(p);
    EXPECT_EQ(w->maxBBPerDrive, 100);
    EXPECT_TRUE(w->inherited);
    EXPECT_EQ(w->bResult[5], 0x21);
}

TEST(ResultPages, DieInfoListEndsAtMarkOrPage) {
    Page p(16384, 0);
    p[0] = 0x80;
    p[8] = 7; // BadBlockCount
    p[48 + 2] = 0xEE;
    auto list = WalkDieInfo(p);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].BadBlockCount, 7);
    EXPECT_TRUE(DieRecordOf(list, 0));
    EXPECT_FALSE(DieRecordOf(list, 1));
    Page first(16384, 0);
    first[2] = 0xEE; // the first record already ends the list
    EXPECT_TRUE(WalkDieInfo(first).empty());
    EXPECT_EQ(WalkDieInfo(Page(100, 0)).size(), 2u);     // never past the page
    EXPECT_EQ(WalkDieInfo(Page(16384, 1)).size(), 128u); // no end mark: the table's size
}

TEST(ResultPages, FactoryBitmapPlanesAndBounds) {
    EXPECT_EQ(FactoryBitmapSize("BIC4xx", 3), 1000u);
    EXPECT_EQ(FactoryBitmapSize("BIC4xx", 2), 784u);
    EXPECT_EQ(FactoryBitmapSize("B47R", 3), 784u);
    const std::size_t s = 784;
    Page run(65536, 0);
    const std::size_t start = (1 * 16 + 2) * s; // channel 1, chip bank 2
    run[start + 3] = 0x0B;
    // 2 planes: unit 4j planes 0 and 1, unit 4j + 1 plane 1 (bit 3 is block 8j + 3).
    auto w = WalkFactoryBitmap(run, run.size(), 1, 2, s, 2);
    ASSERT_TRUE(w.inRange);
    ASSERT_EQ(w.units.size(), 2u);
    EXPECT_EQ(w.units[0].unit, 12);
    EXPECT_EQ(w.units[0].mask, 3);
    EXPECT_EQ(w.units[1].unit, 13);
    EXPECT_EQ(w.units[1].mask, 2);
    EXPECT_EQ(w.badPlanes, 3);
    // 4 planes: one byte is two units; 1 plane: eight.
    auto w4 = WalkFactoryBitmap(run, run.size(), 1, 2, s, 4);
    ASSERT_EQ(w4.units.size(), 1u);
    EXPECT_EQ(w4.units[0].unit, 6);
    EXPECT_EQ(w4.units[0].mask, 0xB);
    EXPECT_EQ(WalkFactoryBitmap(run, run.size(), 1, 2, s, 1).units.size(), 3u);
    // A bitmap past the bytes collected is not walked.
    EXPECT_FALSE(WalkFactoryBitmap(run, start + s - 1, 1, 2, s, 2).inRange);
    EXPECT_FALSE(WalkFactoryBitmap(run, 16384, 3, 15, 1000, 2).inRange);
}

TEST(ResultPages, EccTableStatistics) {
    Page p(16384, 5);
    std::memcpy(p.data(), "SORT_ECC", 8);
    auto t = DecodeEccTable(p, 3000);
    EXPECT_TRUE(t.signature);
    EXPECT_EQ(t.total, 3000u);
    EXPECT_EQ(t.lowest, 5);
    EXPECT_EQ(t.mostFrequent, 5);
    EXPECT_EQ(t.highest, 5);
    // Blocks past the page end and from 8192 up keep no value; a tie goes to the lower value.
    Page small(16 + 4, 0);
    small[16] = 9;
    small[17] = 2;
    small[18] = 9;
    small[19] = 2;
    auto s = DecodeEccTable(small, 100);
    EXPECT_FALSE(s.signature);
    EXPECT_EQ(s.total, 4u);
    EXPECT_EQ(s.lowest, 2);
    EXPECT_EQ(s.mostFrequent, 2);
    EXPECT_EQ(s.highest, 9);
    Page big(16 + 9000, 1);
    auto b = DecodeEccTable(big, 9000);
    EXPECT_TRUE(b.blocksOverMax);
    EXPECT_EQ(b.total, 8192u);
}

TEST(ResultPages, ErrorRecordsDecodeAndFilter) {
    Page run(65536, 0);
    auto rec = [&](std::size_t i, uint8_t b0, uint8_t b1, uint8_t b7, uint8_t ecc) {
        uint8_t* r = run.data() + 16 * i;
        r[0] = b0;
        r[1] = b1;
        r[2] = 0x34;
        r[3] = 0x12;
        r[4] = 0x23;
        r[5] = 0x01;
        r[6] = ecc;
        r[7] = b7;
        r[8] = 3;
        r[9] = 16;
        r[10] = 2;
        const uint32_t ticks = (1 * 3600 + 2 * 60 + 3) * 400;
        std::memcpy(r + 12, &ticks, 4);
    };
    rec(0, 0x12, 0x05, 0x81, 9); // channel 1, chip bank 2, type 0, planes 0 and 2, SLC post... action 1
    rec(1, 0x13, 0x1F, 0x00, 9); // another chip bank: skipped
    rec(2, 0x12, 0xB1, 0x0C, 9); // type 11, action 12
    rec(3, 0x12, 0x21, 0xAA, 0); // 0xAA in byte 7 ends the list
    rec(4, 0x12, 0x21, 0x00, 0);
    auto raws = WalkErrorRecords(run, run.size());
    ASSERT_EQ(raws.size(), 3u);
    auto die = DieErrorRecords(raws, 2, 1, 2, 4);
    ASSERT_EQ(die.records.size(), 2u);
    const RDT_error_record& r = die.records[0];
    EXPECT_EQ(r.ChipBank, 2);
    EXPECT_EQ(r.bank, 0);
    EXPECT_EQ(r.die, 1);
    EXPECT_STREQ(r.planeText, "0101");
    EXPECT_EQ(r.unit, 0x123);
    EXPECT_EQ(r.blocks[0], 0x123 * 4);
    EXPECT_EQ(r.blocks[1], 0x123 * 4 + 2);
    EXPECT_EQ(r.blocks[2], 0xFFFF);
    EXPECT_EQ(r.page, 0x1234);
    EXPECT_STREQ(r.timeText, " 01:02:03");
    EXPECT_EQ(r.eccInfo, 9);
    EXPECT_EQ(r.thermal, 16);             // byte 9 alone, not byte 7
    EXPECT_EQ(die.records[1].eccInfo, 0); // kept for error type 0 only
    EXPECT_STREQ(ErrorTypeName(die.records[1].errorType), "Undefine Type");
    EXPECT_STREQ(ActionName(die.records[1].action), "Partial Read");
    EXPECT_EQ(die.badPlanesByType[0], 2);
    // The walk never passes the bytes collected or 255 records.
    EXPECT_EQ(WalkErrorRecords(run, 20).size(), 1u);
    EXPECT_EQ(WalkErrorRecords(Page(65536, 1), 65536).size(), 255u);
}

TEST(DieSlots, RdtSlotsUseTheHighestBankOfTheWholeMap) {
    // 2 channels x 2 CEs x 2 LUNs. Map bytes: LUN 1 dies of UI bank 1; the highest UI bank is 3.
    std::vector<uint8_t> map(64, 0xFF);
    map[0 * 4 + 0] = 0x00;                    // ch0 bank0
    map[1 * 4 + 0] = (1 << 5) | (1 << 2);     // ch0 bank1 LUN1
    map[2 * 4 + 1] = (3 << 2) | 1;            // ch1 bank3
    map[3 * 4 + 1] = (3 << 5) | (1 << 2) | 1; // ch1 bank1 LUN3 -> same slot as LUN 1
    auto dies = EnumerateDies(map, 2, 2, 2);
    ASSERT_EQ(dies.size(), 4u);
    const uint8_t m = MaxUiBank(dies);
    EXPECT_EQ(m, 3);
    const ResultSlot lun1 = SlotOf(dies[1], ResultMode::Rdt, m);
    EXPECT_TRUE(lun1.valid);
    EXPECT_EQ(lun1.ch, 0);
    EXPECT_EQ(lun1.bank, 5);
    const ResultSlot gdp = SlotOf(dies[2], ResultMode::Gdp, m);
    EXPECT_EQ(gdp.ch, 1);
    EXPECT_EQ(gdp.bank, 2);
    // A bank slot outside 16 has no block.
    ResultBlockTable table{};
    const ResultSlot far = SlotOf(PositionOf(0, 16, 0), ResultMode::Gdp, 0);
    EXPECT_FALSE(far.valid);
    EXPECT_EQ(SlotBlock(table, far), 0);
    EXPECT_FALSE(HasSlotCollision(dies, ResultMode::Rdt, m));
    map[0 * 4 + 1] = (2 << 5) | (1 << 2) | 1; // ch1 bank1 LUN2 joins LUN3's slot
    EXPECT_TRUE(HasSlotCollision(EnumerateDies(map, 2, 2, 2), ResultMode::Rdt, m));
}

} // namespace

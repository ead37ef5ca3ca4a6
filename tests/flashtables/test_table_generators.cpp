// The table-page generators: byte layout of each kind, the worked cases of the spare budget,
// the early and system lists, the partial-good split, and the pages that must fail.
#include <gtest/gtest.h>

#include <vector>

#include "flashtables/table_generators.h"
#include "flashtables/table_page_writer.h"
#include "flashtables/table_parsers.h"
#include "table_work_fixture.h"
#include "tableformat/table_pages.h"

namespace {

TEST(GenDefectTable, EntriesGidCodingAbsentBanksAndEnd) {
    TableGeometry geo = MakeTestGeometry(2, 3, 1, 2, 200, 4); // 100 normal + 2 extended units
    geo.dieMap[1 + 4 * 1] = 0xFF;                             // channel 1, bank 1 absent
    _VectorInfo vi = MakeTableWork(geo);
    vi.DefVec[1][0] = {{0x10, 0x01, 0x40, {}}, {0x11, 0x00, 0x40, {}}, {0x12, 0xFE, 0x40, {}}};
    vi.ExtDefVec[1][2] = {{0x64, 0x22, 0x42, {}}};
    TableWorkPages pages;
    ASSERT_EQ(1, GenDefectTable(0, vi, pages));
    ASSERT_EQ(geo.PageSize(), pages[kWorkDefect + 1].size());
    EXPECT_TRUE(HasSignature(pages[kWorkDefect].data(), *TableSignatureOf(kTableDefect)));
    // Bank header (bank, channel), entries (unit, GID, channel), end (bank count, channel).
    EXPECT_EQ((std::vector<uint16_t>{0xA0FB, 0x0100, 0x0010, 0x0100, 0x0011, 0x0102, 0x0012, 0x01F1, 0xA0FB, 0x0102,
                                     0x0064, 0x0121, 0xD1FE, 0x0103, 0, 0}),
              PageWords(pages[kWorkDefect + 1], 16, 16));
    EXPECT_EQ((std::vector<uint16_t>{0xA0FB, 0x0000, 0xA0FB, 0x0001, 0xA0FB, 0x0002, 0xD1FE, 0x0003}),
              PageWords(pages[kWorkDefect], 16, 8));
    EXPECT_TRUE(pages[kWorkDefect + 2].empty()); // only the channels in use get a page
}

TEST(GenDefectTable, APageThatDoesNotFitFailsWithoutOverrun) {
    TableGeometry geo = MakeTestGeometry(1, 1, 1, 4, 4000);
    geo.ucSectorPerPage = 1; // 512 bytes: 124 entries after the signature
    _VectorInfo vi = MakeTableWork(geo);
    for (uint16_t u = 10; u < 200; ++u)
        vi.DefVec[0][0].push_back({u, 0x0E, 0, {}});
    TableWorkPages pages;
    EXPECT_EQ(0, GenDefectTable(0, vi, pages));
    EXPECT_EQ(512u, pages[kWorkDefect].size());
    vi.DefVec[0][0].resize(122); // 122 entries + header + end fill the page exactly
    EXPECT_EQ(1, GenDefectTable(0, vi, pages));
    EXPECT_EQ(kDefectEndTag, LoadU16(&pages[kWorkDefect][508]));
}

TEST(GenRemapTable, SpareBudgetPerBankAndPlaneAndRemapOff) {
    // 4 channels x 16 banks x 4 planes share 8064 entries: (8064 - 2 remaps) / 256 = 31.
    const TableGeometry geo = MakeTestGeometry(4, 16, 1, 4, 4096);
    _VectorInfo vi = MakeTableWork(geo);
    vi.RmpVec[1][3][2] = {{0x300, 0x10, 0x43, 2}, {0x301, 0x11, 0x43, 2}};
    for (uint16_t i = 0; i < 40; ++i)
        vi.RsvVec[1][3][2].push_back({static_cast<uint16_t>(0x200 + i), 0xFFFF, 0x43, 2});
    vi.RsvVec[1][4][0] = {{0x3F0, 0xFFFF, 0x44, 0}};

    auto countPairs = [&](const std::vector<uint8_t>& page, uint16_t first) {
        int n = 0;
        for (std::size_t off = 16; off + 4 <= page.size(); off += 4)
            n += LoadU16(&page[off]) == first ? 1 : 0;
        return n;
    };
    for (bool remapOn : {false, true}) {
        SCOPED_TRACE(remapOn);
        TableWorkPages pages;
        RemapCounts counts{};
        ASSERT_EQ(1, GenRemapTable(0, counts, vi, pages, remapOn));
        EXPECT_EQ(32, countPairs(pages[kWorkRemap + 1], 0xFFFF));
        EXPECT_EQ(remapOn ? 1 : 0, countPairs(pages[kWorkRemap + 1], 0x10));
        EXPECT_EQ(16, countPairs(pages[kWorkRemap + 1], kRemapBankTag));
        EXPECT_EQ(64, countPairs(pages[kWorkRemap + 1], kRemapPlaneTag));
        EXPECT_EQ((std::vector<uint16_t>{uint16_t(remapOn ? 2 : 0), 32, 0, 32, 0, 0}),
                  std::vector<uint16_t>(counts.w, counts.w + 6));
    }
    // The virtual page draws on the same spares with its own budget, as blocks.
    vi.VRmpVec[2][0] = {{0x0123, 0x0042, 0x80, 2}};
    TableWorkPages pages;
    RemapCounts counts{};
    counts.w[7] = 5; // added to
    ASSERT_EQ(1, GenVirtualRemapTable(0, counts, vi, pages));
    EXPECT_EQ((std::vector<uint16_t>{1, 37, 0, 32, 0, 0}), std::vector<uint16_t>(counts.w + 6, counts.w + 12));
    EXPECT_EQ((std::vector<uint16_t>{kVirtRemapBankTag, 0, 0x0042, 0x0123, kVirtRemapBankTag, 1}),
              PageWords(pages[kWorkVirtRemap + 2], 16, 6));
    // Channel 1, bank 4: the spare's GB as a block (unit x planes + plane).
    const std::vector<uint8_t>& p1 = pages[kWorkVirtRemap + 1];
    bool found = false;
    for (std::size_t off = 16; off + 4 <= p1.size(); off += 4)
        found |= LoadU16(&p1[off]) == 0xFFFF && LoadU16(&p1[off + 2]) == 0x3F0 * 4;
    EXPECT_TRUE(found);
}

TEST(GenRemapTable, DataValuesThatReadAsTagsFail) {
    const TableGeometry geo = MakeTestGeometry(1, 1, 1, 2, 200);
    for (uint16_t db : {0xEBA0, 0xEDE0, 0xEAE0, 0xEED1, 0xFFFF, 0xEEEE, 0xDD17}) {
        _VectorInfo vi = MakeTableWork(geo);
        vi.RmpVec[0][0][0] = {{0x20, db, 0, 0}};
        TableWorkPages pages;
        RemapCounts counts{};
        EXPECT_EQ(0, GenRemapTable(0, counts, vi, pages, true)) << std::hex << db;
    }
    for (uint16_t db : {0xABCD, 0xDCBA, 0xFFFF, 0xEEEE, 0xDD00}) {
        _VectorInfo vi = MakeTableWork(geo);
        vi.VRmpVec[0][0] = {{0x20, db, 0, 0}};
        TableWorkPages pages;
        RemapCounts counts{};
        EXPECT_EQ(0, GenVirtualRemapTable(0, counts, vi, pages)) << std::hex << db;
    }
}

TEST(GenEarlyTable, BadUnitsPerBankWithLaterReserveSorted) {
    const TableGeometry geo = MakeTestGeometry(1, 2, 1, 4, 400);
    _VectorInfo vi = MakeTableWork(geo);
    vi.SBUInfo = {MakeSbu(0x30, 1), MakeSbu(0x10, 2), MakeSbu(0x20, 0)};
    vi.SBUInfo[0].bState[0][0][1] = kPlaneBad;
    vi.SBUInfo[1].bState[0][0][0] = kPlaneDonor;    // bad for the tables
    vi.SBUInfo[1].bState[0][1][3] = kPlaneRemapped; // repaired: not listed
    vi.SBUInfo[2].bState[0][1][0] = kPlaneBad;      // count 0: not listed
    vi.wLaterReserveBU[0] = 0x50;
    vi.wLaterReserveBU[1] = 0x08;
    TableWorkPages pages;
    ASSERT_EQ(1, GenEarlyTable(0, vi, pages));
    EXPECT_EQ((std::vector<uint16_t>{0xFB00, 0x08, 0x10, 0x30, 0x50, 0xFB01, 0x08, 0x50, 0xFE02, 0}),
              PageWords(pages[kWorkEarly], 16, 10));

    // V2 (partial good, threshold 1): every SBU above the threshold in every bank.
    vi.set.bEnPartialGood = 1;
    vi.set.RmpPartialTHR = 1;
    ASSERT_EQ(1, GenEarlyTableV2(0, vi, pages));
    EXPECT_EQ((std::vector<uint16_t>{0xFB00, 0x08, 0x10, 0x50, 0xFB01, 0x08, 0x10, 0x50, 0xFE02}),
              PageWords(pages[kWorkEarly], 16, 9));

    // A bank without units is its header alone; a unit that reads as a tag fails.
    vi.SBUInfo.clear();
    vi.wLaterReserveBU[0] = vi.wLaterReserveBU[1] = 0;
    ASSERT_EQ(1, GenEarlyTable(0, vi, pages));
    EXPECT_EQ((std::vector<uint16_t>{0xFB00, 0xFB01, 0xFE02}), PageWords(pages[kWorkEarly], 16, 3));
    vi.wLaterReserveBU[0] = 0xFB05;
    EXPECT_EQ(0, GenEarlyTable(0, vi, pages));
}

TEST(GenSystemTable, CleanUnitsFromTheFirstByPlanesAndTheHspdBound) {
    struct Case {
        int planes;
        uint16_t first;
    };
    for (const Case& k : {Case{4, 1}, Case{2, 2}, Case{1, 4}}) {
        SCOPED_TRACE(k.planes);
        _VectorInfo vi = MakeTableWork(MakeTestGeometry(2, 1, 1, k.planes, 10 * k.planes)); // 10 units
        vi.SBUInfo = {MakeSbu(5, 1), MakeSbu(6, 0)};
        TableWorkPages pages;
        ASSERT_EQ(1, GenSystemTable(0, vi, pages, 0x1234));
        std::vector<uint16_t> expect = {0x5451};
        for (uint16_t u = k.first; u < 10; ++u)
            if (u != 5)
                expect.push_back(u);
        expect.push_back(0x5154);
        expect.push_back(0);
        for (int c = 0; c < 2; ++c) {
            const std::vector<uint8_t>& page = pages[kWorkSystem + c];
            EXPECT_EQ(0x1234, LoadU16(&page[28]));
            EXPECT_EQ(expect, PageWords(page, 32, expect.size()));
        }
    }
}

TEST(GenPartialGoodTable, RecordsSplitOverPagesWithTheirBitmaps) {
    const TableGeometry geo = MakeTestGeometry(1, 1, 1, 4, 8000); // 2000 units
    _VectorInfo vi = MakeTableWork(geo);
    vi.set.bEnPartialGood = 1;
    for (uint16_t u = 1; u <= 441; ++u) {
        vi.SBUInfo.push_back(MakeSbu(u, 1));
        vi.SBUInfo.back().bState[0][0][u % 4] = kPlaneBad;
    }
    vi.SBUInfo.push_back(MakeSbu(500, 4)); // not below LunNumCount x planes: no record
    TableWorkPages pages;
    ASSERT_EQ(1, GenPartialGoodTable(0, vi, pages));
    const std::vector<uint8_t>& buf = pages[kWorkPartialGood];
    ASSERT_EQ(4u * 16384, buf.size());
    const uint8_t* p0 = buf.data();
    const uint8_t* p1 = buf.data() + 16384;
    EXPECT_TRUE(HasSignature(p0, *TableSignatureOf(kTablePartialGood)));
    EXPECT_EQ(440, LoadU16(p0 + 16));
    EXPECT_EQ(1, LoadU16(p0 + 32)); // first record: unit 1
    EXPECT_EQ(0x02, p0[1792]);      // its bitmap: plane 1
    EXPECT_EQ(1, LoadU16(p1 + 16));
    EXPECT_EQ(441, LoadU16(p1 + 32)); // the 441st record on page 1
    EXPECT_EQ(1, LoadU16(p1 + 34));
    EXPECT_EQ(0x02, p1[64]); // its bitmap at byte 64
    EXPECT_EQ(0, LoadU16(buf.data() + 2 * 16384 + 16));
    EXPECT_EQ(0, LoadU16(buf.data() + 3 * 16384 + 16));

    // More records than four pages hold fail; smaller pages hold fewer.
    for (uint16_t u = 600; u < 600 + 4 * 440 - 440; ++u)
        vi.SBUInfo.push_back(MakeSbu(u, 1));
    EXPECT_EQ(0, GenPartialGoodTable(0, vi, pages));
    const int n8k = PartialGoodRecordsPerPage(8192);
    EXPECT_LE(PartialGoodBitmapOffset(n8k) + 32u * n8k, 8192u);
    EXPECT_GT(PartialGoodBitmapOffset(n8k + 1) + 32u * (n8k + 1), 8192u);
    EXPECT_EQ(440, PartialGoodRecordsPerPage(16384));

    vi.set.bEnPartialGood = 0; // off: four zero pages
    ASSERT_EQ(1, GenPartialGoodTable(0, vi, pages));
    EXPECT_EQ(std::vector<uint8_t>(4 * 16384, 0), pages[kWorkPartialGood]);
}

TEST(GenPartialGoodTable, BadBlocksOfLunsTwoAndThreeAreRefused) {
    // One CE of four dies: LUN 0 and 1 have bits in the map, LUN 2 and 3 have none.
    const TableGeometry geo = MakeTestGeometry(1, 1, 4, 2, 4000);
    _VectorInfo vi = MakeTableWork(geo);
    vi.set.bEnPartialGood = 1;
    vi.set.bLunNumCount = 4;
    vi.SBUInfo.push_back(MakeSbu(3, 1));
    vi.SBUInfo.back().bState[0][1][1] = kPlaneBad; // LUN 1, plane 1: bit 129
    TableWorkPages pages;
    ASSERT_EQ(1, GenPartialGoodTable(0, vi, pages));
    EXPECT_EQ(0x02, pages[kWorkPartialGood][64 + 16]);
    for (int slot : {2, 3}) {
        SCOPED_TRACE(slot);
        vi.SBUInfo.back().bState[0][slot][0] = kPlaneBad;
        EXPECT_EQ(0, GenPartialGoodTable(0, vi, pages));
        vi.SBUInfo.back().bState[0][slot][0] = kPlaneGood;
    }
}

TEST(GenDefectTableSuperDie, SecondDieUnitsReadBackAsTheirDie) {
    // 2 CEs x 2 dies, 2 planes, 100 units per die; the second die is raised by 128.
    TableGeometry geo = MakeTestGeometry(1, 2, 2, 2, 400, 0, 128, true);
    geo.dieMap[0 + 4 * 3] = 0xFF; // CE 1's second die absent
    _VectorInfo vi = MakeTableWork(geo);
    vi.DefVec[0][2] = {{0x00, 0x02, 0x02, {}}, {0x05, 0x00, 0x02, {}}};
    vi.DefVec[0][1] = {{0x07, 0x01, 0x01, {}}};
    TableWorkPages pages;
    ASSERT_EQ(1, GenDefectTableSuperDie(0, vi, pages));
    EXPECT_EQ((std::vector<uint16_t>{0xA0FB, 0, 128, 0x01, 133, 0x02, 0xA0FB, 1, 0x07, 0x00, 0xD1FE, 5}),
              PageWords(pages[kWorkDefect], 16, 12));

    _VectorInfo back = MakeTableWork(geo);
    std::vector<BadBlockRec> list(16, 0);
    const std::vector<uint8_t> joined = JoinChannelPages(pages, kWorkDefect, geo);
    ASSERT_EQ(3, ParseDefectBadTable(0, joined, list, back));
    EXPECT_EQ((std::vector<BadBlockRec>{0x02220000, 0x02200005, 0x01210007}),
              std::vector<BadBlockRec>(list.begin(), list.begin() + 3));

    // An offset below the die's units would read LUN 1 unit 5 back as LUN 0: refused.
    vi.geo.wDieOffset = 50;
    EXPECT_EQ(0, GenDefectTableSuperDie(0, vi, pages));
    // An offset equal to the die's 100 units stores LUN 1 unit 0 as 100, which the firmware
    // reads as LUN 0: refused; without that unit the page is built.
    vi.geo.wDieOffset = 100;
    EXPECT_EQ(0, GenDefectTableSuperDie(0, vi, pages));
    vi.DefVec[0][2] = {{0x05, 0x00, 0x02, {}}};
    EXPECT_EQ(1, GenDefectTableSuperDie(0, vi, pages));
}

TEST(StoreSuperDie, LunOneValuesMustLieAboveTheDiesCount) {
    // 100 units (200 blocks) per die, LUN 1 raised by 100 units: unit 0 and block 0 and 1 of
    // LUN 1 land on the die's own count or below it.
    const TableGeometry geo = MakeTestGeometry(1, 2, 2, 2, 400, 0, 100, true);
    const struct {
        uint16_t value;
        int slot;
        bool block, ok;
    } cases[] = {{0, 2, false, false}, {1, 2, false, true}, {0, 3, true, false},
                 {1, 3, true, true},   {0, 0, false, true}, {0, 1, true, true}};
    for (const auto& c : cases) {
        uint16_t stored = 0;
        EXPECT_EQ(c.ok, StoreSuperDie(geo, c.value, c.slot, c.block, stored))
            << c.value << " slot " << c.slot << (c.block ? " block" : " unit");
    }
}

} // namespace

namespace {

TEST(GenEarlyTableSuperDie, PerBankWithSecondDieUnitsRaisedByTheDieUnits) {
    // 2 CEs x 2 dies, 100 units per die; banks 2 and 3 are the second dies.
    const TableGeometry geo = MakeTestGeometry(1, 2, 2, 2, 400, 0, 128, true);
    _VectorInfo vi = MakeTableWork(geo);
    vi.SBUInfo = {MakeSbu(0x10, 2), MakeSbu(0x20, 1)};
    vi.SBUInfo[0].wBadCountL0 = 1;
    vi.SBUInfo[0].wBadCountL1 = 1;
    vi.SBUInfo[0].bState[0][0][1] = kPlaneBad;
    vi.SBUInfo[0].bState[0][3][0] = kPlaneDonor;
    vi.SBUInfo[1].wBadCountL1 = 1;
    vi.SBUInfo[1].bState[0][2][1] = kPlaneBad;
    vi.wLaterReserveBU[0] = 0x50; // not listed in this form
    TableWorkPages pages;
    ASSERT_EQ(1, GenEarlyTableSuperDie(0, vi, pages));
    EXPECT_EQ((std::vector<uint16_t>{0xFB00, 0x10, 0xFB01, 0xFB02, 100 + 0x20, 0xFB03, 100 + 0x10, 0xFE04, 0}),
              PageWords(pages[kWorkEarly], 16, 9));
}

} // namespace

// Parsers of stored table pages on pages built byte by byte.
#include <gtest/gtest.h>

#include <vector>

#include "flashtables/bad_list.h"
#include "flashtables/table_lookup.h"
#include "flashtables/table_parsers.h"
#include "table_page_builder.h"
#include "tableformat/super_die_unit.h"
#include "tableformat/table_pages.h"
#include "tableformat/table_test_geometry.h"

namespace {

// Matches ucSectorPerPage = 1 in Work, so the built pages and the parser agree on where each
// channel's page starts.
constexpr std::size_t kPage = 512;

// Two channels, `ces` banks each, 2048 blocks per CE; the super-die flag is set only when there is
// more than one die.
_VectorInfo Work(int planes = 4, int ces = 2, int dies = 1, int dieOffset = 0) {
    _VectorInfo vi;
    vi.geo = MakeTestGeometry(2, ces, dies, planes, 2048, 0, dieOffset, dies > 1);
    vi.geo.ucSectorPerPage = 1; // 512-byte pages
    vi.set.wDisableDozLog = 0x01;
    return vi;
}

// RmpRecord's brace order puts the good block first, so a record written {0x51, 0x11, ...} comes
// back here as (0x11, 0x51), the same (DB, GB) order as the stored pairs.
std::vector<std::pair<uint16_t, uint16_t>> DbGb(const std::vector<RmpRecord>& v) {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    for (const RmpRecord& r : v)
        out.emplace_back(r.wDefectBlock, r.wGoodBlock);
    return out;
}

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

// Only pairs after a bank header are stored. Spare and skipped DBs are dropped, a bad-good pair
// keeps its tag as the DB, a plane tag moves later entries to that plane, and the end tag stops
// the walk.
TEST(ParseExistRemapTable, TakesRemapsSkipsSparesAndSkippedEntries) {
    PageBuffer pages(2, kPage);
    pages.Page(0, kTableRemap)
        .Pair(0x0010, 0x0099) // before any header: no die, skipped
        .Pair(kRemapBankTag, 1)
        .Pair(kRemapDieTag, 0)
        .Pair(kRemapPlaneTag, 0)
        .Pair(0x0010, 0x0050)
        .Pair(kSpareDefectBlock, 0x0060)
        .Pair(kSkippedDefectBlock, 0x0061)
        .Pair(kBadGoodBlock, 0x0052)
        .Pair(kRemapPlaneTag, 3)
        .Pair(0x0011, 0x0051)
        .Pair(kRemapEndTag, 2)
        .Pair(0x0012, 0x0053); // after the end
    // Channel 1: spares only.
    pages.Page(1, kTableRemap).Pair(kRemapBankTag, 0).Pair(kRemapDieTag, 0).Pair(kRemapPlaneTag, 0);
    pages.Pair(kSpareDefectBlock, 0x70).Pair(kRemapEndTag, 2);
    _VectorInfo vi = Work();
    ParseExistRemapTable(pages.bytes(), vi);
    EXPECT_EQ((Pairs{{0x10, 0x50}, {0xDDDD, 0x52}}), DbGb(vi.RmpVec[0][1][0]));
    EXPECT_EQ((Pairs{{0x11, 0x51}}), DbGb(vi.RmpVec[0][1][3]));
    EXPECT_EQ(0x01, vi.RmpVec[0][1][3][0].bChBank);
    EXPECT_EQ(3, vi.RmpVec[0][1][3][0].bPlane);
    // Checks that nothing else was filled: channel 1 held only a spare, and channel 0 uses bank 1
    // alone.
    for (int s = 0; s < 16; ++s)
        for (int p = 0; p < 4; ++p) {
            EXPECT_TRUE(vi.RmpVec[1][s][p].empty());
            EXPECT_TRUE(vi.RmpVec[0][s][p].empty() || s == 1);
        }
}

TEST(ParseExistRemapTable, AWalkWithoutEndTagStopsAtThePageEnd) {
    PageBuffer pages(1, kPage);
    pages.Page(0, kTableRemap).Pair(kRemapBankTag, 0).Pair(kRemapPlaneTag, 1);
    while (pages.pos() < kPage)
        pages.Pair(0x0020, 0x0030);
    _VectorInfo vi = Work();
    vi.geo.ucChannel = 1;
    ParseExistRemapTable(pages.bytes(), vi);
    // With no end tag the walk runs to the page end: (512 - 16) / 4 = 124 pairs, of which the two
    // headers are not entries, leaving 122. ucChannel = 1 limits the parse to this one page.
    EXPECT_EQ((kPage - 16) / 4 - 2, vi.RmpVec[0][0][1].size());
}

// Bank 16 with 16 banks, plane 4 with 4 planes, and the third header are out of range. Each one
// discards all of channel 0, even the 0x10 entry read before it.
TEST(ParseExistRemapTable, HeadersOutOfRangeRejectTheWholePage) {
    struct Case {
        uint16_t tag;
        uint16_t value;
    };
    for (Case bad : {Case{kRemapBankTag, 16}, Case{kRemapPlaneTag, 4}, Case{kRemapBankTag, 0x0120}}) {
        PageBuffer pages(2, kPage);
        pages.Page(0, kTableRemap).Pair(kRemapBankTag, 0).Pair(kRemapPlaneTag, 0).Pair(0x10, 0x50);
        pages.Pair(bad.tag, bad.value).Pair(0x11, 0x51).Pair(kRemapEndTag, 2);
        pages.Page(1, kTableRemap).Pair(kRemapBankTag, 0).Pair(kRemapPlaneTag, 0).Pair(0x12, 0x52);
        pages.Pair(kRemapEndTag, 2);
        _VectorInfo vi = Work();
        ParseExistRemapTable(pages.bytes(), vi);
        EXPECT_TRUE(vi.RmpVec[0][0][0].empty()) << bad.tag << " " << bad.value;
        EXPECT_EQ((Pairs{{0x12, 0x52}}), DbGb(vi.RmpVec[1][0][0])); // the other channel still read
    }
}

TEST(ParseExistRemapTable, PageWithAnotherSignatureOrOutsideTheBufferIsSkipped) {
    PageBuffer pages(2, kPage);
    pages.Page(0, kTableVirtRemap).Pair(kRemapBankTag, 0).Pair(kRemapPlaneTag, 0).Pair(0x10, 0x50);
    pages.Page(1, kTableRemap).Pair(kRemapBankTag, 0).Pair(kRemapPlaneTag, 0).Pair(0x10, 0x50);
    _VectorInfo vi = Work();
    // Page 0 carries the virtual signature and is skipped; cutting one byte leaves page 1 partly
    // outside the buffer, so it is skipped too.
    std::vector<uint8_t> shortBuffer(pages.bytes().begin(), pages.bytes().end() - 1);
    ParseExistRemapTable(shortBuffer, vi);
    EXPECT_TRUE(vi.RmpVec[0][0][0].empty());
    EXPECT_TRUE(vi.RmpVec[1][0][0].empty());
}

// Virtual entries take their plane from the DB: 0x41 % 4 = 1 and 0x43 % 4 = 3; the bank header
// gives bChBank 0x03 on channel 0.
TEST(ParseExistVirtRemapTable, PlaneIsTheDefectBlockModuloPlanes) {
    PageBuffer pages(1, kPage);
    pages.Page(0, kTableVirtRemap)
        .Pair(kVirtRemapBankTag, 3)
        .Pair(0x0041, 0x0082)
        .Pair(kSpareDefectBlock, 0x90)
        .Pair(kSkippedDefectBlock, 0x91)
        .Pair(0x0043, 0x0100)
        .Pair(kVirtRemapEndTag, 4);
    _VectorInfo vi = Work();
    ParseExistVirtRemapTable(pages.bytes(), vi);
    ASSERT_EQ(2u, vi.VRmpVec[0][3].size());
    EXPECT_EQ((Pairs{{0x41, 0x82}, {0x43, 0x100}}), DbGb(vi.VRmpVec[0][3]));
    EXPECT_EQ(1, vi.VRmpVec[0][3][0].bPlane);
    EXPECT_EQ(3, vi.VRmpVec[0][3][1].bPlane);
    EXPECT_EQ(0x03, vi.VRmpVec[0][3][1].bChBank);
}

// LUN 1 entries are stored raised by 256 units and go to slot CE + CE count, here 1 + 2 = 3. The
// raised DB is lowered back to 0, a bad-good tag DB is kept as it is while its GB is lowered, and
// a spare is dropped.
TEST(ParseExistRemapTableSuperDie, SecondDieEntriesGoToTheLun1Slot) {
    // 2 CEs x 2 dies, 4 planes, 2048 blocks per CE: 256 units per die, LUN 1 raised by 256.
    _VectorInfo vi = Work(4, 2, 2, 256);
    const TableGeometry& g = vi.geo;
    PageBuffer pages(1, kPage);
    pages.Page(0, kTableRemap)
        .Pair(kRemapBankTag, 1)
        .Pair(kRemapDieTag, 0)
        .Pair(kRemapPlaneTag, 2)
        .Pair(0x0010, 0x0050)                                                  // LUN 0
        .Pair(StoreSuperDieUnit(g, 0, true), StoreSuperDieUnit(g, 0x51, true)) // LUN 1 unit 0
        .Pair(kBadGoodBlock, StoreSuperDieUnit(g, 0x52, true))                 // DB never offset
        .Pair(kSpareDefectBlock, StoreSuperDieUnit(g, 0x60, true))
        .Pair(kRemapEndTag, 5);
    ParseExistRemapTableSuperDie(0, pages.bytes(), vi);
    EXPECT_EQ((Pairs{{0x10, 0x50}}), DbGb(vi.RmpVec[0][1][2]));
    EXPECT_EQ((Pairs{{0, 0x51}, {0xDDDD, 0x52}}), DbGb(vi.RmpVec[0][3][2]));
    EXPECT_EQ(0x03, vi.RmpVec[0][3][2][0].bChBank);

    // A CE header beyond the CE count has no LUN 1 slot in the work record: rejected.
    PageBuffer bad(1, kPage);
    // A bank header of 2 with two CEs is out of range, so the page is rejected and its entry never
    // reaches slot 2, which is CE 0's LUN 1 slot.
    bad.Page(0, kTableRemap).Pair(kRemapBankTag, 2).Pair(kRemapPlaneTag, 0).Pair(0x10, 0x50).Pair(kRemapEndTag, 5);
    _VectorInfo vi2 = Work(4, 2, 2, 256);
    ParseExistRemapTableSuperDie(0, bad.bytes(), vi2);
    EXPECT_TRUE(vi2.RmpVec[0][2][0].empty());
}

// Blocks raised by the offset go to slot bank + 2 and lose it; plane is the lowered DB 0x03 % 4 =
// 3.
TEST(ParseExistVirtRemapTableSuperDie, BlocksOfTheSecondDieLoseTheirOffset) {
    _VectorInfo vi = Work(4, 2, 2, 300);
    const TableGeometry& g = vi.geo;
    PageBuffer pages(1, kPage);
    pages.Page(0, kTableVirtRemap)
        .Pair(kVirtRemapBankTag, 0)
        .Pair(0x0041, 0x0082)
        .Pair(StoreSuperDieBlock(g, 0x0003, true), StoreSuperDieBlock(g, 0x0104, true))
        .Pair(kVirtRemapEndTag, 5);
    ParseExistVirtRemapTableSuperDie(pages.bytes(), vi);
    EXPECT_EQ((Pairs{{0x41, 0x82}}), DbGb(vi.VRmpVec[0][0]));
    EXPECT_EQ((Pairs{{0x03, 0x104}}), DbGb(vi.VRmpVec[0][2]));
    EXPECT_EQ(3, vi.VRmpVec[0][2][0].bPlane);
}

// Each list word is slot/channel byte, flag and good-plane byte, then the unit: GID 2 gives 0x20
// (no good plane), GID 1 gives 0x22 and GID 0 gives 0x21. badPlanes counts 2 + 1 + 1 = 4, and
// DefVec's bGid holds the same good-plane bits.
TEST(ParseEarlyBadTable, DecodesGidsCountsBadPlanesAndFillsDefVec) {
    _VectorInfo vi = Work(2);
    PageBuffer pages(2, kPage);
    pages.Page(0, kTableDefect)
        .Def(0x0005, 0x02, 0) // before a bank header: skipped
        .Def(kDefectBankTag, 1, 0)
        .Def(0x0010, 0x02, 0) // GID 2: both planes bad
        .Def(0x0011, 0x21, 0) // GID 1 with a flag nibble: plane 0 bad
        .Def(kDefectEndTag, 2, 0);
    pages.Page(1, kTableDefect).Def(kDefectBankTag, 0, 1).Def(0x0012, 0x00, 1).Def(kDefectEndTag, 2, 1);
    std::vector<BadBlockRec> list(16, 0);
    uint16_t badPlanes = 0;
    EXPECT_EQ(3, ParseEarlyBadTable(0, pages.bytes(), list, vi, badPlanes));
    EXPECT_EQ(4, badPlanes);
    EXPECT_EQ(0x01200010u, list[0]);
    EXPECT_EQ(0x01220011u, list[1]);
    EXPECT_EQ(0x40210012u, list[2]); // GID 0 on 2 planes: plane 1 bad
    EXPECT_EQ(0u, list[3]);
    ASSERT_EQ(2u, vi.DefVec[0][1].size());
    EXPECT_EQ(0x00, vi.DefVec[0][1][0].bGid);
    EXPECT_EQ(0x02, vi.DefVec[0][1][1].bGid);
    EXPECT_EQ(0x40, vi.DefVec[1][0][0].bChBank);
}

// A four-word list holds three entries and the zero that ends it; DefVec also stops at three,
// though ten units follow and no end tag is present.
TEST(ParseEarlyBadTable, ListWritesStopWhenTheListIsFull) {
    _VectorInfo vi = Work(4);
    PageBuffer pages(2, kPage);
    pages.Page(0, kTableDefect).Def(kDefectBankTag, 0, 0);
    for (uint16_t u = 1; u <= 10; ++u)
        pages.Def(u, 0xFE, 0);
    std::vector<BadBlockRec> list(4, 0);
    uint16_t badPlanes = 0;
    EXPECT_EQ(3, ParseEarlyBadTable(0, pages.bytes(), list, vi, badPlanes));
    EXPECT_EQ(0u, list[3]);
    EXPECT_EQ(3u, vi.DefVec[0][0].size());
}

// Unit 7 stored raised by 256 reads back as unit 7 of slot 3 (bank 1 + 2 CEs); the GID bytes 0x0E
// and 0x0D become the low nibbles E and D.
TEST(ParseDefectBadTable, SuperDieUnitsOfTheSecondDie) {
    _VectorInfo vi = Work(4, 2, 2, 256);
    PageBuffer pages(1, kPage);
    pages.Page(0, kTableDefect)
        .Def(kDefectBankTag, 1, 0)
        .Def(0x0010, 0x0E, 0)
        .Def(StoreSuperDieUnit(vi.geo, 0x0007, true), 0x0D, 0)
        .Def(kDefectEndTag, 5, 0);
    std::vector<BadBlockRec> list(16, 0);
    EXPECT_EQ(2, ParseDefectBadTable(0, pages.bytes(), list, vi));
    EXPECT_EQ(0x012E0010u, list[0]);
    EXPECT_EQ(0x032D0007u, list[1]);
    ASSERT_EQ(1u, vi.DefVec[0][3].size());
    EXPECT_EQ(7, vi.DefVec[0][3][0].wBlockUnit);
}

// Same slot and unit: the good-plane bits are ANDed (E & D = C) and the flag nibble comes from the
// new word (4); return 0 means merged. A different slot byte is appended at the first zero (return
// 1). With only the final zero left, it returns -1 and writes nothing.
TEST(MergeBadBlockRec, CombinesPlanesAndTakesTheNewFlags) {
    std::vector<BadBlockRec> list = {0x012E0010, 0x00FE0010, 0, 0};
    EXPECT_EQ(0, MergeBadBlockRec(list, 0x014D0010)); // later bad, plane 1 of 4
    EXPECT_EQ(0x014C0010u, list[0]);
    EXPECT_EQ(1, MergeBadBlockRec(list, 0x024D0010)); // other die: appended
    EXPECT_EQ(0x024D0010u, list[2]);
    EXPECT_EQ(-1, MergeBadBlockRec(list, 0x034D0010)); // full: the last word stays zero
    EXPECT_EQ(0u, list[3]);
}

TEST(ParseLaterBadInRemapTable, GoneBadReplacementsAndDefectsThatWereNotBadFromTheStart) {
    _VectorInfo vi = Work(4);
    vi.DefVec[0][1].push_back({0x10, 0x0E, 0x01, {0, 0}}); // unit 0x10 plane 0 bad from the start
    vi.RmpVec[0][1][0] = {{0x50, 0x10, 0x01, 0}, {0x52, kBadGoodBlock, 0x01, 0}, {0x53, 0x11, 0x01, 0}};
    vi.RmpVec[0][1][1] = {{0x54, 0x10, 0x01, 1}}; // plane 1 of unit 0x10 was good from the start
    // With 4 planes a virtual block is unit * 4 + plane: GB 0x201 is unit 0x80 plane 1, DB 0x51 is
    // unit 0x14 plane 1, and DB 0x40 is unit 0x10 plane 0.
    vi.VRmpVec[1][0] = {{0x0201, kBadGoodBlock, 0x40, 0}, {0x0300, 0x0051, 0x40, 1}, {0x0301, 0x0040, 0x40, 0}};
    vi.RmpVec[1][0][0] = {{0x10, 0x08, 0x40, 0}}; // unit 0x10 plane 0 serves as a replacement
    std::vector<BadBlockRec> list(16, 0);
    EXPECT_EQ(6, ParseLaterBadInRemapTable(0, vi, list));
    const std::vector<BadBlockRec> want = {
        0x014E0052, // GB of the 0xDDDD entry
        0x014E0011, // DB not bad from the start
        0x014D0010, // plane 1 of unit 0x10
        0x404E0008, // channel 1 remap DB
        0x404D0080, // GB 0x201 of the 0xDDDD virtual entry: unit 0x80 plane 1
        0x404D0014, // DB 0x51: unit 0x14 plane 1
    };
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(want[i], list[i]) << i;
    EXPECT_EQ(0u, list[6]); // DB 0x40 = unit 0x10 plane 0 is a replacement: not later bad

    vi.set.bEnPartialGood = 1;
    std::vector<BadBlockRec> partial(16, 0);
    // With partial good on, only four of the six are listed.
    EXPECT_EQ(4, ParseLaterBadInRemapTable(0, vi, partial));
}

// Writes the count as two little-endian bytes at offset 16 and the 8-byte records from offset 32;
// in each record bytes 0 and 1 hold the unit, byte 5 the plane and byte 7 the bank.
PageBuffer LaterBadPage(std::initializer_list<std::array<uint8_t, 8>> records, uint16_t count) {
    PageBuffer pages(1, kPage);
    pages.Page(0, kLaterBadSignature).At(16, {uint8_t(count), uint8_t(count >> 8)});
    std::size_t off = 32;
    for (const auto& r : records) {
        pages.At(off, {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]});
        off += 8;
    }
    return pages;
}

TEST(ParseLaterBadTable, TranslatesThroughRemapsAndMerges) {
    _VectorInfo vi = Work(4);
    vi.geo.ucChannel = 1;
    vi.RmpVec[0][1][2] = {{0x0077, 0x0030, 0x01, 2}};
    vi.VRmpVec[0][1] = {{0x0105, 0x0031 * 4 + 2, 0x01, 2}};
    // Record 2 names block 0x31 * 4 + 2 = 0xC6, the virtual DB whose GB is 0x105 = 0x41 * 4 + 1.
    // It merges with list[0]: F & D = D with flag 4. The two others are appended, so the return is
    // 2.
    PageBuffer pages = LaterBadPage(
        {
            {0x30, 0x00, 0x10, 0x00, 0, 2, 0, 0x01}, // remapped: unit 0x77 plane 2
            {0x31, 0x00, 0x11, 0x00, 0, 2, 0, 0x01}, // virtually remapped: block 0x105 = unit 0x41 plane 1
            {0x32, 0x00, 0x12, 0x00, 0, 3, 0, 0x01}, // as stored
        },
        3);
    std::vector<BadBlockRec> list = {0x012F0041, 0, 0, 0, 0, 0};
    EXPECT_EQ(2, ParseLaterBadTable(0, pages.bytes(), list, vi));
    EXPECT_EQ(0x014D0041u, list[0]); // merged: flags from the later-bad record
    EXPECT_EQ(0x014B0077u, list[1]);
    EXPECT_EQ(0x01470032u, list[2]);
}

TEST(ParseLaterBadTable, CountIsCutToThePageAndBadRecordsRejectThePage) {
    _VectorInfo vi = Work(4);
    vi.geo.ucChannel = 1;
    // A count of 0xFFFF is cut to what the page holds: (512 - 32) / 8 = 60 records, each a
    // distinct unit, so all 60 are listed.
    PageBuffer full = LaterBadPage({}, 0xFFFF);
    for (std::size_t off = 32; off < kPage; off += 8)
        full.At(off, {uint8_t(off / 8), 0, 0, 0, 0, 1, 0, 0x02});
    std::vector<BadBlockRec> list(128, 0);
    EXPECT_EQ(int((kPage - 32) / 8), ParseLaterBadTable(0, full.bytes(), list, vi));

    // Plane 4 with 4 planes, or bank 0x10 with 16 banks, rejects the whole page, so even the good
    // first record leaves no entry.
    for (std::array<uint8_t, 8> bad :
         {std::array<uint8_t, 8>{1, 0, 0, 0, 0, 4, 0, 0x01}, std::array<uint8_t, 8>{1, 0, 0, 0, 0, 1, 0, 0x10}}) {
        PageBuffer page = LaterBadPage({{2, 0, 0, 0, 0, 1, 0, 0x01}, bad}, 2);
        std::vector<BadBlockRec> l(8, 0);
        EXPECT_EQ(0, ParseLaterBadTable(0, page.bytes(), l, vi));
        EXPECT_EQ(0u, l[0]);
    }
}

// Unit 5 stored raised by 256 is LUN 1 of bank 1, slot 3. Its block 5 * 4 + 1 = 21 is the virtual
// DB whose GB is 9 = 2 * 4 + 1, so it is listed as unit 2 with plane 1 bad.
TEST(ParseLaterBadTableSuperDie, SecondDieUnitsAndTheVirtualLookupAlways) {
    _VectorInfo vi = Work(4, 2, 2, 256);
    vi.geo.ucChannel = 1;
    vi.set.bEnPartialGood = 1; // ignored by the super-die form
    vi.VRmpVec[0][3] = {{0x0009, 0x0005 * 4 + 1, 0x03, 1}};
    const uint16_t stored = StoreSuperDieUnit(vi.geo, 0x0005, true);
    PageBuffer pages = LaterBadPage({{uint8_t(stored), uint8_t(stored >> 8), 0, 0, 0, 1, 0, 0x01}}, 1);
    std::vector<BadBlockRec> list(8, 0);
    EXPECT_EQ(1, ParseLaterBadTableSuperDie(pages.bytes(), list, vi));
    EXPECT_EQ(0x034D0002u, list[0]); // block 9 = unit 2 plane 1 of slot 3

    // The record count governs: with count 0 the record on the page is not read.
    PageBuffer empty = LaterBadPage({{1, 0, 0, 0, 0, 1, 0, 0x01}}, 0);
    std::vector<BadBlockRec> none(8, 0);
    EXPECT_EQ(0, ParseLaterBadTableSuperDie(empty.bytes(), none, vi));
}

TEST(TableLookups, RemovalsKeepOrderAndLookupsMatchPlane) {
    _VectorInfo vi = Work(4);
    vi.RmpVec[0][0][1] = {{0x50, 0x10, 0, 1}, {0x51, 0x11, 0, 1}, {0x52, 0x10, 0, 1}};
    // Looks up by GB on the given plane and returns the DB; plane 2 has no entries, so 0 comes
    // back.
    EXPECT_EQ(0x10, FindRemapDB(0, 0, 1, 0x50, vi));
    EXPECT_EQ(0, FindRemapDB(0, 0, 2, 0x50, vi));
    EXPECT_TRUE(RemoveRemapEntry(0, 0, 1, 0x10, vi));
    EXPECT_EQ((Pairs{{0x11, 0x51}, {0x10, 0x52}}), DbGb(vi.RmpVec[0][0][1]));
    EXPECT_FALSE(RemoveRemapEntry(0, 0, 1, 0x12, vi));
    vi.VRmpVec[0][0] = {{0x90, 0x41, 0, 1}, {0x91, 0x42, 0, 2}};
    // Matches the virtual record whose DB is 0x10 * 4 + 2 = 0x42, so only that record goes.
    EXPECT_TRUE(RemoveVirtRemapEntry(0, 0, 2, 0x10, vi));
    EXPECT_EQ((Pairs{{0x41, 0x90}}), DbGb(vi.VRmpVec[0][0]));
    vi.DefVec[0][0].push_back({0x10, 0x0D, 0, {0, 0}});
    // GID 0x0D leaves plane 1 bad; plane 0 is good, and plane 9, outside the four planes, also
    // returns 0.
    EXPECT_EQ(1, IsDefectPlaneBad(0, 0, 1, 0x10, vi));
    EXPECT_EQ(0, IsDefectPlaneBad(0, 0, 0, 0x10, vi));
    EXPECT_EQ(0, IsDefectPlaneBad(0, 0, 9, 0x10, vi));
}

} // namespace

// Signatures, tag pairs, page layouts and the output slots, byte by byte.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tableformat/doz_table_set.h"
#include "tableformat/table_pages.h"
#include "tableformat/table_signature.h"

namespace {

// The four kind-specific bytes go at 0 to 3 and the shared 11-character tail at 4 to 14. Byte 15
// stays zero.
std::array<uint8_t, 16> Sig(std::array<uint8_t, 4> head) {
    std::array<uint8_t, 16> s{};
    std::memcpy(s.data(), head.data(), 4);
    std::memcpy(s.data() + 4, "DVA77A0V000", 11);
    return s;
}

TEST(TableSignature, EveryKindWritesItsSixteenBytes) {
    struct Case {
        int kind;
        std::array<uint8_t, 16> bytes;
    };
    std::array<uint8_t, 16> partial{};
    std::memcpy(partial.data(), "DVA770X_PAR_V000", 16);
    const Case cases[] = {
        {0, Sig({0xE9, 0x86, 0xAA, 0x55})},  {4, Sig({0x45, 0x79, 0xAA, 0x55})},  {8, Sig({0x9E, 0x68, 0x55, 0xAA})},
        {12, Sig({0x41, 0x56, 0xAA, 0x55})}, {16, Sig({0x53, 0x59, 0x53, 0x50})}, {20, partial},
    };
    for (const Case& c : cases) {
        // The 20-byte buffer is filled with 0x77 so that the dest[16] check shows exactly 16 bytes
        // were written.
        std::array<uint8_t, 20> dest;
        dest.fill(0x77);
        GetTableSignature(dest.data(), c.kind);
        EXPECT_EQ(0, std::memcmp(dest.data(), c.bytes.data(), 16)) << "kind " << c.kind;
        EXPECT_EQ(0x77, dest[16]) << "kind " << c.kind;
        // The bytes written must also match the signature looked up for the same kind.
        EXPECT_TRUE(HasSignature(dest.data(), *TableSignatureOf(c.kind)));
    }
    EXPECT_EQ(0, std::memcmp(kLaterBadSignature.bytes, Sig({0xE8, 0xDC, 0x55, 0xAA}).data(), 16));
    EXPECT_EQ(0, std::memcmp(kOpalSignature.bytes, Sig({0xCA, 0xE5, 0xBB, 0x7A}).data(), 16));
}

TEST(TableSignature, UnknownKindLeavesDestinationUntouched) {
    // None of these kinds is in the table above, so all 16 bytes must keep the 0x5A fill.
    for (int kind : {2, 24, -1, 1}) {
        std::array<uint8_t, 16> dest;
        dest.fill(0x5A);
        GetTableSignature(dest.data(), kind);
        for (uint8_t b : dest)
            EXPECT_EQ(0x5A, b) << "kind " << kind;
    }
}

TEST(TableSignature, ComparisonUsesAllSixteenBytes) {
    uint8_t page[16];
    GetTableSignature(page, kTableRemap);
    // Only the last byte differs here, so the failing match proves that the comparison does not
    // stop at the text.
    page[15] = 1; // the closing NUL
    EXPECT_FALSE(HasSignature(page, *TableSignatureOf(kTableRemap)));
}

TEST(TablePages, PutTagPairIsLittleEndianFirstValueFirst) {
    uint8_t out[6] = {9, 9, 9, 9, 9, 9};
    // 0xEBA0 is stored as A0 EB and then 0x0102 as 02 01. Bytes 4 and 5 keep their 9s, which shows
    // that only four bytes are written.
    PutTagPair(out, 0xEBA0, 0x0102);
    const uint8_t want[6] = {0xA0, 0xEB, 0x02, 0x01, 9, 9};
    EXPECT_EQ(0, std::memcmp(out, want, 6));
}

TEST(TablePages, FixedHeadersSitAtTheirOffsets) {
    // A system page built byte by byte: HSPD bound 0x1234, list start, units 5 and 6, end.
    uint8_t sys[64] = {};
    GetTableSignature(sys, kTableSystem);
    // The headers are read by memcpy, so the struct field offsets must line up with these bytes,
    // stored low byte first: 0x1234 goes in bytes 28 and 29.
    sys[28] = 0x34, sys[29] = 0x12;
    sys[32] = 0x51, sys[33] = 0x54;
    sys[34] = 5, sys[36] = 6;
    sys[38] = 0x54, sys[39] = 0x51;
    SystemPageHeader h;
    std::memcpy(&h, sys, sizeof h);
    EXPECT_EQ(0x1234, h.wHSPDBound);
    EXPECT_EQ(kSystemListStart, h.wListStart);
    EXPECT_EQ(kSystemListEnd, LoadU16(sys + 38));

    // A later-bad page with one record: unit 0x0102, page 0x0304, plane 3, channel 2 bank 5.
    uint8_t lb[40] = {};
    std::memcpy(lb, kLaterBadSignature.bytes, 16);
    lb[16] = 1;
    // Unit 02 01 reads as 0x0102 and page 04 03 as 0x0304. Plane 3 sits at offset 5 and 0x85 at
    // offset 7. The 0xEE bytes are not checked.
    const uint8_t rec[8] = {0x02, 0x01, 0x04, 0x03, 0xEE, 0x03, 0xEE, 0x85};
    std::memcpy(lb + 32, rec, 8);
    LaterBadHeader lh;
    LaterBadRecord lr;
    std::memcpy(&lh, lb, sizeof lh);
    std::memcpy(&lr, lb + 32, sizeof lr);
    EXPECT_EQ(1, lh.wCount);
    EXPECT_EQ(0x0102, lr.wBlockUnit);
    EXPECT_EQ(0x0304, lr.wPage);
    EXPECT_EQ(3, lr.bPlane);
    EXPECT_EQ(0x85, lr.bChBank);

    // Defect entry (unit, GID, channel).
    const uint8_t de[4] = {0x10, 0x00, 0xFE, 0x02};
    DefectPageEntry e;
    std::memcpy(&e, de, 4);
    EXPECT_EQ(0x10, e.wUnit);
    EXPECT_EQ(0xFE, e.bGid);
    EXPECT_EQ(2, e.bChannel);
}

TEST(TablePages, PartialGoodBitmapsStartAfterTheRecords) {
    EXPECT_EQ(64u, PartialGoodBitmapOffset(1));
    EXPECT_EQ(64u, PartialGoodBitmapOffset(8));
    EXPECT_EQ(128u, PartialGoodBitmapOffset(9));
    EXPECT_EQ(1792u, PartialGoodBitmapOffset(440));
    // LUN 1, channel 2, CE 3, plane 1: 128 + 64 + 12 + 1.
    EXPECT_EQ(205, PartialGoodBit(uint8_t(1 << 5 | 3 << 2 | 2), 1));
    // This is the highest bit: 128 for LUN 1, plus 3 x 32 for channel 3, plus 7 x 4 for CE 7, plus
    // plane 3, which is 255.
    EXPECT_EQ(255, PartialGoodBit(0x3F, 3)); // LUN 1, CE 7, channel 3
}

TEST(DozTableSet, SlotsAndRatiosAreWhereTheWritersLook) {
    DozTableSet set;
    // 54 pages of 16384 bytes make 884736, so Slot(54) is one past the last and is empty, and slot
    // 10 starts at byte 163840.
    EXPECT_EQ(884736u, set.pTablePages.size());
    set.Slot(8 + 2)[0] = 0xAB; // remap page of channel 2
    EXPECT_EQ(0xAB, set.pTablePages[10 * 16384]);
    EXPECT_TRUE(set.Slot(54).empty());
    set.SetDefRatio(3, 15, 0x0102);
    // Ratios take two bytes each, low byte first, so entry 3 x 16 + 15 = 63 starts at byte 126.
    EXPECT_EQ(0x02, set.pDefRatio[2 * (3 * 16 + 15)]);
    EXPECT_EQ(0x0102, set.DefRatio(3, 15));
    set.SetEarlyCounts(0x1122, 0x33445566);
    // 0x1122 fills bytes 256 and 257 and 0x33445566 fills bytes 258 to 261, low byte first, so
    // 0x66 is at 258 and 0x33 is at 261.
    EXPECT_EQ(0x22, set.pDefRatio[256]);
    EXPECT_EQ(0x66, set.pDefRatio[258]);
    EXPECT_EQ(0x33, set.pDefRatio[261]);
}

} // namespace

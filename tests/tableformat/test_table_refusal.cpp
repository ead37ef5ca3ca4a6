// The refusal record (bId 9) byte by byte, and each reason in the words of the logs.
#include <gtest/gtest.h>

#include "tableformat/table_refusal.h"
#include "tableformat/table_signature.h"

namespace {

TEST(TableRefusal, RecordLayoutAndReadBack) {
    uint8_t record[32];
    // The 0xEE fill shows that the store writes all 32 bytes: the last 16 must come out zero.
    std::fill(std::begin(record), std::end(record), uint8_t{0xEE});
    StoreTableRefusalRecord({TableRefusal::PageOverSize, 3, kTableVirtRemap, 0x01020304}, record);
    // Byte 0 is the record id 9. Bytes 8 and 9 both hold 3, from the reason and the channel, then
    // comes the kind. 0x01020304 fills bytes 12 to 15, low byte first.
    const uint8_t expected[16] = {9, 0, 0, 0, 0, 0, 0, 0, 3, 3, kTableVirtRemap, 0, 0x04, 0x03, 0x02, 0x01};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), record));
    EXPECT_TRUE(std::all_of(record + 16, record + 32, [](uint8_t b) { return b == 0; }));
    // Loading must give back the same reason, channel, kind and value that were stored.
    const TableRefusalNote back = LoadTableRefusal(record);
    EXPECT_EQ(TableRefusal::PageOverSize, back.reason);
    EXPECT_EQ(3, back.channel);
    EXPECT_EQ(kTableVirtRemap, back.kind);
    EXPECT_EQ(0x01020304u, back.value);
}

TEST(TableRefusal, EachReasonInTheWordsOfTheLogs) {
    // Each note is paired with the exact text expected. U# values print as four hex digits (0x0A
    // gives 000A), the reserve count prints in decimal, and the SBU value keeps its 0x prefix.
    const struct {
        TableRefusalNote note;
        const char* text;
    } cases[] = {
        {{TableRefusal::Unstated, 0, 0, 0}, "Remap Table Fail"},
        {{TableRefusal::RemapTest, 0, 0, 0}, "Test Remap Table Fail"},
        {{TableRefusal::VirtRemapTest, 0, 0, 0}, "Test Virtual Remap Table Fail"},
        {{TableRefusal::PageOverSize, 1, kTableRemap, 0}, "CH:1 Remap Table Over Page Size!!"},
        {{TableRefusal::PageOverSize, 2, kTableVirtRemap, 0}, "CH:2 Virtual Remap Table Over Page Size!!"},
        {{TableRefusal::PageOverSize, 0, kTablePartialGood, 0}, "CH:0 Partial Good Table Over Page Size!!"},
        {{TableRefusal::OverEntries, 0, 0, 0}, "Over 8192 Entry"},
        {{TableRefusal::TooManyReserve, 0, 0, 8200}, "Too many Reserve Remap 8200"},
        {{TableRefusal::TagValue, 3, 0, 0xA0FB}, "CH:3 U#A0FB is a tag value"},
        {{TableRefusal::WrongDie, 0, 0, 0x0A}, "CH:0 U#000A does not read back as its die"},
        {{TableRefusal::PartialGoodLun, 1, 0, 3}, "CH:1 LUN 3 does not fit the partial-good map"},
        {{TableRefusal::VirtualPlaneMap, 2, 0, 0x4001}, "CH:2 SBU#0x4001 does not fit the virtual-plane map"},
        {{static_cast<TableRefusal>(0xFF), 0, 0, 0}, "Remap Table Fail"}, // a garbled record
    };
    // The last case casts 0xFF to an unlisted reason, which must give the same text as Unstated.
    for (const auto& c : cases)
        EXPECT_EQ(c.text, TableRefusalText(c.note)) << int(c.note.reason);
}

} // namespace

/*
 * Runs ParseGDPErrorLog over buffers of 32-byte records built by Add, then checks the text it
 * appends, the code it reports and the debug messages it writes. SetUp resets the shared globals,
 * sets a flash geometry, and routes debug output into logs. Parse seeds the text with a marker
 * line, so every expectation also shows that the parser appends rather than overwrites.
 */
#include "platform/debug_output.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/gdp_error_log.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

class GdpErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures this, so TearDown must clear it before the fixture dies; otherwise
        // later debug output would write into a destroyed logs vector.
        platform::SetDebuggerSink([this](std::string_view s) { logs.emplace_back(s); });
        Reset();
        AP_FlashSet.ucChannel = 4;
        AP_FlashSet.ucBank = 2;
        AP_FlashSet.ucDiePerCE = 2;
        AP_Flash.wBlockPerDiePlane = 500;
        AP_INIState.DefRatio = 30;
    }
    void TearDown() override {
        Reset();
        platform::SetDebuggerSink({});
    }
    // Returns every global the parser reads to its value-initialised state, so settings made by
    // one test never reach the next.
    static void Reset() {
        AP_INIState = AP_INIState_T{};
        AP_FlashSet = AP_FlashSet_T{};
        AP_Flash = AP_Flash_T{};
        AP_RDT_Param = AP_RDT_Param_T{};
        ResetApInstances();
    }
    // Adds a 32-byte record: bId, channel, bank, port, then bytes from offset 4 on.
    void Add(std::uint8_t id, std::uint8_t ch, std::uint8_t bank, std::uint8_t port = 0,
             std::initializer_list<std::uint8_t> rest = {}) {
        // Each record is 32 bytes with unused bytes zero; rest starts at offset 4, so it holds at
        // most 28 bytes.
        std::vector<std::uint8_t> rec(32, 0);
        rec[0] = id;
        rec[1] = ch;
        rec[2] = bank;
        rec[3] = port;
        std::size_t i = 4;
        for (std::uint8_t b : rest) {
            rec[i++] = b;
        }
        buf.insert(buf.end(), rec.begin(), rec.end());
    }
    // count passes straight through; code and scans are optional, with no code output and an empty
    // scan list by default.
    std::string Parse(int count, int* code = nullptr, std::span<const ScanResultEntry> scans = {}) {
        std::string text = "start\r\n";
        ParseGDPErrorLog(count, buf, text, code, scans);
        return text;
    }
    std::vector<std::uint8_t> buf;
    std::vector<std::string> logs;
};

// The ratio is bad count over blocks per die plane: 25 / 500 prints 5.00%, and the setting 30
// prints as 3.00%. The second record names channel 4 and bank 4, equal to ucChannel and ucBank x
// ucDiePerCE (2 x 2), so it gets the whole-drive line, and the header is not repeated.
TEST_F(GdpErrorLogTest, DefectRatioHeaderOnceThenRatioAndWholeDriveLines) {
    Add(3, 1, 0, 0, {25, 0});
    Add(3, 4, 4, 0, {9, 0}); // channel count, banks x dies per CE: the whole drive
    int code = -1;
    EXPECT_EQ(Parse(2, &code), "start\r\n"
                               "Over Defect Ratio!\r\n"
                               "C:1 B:0 Bad SBU Count:25, Ratio:5.00% > Threshold: 3.00%\r\n"
                               "4CH 4BANK SSD\r\n");
    EXPECT_EQ(code, 53);
    ASSERT_GE(logs.size(), 2u);
    EXPECT_NE(logs[0].find("ParseGDPErrorLog pErrorLog->bId  0x3 \n"), std::string::npos);
    EXPECT_NE(logs[1].find("AP_INIState.DefRatio = 30  \n"), std::string::npos);
}

// Usable is two little-endian 16-bit words with the first as the high half: (1 << 16) + 2 = 65538.
// Required is offsets 8 to 11 big-endian, 0x00010203 = 66051. The bId 4 record takes 7 and 9 from
// 16-bit words and prints no header.
TEST_F(GdpErrorLogTest, PartialGoodPutsTotalAtOnceAndCountsBigEndianRequired) {
    AP_INIState.bEnPartialGood = 1;
    Add(3, 2, 3, 0, {1, 0, 2, 0, 0x00, 0x01, 0x02, 0x03});
    Add(4, 1, 1, 0, {7, 0, 9, 0}); // shares the header flag with bId 3
    EXPECT_EQ(Parse(2), "start\r\n"
                        "Total 2CH 3BANK\r\n"
                        "Good Block Not Enough!\r\n"
                        "Usable Block(65538) < Required Block(66051)\r\n"
                        "Total 1CH 1BANK\r\n"
                        "Usable SLC BU(7) < Required SLC BU(9)\r\n");
}

// With zero blocks per plane the line is still written, and the ratio shows 0.00%.
TEST_F(GdpErrorLogTest, RatioWithNoBlocksPerPlaneDoesNotDivideByZero) {
    AP_Flash.wBlockPerDiePlane = 0;
    Add(3, 0, 0, 0, {10, 0});
    EXPECT_EQ(Parse(1), "start\r\nOver Defect Ratio!\r\nC:0 B:0 Bad SBU Count:10, Ratio:0.00% > Threshold: 3.00%\r\n");
}

// Kinds 200 and 5 produce no text, and the caller's code keeps the value it was given.
TEST_F(GdpErrorLogTest, UnknownKindAddsNothingAndKeepsTheCode) {
    Add(200, 1, 1);
    Add(5, 1, 1);
    int code = 7;
    EXPECT_EQ(Parse(2, &code), "start\r\n");
    EXPECT_EQ(code, 7);
}

// Kind 29 prints two lines, with block and page read as 16-bit little-endian values from offsets 4
// and 6 (0x34 0x12 gives 1234). Kind 20 comes last, so its code is the one reported.
TEST_F(GdpErrorLogTest, SimpleKindsTextsOrderAndCodes) {
    Add(16, 1, 2);
    Add(29, 3, 4, 0, {0x34, 0x12, 0x78, 0x56});
    Add(20, 0, 0);
    int code = -1;
    EXPECT_EQ(Parse(3, &code), "start\r\n"
                               "Flash RESET fail. Ch#01, Bank#02\r\n"
                               "FC CMD Ststus Fail\r\n"
                               "Program type Fail. Ch#03, Bank#04, BlockNo#1234, Page#5678\r\n"
                               "Test SRAM Memory Fail\r\n");
    EXPECT_EQ(code, 68); // the last record that names a row wins
    buf.clear();
    // Kind 131 prints offsets 8 to 13 in hex. Kind 128 ignores its own channel and bank and prints
    // ucChannel and ucBank instead.
    Add(131, 1, 5, 0, {0, 0, 0, 0, 0x98, 0xDE, 0x94, 0x93, 0x76, 0xD7});
    Add(128, 9, 9);
    EXPECT_EQ(Parse(2), "start\r\n"
                        "Scan Result -  ID: 98 DE 94 93 76 D7 (Ch#01, Bank#05)\r\n"
                        "Flash Setting - Ch:04 , Bank:02\r\n");
}

// Each kind is parsed alone from a fresh buffer, and -1 means the initial code survives. Kind 129
// reads channel and bank from offsets 15 and 16. Kind 140 reads its block from offsets 4 and 5 and
// prints offset 8 in decimal (0xEE as 238).
TEST_F(GdpErrorLogTest, EachKindsLineAndCode) {
    const struct {
        std::uint8_t id, ch, bank;
        std::initializer_list<std::uint8_t> rest;
        const char* lines;
        int code; // -1: the record names no row
    } cases[] = {
        {17, 2, 3, {}, "Read Flash ID Fail. Ch#02, Bank#03\r\n", 60},
        {19, 0, 0, {}, "LDPC Engine Test Fail\r\n", 96},
        {21, 1, 0x1A, {}, "Data Path Fail. Ch#01, Bank#1A\r\n", 96},
        {129, 9, 9, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0x0C}, "Scan Result -  Ch:03 , Bank:0C\r\n", -1},
        {136, 2, 1, {}, "Ch#02, Bank#01 ,[Sorting DA] Switch mode Fail\r\n", -1},
        {140,
         1,
         2,
         {0x34, 0x12, 0, 0, 0xEE},
         "Check Intel N28A Fail - Ch#01, Bank#02, BLK#0x1234, Nand Type 238(0 (Micron), 1(INTEL), 0xEE(CMD Fail))\r\n",
         -1},
        {141, 3, 7, {}, "Check UNIC Fail. Ch#03, Bank#07\r\n", -1},
    };
    for (const auto& c : cases) {
        buf.clear();
        Add(c.id, c.ch, c.bank, 0, c.rest);
        int code = -1;
        EXPECT_EQ(Parse(1, &code), std::string("start\r\n") + c.lines) << int(c.id);
        EXPECT_EQ(code, c.code) << int(c.id);
    }
}

// Kinds 128 and 132 still fill one 32-byte slot. Kind 132 reads C and B from bytes 34 and 35,
// which here are the bank and port of the kind 17 record: C:2 B:0.
TEST_F(GdpErrorLogTest, RecordsFollowOn32ByteBoundariesAfter128And132) {
    Add(128, 0, 0);
    Add(16, 1, 1);
    Add(132, 0, 0);
    Add(17, 2, 2);
    EXPECT_EQ(Parse(4), "start\r\n"
                        "Flash Setting - Ch:04 , Bank:02\r\n"
                        "Flash RESET fail. Ch#01, Bank#01\r\n"
                        "Scan Result - C:2 B:0 Pair Page Mismatched!\r\n"
                        "Read Flash ID Fail. Ch#02, Bank#02\r\n");
}

// Parsing stops at whichever ends first, the count or the whole records. A count of 255 gives two
// lines, a negative count gives none, and a 40-byte buffer gives one record with its last 8 bytes
// ignored.
TEST_F(GdpErrorLogTest, CountIsBoundedByTheBuffer) {
    Add(16, 1, 1);
    Add(17, 2, 2);
    int code = -1;
    EXPECT_EQ(Parse(255, &code), "start\r\nFlash RESET fail. Ch#01, Bank#01\r\nRead Flash ID Fail. Ch#02, Bank#02\r\n");
    EXPECT_EQ(code, 60);
    EXPECT_EQ(Parse(-3), "start\r\n");
    buf.resize(40); // one whole record and a partial one
    EXPECT_EQ(Parse(2), "start\r\nFlash RESET fail. Ch#01, Bank#01\r\n");
}

// Port 5, channel 1, bank 2 and the sample at offset 8 (3) index the port's tables. The block is
// offsets 4 and 5 little-endian (0x0010), and the threshold is tProgThreshold.
TEST_F(GdpErrorLogTest, ProgramTimeRecordReadsThePortsTimingTables) {
    AP_RDT_Param.tProgThreshold = 200;
    AP_Instance[5].ProgramTime[1][2][3] = 250;
    AP_Instance[5].EraseTime[1][2][3] = 3000;
    AP_Instance[5].ReadTime[1][2][3] = 60;
    Add(137, 1, 2, 5, {0x10, 0x00, 250, 0, 3});
    EXPECT_EQ(Parse(1),
              "start\r\nCheck tProgram Fail - (Ch#01, Bank#02, BLK#0x0010,  Prog-time 250 > ProgThreshold 200 "
              ", Erase-time 3000 , Read-time 60)\r\n");
}

// Each tuple puts one index past a table bound: port 128 or 255, channel 4, bank 16 or sample 10.
// The line then says out of range in place of the timings, and still shows channel, bank and
// block.
TEST_F(GdpErrorLogTest, ProgramTimeRecordWithOutOfRangeIndexesReadsNoTable) {
    const struct {
        std::uint8_t ch, bank, port, sample;
    } bad[] = {{0, 0, 128, 0}, {0, 0, 255, 0}, {4, 0, 0, 0}, {0, 16, 0, 0}, {0, 0, 0, 10}, {0xFF, 0xFF, 0xFF, 0xFF}};
    for (const auto& b : bad) {
        buf.clear();
        Add(137, b.ch, b.bank, b.port, {0x20, 0x00, 0, 0, b.sample});
        char expected[160];
        std::snprintf(
            expected, sizeof expected,
            "start\r\nCheck tProgram Fail - (Ch#%2.2X, Bank#%2.2X, BLK#0x0020, timing entry out of range)\r\n", b.ch,
            b.bank);
        EXPECT_EQ(Parse(1), expected);
    }
}

// C and B come from bytes 34 and 35, here bank 6 and port 5 of a second record that count 1 never
// parses. Entries marked 0x55 then print until the 0x66 entry.
TEST_F(GdpErrorLogTest, PairPageMismatchReadsPastTheRecordOnlyWithinTheBuffer) {
    std::vector<ScanResultEntry> scans(3);
    scans[0] = {0x55, 1, 2, 7, {}, 0};
    scans[1] = {0x55, 3, 0, 9, {}, 0};
    scans[2] = {0x66, 0, 0, 0, {}, 0}; // ends the list
    Add(132, 0, 0);
    Add(0, 0, 6, 5); // bytes 34 and 35 of the first record
    int code = -1;
    EXPECT_EQ(Parse(1, &code, scans), "start\r\n"
                                      "Scan Result - C:6 B:5 Pair Page Mismatched!\r\n"
                                      "Scan Result - CH1 BK2 mismatched! #7\r\n"
                                      "Scan Result - CH3 BK0 mismatched! #9\r\n");
    EXPECT_EQ(code, 94);
    buf.resize(32); // nothing beyond the record: those bytes read as 0xFF
    EXPECT_EQ(Parse(1), "start\r\nScan Result - C:255 B:255 Pair Page Mismatched!\r\n");
}

TEST_F(GdpErrorLogTest, CeMapRecordShowsItsOwnCell) {
    // Two failing cells: each record's map marks its own channel and CE. The bytes past the
    // record (the next record) are never read as cells.
    Add(135, 2, 5, 0xFF);
    Add(135, 3, 7, 1);
    Add(135, 4, 9, 1); // outside the map: all cells 1
    // There are four channel rows (ucChannel) of eight cells each. All cells are 1 except the
    // record's own channel and bank: channel 2 cell 5, then channel 3 cell 7. Channel 4 has no
    // row, so its map stays all 1.
    EXPECT_EQ(Parse(3), "start\r\n"
                        "CE/CH ResetFail CH 0 : 1,1,1,1,1,1,1,1\r\n"
                        "CE/CH ResetFail CH 1 : 1,1,1,1,1,1,1,1\r\n"
                        "CE/CH ResetFail CH 2 : 1,1,1,1,1,0,1,1\r\n"
                        "CE/CH ResetFail CH 3 : 1,1,1,1,1,1,1,1\r\n"
                        "CE MAP Scan Result -  CE/CH Missmatch\r\n"
                        "CE/CH ResetFail CH 0 : 1,1,1,1,1,1,1,1\r\n"
                        "CE/CH ResetFail CH 1 : 1,1,1,1,1,1,1,1\r\n"
                        "CE/CH ResetFail CH 2 : 1,1,1,1,1,1,1,1\r\n"
                        "CE/CH ResetFail CH 3 : 1,1,1,1,1,1,1,0\r\n"
                        "CE MAP Scan Result -  CE/CH Missmatch\r\n"
                        "CE/CH ResetFail CH 0 : 1,1,1,1,1,1,1,1\r\n"
                        "CE/CH ResetFail CH 1 : 1,1,1,1,1,1,1,1\r\n"
                        "CE/CH ResetFail CH 2 : 1,1,1,1,1,1,1,1\r\n"
                        "CE/CH ResetFail CH 3 : 1,1,1,1,1,1,1,1\r\n"
                        "CE MAP Scan Result -  CE/CH Missmatch\r\n");
}

// Kind 139 prints each 0x66 entry with its five VID bytes in hex; 70 such entries yield only 64
// lines.
TEST_F(GdpErrorLogTest, ScanListKindsStopAtOtherMarkersAnd64Entries) {
    std::vector<ScanResultEntry> vid(70, ScanResultEntry{0x66, 2, 3, 0, {1, 2, 3, 4, 5}, 0});
    Add(139, 0, 0);
    const std::string text = Parse(1, nullptr, vid);
    const std::string line = "CH2 BK3 CHECK VID Fail! VID: 0x01 0x02 0x03 0x04 0x05\r\n";
    std::size_t lines = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++lines;
    }
    EXPECT_EQ(text.rfind("start\r\n[CHECK VID] Fail\r\n", 0), 0u);
    EXPECT_EQ(lines, 64u);

    // Kind 138 prints 0x55 and 0x66 entries in two formats and stops at the 0x00 marker, so the
    // last 0x55 entry never prints.
    std::vector<ScanResultEntry> slc = {
        {0x55, 0, 1, 0, {}, 0}, {0x66, 2, 3, 0, {}, 0}, {0x00, 1, 1, 0, {}, 0}, {0x55, 3, 3, 0, {}, 0}};
    buf.clear();
    Add(138, 0, 0);
    EXPECT_EQ(Parse(1, nullptr, slc), "start\r\n"
                                      "[Sorting Flash SLC] Fail\r\n"
                                      "Scan Result - CH0 BK1 Flash SLC Fail! \r\n"
                                      "# Scan Result - CH2 BK3 Flash SLC Fail!  \r\n");
    buf.clear();
    Add(139, 0, 0);
    EXPECT_EQ(Parse(1), "start\r\n[CHECK VID] Fail\r\n"); // no list given
}

} // namespace

// The RDT pattern page: the sample page against golden bytes built from the layout, the
// retry-table selection and its file loaders, the SORT writer of pages 5-53 and the check.
#include "platform/operator_message.h"
#include "records/fixed_text.h"
#include "zavuv/download_fixture.h"
#include "zavuv/ini_engine.h"
#include "zavuv/le_bytes.h"
#include "zavuv/page_ops.h"
#include "zavuv/rdt_pattern_page.h"
#include "zavuv/retry_tables.h"
#include "zavuv/retry_tables_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using devops_test::kSata;

// Fixture for the pattern-page tests: the constructor sets the RDT parameters, INI state, flash
// set and version strings that the page is built from to non-default values, so a field written at
// the wrong offset or width differs from the golden bytes; it also routes every operator message
// into `shown`, and the destructor puts the earlier presenter back.
class RdtPatternTest : public download_test::DownloadTest {
protected:
    RdtPatternTest() {
        // Short aliases for the two global records the constructor fills field by field.
        AP_INIState_T& s = AP_INIState;
        AP_RDT_Param_T& r = AP_RDT_Param;
        AP_FlashSet.ucCellType = 2;
        AP_Flash.wICBlock = 128;
        r.wRdtMaxBadBlockPerPlane = 11;
        r.wRdtMaxBadBlockPerDie = 12;
        r.EnRDTTask = 1;
        r.EnScanFactoryBad = 1;
        r.LDPCTLCThreshold = 70;
        r.LDPCMLCThreshold = 60;
        r.EnRDTSetRunTime = 1;
        r.NANDTestTime = 600;
        r.wRdtMaxReadFailBlock = 13;
        r.EnEraseAll = 1;
        r.EnNANDTest = 1;
        r.NANDTestLoops = 5;
        r.DRAMTestTime = 30;
        r.LED_Feature = 2;
        r.RunLightOn_10MilliSec = 10;
        r.RunLightOff_10MilliSec = 20;
        r.PassLightOn_10MilliSec = 30;
        r.PassLightOff_10MilliSec = 40;
        r.FailLightOn_10MilliSec = 50;
        r.FailLightOff_10MilliSec = 60;
        r.wRdtPgFailPerPlane = 14;
        r.wRdtEraseFailPerPlane = 15;
        r.bPattern_Index4UI = 0x14;
        r.Test_Pattern_Value3 = 0x3333;
        r.Test_Pattern_Value5 = 0x5555;
        r.wSpecialTestCase = 0x0102;
        r.Pattern_Feature = 3;
        r.FastRDTSort = 1;
        r.RdtMaxFactoryBadBlockPerDie = 16;
        r.bLED_OP = 4;
        r.ReadLoop = 0;
        r.NANDSLCTestLoops = 7;
        r.SkipProgStatus = 1;
        r.ShowNandStatus = 1;
        r.tProgThreshold = 2500;
        r.TLCtProgThreshold = 3000;
        r.LED_AddLoopThFail_LightOn = 1;
        r.LED_AddLoopThFail_LightOff = 2;
        r.LED_OnlyLoopThFail_LightOn = 3;
        r.LED_OnlyLoopThFail_LightOff = 4;
        r.LED_lastLoopCheck = 1;
        r.TLCtProgThAssigmPage = 9;
        r.TLCtProgPageStart = 10;
        r.TLCtProgPageEnd = 20;
        r.SLCReadLoop = 2;
        r.LDPCSLCThreshold = 40;
        r.Block_RW = 2;
        s.bInternalThermal = 70;
        r.EnDummyRead = 1;
        r.EnPECycle = 1;
        r.PEBlockUStart = 100;
        r.PEBlockUEnd = 200;
        r.SLC_CustomPageLevel = 1;
        r.TLC_CustomPageLevel = 2;
        r.CustomFullBlockUStar = 300;
        r.CustomFullBlockUEnd = 400;
        r.FBB_Level = 1;
        r.PowerThrottle = 2;
        r.MarkCacheFailDie = 1;
        r.BlockUnitStageWR = 100;
        r.EnFastBlockCheck = 1;
        r.FastBlockCheckLoop = 5;
        r.FastBlock_CSBits = 3;
        r.StepTestCheck = 1;
        r.DelaySectoRun = 99;
        r.RecordLastLoop = 1;
        r.RecordMinErrBit = 1;
        r.BadBlockOverstop = 1;
        r.wRDTBadperDrive = 77; // partial good off: not in the record
        r.EnableCache = 1;
        s.RmpPartialTHR = 15;
        r.dwMinNeedSLC = 1234;
        s.bInternalMinThermal = 10;
        s.bInternalMaxThermal = 95;
        s.bInternalScale = 2;
        // snprintf keeps the name NUL-terminated inside the field, unlike the memcpy calls below,
        // which copy exactly 7, 7, 9 and 5 characters and no terminator.
        std::snprintf(AP_FlashSet.FlashFullName, sizeof AP_FlashSet.FlashFullName, "SAMPLE TLC 512Gb");
        std::memcpy(AP_OtSet.sDOZVer, "DOZ-1.0", 7);
        std::memcpy(AP_OtSet.sGDPVer, "GDP-2.0", 7);
        std::memcpy(AP_OtSet.sMPTime, "1212-1640", 9);
        std::memcpy(s.PackageID, "PKG01", 5);
        // The thirteen DRAM profile bytes are copied one per field in this order, so dram[0] goes
        // to bDramProfile and dram[12] goes to bDRAM_ODI_SET.
        const uint8_t dram[13] = {4, 1, 2, 3, 0, 1, 5, 1, 2, 9, 1, 2, 3};
        s.bDramProfile = dram[0];
        s.bDRAM_LPD_TYPE = dram[1];
        s.bDRAM_BURST_TYPE = dram[2];
        s.bDRAM_ENV_TYPE = dram[3];
        s.bDRAM_DM_RATIO = dram[4];
        s.bDRAM_SYNC_TYPE = dram[5];
        s.bDRAM_DEN_SIZE = dram[6];
        s.bDRAM_DQ_WIDTH = dram[7];
        s.bDRAM_CSB_NUM = dram[8];
        s.bDRAM_INIT_TIME = dram[9];
        s.bDRAM_ODT_SET = dram[10];
        s.bDRAM_RTT_SET = dram[11];
        s.bDRAM_ODI_SET = dram[12];
        // Each of the four bytes differs, so a page that stores this word in the wrong byte order
        // cannot match the golden bytes.
        s.dwDRAM_PARA_TYPE = 0x11223344;
        s.dwDRAM_MCLK_FREQ = 800;
        // The test presenter checks each message's caption and port, records its text and calls
        // answer() at once, so code that shows a message goes on without waiting for an operator.
        previous = platform::SetOperatorPresenter(
            [this](const platform::OperatorMessage& m, const platform::OperatorAnswer& answer) {
                EXPECT_EQ(m.caption, "Error");
                EXPECT_EQ(m.port, kSata); // a Stop of the port ends the wait
                shown.push_back(m.text);
                answer();
            });
    }
    // Restoring the presenter keeps the capturing lambda, which holds `this`, from outliving the
    // fixture.
    ~RdtPatternTest() override { platform::SetOperatorPresenter(previous); }
    // A fixed-extent view of page bytes 1024 to 1024 + kRetryTableBytes, where SelectRetryTable
    // writes its table; the bytes around the window keep their 0xAA fill, so the tests can see
    // where the writing stops.
    std::span<uint8_t, kRetryTableBytes> Table() { return std::span(page).subspan(1024).first<kRetryTableBytes>(); }

    // The 0xAA fill sets bytes the code never writes apart from bytes it writes as zero.
    std::vector<uint8_t> page = std::vector<uint8_t>(16384, 0xAA);
    // Text of each operator message, in the order shown; tests expect it empty when nothing should
    // be reported.
    std::vector<std::string> shown;
    platform::OperatorPresenter previous;
    // Switches which built-in retry tables the code under test sees: HoldOwn gives the scope's own
    // tables and HoldNone gives none.
    retry_test::BuiltinTablesScope tables;
};

// Builds the page into the 0xAA buffer and compares its first 4096 bytes with the golden file;
// assembly also writes two loop values back into AP_RDT_Param (ReadLoop 0 becomes 1,
// BlockUnitStageWR 100 becomes 64); the last byte of the 16384-byte buffer must stay 0xAA.
TEST_F(RdtPatternTest, SamplePageMatchesGoldenBytesAndWritesBackItsLoops) {
    const auto golden = download_test::ReadGoldenHex("rdt_pattern_sample.hex");
    ASSERT_EQ(golden.size(), 4096u);
    ASSERT_TRUE(AssembleRdtPatternPage(kSata, page, "SERIAL-XYZ"));
    // ASSERT inside the loop stops at the first differing byte and reports its offset.
    for (std::size_t i = 0; i < golden.size(); ++i)
        ASSERT_EQ(page[i], golden[i]) << "offset " << i;
    EXPECT_EQ(AP_RDT_Param.ReadLoop, 1);
    EXPECT_EQ(AP_RDT_Param.BlockUnitStageWR, 64);
    EXPECT_EQ(page[16383], 0xAA);
}

TEST_F(RdtPatternTest, RetryTableSelectionCases) {
    // Without HoldOwn the built-in table lookups below would find nothing to copy.
    tables.HoldOwn();
    AP_RDT_Param_T& r = AP_RDT_Param;
    // Vendor 0, N18A, Retrytype 2, index 1, no E flag: TLC 16, SLC 6, the 10-row table.
    r.Retrytype = 2;
    r.RetryTableIndex = 1;
    EXPECT_EQ(SelectRetryTable(kSata, Table()), (RetryShiftCounts{16, 6}));
    // Built-in table 2 is the 10-row table: 10 rows of 15 bytes make 150 bytes, which must sit at
    // page offset 1024, with the byte after them still 0xAA.
    const auto ten = BuiltinRetryTable(2);
    ASSERT_EQ(ten.size(), 150u);
    EXPECT_TRUE(std::equal(ten.begin(), ten.end(), page.begin() + 1024));
    EXPECT_EQ(page[1024 + 150], 0xAA);
    EXPECT_TRUE(std::all_of(ten.begin(), ten.begin() + 15, [](uint8_t b) { return b == 0; }));
    // Vendor 3 with another BIN type and Retrytype 2: 50, 50 and no table.
    std::fill(page.begin(), page.end(), 0xAA);
    // Only the maker changes here; Retrytype 2 and index 1 carry over from the case above.
    AP_FlashSet.ucFlashMaker = 3;
    EXPECT_EQ(SelectRetryTable(kSata, Table()), (RetryShiftCounts{50, 50}));
    EXPECT_EQ(page[1024], 0xAA);
    // Vendor 4 does not take B27B: 0, 0.
    AP_FlashSet.ucFlashMaker = 4;
    // Four characters with no NUL, matching how the tests write every part name into FlashUniName.
    std::memcpy(AP_INIState.FlashUniName, "B27B", 4);
    EXPECT_EQ(SelectRetryTable(kSata, Table()), (RetryShiftCounts{0, 0}));
    // Row counts of built-in tables 0 to 5, each row 15 bytes; table 5, for example, is 107 × 15 =
    // 1605 bytes.
    const int rows[] = {2, 3, 10, 5, 2, 107};
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(BuiltinRetryTable(t).size(), rows[t] * 15u);
    // None of the selections above raised an operator message.
    EXPECT_TRUE(shown.empty());
}

// A built-in table the build does not hold: the "Error" box and a log line naming the table
// and the part, the table left 0xAA, the count that goes with the table as it was, the other
// count as the branch sets it; with the table held, the table and both counts.
TEST_F(RdtPatternTest, BuiltinTableTheBuildLacksIsLeftUnwrittenAndSaysSo) {
    // Alias for the parameter record each case sets.
    AP_RDT_Param_T& r = AP_RDT_Param;
    // One row per selection: part name, Retrytype, table index and E flag as input; the table
    // number expected, its name in the message, the TLC count when the table is held and the SLC
    // count either way. The last row, N18A with Retrytype 2 and index 1, gives table 2 with TLC 16
    // and SLC 6, as in the test above.
    const struct {
        const char* type;
        uint8_t retryType, index, eRetry;
        int table;
        const char* name;
        uint8_t tlcHeld, slc;
    } cases[] = {
        {"N28A", 1, 0, 0, 0, "2-row", 2, 0},        {"N18A", 1, 0, 0, 1, "3-row", 3, 0},
        {"N18A", 1, 1, 0, 2, "10-row", 10, 0},      {"N18A", 1, 2, 0, 3, "5-row", 5, 0},
        {"N18A", 1, 3, 0, 4, "second 2-row", 2, 0}, {"N18A", 1, 4, 0, 5, "107-row", 107, 0},
        {"N18A", 2, 4, 1, 5, "107-row", 122, 6},    {"N18A", 2, 1, 0, 2, "10-row", 16, 6},
    };
    // Each case runs twice, first with no built-in tables and then with the scope's own tables.
    for (const auto& c : cases) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.type) + " table " + std::to_string(c.table) + (held ? " held" : ""));
            held ? tables.HoldOwn() : tables.HoldNone();
            std::memcpy(AP_INIState.FlashUniName, c.type, 4);
            r.Retrytype = c.retryType;
            r.RetryTableIndex = c.index;
            r.FRetryindERetry = c.eRetry;
            // Both counts start at 99, so a count the code leaves alone stays 99: with the table
            // missing, TLC keeps 99 while SLC still takes the branch's value.
            r.TLCShiftReadCnt = 99;
            r.SLCShiftReadCnt = 99;
            // Page and messages are reset each round so each run is judged on its own output.
            std::fill(page.begin(), page.end(), 0xAA);
            shown.clear();
            const RetryShiftCounts counts = SelectRetryTable(kSata, Table());
            EXPECT_EQ(counts.slc, c.slc);
            if (held) {
                EXPECT_TRUE(shown.empty());
                EXPECT_EQ(counts.tlc, c.tlcHeld);
                // The expected bytes are the scope's own table with the case's number; they must
                // land at page offset 1024 with the next byte still 0xAA.
                const auto rows = tables.own.Spans()[static_cast<std::size_t>(c.table)];
                EXPECT_TRUE(std::equal(rows.begin(), rows.end(), page.begin() + 1024));
                EXPECT_EQ(page[1024 + rows.size()], 0xAA);
                continue;
            }
            // For the N18A 10-row case this yields "The built-in 10-row retry table for N18A is
            // not in this build!\n"; the log line holds the same text without the newline, after
            // "######### - ".
            const std::string text =
                std::string("The built-in ") + c.name + " retry table for " + c.type + " is not in this build!\n";
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], text);
            EXPECT_TRUE(Logged("######### - " + text.substr(0, text.size() - 1)));
            EXPECT_EQ(counts.tlc, 99);
            // The whole page, not just the table window, must stay 0xAA when the table is missing.
            EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xAA; }));
        }
    }
    // A table of another length than the part's is no table of the build.
    BuiltinRetryTables shortTable = tables.own.Spans();
    shortTable[2] = shortTable[2].first(135);
    SetBuiltinRetryTablesForTest(shortTable);
    EXPECT_TRUE(BuiltinRetryTable(2).empty());
    EXPECT_EQ(BuiltinRetryTable(1).size(), 45u);
}

TEST_F(RdtPatternTest, RetryFileRecordsAndTheMissingFileMessage) {
    // The part name, the command type 3 and the NPU of 200 together give the folder "003_200" and
    // the file name "B17A_003_mem_1.bin" that the message below names; the "_1" follows Retrytype
    // 1.
    std::memcpy(AP_INIState.FlashUniName, "B17A", 4);
    AP_Flash.bOPCmdType = 3;
    AP_FwSet.timing_setting_after_setfeature[0].NPU = 200;
    AP_RDT_Param.Retrytype = 1;
    AP_RDT_Param.TLCShiftReadCnt = 9;
    // With the file missing, the TLC count keeps its preset 9, one message is shown and nothing is
    // written to the table window.
    EXPECT_EQ(SelectRetryTable(kSata, Table()).tlc, 9);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "The \"BIN\\B17A\\003_200\\B17A_003_mem_1.bin\" file cann't be found!\n");
    EXPECT_EQ(page[1024], 0xAA);
    // The first record carries the key: the count is 1 (the zero header is record 0).
    std::filesystem::create_directories(dir / "BIN" / "B17A" / "003_200");
    // The 14-byte file comes after the zero header: page byte 1024 + 6 is still 0, the file's 'B'
    // is at 1024 + 7, and the byte after its 14 bytes is still 0xAA.
    testsupport::WriteFile(dir / "BIN" / "B17A" / "003_200" / "B17A_003_mem_1.bin", "B17A003rest...");
    EXPECT_EQ(SelectRetryTable(kSata, Table()).tlc, 1);
    EXPECT_EQ(page[1024 + 6], 0);
    EXPECT_EQ(page[1024 + 7], 'B');
    EXPECT_EQ(page[1024 + 7 + 14], 0xAA);
}

// Writes the SORT pages with a 40000-byte K1 file and reads them back from the simulated drive,
// checks the written pages by serial, and then checks that an oversized K1 file is refused.
TEST_F(RdtPatternTest, SortPagesWithK1FirmwareAndTheCheck) {
    auto drive = AttachDownloadDrive();
    std::vector<uint8_t> buffer(PageSlotBytes() * 4);
    // The K1/K2/K3 switch is set both in AP_INIState and in the INI text loaded into the engine as
    // MPTOOL.ini.
    AP_INIState.EnK1K2K3 = 1;
    std::string ini = "[Setting]\r\nEnK1K2K3=1\r\n";
    IniLoadFromMemory("MPTOOL.ini", ini.data(), ini.size());
    testsupport::WriteFile(dir / "k1.bin", std::string(40000, '\x42'));
    std::snprintf(AP_Param.sK1FwBin, sizeof AP_Param.sK1FwBin, "%s", (dir / "k1.bin").c_str());
    AP_FwSet.dwLenth[0] = 163840; // the SORT image's code, which later info pages describe
    ASSERT_TRUE(VP_WritePatternPages(kSata, "SERIAL-XYZ", buffer));
    // Writing the pattern pages leaves the SORT code length the fixture set unchanged.
    EXPECT_EQ(AP_FwSet.dwLenth[0], 163840u);
    std::vector<uint8_t> got(PageSlotBytes());
    drive->ReadPage({0, 0, 0, 11}, got);
    // Page 11 starts with the K1 file size, 40000 = 0x00009C40, stored most significant byte
    // first, so a little-endian read gives 0x409C0000.
    EXPECT_EQ(GetLe32(got, 0), 0x409C0000u); // 40000 big-endian
    EXPECT_EQ(got[4], 12);
    EXPECT_EQ(got[5], 3);
    // 40000 bytes over 16384-byte pages leave 40000 − 2 × 16384 = 7232 bytes in the third K1 page,
    // page 14: offset 7231 is the file's last 0x42 and offset 7232 starts the 0x5A fill.
    drive->ReadPage({1, 1, 1, 14}, got);
    EXPECT_EQ(got[40000 - 2 * 16384 - 1], 0x42);
    EXPECT_EQ(got[40000 - 2 * 16384], 0x5A);
    drive->ReadPage({1, 0, 0, 53}, got);
    EXPECT_EQ(got[0], 0x5A);
    // The check passes for the serial the pages were written with and fails for another.
    EXPECT_TRUE(VP_CheckPatternPage(kSata, "SERIAL-XYZ", buffer));
    EXPECT_FALSE(VP_CheckPatternPage(kSata, "OTHER", buffer));
    EXPECT_TRUE(Logged("######### - dwBufIndex = 19"));
    // A K1 file longer than K 2 takes is refused before anything of it is written.
    testsupport::WriteFile(dir / "k1.bin", std::string(30 * 16384 + 1, '\x42'));
    EXPECT_FALSE(VP_WritePatternPages(kSata, "SERIAL-XYZ", buffer));
    EXPECT_TRUE(Logged("more than the 491520 bytes K 2 takes"));
    // Resetting the engine keeps the MPTOOL.ini text loaded here away from later tests.
    IniEngineReset();
}

// Page 10 holds the settings text with its end: a text of one byte less than the room ends
// with a NUL in the page; one that fills the room is refused with its size, and nothing of
// the K 1 pages is written.
TEST_F(RdtPatternTest, SettingsPageKeepsTheTextsEndOrRefusesIt) {
    auto drive = AttachDownloadDrive();
    std::vector<uint8_t> buffer(PageSlotBytes() * 4);
    AP_INIState.EnK1K2K3 = 1;
    testsupport::WriteFile(dir / "k1.bin", std::string(40000, '\x42'));
    settings::StoreText(AP_Param.sK1FwBin, (dir / "k1.bin").string());
    // 16383 characters plus their NUL fill the 16384-byte room exactly, so this text is accepted.
    SetK1SettingsText(std::string(16383, 'i'));
    ASSERT_TRUE(VP_WritePatternPages(kSata, "SERIAL-XYZ", buffer));
    std::vector<uint8_t> got(PageSlotBytes());
    drive->ReadPage({0, 0, 0, 10}, got);
    EXPECT_EQ(got[16382], 'i');
    EXPECT_EQ(got[16383], 0);

    // Erasing block 0 first lets the final read show the refused write as erased 0xFF bytes.
    drive->EraseBlock(0, 0, 0);
    // 16384 characters leave no byte for the NUL, so both the K1 page check and the write fail and
    // the size is logged.
    SetK1SettingsText(std::string(16384, 'i'));
    EXPECT_FALSE(VP_CheckK1Pages(kSata));
    EXPECT_FALSE(VP_WritePatternPages(kSata, "SERIAL-XYZ", buffer));
    EXPECT_TRUE(Logged("settings text of 16384 bytes does not fit with its end into the 16384 bytes"));
    drive->ReadPage({0, 0, 0, 10}, got);
    EXPECT_EQ(got[0], 0xFF); // erased: not written
}

// The rules K 2's reading sets: the settings page's room, and the firmware K 1 may store.
TEST(K1PagesTest, RoomAndFirmwareFollowWhatK2Takes) {
    // The settings room is the page size up to 16384 bytes and stops there: 8192 stays 8192, while
    // 32768 gives 16384.
    EXPECT_EQ(K1SettingsRoom(8192), 8192u);
    EXPECT_EQ(K1SettingsRoom(16384), 16384u);
    EXPECT_EQ(K1SettingsRoom(32768), 16384u);
    // An empty refusal means the text is accepted: 8192 characters in 8192 bytes have no room for
    // their end, but 8191 do.
    EXPECT_NE(K1SettingsTextRefusal(8192, 8192), "");
    EXPECT_EQ(K1SettingsTextRefusal(8191, 8192), "");
    // Each case below rewrites k1.bin in this folder.
    testsupport::TempDir dir;
    const struct {
        std::uint64_t bytes; // 0: an empty file; UINT64_MAX: a folder
        std::size_t pageBytes;
        bool stored;
    } cases[] = {
        {30 * 16384, 16384, true},      // 491,520 bytes: the image buffer K 2 fills
        {30 * 16384 + 1, 16384, false}, // a 31st page
        {42 * 8192, 8192, true},        // pages 12-53
        {42 * 8192 + 1, 8192, false},   {0, 16384, false}, {UINT64_MAX, 16384, false},
    };
    for (const auto& c : cases) {
        // The path is the same every round, so each case replaces what the round before left
        // there.
        const std::filesystem::path file = dir / "k1.bin";
        // remove_all clears both an earlier file and the folder made for the UINT64_MAX case.
        std::filesystem::remove_all(file);
        if (c.bytes == UINT64_MAX)
            std::filesystem::create_directory(file);
        else
            testsupport::WriteFile(file, std::string(c.bytes, 'k'));
        std::uint64_t size = 0;
        // An empty refusal means the file would be stored; the case's size and page size are
        // printed on failure.
        EXPECT_EQ(K1FirmwareRefusal(file, c.pageBytes, size).empty(), c.stored) << c.bytes << " " << c.pageBytes;
    }
    std::uint64_t size = 0;
    // An empty path is refused as well.
    EXPECT_NE(K1FirmwareRefusal("", 16384, size), "");
}

} // namespace

// The run's result files on disk: daily log, result.ini, markers, dumps, reuse list.
#include "result_files_fixture.h"

#include "mprun/result_files_journal.h"
#include "records/records.h"
#include "zavuv/gdp_error_log.h"
#include "zavuv/str_printf.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

using namespace mprun;
using namespace mprun_test;
namespace fs = std::filesystem;

constexpr const char* kStart = "2025/03/05 08:00:00\t"; // the run stamp, with its tab

std::string StrName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "20250305_%03d.txt", index);
    return name;
}

class ResultFilesTest : public ::testing::Test {
protected:
    ResultFilesTest() {
        settings.logFolder = dir / "log";
        settings.programFolder = dir.path();
        settings.itemColumns = {"Flash Module Test", "Download", "Sorting SATA Link", "Disk Format"};
        settings.totalCount = 10;
        settings.connectedCount = 3;
        settings.sectorsPerPage = 1;
    }

    // Port 1 passes; port 3 fails its Download on a table compare; port 6 is ended by its
    // watchdog while Download runs.
    std::vector<PortResult> ThreePortRun() {
        PortResult pass = Port(0, "SN0001", 1);
        for (int row : {1, 10, 14, 19})
            pass.itemStatus[row] = 1;
        PortResult down = Port(2, "SN0003", -1);
        down.itemStatus[1] = 1;
        down.itemStatus[10] = down.itemStatus[14] = down.itemStatus[19] = -1;
        down.errorCode = down.failItem = 10;
        down.errorDetail.assign(2048, 0);
        down.errorDetail[0] = 0xD1;
        down.errorDetail[1] = 2;
        for (std::size_t i = 2; i < down.errorDetail.size(); ++i)
            down.errorDetail[i] = static_cast<uint8_t>(i - 2);
        PortResult hung = Port(5, "SN0006", -1);
        hung.itemStatus[1] = 1;
        hung.itemStatus[10] = 2;
        hung.errorCode = hung.failItem = 46;
        return {pass, down, hung};
    }

    int Write(std::vector<PortResult>& ports, const std::tm& end) {
        return WriteRunResults(settings, ports, kStart, end, daily, reuse, outcome);
    }

    testsupport::TempDir dir;
    RunResultSettings settings;
    DailyLogChoice daily;
    SnReuseList reuse;
    RunResultOutcome outcome;
    const std::tm end = LocalTime(2025, 3, 5, 8, 12, 34);
};

TEST_F(ResultFilesTest, ThreePortRunWritesItsFilesAsGolden) {
    settings.enPPID = settings.enFlashPNnID = true;
    settings.flashFullName = "B27B-FLASH-PART-NUMBER-LONG";
    settings.flashId = {0x2C, 0xC3, 0x08, 0x32, 0xEA, 0x30};
    settings.enOutputAutoMPResult = settings.enPassFailMarker = settings.snErrReuse = true;
    reuse.entries = {"OLD1", "OLD2", "OLD3"};
    reuse.next = 1;
    std::vector<PortResult> ports = ThreePortRun();
    ASSERT_EQ(Write(ports, end), 1);
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(outcome.skipped.empty());

    EXPECT_EQ(outcome.dailyLogPath, (dir / "log" / "20250305_000.txt").string());
    ExpectGolden(outcome.dailyLogPath, "three_port_daily.txt");
    ExpectGolden(dir / "result.ini", "three_port_result.ini");
    ExpectGolden(dir / "log" / "Error_202503050812_03_SN0003.txt", "download_compare_dump.txt");
    // The watchdog's port: its running Download counts as not run and names the failure.
    EXPECT_EQ(ports[2].itemStatus[10], 0);
    EXPECT_EQ(ports[2].failItem, 10);
    EXPECT_FALSE(fs::exists(dir / "log" / "Error_202503050812_06_SN0006.txt")); // code 46 has no dump

    EXPECT_TRUE(fs::exists(dir / "log" / "MP_SN0001_20250305_081234_PASS.log"));
    EXPECT_TRUE(fs::exists(dir / "log" / "MP_SN0003_20250305_081234_FAIL.log"));
    EXPECT_TRUE(fs::exists(dir / "log" / "MP_SN0006_20250305_081234_FAIL.log"));
    // Port 3's serial went out before its Download failed: its drive may carry it, so it is
    // retired, not recycled; the entries not yet given out stay.
    EXPECT_EQ(reuse.entries, (std::vector<std::string>{"OLD2", "OLD3"}));
    EXPECT_EQ(reuse.next, 0);

    // A second run appends its lines under the same header.
    std::vector<PortResult> again = {Port(0, "SN0007", 1)};
    ASSERT_EQ(Write(again, end), 1);
    const std::string log = testsupport::ReadFile(outcome.dailyLogPath);
    EXPECT_EQ(log.find("  No.\t"), 0U);
    EXPECT_EQ(log.find("  No.\t", 1), std::string::npos);
    EXPECT_NE(log.find("SN0007"), std::string::npos);
}

TEST_F(ResultFilesTest, ShorterResultIniLeavesNoTailAndSerialsStayInTheLogFolder) {
    settings.enOutputAutoMPResult = settings.enPassFailMarker = true;
    std::vector<PortResult> three = ThreePortRun();
    ASSERT_EQ(Write(three, end), 1);
    std::vector<PortResult> one = {Port(3, "../x", -1)};
    one[0].errorCode = one[0].failItem = 1; // Flash Module Test, no GDP records
    one[0].errorDetail.assign(2048, 0);
    ASSERT_EQ(Write(one, end), 1);
    EXPECT_EQ(testsupport::ReadFile(dir / "result.ini"), "[Result]\r\n/dev/sg5=(M00) Flash Module Test Fail\r\n");

    // Every file this run named after "../x" lies in the log folder itself.
    int named = 0;
    for (const auto& entry : fs::directory_iterator(dir / "log"))
        named += entry.path().filename().string().find("_x") != std::string::npos ? 1 : 0;
    EXPECT_EQ(named, 2); // marker and dump
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == "log" || entry.path().filename() == "result.ini") << entry.path();
}

// A port whose run wrote no serial: its serial cell, marker and dump name the serial read from
// the drive (nothing when none was read), while the reuse list keeps the number it was given.
TEST_F(ResultFilesTest, APortThatWroteNoSerialIsNamedByTheDrivesOwn) {
    settings.enPassFailMarker = settings.snErrReuse = true;
    std::vector<PortResult> ports = ThreePortRun();
    ports[1].serialWritten = false; // its Download failed
    ports[1].driveSerial = "DRV-OWN-3";
    ports[2].serialWritten = false; // its Download never ended; nothing was read from the drive
    ASSERT_EQ(Write(ports, end), 1);
    const std::string log = testsupport::ReadFile(outcome.dailyLogPath);
    const auto serialCell = [&log](int port) {
        const std::size_t at = log.find(StrPrintf("\t%06d\t", port));
        std::vector<std::string> cells;
        std::stringstream line(log.substr(at + 1, log.find("\r\n", at) - at - 1));
        for (std::string cell; std::getline(line, cell, '\t');)
            cells.push_back(cell);
        return cells.size() > 3 ? cells[3] : std::string("(none)"); // port, start, end, serial
    };
    EXPECT_EQ(serialCell(1), "SN0001");
    EXPECT_EQ(serialCell(3), "DRV-OWN-3");
    EXPECT_EQ(serialCell(6), "");
    EXPECT_TRUE(fs::exists(dir / "log" / "MP_SN0001_20250305_081234_PASS.log"));
    EXPECT_TRUE(fs::exists(dir / "log" / "MP_DRV-OWN-3_20250305_081234_FAIL.log"));
    EXPECT_TRUE(fs::exists(dir / "log" / "MP__20250305_081234_FAIL.log"));
    EXPECT_TRUE(fs::exists(dir / "log" / "Error_202503050812_03_DRV-OWN-3.txt"));
    EXPECT_EQ(reuse.entries, (std::vector<std::string>{"SN0003"}));
}

// Only the counter's numbers go back on the list: a failed Download's serial that is an
// operator's scan or box, the drive's own or one read from its tables stays with its drive, also
// when none of the pages that carry it went out; and so does the counter's value that a lot
// without auto increase gave every drive it numbered.
TEST_F(ResultFilesTest, OnlyTheCountersNumbersAreRecycled) {
    struct Case {
        const char* what;
        bool fromCounter, written, lotWide;
        std::vector<std::string> list;
    };
    const Case cases[] = {
        {"counter's number, not sent", true, false, false, {"SN0003", "OLD"}},
        {"counter's number, sent", true, true, false, {"OLD"}},
        {"operator's or drive's serial, not sent", false, false, false, {"OLD"}},
        {"operator's or drive's serial, sent", false, true, false, {"OLD"}},
        {"the lot's one number, not sent", true, false, true, {"OLD"}},
    };
    settings.snErrReuse = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reuse = {{"OLD"}, 0};
        std::vector<PortResult> ports = ThreePortRun();
        ports[1].serialFromCounter = c.fromCounter;
        ports[1].serialWritten = c.written;
        ports[1].serialLotWide = c.lotWide;
        ASSERT_EQ(Write(ports, end), 1);
        EXPECT_EQ(reuse.entries, c.list);
    }
}

// Which file a run's lines go to, and when a header starts it.
TEST_F(ResultFilesTest, DailyLogIndexRollsOverAtTheLimit) {
    struct Case {
        const char* name;
        std::vector<std::size_t> existing; // sizes of index 000, 001, ...
        bool newLogEachRun;
        int expectIndex;
        bool expectHeader; // the file begins with the header
        int nextRunIndex;  // -1: not tried
    };
    const Case cases[] = {
        {"empty folder", {}, true, 0, true, -1},
        {"below the limit", {100, 200, 82990}, true, 2, false, 3},
        {"at the limit", {100, 83000}, true, 2, true, -1},
        {"window's choice full by now", {100, 83500}, false, 2, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder;
        settings.logFolder = folder / "log";
        fs::create_directories(settings.logFolder);
        for (std::size_t i = 0; i < c.existing.size(); ++i)
            testsupport::WriteFile(settings.logFolder / ("20250305_00" + std::to_string(i) + ".txt"),
                                   std::string(c.existing[i], 'x'));
        settings.newLogEachRun = c.newLogEachRun;
        daily = {};
        if (!c.newLogEachRun) { // chosen at start-up, when its last file was not full yet
            daily.pattern = (settings.logFolder / "").string() + "20250305_%03d.txt";
            daily.index = static_cast<int>(c.existing.size()) - 1;
            daily.name = DailyLogName(daily.pattern, daily.index);
        }
        std::vector<PortResult> ports = {Port(0, "SN1", 1)};
        ASSERT_EQ(Write(ports, end), 1);
        EXPECT_EQ(daily.index, c.expectIndex);
        EXPECT_EQ(outcome.dailyLogPath, (settings.logFolder / StrName(c.expectIndex)).string());
        const std::string text = testsupport::ReadFile(outcome.dailyLogPath);
        EXPECT_EQ(text.rfind("  No.\t", 0) == 0, c.expectHeader);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        if (c.nextRunIndex >= 0) {
            ASSERT_EQ(Write(ports, end), 1);
            EXPECT_EQ(daily.index, c.nextRunIndex);
            EXPECT_EQ(testsupport::ReadFile(outcome.dailyLogPath).rfind("  No.\t", 0), 0U);
        }
    }
}

TEST_F(ResultFilesTest, UnwritableLogLeavesEveryOtherFileAlone) {
    settings.enOutputAutoMPResult = settings.snErrReuse = true;
    reuse.entries = {"OLD"};
    std::vector<PortResult> ports = ThreePortRun();

    testsupport::WriteFile(dir / "blocker", "a file where the log folder should be");
    settings.logFolder = dir / "blocker" / "log";
    EXPECT_EQ(Write(ports, end), 1);
    EXPECT_EQ(outcome.message, "Cannot create log directory.");
    EXPECT_FALSE(fs::exists(dir / "result.ini"));

    settings.logFolder = dir / "log";
    fs::create_directories(dir / "log" / "20250305_000.txt"); // a folder in the log's place
    settings.newLogEachRun = true;
    EXPECT_EQ(Write(ports, end), 1);
    EXPECT_EQ(outcome.message, "[0]Fail to open/create log file!");
    EXPECT_FALSE(fs::exists(dir / "result.ini"));
    EXPECT_EQ(reuse.entries, std::vector<std::string>{"OLD"});
}

// The run's counters are saved with its lines: the passed and failed ports count (the
// watchdog's port, whose result was never set, does not), the file's other lines stay; a run
// whose lines cannot be written is still counted.
TEST_F(ResultFilesTest, YieldCountersAreSavedWithTheRunsLines) {
    settings.totalCount = 10;
    settings.passCount = 7;
    settings.yieldFile = dir / "log" / "DRVSSD.log";
    fs::create_directories(dir / "log");
    testsupport::WriteFile(settings.yieldFile, "[TestRecord]\r\nTotalTestCount=10\r\nNumberOfPass=7\r\nNote=kept\r\n");
    std::vector<PortResult> ports = ThreePortRun();
    ports[0].result = 1;
    ports[1].result = -1;
    EXPECT_EQ(YieldAfterRun(settings, ports).totalCount, 12u);
    ASSERT_EQ(Write(ports, end), 1);
    EXPECT_TRUE(outcome.skipped.empty());
    EXPECT_EQ(testsupport::ReadFile(settings.yieldFile),
              "[TestRecord]\r\nTotalTestCount=12\r\nNumberOfPass=8\r\nNote=kept\r\n");

    settings.totalCount = 12;
    settings.passCount = 8;
    settings.newLogEachRun = true;
    fs::remove(outcome.dailyLogPath);
    fs::create_directories(outcome.dailyLogPath); // a folder in the log's place
    ASSERT_EQ(Write(ports, end), 1);
    EXPECT_EQ(outcome.message, "[0]Fail to open/create log file!");
    const YieldCounters after = ReadYieldFile(settings.yieldFile);
    EXPECT_EQ(after.totalCount, 14u);
    EXPECT_EQ(after.passCount, 9u);
    for (const auto& entry : fs::directory_iterator(dir / "log"))
        EXPECT_EQ(entry.path().extension(), entry.path().filename() == "DRVSSD.log" ? ".log" : ".txt") << entry.path();
}

// A journal left by an earlier build names both files by their paths in the log folder: the
// start still completes it. Names are taken in the log folder given, never in the working one.
TEST_F(ResultFilesTest, AJournalOfAnEarlierBuildIsStillCompleted) {
    const fs::path log = dir / "log";
    testsupport::WriteFile(log / "20250305_000.txt", "head\r\n1\r\n");
    for (const bool paths : {true, false}) {
        SCOPED_TRACE(paths);
        ResultFilesJournal j;
        j.dailyLog = paths ? (log / "20250305_000.txt").string() : "20250305_000.txt";
        j.offset = fs::file_size(log / "20250305_000.txt");
        j.header = "head\r\n";
        j.lines = paths ? "2\r\n" : "3\r\n";
        j.yieldFile = paths ? (log / "DRVSSD.log").string() : "DRVSSD.log";
        j.counters = {paths ? 2u : 3u, 1};
        ASSERT_TRUE(WriteJournal(dir / kResultFilesJournal, j));
        const JournalRecovery r = RecoverResultFiles(dir / kResultFilesJournal, log);
        EXPECT_TRUE(r.done) << r.problem;
        EXPECT_EQ(ReadYieldFile(log / "DRVSSD.log").totalCount, j.counters.totalCount);
    }
    EXPECT_EQ(testsupport::ReadFile(log / "20250305_000.txt"), "head\r\n1\r\n2\r\n3\r\n");
    EXPECT_FALSE(fs::exists(dir / kResultFilesJournal));
}

TEST(ResultLineTest, CellsOfStatesFlashNameAndFreeBlocks) {
    RunResultSettings s;
    s.enFlashPNnID = true;
    s.itemColumns = {"Download", "Check RDT FW"};
    s.enFreeBlockCells = true;
    const std::tm end = LocalTime(2025, 3, 5, 8, 12, 34);
    // The header has a cell for the heading-less item, as the line has.
    EXPECT_EQ(DailyLogHeader(s),
              "  No.\t Port.\t     StartTime \t     EndTime \t SerialNumber\t WWN\t NANDFlashPartNumber\t ID\t"
              "Down\t\tResult\tFree\t\r\n");

    PortResult p = Port(1, "S", 6); // refused before its run
    p.itemStatus[10] = 5;
    p.attributeBlock.emplace();
    auto& block = *p.attributeBlock;
    block[2 + 12 * 3] = 0xEB;
    block[2 + 12 * 3 + 7] = 0x01;
    block[2 + 12 * 3 + 8] = 0x2C;
    EXPECT_EQ(DailyLogLine(s, p, 1, kStart, end),
              "000001\t000002\t2025/03/05 08:00:00\t2025/03/05 08:12:34\tS\t50000000000001\t\t"
              " 0x00 0x00 0x00 0x00 0x00 0x00\tFail\t----\tFail\t\t000300\r\n");

    struct Word {
        int status;
        const char* word;
    };
    for (const Word& w : {Word{-1, "Fail"}, Word{0, "----"}, Word{1, "Pass"}, Word{2, "----"}, Word{5, "Fail"},
                          Word{7, "Fail"}, Word{8, "----"}})
        EXPECT_STREQ(StatusWord(w.status), w.word) << w.status;
}

TEST(ErrorDumpTest, RecordCountsAndPageSizesStayInsideTheDetailRecord) {
    PortResult p = Port(0, "S", -1);
    p.errorDetail.assign(2048, 0xA5);
    p.errorCode = 4;
    p.errorDetail[0] = 0xFF; // more records than the record holds
    ASSERT_TRUE(ErrorDumpText(p, 1).has_value());

    p.errorCode = 10;
    p.errorDetail[0] = 0xD7;                        // no heading for an unknown kind
    const std::string text = *ErrorDumpText(p, 16); // an 8 KB page: the dump ends at 2,046 bytes
    EXPECT_EQ(text.rfind("0000 : A5, A5", 0), 0U);
    EXPECT_NE(text.find("\r\n07F8 : A5, A5, A5, A5, A5, A5\r\n"), std::string::npos);
    EXPECT_EQ(text.find("0800"), std::string::npos);

    p.errorCode = 46;
    EXPECT_FALSE(ErrorDumpText(p, 1).has_value());
}

TEST(ErrorDumpTest, SweepFailureAndLaterBadHeadingFollowTheirDetailCodes) {
    AP_FlashSet.ucChannel = 1;
    AP_FlashSet.ucBank = 2;
    PortResult p = Port(0, "S", -1);
    p.errorDetail.assign(2048, 0);
    auto put32 = [&](std::size_t at, int32_t v) { std::memcpy(p.errorDetail.data() + at, &v, 4); };
    put32(0, 1000);    // loops
    put32(4 + 4, 7);   // error bits of CH0/BK1
    put32(132 + 4, 3); // error count of CH0/BK1
    put32(260, 7);     // total error bits
    put32(264, 3);     // total error count
    put32(270, 7);     // worst slot: 7 bits on CH0/BK1
    p.errorDetail[275] = 1;
    p.errorCode = 4;
    p.errorDetailCode = 68;
    EXPECT_EQ(*ErrorDumpText(p, 1), "#FlashInterfaceTest - Check Nand Sweep fail\r\nMaxLoop = 1000 \r\n"
                                    "ErrorBitCnt[0][0] = (0/1000)|(0) \r\nErrorBitCnt[0][1] = (3/1000)|(7) \r\n"
                                    "TotalErrorBit = 7 \r\nTotalErrorCnt = 3 \r\nTotalErrorBit = 7 \r\n"
                                    "Max error bit at CH0/BK1 page0 = 7 \r\n");

    std::fill(p.errorDetail.begin(), p.errorDetail.end(), 0);
    p.errorCode = 9;
    p.errorDetailCode = 248;
    p.laterBadThreshold = 20;
    p.laterBadCount = 31;
    EXPECT_EQ(*ErrorDumpText(p, 1),
              "#Preformat - Inherit FW Fail!\r\n#FW later BB Threshold is 20. This disk have 31 later BB !\r\n");
    AP_FlashSet = AP_FlashSet_T{};
}

TEST(ReuseListTest, NewSerialsComeFirstAndTheListHolds128) {
    SnReuseList previous;
    for (int i = 0; i < 128; ++i)
        previous.entries.push_back("P" + std::to_string(i));
    previous.next = 2;
    std::vector<std::string> dropped;
    const SnReuseList list = RebuildReuseList({"N1", "N2", "N3"}, previous, &dropped);
    ASSERT_EQ(list.entries.size(), kReuseListMax);
    EXPECT_EQ(list.entries[0], "N1");
    EXPECT_EQ(list.entries[3], "P2");
    EXPECT_EQ(list.entries.back(), "P126");
    EXPECT_EQ(dropped, std::vector<std::string>{"P127"});
    EXPECT_EQ(list.next, 0);
}

} // namespace

namespace {

using namespace mprun;

TEST(ReuseListTest, GlobalArraysRoundTripWithinTheirBounds) {
    char sn[128][40] = {};
    std::strcpy(sn[0], "A1");
    std::strcpy(sn[1], "A2");
    std::memset(sn[2], 'Z', 40);                        // unterminated at full width
    SnReuseList list = ReuseListFromArrays(sn, 500, 7); // counts beyond the arrays are cut
    ASSERT_EQ(list.entries.size(), 128U);
    EXPECT_EQ(list.entries[2], std::string(40, 'Z'));
    EXPECT_EQ(list.next, 7);
    list = RebuildReuseList({"N1"}, {{"A1", "A2", std::string(45, 'Q')}, 1});
    int32_t count = 0, next = 9;
    ReuseListToArrays(list, sn, count, next);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(next, 0);
    EXPECT_STREQ(sn[0], "N1");
    EXPECT_EQ(std::string(sn[2]), std::string(39, 'Q'));
}

} // namespace

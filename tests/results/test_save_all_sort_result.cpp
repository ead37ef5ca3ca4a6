// The MP worker's save-all of one port on simulated drives: the folder it names, the files
// each die gets, the bad-block table limits and the factory-NG flag it returns.
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "records/ap_rdt_param.h"
#include "result_drive_fixture.h"
#include "results/result_folder.h"
#include "results/result_names.h"
#include "results/save_all_sort_result.h"
#include "support/temp_dir.h"
#include "tableformat/result_page_layout.h"
#include "zavuv/usb_topology_record.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace result_test;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Lines of a report after its header, recognised by their first characters.
int CountLines(const std::string& text, const std::string& start) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find("\n" + start, at)) != std::string::npos; ++at)
        ++n;
    return n;
}

int CountFiles(const fs::path& folder, const std::string& extension) {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        n += e.is_regular_file() && e.path().extension() == extension ? 1 : 0;
    return n;
}

class SaveAllTest : public ResultDriveTest {
protected:
    void SetUp() override {
        ResultDriveTest::SetUp();
        UseGeometry({});
        gPortDevInfo[kSata].nPortChipConnect = 1;
    }
    void TearDown() override {
        gPortDevInfo[kSata].nPortChipConnect = 0;
        AP_RDT_Param.DumpRAWFile = 0;
        ResultDriveTest::TearDown();
    }
    SaveAllOutcome Save(const sim::SimResultRun* run, std::string_view oldSN = "OLD-SN-7", bool button = false,
                        bool codes = false, const std::function<void(sim::SimDrive&)>& cut = {}) {
        drive = ResultDrive(sim::ControllerMode::Gdp, run);
        table = {};
        ScanResultBlocks(kSata, table);
        if (cut)
            cut(*drive);
        SaveAllRequest rq;
        rq.port = kSata;
        rq.blocks = &table;
        rq.oldSN = oldSN;
        rq.programDir = dir.path();
        rq.buttonForm = button;
        rq.allBBCodes = codes;
        if (scanFailed)
            table = {}; // as a failed scan leaves it
        rq.scanFailed = scanFailed;
        return SaveAllSortResult(rq);
    }
    // Gives `place` every folder a save-all of the fixture's drive on its port may name in the
    // next 30 seconds (to hold what an earlier save-all left there, or something in a file's
    // way), however long the save-all takes on a loaded machine.
    void SeedFolders(const std::function<void(const fs::path& folder)>& place) {
        const std::time_t now = std::time(nullptr);
        for (std::time_t t = now; t < now + 30; ++t) {
            std::tm local{};
            localtime_r(&t, &local);
            const fs::path folder = dir.path() / "Sorting_Log" / ResultFolderName(local, kSata, "VDRSLT0001", {});
            fs::create_directories(folder);
            place(folder);
        }
    }
    bool scanFailed = false;
    testsupport::TempDir dir;
    std::shared_ptr<sim::SimDrive> drive;
    ResultBlockTable table{};
};

TEST_F(SaveAllTest, NotConnectedWritesNothing) {
    gPortDevInfo[kSata].nPortChipConnect = 0;
    const auto run = FixtureRun();
    const SaveAllOutcome out = Save(&run);
    EXPECT_FALSE(out.folderWritten);
    EXPECT_FALSE(fs::exists(dir.path() / "Sorting_Log"));
}

TEST_F(SaveAllTest, PassingDrivesGetOneRowPerDieAndRawDumpsOnRequest) {
    for (const bool dump : {false, true}) {
        SCOPED_TRACE(dump);
        AP_RDT_Param.DumpRAWFile = dump ? 1 : 0;
        const auto run = FixtureRun();
        const SaveAllOutcome out = Save(&run);
        ASSERT_TRUE(out.folderWritten);
        EXPECT_FALSE(out.factoryNg);
        EXPECT_NE(out.folder.filename().string().find("_Port04_VDRSLT0001"), std::string::npos) << out.folder;
        const std::string total = ReadAll(out.folder / "VDRSLT0001_TotalResult.ms1");
        EXPECT_EQ(CountLines(total, "Pass\t"), 8);
        EXPECT_EQ(CountLines(ReadAll(out.folder / "TproTime.ms1"), ""), 10); // header, blank line, 8 rows
        EXPECT_TRUE(fs::exists(out.folder / "Sorting_OK" / "SortingLog_OK" / "VDRSLT0001_S_BK1(0)CH2.ms1"));
        EXPECT_TRUE(fs::exists(out.folder / "Sorting_OK" / "Factory_OK" / "VDRSLT0001_F_Bk1(0)Ch2.ms0"));
        EXPECT_TRUE(fs::is_directory(out.folder / "Raw_Data"));
        EXPECT_EQ(CountFiles(out.folder / "Raw_Data", ".raw") > 0, dump);
        if (dump) {
            EXPECT_TRUE(fs::exists(out.folder / "Raw_Data" / "Sorting_CH02_BK01Dieinfo.raw"));
        }
        fs::remove_all(dir.path() / "Sorting_Log");
    }
}

TEST_F(SaveAllTest, DriveWithoutResultBlocksIsNamedByItsOldSerial) {
    const SaveAllOutcome out = Save(nullptr, "OLD-SN-7");
    ASSERT_TRUE(out.folderWritten);
    EXPECT_NE(out.folder.filename().string().find("_Port04_OLD-SN-7"), std::string::npos) << out.folder;
    // Every present die: header-only lists, NG factory file, empty NG sorting log; no rows.
    EXPECT_EQ(CountFiles(out.folder / "All_BadBlock", ".ms0"), 8);
    EXPECT_EQ(CountFiles(out.folder / "Sorting_NG" / "Factory_NG", ".ms0"), 8);
    EXPECT_EQ(ReadAll(out.folder / "Sorting_NG" / "SortingLog_NG" / "OLD-SN-7_S_BK1(0)CH3.ms1"), "");
    const std::string factory = ReadAll(out.folder / "Sorting_NG" / "Factory_NG" / "OLD-SN-7_F_Bk1(0)Ch3.ms0");
    EXPECT_TRUE(factory.ends_with("====================Factory Bad====================\r\n")) << factory;
    EXPECT_EQ(CountLines(ReadAll(out.folder / "OLD-SN-7_TotalResult.ms1"), "Pass"), 0);
    EXPECT_TRUE(fs::is_empty(out.folder / "Sorting_OK" / "SortingLog_OK"));
    // A hostile old serial stays inside Sorting_Log.
    const SaveAllOutcome bad = Save(nullptr, "../x");
    ASSERT_TRUE(bad.folderWritten);
    EXPECT_EQ(bad.folder.parent_path(), fs::absolute(dir.path()) / "Sorting_Log");
}

TEST_F(SaveAllTest, BadBlockCountUpToTheDieIsWalkedOneMoreEndsTheDie) {
    // The die's blocks: wICBlock / ucDiePerCE = 64.
    const struct {
        uint16_t bbNum;
        int rows;
    } cases[] = {{64, 8}, {65, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bbNum);
        auto run = FixtureRun();
        run.dies[0].badUnits = {{3, 0x3}};
        run.dies[0].bbNum = c.bbNum;
        const SaveAllOutcome out = Save(&run);
        ASSERT_TRUE(out.folderWritten);
        EXPECT_EQ(CountLines(ReadAll(out.folder / "VDRSLT0001_TotalResult.ms1"), "Pass\t"), c.rows);
        const auto& d = run.dies[0];
        const std::string name = "AllBB_BK" + std::to_string(d.ce) + "(L0)CH" + std::to_string(d.channel) + ".ms0";
        const std::string list = ReadAll(out.folder / "All_BadBlock" / name);
        EXPECT_EQ(list.find("unit:0x0003  block:0x0006,0x0007\r\n") != std::string::npos, c.bbNum == 64) << list;
        fs::remove_all(dir.path() / "Sorting_Log");
    }
}

TEST_F(SaveAllTest, FactoryNgByteSendsTheDieToNgAndIsReturned) {
    auto run = FixtureRun();
    run.dies[1].factoryVerdict = 1; // the die-info byte; the whole-info verdict stays Pass
    run.dies[1].factoryUnits = {{5, 0x1}};
    const SaveAllOutcome out = Save(&run);
    ASSERT_TRUE(out.folderWritten);
    EXPECT_TRUE(out.factoryNg);
    const auto& d = run.dies[1];
    const std::string tail = "_BK" + std::to_string(d.ce) + "(0)CH" + std::to_string(d.channel) + ".ms1";
    EXPECT_TRUE(fs::exists(out.folder / "Sorting_NG" / "SortingLog_NG" / ("VDRSLT0001_S" + tail)));
    const std::string factory =
        ReadAll(out.folder / "Sorting_NG" / "Factory_NG" /
                ("VDRSLT0001_F_Bk" + std::to_string(d.ce) + "(0)Ch" + std::to_string(d.channel) + ".ms0"));
    EXPECT_NE(factory.find("unit:0x0005  block:0x000a\r\n"), std::string::npos) << factory;
    // The summary row follows the whole-info verdict: still Pass.
    EXPECT_EQ(CountLines(ReadAll(out.folder / "VDRSLT0001_TotalResult.ms1"), "Pass\t"), 8);
    EXPECT_EQ(CountFiles(out.folder / "Sorting_NG" / "SortingLog_NG", ".ms1"), 1);
}

// The button's form makes the folder at the first die's whole-info page: that die's files
// carry the serial too.
TEST_F(SaveAllTest, ButtonFormNamesTheFirstDiesFilesWithTheSerial) {
    const auto run = FixtureRun();
    const SaveAllOutcome out = Save(&run, "OLD-SN-7", true);
    ASSERT_TRUE(out.folderWritten);
    EXPECT_TRUE(fs::exists(out.folder / "Sorting_OK" / "Factory_OK" / "VDRSLT0001_F_Bk0(0)Ch0.ms0"));
    EXPECT_TRUE(fs::exists(out.folder / "Sorting_OK" / "SortingLog_OK" / "VDRSLT0001_S_BK0(0)CH0.ms1"));
    for (const auto& e : fs::recursive_directory_iterator(out.folder))
        EXPECT_FALSE(e.path().filename().string().starts_with("_")) << e.path();
}

TEST_F(SaveAllTest, ButtonFormSkipsDiesWithoutBlocksAndCountsEveryTableEntry) {
    ResultGeometry g;
    g.planes = 4;
    UseGeometry(g);
    auto run = FixtureRun();
    for (auto& d : run.dies)
        d.badUnits.clear();
    run.dies[0].block = 0;
    run.dies[1].badUnits = {{2, 0x5}};
    for (uint16_t u = 0; u < 9; ++u)
        run.dies[2].badUnits.push_back({static_cast<uint16_t>(u + 4), static_cast<uint8_t>(u == 0 ? 0 : 1)});
    for (const bool codes : {false, true}) {
        SCOPED_TRACE(codes);
        const SaveAllOutcome out = Save(&run, "OLD-SN-7", true, codes);
        ASSERT_TRUE(out.folderWritten);
        EXPECT_NE(out.folder.filename().string().find("_VDRSLT0001"), std::string::npos) << out.folder;
        // The die without a result block gets no file at all.
        EXPECT_EQ(CountFiles(out.folder / "All_BadBlock", ".ms0"), 7);
        EXPECT_EQ(CountFiles(out.folder / "Sorting_OK", ".ms1"), 7);
        EXPECT_EQ(CountLines(ReadAll(out.folder / "VDRSLT0001_TotalResult.ms1"), "Pass\t"), 7);
        EXPECT_NE(ReadAll(out.folder / "TproTime.ms1").find(")\t          "), std::string::npos);
        const fs::path list = out.folder / "Sorting_AllBB.ms1";
        ASSERT_EQ(fs::exists(list), codes);
        if (codes) {
            const std::string text = ReadAll(list);
            EXPECT_TRUE(text.ends_with("\nCOUNT=10\n")) << text; // the entry with mask 0 too
            const auto& d = run.dies[1];
            char line[16];
            std::snprintf(line, sizeof line, "%02X4A0002\n", (d.channel << 6 | d.ce) & 0xFF);
            EXPECT_NE(text.find(line), std::string::npos) << text;
        }
        fs::remove_all(dir.path() / "Sorting_Log");
    }
}

// A save-all whose drive left the bus, then a whole one of the same drive into the folder the
// stopped one left: the whole one takes the stopped one's marker away. Both name the same folder
// when they come within one second; what the stopped one left is put into every other folder the
// whole one may name in the next 30 seconds, so that the whole one meets it however long the
// saves take on a loaded machine.
TEST_F(SaveAllTest, AWholeSaveAllTakesAwayTheMarkerOfAStoppedOneInTheSameFolder) {
    const auto run = FixtureRun();
    const SaveAllOutcome stopped = Save(&run, "OLD-SN-7", false, false, [](sim::SimDrive& d) { d.VanishAfter(100); });
    ASSERT_EQ(stopped.drive, DriveState::StoppedAnswering);
    ASSERT_TRUE(fs::exists(stopped.folder / "Retrieval_Stopped.txt"));
    SeedFolders([&](const fs::path& folder) {
        if (folder.filename() != stopped.folder.filename())
            fs::copy(stopped.folder, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_TRUE(fs::exists(folder / "Retrieval_Stopped.txt"));
    });
    const SaveAllOutcome whole = Save(&run);
    EXPECT_EQ(whole.drive, DriveState::Answers);
    EXPECT_TRUE(whole.message.empty());
    EXPECT_EQ(whole.folder.parent_path(), stopped.folder.parent_path());
    EXPECT_FALSE(fs::exists(whole.folder / "Retrieval_Stopped.txt"));
    EXPECT_EQ(CountLines(ReadAll(whole.folder / "VDRSLT0001_TotalResult.ms1"), "Pass\t"), 8);
}

// A failed die whose mark page reads with a failed status, in the MP worker's and in the
// button's form, and a save-all whose result-block scan failed: the reports keep the dies read
// whole, and the folder says what they leave out (the die and why; the scan), as the message
// does; a whole save-all into a folder that holds such a file takes it away. A stopped save-all
// names the unread dies before its stop; a file that cannot be written is not told as written;
// with no folder made, the message says so.
TEST_F(SaveAllTest, AFolderThatLeftADieOutOrHadNoScanSaysSoUntilAWholeSaveAll) {
    const auto whole = FixtureRun();
    auto failed = FixtureRun();
    failed.dies[3].bResult = 0x02;
    failed.dies[3].badBlockCount = 120;
    failed.dies[3].blankPages = {SORTING_MARK_PAGE_NO};
    const std::string notRead = "CH1 BK1 LUN0 verdict not read: its mark page (block 44 page 2) read with a failed "
                                "status\r\n";
    const std::string unreadMessage = "Port 4: the verdict of CH1 BK1 LUN0 was not read (its mark page (block 44 page "
                                      "2) read with a failed status); Dies_Not_Read.txt in its result folder {} names "
                                      "it.";
    const struct {
        const char* name;
        const sim::SimResultRun* run;
        bool button, scanFailed;
        const char* file;
        std::string text;
        int rows;            // Pass rows; no Fail row
        std::string message; // "{}" stands for the folder
    } kCases[] = {
        {"MP form, a failed die unread", &failed, false, false, kDiesNotReadName, notRead, 7, unreadMessage},
        {"button form, a failed die unread", &failed, true, false, kDiesNotReadName, notRead, 7, unreadMessage},
        {"a failed scan", &whole, false, true, kRetrievalStoppedName,
         "Save-all stopped: the drive's result-block scan failed.\r\nWithout it the save-all does not know where "
         "the dies' results lie: the reports of this folder are not the drive's verdict.\r\n",
         0,
         "The result-block scan of Port 4 failed: the reports of its result folder are not the drive's verdict; "
         "Retrieval_Stopped.txt in its result folder says so."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / "Sorting_Log");
        scanFailed = c.scanFailed;
        const SaveAllOutcome first = Save(c.run, "VDRSLT0001", c.button);
        scanFailed = false;
        EXPECT_TRUE(first.folderWritten);
        const std::string total = ReadAll(first.folder / "VDRSLT0001_TotalResult.ms1");
        EXPECT_EQ(CountLines(total, "Pass\t"), c.rows);
        EXPECT_EQ(CountLines(total, "Fail\t"), 0);
        EXPECT_EQ(ReadAll(first.folder / c.file), c.text);
        std::string message = c.message;
        if (const std::size_t at = message.find("{}"); at != std::string::npos)
            message.replace(at, 2, (first.folder / "").string());
        EXPECT_EQ(first.message, message);
        EXPECT_EQ(first.unreadDies.size(), c.scanFailed ? 0u : 1u);
        // A whole save-all into a folder that holds the file takes it away.
        fs::remove_all(dir.path() / "Sorting_Log");
        SeedFolders([&](const fs::path& folder) { ASSERT_TRUE(platform::WriteFileWhole(folder / c.file, c.text)); });
        const SaveAllOutcome again = Save(&whole, "VDRSLT0001", c.button);
        EXPECT_TRUE(again.message.empty()) << again.message;
        EXPECT_FALSE(fs::exists(again.folder / c.file));
        EXPECT_EQ(CountLines(ReadAll(again.folder / "VDRSLT0001_TotalResult.ms1"), "Pass\t"), 8);
    }
    // A save-all that the drive leaves after the unread die: the marker says where it stopped,
    // and the die before it is named as a whole save-all names it, in the same one message.
    {
        fs::remove_all(dir.path() / "Sorting_Log");
        // The serial pass (8 reads), dies 0-2 (10 reads each) and die 3's 3: four requests a read.
        const SaveAllOutcome out =
            Save(&failed, "VDRSLT0001", false, false, [](sim::SimDrive& d) { d.VanishAfter(4 * (8 + 30 + 3) + 8); });
        ASSERT_EQ(out.drive, DriveState::StoppedAnswering);
        EXPECT_TRUE(ReadAll(out.folder / kRetrievalStoppedName).find("Stopped at: CH2 BK0 LUN0\r\n") !=
                    std::string::npos);
        EXPECT_EQ(ReadAll(out.folder / kDiesNotReadName), notRead);
        std::string unread = unreadMessage;
        unread.replace(unread.find("{}"), 2, (out.folder / "").string());
        EXPECT_TRUE(out.message.starts_with("The drive on Port 4 stopped answering")) << out.message;
        EXPECT_TRUE(out.message.ends_with("says where it stopped. " + unread)) << out.message;
    }
    // A file that cannot be written is not named as if it were there: the folders the save-all
    // may name in the next seconds hold a folder in the file's place.
    {
        fs::remove_all(dir.path() / "Sorting_Log");
        SeedFolders([](const fs::path& folder) { fs::create_directories(folder / kDiesNotReadName); });
        const SaveAllOutcome out = Save(&failed, "VDRSLT0001");
        EXPECT_TRUE(
            out.message.ends_with(std::string("; Dies_Not_Read.txt could not be written in its result folder ") +
                                  (out.folder / "").string() + "."))
            << out.message;
    }
    // The button's form with no whole-info page that reads: no folder, and the message says so.
    auto none = FixtureRun();
    for (auto& d : none.dies)
        d.blankPages = {SORTING_WHOLE_INFO_PAGE_NO};
    fs::remove_all(dir.path() / "Sorting_Log");
    const SaveAllOutcome out = Save(&none, "VDRSLT0001", true);
    EXPECT_FALSE(out.folderWritten);
    EXPECT_EQ(out.message, "Port 4: the verdicts of 8 dies were not read (CH0 BK0 LUN0, CH0 BK1 LUN0, CH1 BK0 LUN0, "
                           "CH1 BK1 LUN0, CH2 BK0 LUN0, CH2 BK1 LUN0, CH3 BK0 LUN0, CH3 BK1 LUN0): no result folder "
                           "was made.");
}

} // namespace

namespace {

// The work files ("*.tmp") under a folder.
std::vector<std::string> WorkFiles(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().extension() == ".tmp")
            found.push_back(e.path().lexically_relative(folder).string());
    return found;
}

} // namespace

// A save-all killed at its first, middle and last file save, each before the file has its name:
// the killed save leaves no work file in the result folder, nor anywhere else.
TEST_F(SaveAllTest, AKilledSaveAllLeavesNoWorkFile) {
    AP_RDT_Param.DumpRAWFile = 1;
    const auto run = FixtureRun();
    int saves = 0;
    platform::SetWholeFileStepHookForTest(
        [&](platform::WholeFileStep s, const fs::path&) { saves += s == platform::WholeFileStep::Written ? 1 : 0; });
    Save(&run);
    platform::SetWholeFileStepHookForTest({});
    fs::remove_all(dir.path() / "Sorting_Log");
    ASSERT_GT(saves, 10);
    for (const int k : {1, saves / 2, saves}) {
        SCOPED_TRACE("killed at save " + std::to_string(k));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::SetProgramDir(dir.path());
            platform::SetWholeFileStepHookForTest([k, n = 0](platform::WholeFileStep s, const fs::path&) mutable {
                if (s == platform::WholeFileStep::Written && ++n == k)
                    ::kill(::getpid(), SIGKILL);
            });
            Save(&run);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const std::vector<std::string> left = WorkFiles(dir.path());
        EXPECT_TRUE(left.empty()) << left.front();
        fs::remove_all(dir.path() / "Sorting_Log");
    }
}

namespace {

// A folder that reads as the drive's whole verdict, every row Pass: its total report holds no
// Fail row, and nothing beside it says that dies or a stop are missing from it.
bool ReadsAllPass(const fs::path& folder) {
    const fs::path total = folder / "VDRSLT0001_TotalResult.ms1";
    return fs::exists(total) && CountLines(ReadAll(total), "Fail\t") == 0 && !fs::exists(folder / kDiesNotReadName) &&
           !fs::exists(folder / kRetrievalStoppedName);
}

} // namespace

// Save-alls whose folder is not the drive's whole verdict (a die's verdict unread, in both
// forms; a failed result-block scan; a drive that leaves the bus part way) killed at each save
// of a file of the folder itself (reports, note, marker): no kill leaves a folder that reads all
// Pass. A whole drive's folder does read so (the check can tell).
TEST_F(SaveAllTest, AKillAtAnyReportNoteOrMarkerLeavesNoFolderThatReadsAllPass) {
    const auto whole = FixtureRun();
    ASSERT_TRUE(ReadsAllPass(Save(&whole, "VDRSLT0001").folder));
    fs::remove_all(dir.path() / "Sorting_Log");
    auto failed = FixtureRun();
    failed.dies[3].blankPages = {SORTING_MARK_PAGE_NO};
    const struct {
        const char* name;
        const sim::SimResultRun* run;
        bool button, scanFailed;
        std::function<void(sim::SimDrive&)> cut;
    } kCases[] = {
        {"MP form, a die unread", &failed, false, false, {}},
        {"button form, a die unread", &failed, true, false, {}},
        {"a failed scan", &whole, false, true, {}},
        // The serial pass (8 reads), dies 0-2 (10 reads each) and die 3's 3: four requests a read.
        {"the drive leaves the bus", &whole, false, false, [](sim::SimDrive& d) { d.VanishAfter(4 * (8 + 30 + 3)); }},
    };
    const fs::path root = fs::absolute(dir.path()) / "Sorting_Log";
    // The saves of the result folder's own files (not its sub-folders').
    const auto own = [root](const fs::path& target) { return target.parent_path().parent_path() == root; };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        scanFailed = c.scanFailed;
        int saves = 0;
        platform::SetWholeFileStepHookForTest([&](platform::WholeFileStep s, const fs::path& target) {
            saves += s == platform::WholeFileStep::Written && own(target) ? 1 : 0;
        });
        const SaveAllOutcome out = Save(c.run, "VDRSLT0001", c.button, false, c.cut);
        platform::SetWholeFileStepHookForTest({});
        ASSERT_TRUE(out.folderWritten);
        EXPECT_FALSE(ReadsAllPass(out.folder));
        fs::remove_all(root);
        ASSERT_GE(saves, 5);
        for (int k = 1; k <= saves; ++k) {
            SCOPED_TRACE("killed at the folder's save " + std::to_string(k));
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                platform::SetProgramDir(dir.path());
                platform::SetWholeFileStepHookForTest(
                    [k, own, n = 0](platform::WholeFileStep s, const fs::path& target) mutable {
                        if (s == platform::WholeFileStep::Written && own(target) && ++n == k)
                            ::kill(::getpid(), SIGKILL);
                    });
                Save(c.run, "VDRSLT0001", c.button, false, c.cut);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            for (const auto& e : fs::directory_iterator(root))
                EXPECT_FALSE(ReadsAllPass(e.path())) << e.path();
            fs::remove_all(root);
        }
    }
    scanFailed = false;
}

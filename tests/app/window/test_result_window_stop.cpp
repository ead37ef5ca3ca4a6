// The result window closed while its retrieval reads the drive, at each step of the
// retrieval (its test points hold the retrieval there until the close has stopped it): the
// result folder then holds whole dies only and a marker that says where it stopped; a
// reopening that reads the drive whole leaves the folder as a whole retrieval does. A drive
// that stops answering or resets part way ends the retrieval the same way, as a failure that
// says so.
#include "app/dialog_openers.h"
#include "platform/stop.h"
#include "records/switches.h"
#include "result_window_fixture.h"
#include "settings/pages/prompts.h"
#include "sim/sim_faults.h"
#include "support/drive_cuts.h"
#include "support/folder_files.h"
#include "ui_rdt_detail_form.h"
#include "zavuv/str_printf.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

namespace {

using namespace result_test;
namespace fs = std::filesystem;
namespace pages = settings::pages;

using testsupport::FolderFiles;
const auto Contents = testsupport::FolderContents;

std::vector<std::string> Names(const FolderFiles& files) {
    std::vector<std::string> names;
    for (const auto& [name, text] : files)
        names.push_back(name);
    return names;
}

// The same files with the same bytes (a differing file is named, not printed).
void ExpectSameFolder(const FolderFiles& actual, const FolderFiles& expected) {
    EXPECT_EQ(Names(actual), Names(expected));
    for (const auto& [name, text] : actual)
        EXPECT_TRUE(expected.count(name) == 0 || expected.at(name) == text) << name << " differs";
}

// The die a file of one die belongs to, as its place in the visiting order (channel x 2 + CE),
// or -1 for the drive's files and the bad-block pass's.
int DieOf(const std::string& name) {
    static const struct {
        std::regex pattern;
        bool bankFirst;
    } kDieFiles[] = {
        {std::regex(R"(_F_Bk(\d)\(0\)Ch(\d)\.ms0$)"), true},
        {std::regex(R"(_S_BK(\d)\(0\)CH(\d)\.ms1$)"), true},
        {std::regex(R"(ECCInfo_CH(\d)_BK(\d)\(L0\)\.raw$)"), false},
        {std::regex(R"(^Raw_Data/Sorting_CH([0-9a-f]{2})_BK([0-9a-f]{2})_(?!Lun00_AllBadBlock))"), false},
    };
    std::smatch m;
    for (const auto& f : kDieFiles)
        if (std::regex_search(name, m, f.pattern)) {
            const int a = std::stoi(m[1].str(), nullptr, 16), b = std::stoi(m[2].str(), nullptr, 16);
            return f.bankFirst ? b * 2 + a : a * 2 + b;
        }
    return -1;
}

// The die a bad-block table file belongs to, or -1.
int TableDieOf(const std::string& name) {
    std::smatch m;
    static const std::regex kAllBB(R"(^All_BadBlock/AllBB_BK(\d)\(L0\)CH(\d)\.ms0$)");
    static const std::regex kRaw(R"(^Raw_Data/Sorting_CH([0-9a-f]{2})_BK([0-9a-f]{2})_Lun00_AllBadBlock\.raw$)");
    if (std::regex_search(name, m, kAllBB))
        return std::stoi(m[2].str()) * 2 + std::stoi(m[1].str());
    if (std::regex_search(name, m, kRaw))
        return std::stoi(m[1].str(), nullptr, 16) * 2 + std::stoi(m[2].str(), nullptr, 16);
    return -1;
}

const auto Rows = testsupport::RowsMatching;

const std::string kMarker = "Retrieval_Stopped.txt";
constexpr std::time_t kFolderTime = 1765612800; // both openings of a pair name the same folder

// The reports and their one row per die (the RDT error lines are the dies' records).
const testsupport::ReportRows kReports[] = {
    {R"(^VDRSLT0001_TotalResult\.ms1$)", R"(^(Pass|Fail|Null)\t)"},
    {R"(^VDRSLT0001_TotalBadInfo\.ms1$)", R"(^    \d\t)"},
    {R"(^TproTime\.ms1$)", R"(^\d\t  \d\(\d\)\t)"},
    {R"(^VDRSLT0001_RDTBad_Result\.ms1$)", nullptr},
};

// A folder left by a retrieval that stopped (its marker taken out) against the whole one: the
// dies before the one it stopped at, whole, and nothing of that die or of later ones; the
// bad-block tables read; the drive's files only once the tables were all read.
void ExpectWholeDiesOnly(const FolderFiles& stopped, const FolderFiles& whole, int diesWritten, int tablesWritten) {
    // Every file is one of the whole folder's; the reports hold the rows of the dies
    // written, in the whole reports' order.
    testsupport::ExpectFilesOfTheWholeFolder(stopped, whole, kReports, diesWritten);
    // Exactly the dies written have files; the bad-block tables of the dies read.
    for (const auto& [name, text] : whole) {
        const int die = DieOf(name), table = TableDieOf(name);
        if (die >= 0) {
            EXPECT_EQ(stopped.count(name), die < diesWritten ? 1u : 0u) << name;
        } else if (table >= 0) {
            EXPECT_EQ(stopped.count(name), table < tablesWritten ? 1u : 0u) << name;
        }
    }
    const bool inDies = tablesWritten == 8;
    EXPECT_EQ(stopped.count("Sorting_AllBB.ms1"), inDies ? 1u : 0u);
    EXPECT_EQ(stopped.count("VDRSLT0001_TotalResult.ms1"), inDies ? 1u : 0u);
    EXPECT_EQ(stopped.count("CapacitySetting.ms1"), inDies ? 1u : 0u);
}

class ResultWindowStopTest : public ResultWindowTest {
protected:
    void SetUp() override {
        ResultWindowTest::SetUp();
        AP_RDT_Param.DumpRAWFile = 1;
        DumpPftFile = 1;
        MixedDrive();
    }
    void TearDown() override {
        SetRetrievalTestPoints({});
        DumpPftFile = 0;
        delete RDTDetailForm;
        ResultWindowTest::TearDown();
    }
    // Opens the window for the drive's port through its opener, as the panel's buttons do, with
    // the retrieval's test points; the window closes once the retrieval has ended, after
    // `atEnd` looked at it.
    void Open(RetrievalTestPoints points, const std::function<void()>& atEnd = {}) {
        points.folderTime = kFolderTime;
        SetRetrievalTestPoints(points);
        QTimer::singleShot(0, [&atEnd] {
            RDTDetailForm->WaitRetrieval();
            if (atEnd)
                atEnd();
            if (RDTDetailForm->isVisible())
                RDTDetailForm->reject();
        });
        Dialogs().rdtDetail(nullptr, port, "Test");
        SetRetrievalTestPoints({});
    }
    // With a step, the retrieval posts the window's close there and waits until the close has
    // set the port's stop flag; else (and when the step never comes) the window closes once the
    // retrieval has ended.
    void OpenAndClose(std::optional<std::pair<RetrievalStep, std::size_t>> at) {
        RetrievalTestPoints points;
        if (at)
            points.atStep = [this, at = *at](RetrievalStep step, std::size_t die) {
                if (step != at.first || die != at.second)
                    return;
                QMetaObject::invokeMethod(
                    RDTDetailForm, [] { RDTDetailForm->reject(); }, Qt::QueuedConnection);
                platform::WaitStopUntil(*platform::PortStopFlag(port),
                                        std::chrono::steady_clock::now() + std::chrono::seconds(60));
            };
        Open(points);
    }
    fs::path Folder() const {
        const fs::path root = home.path() / "Sorting_Log";
        for (const auto& e : fs::directory_iterator(root))
            return e.path();
        return {};
    }
    // The folder of a whole retrieval, removed again.
    FolderFiles WholeFolder() {
        OpenAndClose(std::nullopt);
        const FolderFiles whole = Contents(Folder());
        fs::remove_all(home.path() / "Sorting_Log");
        return whole;
    }
};

// What a close at each step leaves: the dies before the one it stopped at, whole, and nothing of
// that die or of later ones; in the bad-block tables, the tables read and no report.
TEST_F(ResultWindowStopTest, AClosedWindowLeavesWholeDiesAndAMarkerThatSaysWhereItStopped) {
    const FolderFiles whole = WholeFolder();
    ASSERT_EQ(whole.count(kMarker), 0u);
    ASSERT_EQ(whole.count("Sorting_AllBB.ms1"), 1u);
    const std::string readThree = "Bad-block tables read: 8 of 8\r\n"
                                  "Last die read: CH1 BK0 LUN0\r\n"
                                  "Dies read: 3 of 8\r\n"
                                  "Stopped at: CH1 BK1 LUN0\r\n";
    const std::string diePages =
        "Result retrieval stopped: the result window was closed before the retrieval ended.\r\n"
        "Stopped during: die pages\r\n";
    const std::string dieEnd = "The reports of this folder hold the dies before it; nothing of it or of the dies after "
                               "it was written.\r\n";
    const struct {
        RetrievalStep step;
        std::size_t die;
        int diesWritten; // dies whose files the folder holds; -1: no folder
        int tablesWritten;
        std::string marker;
    } kCases[] = {
        {RetrievalStep::SerialPage, 0, -1, 0, ""},
        {RetrievalStep::BadBlockTable, 2, 0, 3,
         "Result retrieval stopped: the result window was closed before the retrieval ended.\r\n"
         "Stopped during: bad-block tables\r\n"
         "Bad-block tables read: 3 of 8\r\n"
         "Last die read: none\r\n"
         "Dies read: 0 of 8\r\n"
         "No die's pages were read and no report was written; All_BadBlock holds the tables read.\r\n"},
        {RetrievalStep::MarkPage, 3, 3, 8, diePages + readThree + dieEnd},
        {RetrievalStep::EndPage, 3, 3, 8, diePages + readThree + dieEnd},
        {RetrievalStep::WholeInfoPage, 3, 3, 8, diePages + readThree + dieEnd},
        {RetrievalStep::DieInfoPage, 3, 3, 8, diePages + readThree + dieEnd},
        {RetrievalStep::FactoryPages, 3, 3, 8, diePages + readThree + dieEnd},
        {RetrievalStep::EccPage, 3, 3, 8, diePages + readThree + dieEnd},
        {RetrievalStep::ErrorPages, 3, 3, 8, diePages + readThree + dieEnd},
        {RetrievalStep::DieEnd, 3, 4, 8,
         diePages +
             "Bad-block tables read: 8 of 8\r\nLast die read: CH1 BK1 LUN0\r\nDies read: 4 of 8\r\nStopped at: CH2 "
             "BK0 LUN0\r\n" +
             dieEnd},
    };
    int reports = 0;
    for (const auto& [name, text] : whole)
        for (const auto& r : kReports)
            if (r.row != nullptr && std::regex_search(name, std::regex(r.file))) {
                ++reports;
                ASSERT_EQ(Rows(text, std::regex(r.row)), 8) << name;
            }
    ASSERT_EQ(reports, 3);
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "closed after step " << static_cast<int>(c.step) << " of die " << c.die);
        pages::ScopedPromptRecorder prompts;
        OpenAndClose(std::pair(c.step, c.die));
        EXPECT_TRUE(prompts.Texts().empty());
        EXPECT_FALSE(platform::PortStopRequested(kSata));
        if (c.diesWritten < 0) {
            EXPECT_FALSE(fs::exists(home.path() / "Sorting_Log"));
            continue;
        }
        FolderFiles stopped = Contents(Folder());
        fs::remove_all(home.path() / "Sorting_Log");
        EXPECT_EQ(stopped[kMarker], c.marker);
        stopped.erase(kMarker);
        ExpectWholeDiesOnly(stopped, whole, c.diesWritten, c.tablesWritten);
    }
}

// Closed and opened again within the same second: the second, whole retrieval writes into the
// same folder and leaves it as a whole retrieval does, without the first one's marker.
TEST_F(ResultWindowStopTest, AReopeningThatEndsWholeTakesAwayTheMarker) {
    const FolderFiles whole = WholeFolder();
    pages::ScopedPromptRecorder prompts;
    OpenAndClose(std::pair(RetrievalStep::EccPage, std::size_t{3}));
    ASSERT_EQ(Contents(Folder()).count(kMarker), 1u);
    OpenAndClose(std::nullopt);
    ExpectSameFolder(Contents(Folder()), whole);
    EXPECT_TRUE(prompts.Texts().empty());
}

// The failed die CH1 BK1 of a drive that still answers, its mark page (or its bad-block table
// page) read with a failed status, or its mark page refused once: the reports are written as
// ever (the dies read whole; a die whose table alone did not come keeps its Fail row), the
// folder names a die whose verdict was not read and why, and a reopening that reads every die
// whole, into the same folder, takes that away.
TEST_F(ResultWindowStopTest, AFailedDieWhoseVerdictWasNotReadIsNamedInTheFolder) {
    run.dies[3].bResult = 0x02;
    run.dies[3].badBlockCount = 120;
    const sim::SimResultRun failing = run;
    const std::string totalResult = "VDRSLT0001_TotalResult.ms1", notRead = "Dies_Not_Read.txt";
    const struct {
        const char* name;
        std::optional<uint16_t> blank; // a page of the die never written
        bool refused;                  // its mark page's read refused once
        std::string file;              // Dies_Not_Read.txt (empty: none)
        int fails;                     // Fail rows; five dies pass (fewer when closed early)
        std::vector<QString> boxes;
        bool closed = false; // the window closed at the end of die 5
    } kCases[] = {
        {"its mark page never written",
         SORTING_MARK_PAGE_NO,
         false,
         "CH1 BK1 LUN0 verdict not read: its mark page (block 44 page 2) read with a failed status\r\n",
         2,
         {}},
        {"its bad-block table never written", SORTING_BBTABLE_PAGE_NO, false, "", 3, {}},
        {"its mark page refused once",
         std::nullopt,
         true,
         "CH1 BK1 LUN0 verdict not read: the read of its mark page (block 44 page 2) was refused\r\n",
         2,
         {"Sorting Page read: fail. Block:44  Page: 2"}},
        {"its mark page never written, the window closed later",
         SORTING_MARK_PAGE_NO,
         false,
         "CH1 BK1 LUN0 verdict not read: its mark page (block 44 page 2) read with a failed status\r\n",
         2,
         {},
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        run = failing;
        if (c.blank)
            run.dies[3].blankPages = {*c.blank};
        LoadRun();
        if (c.refused) {
            sim::FaultRule rule;
            rule.match = sim::FaultMatchKind::VendorOpcode;
            rule.code = 0x89;
            rule.skip = 2 * 40; // first pass 2, tables 8, 10 reads a die, then CH1 BK1's mark
            rule.times = 1;
            drive->AddFault(rule);
        }
        pages::ScopedPromptRecorder prompts;
        if (c.closed)
            OpenAndClose(std::pair(RetrievalStep::DieEnd, std::size_t{5}));
        else
            Open({});
        EXPECT_EQ(prompts.Texts(), c.boxes);
        FolderFiles folder = Contents(Folder());
        ASSERT_EQ(folder.count(totalResult), 1u);
        EXPECT_EQ(Rows(folder[totalResult], std::regex("^Pass\t")), c.closed ? 3 : 5); // dies 6, 7 not read
        EXPECT_EQ(Rows(folder[totalResult], std::regex("^Fail\t")), c.fails);
        EXPECT_EQ(folder.count(kMarker), c.closed ? 1u : 0u);
        EXPECT_EQ(folder.count(notRead), c.file.empty() ? 0u : 1u);
        EXPECT_EQ(folder[notRead], c.file);
        // Read whole again into the same folder: the file is gone (the marker too), the failed
        // die has its row.
        if (!c.closed) {
            fs::remove_all(home.path() / "Sorting_Log");
            continue;
        }
        run = failing;
        LoadRun();
        Open({});
        folder = Contents(Folder());
        EXPECT_EQ(folder.count(notRead), 0u);
        EXPECT_EQ(folder.count(kMarker), 0u);
        EXPECT_EQ(Rows(folder[totalResult], std::regex("^Fail\t")), 3);
        fs::remove_all(home.path() / "Sorting_Log");
    }
}

// How a drive is cut off part way: after a number of its requests it leaves the bus, or its
// firmware restarts, or its vendor commands are refused while IDENTIFY still answers; one count
// for each phase of a retrieval (taken from a whole retrieval of the same drive at its steps).
struct DriveCut {
    const char* name;
    sim::ControllerMode mode; // what the drive runs when the window opens
    // Cuts the fresh drive after `requests` of its requests; `whole` is what a whole retrieval
    // of the same drive sent.
    std::function<void(sim::SimDrive&, std::size_t requests, const std::vector<sim::TranscriptEntry>& whole)> apply;
    const char* word; // how the message names the drive's state
    const char* why;  // what the check saw of a reset drive (none: the drive was gone)
};

// The vendor requests of one opcode among the first `requests` of a retrieval.
int VendorRequests(const std::vector<sim::TranscriptEntry>& whole, std::size_t requests, uint8_t opcode) {
    int n = 0;
    for (std::size_t i = 0; i < requests && i < whole.size(); ++i)
        n += whole[i].hasVendor && whole[i].vendorOpcode == opcode ? 1 : 0;
    return n;
}

const DriveCut kCuts[] = {
    {"drive leaves the bus", sim::ControllerMode::RdtSort,
     [](sim::SimDrive& d, std::size_t n, const auto&) { testsupport::DropAfter(d, n); }, "stopped answering", nullptr},
    {"burn-in firmware restarts", sim::ControllerMode::RdtSort,
     [](sim::SimDrive& d, std::size_t n, const auto&) { testsupport::RestartAfter(d, n); }, "reset",
     "it answered IDENTIFY but not the vendor command that followed"},
    {"vendor reads and status refused, IDENTIFY answered", sim::ControllerMode::RdtSort,
     [](sim::SimDrive& d, std::size_t n, const std::vector<sim::TranscriptEntry>& whole) {
         for (const uint8_t opcode : {0x89, 0x00}) {
             sim::FaultRule rule;
             rule.match = sim::FaultMatchKind::VendorOpcode;
             rule.code = opcode;
             rule.skip = VendorRequests(whole, n, opcode);
             d.AddFault(rule);
         }
     },
     "reset", "it answered IDENTIFY but not the vendor command that followed"},
    {"GDP drive restarts into its burn-in firmware", sim::ControllerMode::Gdp,
     [](sim::SimDrive& d, std::size_t n, const auto&) { testsupport::RestartAfter(d, n); }, "reset",
     "it answered IDENTIFY without the GDP program it ran"},
};

class ResultWindowDriveDropTest : public ResultWindowStopTest {
protected:
    void SetUp() override {
        ResultWindowStopTest::SetUp();
        // Every die passes but CH3 BK0 (P05), read seventh: read whole the drive is red, and
        // the dies before that one must not make it green.
        run = FixtureRun();
        run.dies[6].bResult = 0x02;
        run.dies[6].badBlockCount = 120;
        LoadRun();
    }
    struct Seen {
        QColor drive, cutTile;
        std::string resultView;
    };
    // Opens the window on the drive as it is now; the colours of the drive's verdict and of one
    // tile as the window shows them at the end.
    Seen OpenAndLook(int tileCh, int tileBk) {
        Seen seen;
        Open({}, [&] {
            Ui::TRDTDetailForm* ui = RDTDetailForm->Form();
            // At its design size the whole board is in view.
            RDTDetailForm->resize(1200, 700);
            ui->SR_ScrollBox->resize(1178, 640);
            ui->RDTResultPCtrl->setCurrentWidget(ui->SortingResult_TabSheet);
            QApplication::processEvents();
            seen.drive = CentreColour(ui->SortingResult_TabSheet, ui->SR_Total_Shape);
            seen.cutTile = CentreColour(ui->SortingResult_TabSheet, RDTDetailForm->Tile(tileCh, tileBk, kTileShape));
            seen.resultView = ui->RDT_Result_View->text().toStdString();
        });
        return seen;
    }
};

// Each way of losing the drive at each phase ends the retrieval as a failure: Get Result Fail,
// the drive never green, the die it was reading without a verdict, one message and a marker
// that say what became of the drive and where; the folder holds whole dies only.
TEST_F(ResultWindowDriveDropTest, ADriveThatStopsAnsweringOrResetsEndsTheRetrievalAsAFailureThatSaysWhereAndWhy) {
    const QColor red(0xFF, 0x00, 0x00), silver(0xC0, 0xC0, 0xC0);
    auto die = [](int i) { return StrPrintf("CH%d BK%d LUN0", i / 2, i % 2); };
    const int shownPort = kSata + 1;
    for (const DriveCut& cut : kCuts) {
        SCOPED_TRACE(cut.name);
        // A whole retrieval: what it sent, and the drive's request count at each of its steps.
        LoadRun(cut.mode);
        std::map<std::pair<RetrievalStep, std::size_t>, std::size_t> at;
        const std::size_t base = drive->RequestCount();
        RetrievalTestPoints points;
        points.atStep = [&](RetrievalStep step, std::size_t d) { at[{step, d}] = drive->RequestCount() - base; };
        {
            pages::ScopedPromptRecorder prompts;
            Open(points);
            ASSERT_TRUE(prompts.Texts().empty());
        }
        const std::size_t total = drive->RequestCount() - base;
        const auto transcript = drive->Transcript();
        const std::vector<sim::TranscriptEntry> sent(transcript.end() - static_cast<std::ptrdiff_t>(total),
                                                     transcript.end());
        const FolderFiles whole = Contents(Folder());
        fs::remove_all(home.path() / "Sorting_Log");
        const std::size_t perRead = at[{RetrievalStep::EndPage, 3}] - at[{RetrievalStep::MarkPage, 3}];
        ASSERT_GT(perRead, 0u);
        const struct {
            const char* phase;
            std::size_t requests;
            uint16_t page;     // the physical page that was refused
            int tablesWritten; // -1: no result folder
            int diesWritten;   // dies written whole; the next one was cut
        } kCases[] = {
            {"before the first request", 0, 15, -1, 0},
            {"in the first pass, after the serial", at[{RetrievalStep::SerialPage, 0}], 16, -1, 0},
            {"in the bad-block tables", at[{RetrievalStep::BadBlockTable, 2}], 0, 3, 0},
            {"before the first die", at[{RetrievalStep::BadBlockTable, 7}], 2, 8, 0},
            {"at a die's first page", at[{RetrievalStep::DieEnd, 2}], 2, 8, 3},
            {"inside a die's pages", at[{RetrievalStep::MarkPage, 3}], 19, 8, 3},
            {"inside a die's factory run", at[{RetrievalStep::DieInfoPage, 3}] + 2 * perRead, 9, 8, 3},
            {"at a die's ECC step", at[{RetrievalStep::FactoryPages, 3}], 17, 8, 3},
            {"inside the ECC page's read", at[{RetrievalStep::FactoryPages, 3}] + 1, 17, 8, 3},
            {"in a die's error pages", at[{RetrievalStep::EccPage, 3}], 3, 8, 3},
            {"at the very end", total - 1, 3, 8, 7},
        };
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.phase << ", after " << c.requests << " of " << total << " requests");
            pages::ScopedPromptRecorder prompts;
            const int cutDie = c.diesWritten;
            LoadRun(cut.mode);
            cut.apply(*drive, c.requests, sent);
            const Seen seen = OpenAndLook(cutDie / 2, cutDie % 2);
            EXPECT_EQ(seen.resultView, "Get Result Fail");
            EXPECT_EQ(seen.drive, red);
            EXPECT_EQ(seen.cutTile, silver);
            EXPECT_FALSE(platform::PortStopRequested(kSata));
            const std::string lost =
                StrPrintf("The drive on Port %d %s (block 44 page %u) ", shownPort, cut.word, c.page);
            const std::string where = c.tablesWritten < 0 ? "before its result folder was made: nothing was written."
                                      : c.tablesWritten < 8
                                          ? "during the bad-block tables: no report was written; "
                                            "Retrieval_Stopped.txt in its result folder says where it "
                                            "stopped."
                                          : StrPrintf("while %s was read: the reports hold only the dies "
                                                      "read before it (%d of 8); Retrieval_Stopped.txt in "
                                                      "its result folder says where it stopped.",
                                                      die(cutDie).c_str(), cutDie);
            EXPECT_EQ(prompts.Texts(),
                      (std::vector<QString>{QString::fromStdString(lost + where), "Get Result Fail!"}));
            if (c.tablesWritten < 0) {
                EXPECT_FALSE(fs::exists(home.path() / "Sorting_Log"));
                continue;
            }
            FolderFiles left = Contents(Folder());
            fs::remove_all(home.path() / "Sorting_Log");
            std::string marker =
                StrPrintf("Result retrieval stopped: the drive %s.\r\n", cut.word) +
                (cut.why == nullptr
                     ? StrPrintf("No answer to: the read of block 44 page %u, nor to the check of the drive that "
                                 "followed\r\n",
                                 c.page)
                     : StrPrintf("Refused: the read of block 44 page %u; %s\r\n", c.page, cut.why));
            if (c.tablesWritten < 8) {
                marker += StrPrintf("Stopped during: bad-block tables\r\nBad-block tables read: %d of 8\r\nLast die "
                                    "read: none\r\nDies read: 0 of 8\r\nNo die's pages were read and no report was "
                                    "written; All_BadBlock holds the tables read.\r\n",
                                    c.tablesWritten);
            } else {
                marker +=
                    StrPrintf("Stopped during: die pages\r\nBad-block tables read: 8 of 8\r\nLast die read: %s\r\n"
                              "Dies read: %d of 8\r\nStopped at: %s\r\nThe reports of this folder hold the dies "
                              "before it; nothing of it or of the dies after it was written.\r\n",
                              cutDie == 0 ? "none" : die(cutDie - 1).c_str(), cutDie, die(cutDie).c_str());
            }
            EXPECT_EQ(left[kMarker], marker);
            left.erase(kMarker);
            ExpectWholeDiesOnly(left, whole, c.diesWritten, c.tablesWritten);
        }
        // Cut after the last request the retrieval sent: nothing was refused, and the retrieval
        // is whole.
        pages::ScopedPromptRecorder prompts;
        LoadRun(cut.mode);
        cut.apply(*drive, total, sent);
        EXPECT_EQ(OpenAndLook(3, 1).resultView, "This Sort by plane");
        EXPECT_TRUE(prompts.Texts().empty());
        ExpectSameFolder(Contents(Folder()), whole);
        fs::remove_all(home.path() / "Sorting_Log");
    }
}

// On a bridge path the bridge answers the status query for whatever runs behind it. The GDP
// drive restarts at points over the retrieval, into the firmware its flash holds: the burn-in
// firmware reads the same pages (the request the restart cut short costs its die's verdict),
// the system firmware refuses every page read. The drive is never green; the second is found
// lost when the page it gave first is refused on a second read, and the retrieval ends with one
// message and a marker that say so, the folder holding whole dies only.
TEST_F(ResultWindowDriveDropTest, OnABridgePathADriveThatRestartsIsNeverGreenAndOneThatRefusesItsPagesIsLost) {
    const QColor red(0xFF, 0x00, 0x00);
    port = kBridge;
    for (const auto fw : {sim::ControllerMode::RdtSort, sim::ControllerMode::SystemFw}) {
        const bool system = fw == sim::ControllerMode::SystemFw;
        SCOPED_TRACE(system ? "into its system firmware" : "into its burn-in firmware");
        flash = fw;
        LoadRun(sim::ControllerMode::Gdp);
        std::map<std::pair<RetrievalStep, std::size_t>, std::size_t> at;
        const std::size_t base = drive->RequestCount();
        RetrievalTestPoints points;
        points.atStep = [&](RetrievalStep step, std::size_t d) { at[{step, d}] = drive->RequestCount() - base; };
        Open(points);
        const FolderFiles whole = Contents(Folder());
        fs::remove_all(home.path() / "Sorting_Log");
        // A read is two requests on a bridge path: the read, then the status query.
        const struct {
            const char* phase;
            std::size_t requests;
            bool failingDie; // the restart cuts short a read of CH3 BK0 (P05) before its verdict
        } kCases[] = {
            {"in the first pass, after the serial", at[{RetrievalStep::SerialPage, 0}], false},
            {"in the bad-block tables", at[{RetrievalStep::BadBlockTable, 2}] + 1, false},
            {"at the failing die's mark page", at[{RetrievalStep::DieEnd, 5}], true},
            {"at its end page's status", at[{RetrievalStep::MarkPage, 6}] + 1, true},
            {"in the last die's factory run", at[{RetrievalStep::DieInfoPage, 7}] + 2, false},
        };
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.phase << ", after " << c.requests << " requests");
            pages::ScopedPromptRecorder prompts;
            LoadRun(sim::ControllerMode::Gdp);
            testsupport::RestartAfter(*drive, c.requests);
            const Seen seen = OpenAndLook(3, 0);
            EXPECT_EQ(seen.drive, red);
            const fs::path folder = fs::exists(home.path() / "Sorting_Log") ? Folder() : fs::path();
            FolderFiles left = folder.empty() ? FolderFiles{} : Contents(folder);
            fs::remove_all(home.path() / "Sorting_Log");
            if (!system) {
                // The drive still gives its pages: the retrieval ends, the cut die unread.
                EXPECT_EQ(seen.resultView, c.failingDie ? "Verdict not read: CH3 BK0 LUN0" : "This Sort by plane");
                EXPECT_EQ(left.count(kMarker), 0u);
                continue;
            }
            EXPECT_EQ(seen.resultView, "Get Result Fail");
            const auto texts = prompts.Texts();
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_TRUE(texts[0].startsWith("The drive on Port 5 reset (block 44 page ")) << texts[0].toStdString();
            EXPECT_EQ(texts[1], "Get Result Fail!");
            if (left.empty())
                continue; // lost in the first pass: nothing written
            const std::string marker = left[kMarker];
            left.erase(kMarker);
            EXPECT_TRUE(marker.starts_with("Result retrieval stopped: the drive reset.\r\nRefused: the read of block "
                                           "44 page "))
                << marker;
            EXPECT_NE(marker.find("; block 44 page 15, which it had given before, was refused when read again\r\n"),
                      std::string::npos)
                << marker;
            std::smatch tables, dies;
            ASSERT_TRUE(std::regex_search(marker, tables, std::regex("Bad-block tables read: (\\d) of 8")));
            ASSERT_TRUE(std::regex_search(marker, dies, std::regex("Dies read: (\\d) of 8")));
            ExpectWholeDiesOnly(left, whole, std::stoi(dies[1].str()), std::stoi(tables[1].str()));
        }
    }
}

// One page whose read command fails on a drive that still answers: its box, its slot of the
// factory run left zero (CH1 BK1's bitmap lies in the run's first page, so its list has no
// factory unit), and the retrieval goes on to its end.
TEST_F(ResultWindowDriveDropTest, OneBadPageOfADriveThatStillAnswersKeepsItsZeroSlotAndEndsWhole) {
    pages::ScopedPromptRecorder wholePrompts;
    const FolderFiles whole = [&] {
        Open({});
        FolderFiles files = Contents(Folder());
        fs::remove_all(home.path() / "Sorting_Log");
        return files;
    }();
    LoadRun();
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x89;
    rule.skip = 2 * 44; // first pass 2, tables 8, 10 reads a die, then CH1 BK1's mark, end, whole, die-info
    rule.times = 1;
    drive->AddFault(rule);
    pages::ScopedPromptRecorder prompts;
    Open({});
    EXPECT_EQ(prompts.Texts(), std::vector<QString>{"Factory Page read: fail. Block:44  Page:7"});
    FolderFiles left = Contents(Folder());
    EXPECT_EQ(left.count(kMarker), 0u);
    const std::string factoryList = "Sorting_OK/Factory_OK/VDRSLT0001_F_Bk1(0)Ch1.ms0";
    const std::string allFactory = "Raw_Data/Sorting_CH01_BK01_ALLFactoryBB.raw";
    ASSERT_EQ(left.count(factoryList), 1u);
    EXPECT_EQ(left[factoryList].find("unit:"), std::string::npos);
    EXPECT_NE(whole.at(factoryList).find("unit:"), std::string::npos);
    const std::size_t page = 16384;
    ASSERT_EQ(left[allFactory].size(), whole.at(allFactory).size());
    EXPECT_EQ(left[allFactory].substr(0, page), std::string(page, '\0'));
    EXPECT_EQ(left[allFactory].substr(page), whole.at(allFactory).substr(page));
    EXPECT_EQ(left.count("Raw_Data/Sorting_CH01_BK01_FactoryBB_Page0.raw"), 0u);
    // Every other die's files are the whole retrieval's.
    for (const auto& [name, text] : whole)
        if (DieOf(name) >= 0 && DieOf(name) != 3) {
            EXPECT_EQ(left[name], text) << name;
        }
}

} // namespace

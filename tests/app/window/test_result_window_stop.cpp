// The result window closed while its retrieval reads the drive, at each step of the
// retrieval (its test points hold the retrieval there until the close has stopped it): the
// result folder then holds whole dies only and a marker that says where it stopped; a
// reopening that reads the drive whole leaves the folder as a whole retrieval does.
#include "app/dialog_openers.h"
#include "platform/stop.h"
#include "records/switches.h"
#include "result_window_fixture.h"
#include "settings/pages/prompts.h"

#include <QMetaObject>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

namespace {

using namespace result_test;
namespace fs = std::filesystem;
namespace pages = settings::pages;

// Every file of a result folder by its path below the folder.
using FolderFiles = std::map<std::string, std::string>;

FolderFiles Contents(const fs::path& folder) {
    FolderFiles files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            files[fs::relative(e.path(), folder).generic_string()] = text.str();
        }
    return files;
}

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

int Rows(const std::string& text, const std::regex& row) {
    int n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        n += std::regex_search(line, row) ? 1 : 0;
    return n;
}

const std::string kMarker = "Retrieval_Stopped.txt";
constexpr std::time_t kFolderTime = 1765612800; // both openings of a pair name the same folder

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
    // Opens the window for the drive's port through its opener, as the panel's buttons do. With
    // a step, the retrieval posts the window's close there and waits until the close has set
    // the port's stop flag; else (and when the step never comes) the window closes once the
    // retrieval has ended.
    void OpenAndClose(std::optional<std::pair<RetrievalStep, std::size_t>> at) {
        RetrievalTestPoints points;
        points.folderTime = kFolderTime;
        if (at)
            points.atStep = [at = *at](RetrievalStep step, std::size_t die) {
                if (step != at.first || die != at.second)
                    return;
                QMetaObject::invokeMethod(
                    RDTDetailForm, [] { RDTDetailForm->reject(); }, Qt::QueuedConnection);
                platform::WaitStopUntil(*platform::PortStopFlag(kSata),
                                        std::chrono::steady_clock::now() + std::chrono::seconds(60));
            };
        SetRetrievalTestPoints(points);
        QTimer::singleShot(0, [] {
            RDTDetailForm->WaitRetrieval();
            if (RDTDetailForm->isVisible())
                RDTDetailForm->reject();
        });
        Dialogs().rdtDetail(nullptr, kSata, "Test");
        SetRetrievalTestPoints({});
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
    // The reports and their one row per die (the RDT error lines are the dies' records).
    const struct {
        const char* name;
        const char* row;
    } kReports[] = {
        {"VDRSLT0001_TotalResult.ms1", R"(^(Pass|Fail|Null)\t)"},
        {"VDRSLT0001_TotalBadInfo.ms1", R"(^    \d\t)"},
        {"TproTime.ms1", R"(^\d\t  \d\(\d\)\t)"},
        {"VDRSLT0001_RDTBad_Result.ms1", nullptr},
    };
    for (const auto& r : kReports) {
        if (r.row != nullptr) {
            ASSERT_EQ(Rows(whole.at(r.name), std::regex(r.row)), 8) << r.name;
        }
    }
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
        // Every file is one of the whole folder's; the reports hold the rows of the dies
        // written, in the whole reports' order.
        for (const auto& [name, text] : stopped) {
            ASSERT_EQ(whole.count(name), 1u) << name;
            const std::string& full = whole.at(name);
            bool report = false;
            for (const auto& r : kReports) {
                if (name != r.name)
                    continue;
                report = true;
                EXPECT_EQ(full.compare(0, text.size(), text), 0) << name;
                if (r.row != nullptr) {
                    EXPECT_EQ(Rows(text, std::regex(r.row)), c.diesWritten) << name;
                }
            }
            EXPECT_TRUE(report || text == full) << name << " differs";
        }
        // Exactly the dies written have files; the bad-block tables of the dies read.
        for (const auto& [name, text] : whole) {
            const int die = DieOf(name), table = TableDieOf(name);
            if (die >= 0) {
                EXPECT_EQ(stopped.count(name), die < c.diesWritten ? 1u : 0u) << name;
            } else if (table >= 0) {
                EXPECT_EQ(stopped.count(name), table < c.tablesWritten ? 1u : 0u) << name;
            }
        }
        const bool inDies = c.tablesWritten == 8;
        EXPECT_EQ(stopped.count("Sorting_AllBB.ms1"), inDies ? 1u : 0u);
        EXPECT_EQ(stopped.count("VDRSLT0001_TotalResult.ms1"), inDies ? 1u : 0u);
        EXPECT_EQ(stopped.count("CapacitySetting.ms1"), inDies ? 1u : 0u);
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

} // namespace

// A run's file job killed at each of its steps, then a whole start: the daily log and the yield
// counters count the same drives, the window shows that count, and nothing of the job is left.
// A journal that is not the station's own is set aside at the start, touching nothing; one the
// start could not complete is completed by the next run's job, which counts on from it.
#include "demo_drives_fixture.h"
#include "mprun/result_files.h"
#include "mprun/result_files_journal.h"
#include "platform/host_tag.h"
#include "platform/whole_file.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <csignal>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kPorts = 3; // two pass, one fails

// The daily logs' port lines in the log folder (every "YYYYMMDD_NNN.txt", its header left out).
int PortLines(const fs::path& logFolder) {
    int lines = 0;
    for (const auto& entry : fs::directory_iterator(logFolder))
        if (const std::string name = entry.path().filename().string();
            name.ends_with(".txt") && name.size() > 8 && name[8] == '_' && entry.is_regular_file()) {
            const std::string text = testsupport::ReadFile(entry.path());
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
            for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
                ++lines;
            --lines;
        }
    return lines;
}

// The job as the run's end runs it: a first run whole, the second killed at `step`.
[[noreturn]] void RunTwoJobsKilledAt(const fs::path& home, mprun::FileJobStep step) {
    ::alarm(60); // a child that hangs dies of SIGALRM, which the parent fails
    int jobs = 0;
    mprun::SetFileJobStepHookForTest([&](mprun::FileJobStep s) {
        jobs += s == mprun::FileJobStep::Markers ? 1 : 0;
        if (jobs == 2 && s == step)
            ::kill(::getpid(), SIGKILL);
    });
    mprun::RunResultSettings settings;
    settings.logFolder = home / "log";
    settings.programFolder = home;
    settings.itemColumns = {"Download"};
    settings.yieldFile = home / "log" / "DRVSSD.log";
    settings.journalFile = home / mprun::kResultFilesJournal;
    settings.connectedCount = kPorts;
    mprun::DailyLogChoice daily;
    mprun::SnReuseList reuse;
    std::tm end{};
    end.tm_year = 126;
    end.tm_mon = 11;
    end.tm_mday = 13;
    for (int run = 0; run < 2; ++run) {
        std::vector<mprun::PortResult> ports(kPorts);
        for (int p = 0; p < kPorts; ++p) {
            ports[p].port = p;
            ports[p].serial = "YW_00000000" + std::to_string(run * kPorts + p + 1);
            ports[p].executeStatus = ports[p].result = p == 1 ? -1 : 1;
            ports[p].itemStatus[10] = ports[p].executeStatus;
        }
        mprun::RunResultOutcome outcome;
        mprun::WriteRunResults(settings, ports, "2026/12/13 10:00:00\t", end, daily, reuse, outcome);
        const mprun::YieldCounters after = mprun::YieldAfterRun(settings, ports);
        settings.totalCount = after.totalCount;
        settings.passCount = after.passCount;
    }
    ::_exit(0);
}

} // namespace

TEST_F(WindowTest, AStartAfterAKilledFileJobShowsTheCountOfTheDailyLog) {
    using mprun::FileJobStep;
    const FileJobStep steps[] = {FileJobStep::Markers,      FileJobStep::Journal,      FileJobStep::LinesAppended,
                                 FileJobStep::LinesFlushed, FileJobStep::YieldWritten, FileJobStep::YieldInPlace,
                                 FileJobStep::JournalGone,  FileJobStep::Done};
    for (const FileJobStep step : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        fs::remove_all(Home() / "log");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            RunTwoJobsKilledAt(Home(), step);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        auto form = NewForm();
        const int lines = PortLines(Home() / "log");
        // Once the journal is saved the killed run is kept whole; before it, the run is in
        // neither file.
        EXPECT_EQ(lines, step == FileJobStep::Markers ? kPorts : 2 * kPorts);
        const QString shown = form->findChild<QLineEdit*>("YieldLabeledEdit")->text();
        EXPECT_EQ(shown.toStdString(), std::to_string(lines / kPorts * 2) + " / " + std::to_string(lines));
        const mprun::YieldCounters saved = mprun::ReadYieldFile(Home() / "log" / "DRVSSD.log");
        EXPECT_EQ(saved.totalCount, static_cast<uint32_t>(lines));
        EXPECT_FALSE(fs::exists(Home() / mprun::kResultFilesJournal));
        for (const auto& entry : fs::directory_iterator(Home() / "log"))
            EXPECT_EQ(entry.path().filename().string().find(platform::HostTag()), std::string::npos) << entry.path();
    }
}

namespace {

// Every entry under a folder, links and special files not followed: its kind, and a regular
// file's bytes.
std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::file_status st = it->symlink_status();
        std::string& seen = tree[it->path().lexically_relative(folder).string()];
        seen = std::to_string(static_cast<int>(st.type()));
        if (st.type() == fs::file_type::regular)
            seen += ":" + testsupport::ReadFile(it->path());
        else if (st.type() == fs::file_type::symlink)
            seen += ":" + fs::read_symlink(it->path()).string();
    }
    return tree;
}

// The program folder's journals set aside.
std::vector<fs::path> SetAside(const fs::path& home) {
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(home))
        if (entry.path().filename().string().starts_with(std::string(mprun::kResultFilesJournal) + ".set-aside-"))
            aside.push_back(entry.path());
    return aside;
}

std::string JournalNaming(const std::string& daily, const std::string& yield, uint32_t total, uint32_t pass,
                          std::size_t lineBytes = 0) {
    mprun::ResultFilesJournal j;
    j.dailyLog = daily;
    j.offset = 10;
    j.header = "  No.\t Port.\t\r\n";
    j.lines = lineBytes == 0 ? "000009\t000001\t\r\n" : std::string(lineBytes, 'x');
    j.yieldFile = yield;
    j.counters = {total, pass};
    return mprun::JournalText(j);
}

} // namespace

// Journals that are not this station's own, one whole start each: the start goes on, nothing
// outside the journal changes (in this program folder or another station's), and the journal
// is set aside under a name of its own and told once, naming it.
TEST_F(WindowTest, AStartSetsAsideAJournalThatIsNotTheStationsOwn) {
    testsupport::TempDir other; // a first station, whose program folder was copied to make this one
    const fs::path log = Home() / "log";
    const fs::path journal = Home() / mprun::kResultFilesJournal;
    const auto write = [&](const std::string& text) { testsupport::WriteFile(journal, text); };
    const auto inLog = [&](const std::string& daily) { write(JournalNaming(daily, "DRVSSD.log", 6, 4)); };
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"another station's folder",
         [&] {
             write(JournalNaming((other.path() / "log" / "20261213_000.txt").string(),
                                 (other.path() / "log" / "DRVSSD.log").string(), 3, 2));
         }},
        {"MPTOOL.ini", [&] { inLog((Home() / "MPTOOL.ini").string()); }},
        {"MPTOOL.ini as the yield file", [&] { write(JournalNaming("20261213_000.txt", "../MPTOOL.ini", 6, 4)); }},
        {"../x", [&] { inLog("../x"); }},
        {"a device", [&] { inLog("/dev/zero"); }},
        {"a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo((log / "20200101_000.txt").c_str(), 0644), 0);
             inLog("20200101_000.txt");
         }},
        {"a link",
         [&] {
             fs::create_symlink(Home() / "MPTOOL.ini", log / "20200101_000.txt");
             inLog("20200101_000.txt");
         }},
        {"a folder",
         [&] {
             fs::create_directory(log / "20200101_000.txt");
             inLog("20200101_000.txt");
         }},
        {"the journal a FIFO", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0); }},
        {"an oversize journal", [&] { write(JournalNaming("20261213_000.txt", "DRVSSD.log", 6, 4, 5u << 20)); }},
        {"a torn journal", [&] { write(JournalNaming("20261213_000.txt", "DRVSSD.log", 6, 4).substr(0, 90)); }},
        {"counters out of range", [&] { write(JournalNaming("20261213_000.txt", "DRVSSD.log", 2147483648u, 0)); }},
        {"more passed than tested", [&] { write(JournalNaming("20261213_000.txt", "DRVSSD.log", 3, 4)); }},
    };
    NewForm(); // the files every start writes (the settings layout list) are there
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        for (const fs::path& f : SetAside(Home()))
            fs::remove_all(f);
        fs::remove_all(journal);
        fs::remove_all(log);
        for (const fs::path& station : {Home(), other.path()}) {
            testsupport::WriteFile(station / "log" / "20261213_000.txt", "  No.\t Port.\t\r\n000001\t000001\t\r\n");
            testsupport::WriteFile(station / "log" / "DRVSSD.log", "[TestRecord]\r\nTotalTestCount=6\r\n"
                                                                   "NumberOfPass=4\r\n");
        }
        testsupport::WriteFile(other.path() / "MPTOOL.ini", "[Setting]\r\n");
        make();
        const fs::file_type kind = fs::symlink_status(journal).type();
        const std::map<std::string, std::string> before = Tree(Home()), otherBefore = Tree(other.path());
        const std::size_t prompts = prompts_.Texts().size();

        auto form = NewForm();
        EXPECT_EQ(form->findChild<QLineEdit*>("YieldLabeledEdit")->text().toStdString(), "4 / 6");
        const std::vector<fs::path> aside = SetAside(Home());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::symlink_status(aside.front()).type(), kind);
        std::map<std::string, std::string> after = Tree(Home());
        ASSERT_EQ(after.count(aside.front().filename().string()), 1u);
        after[mprun::kResultFilesJournal] = after[aside.front().filename().string()];
        after.erase(aside.front().filename().string());
        EXPECT_TRUE(after == before);
        EXPECT_TRUE(Tree(other.path()) == otherBefore);
        const auto texts = prompts_.Texts();
        ASSERT_EQ(texts.size(), prompts + 1);
        EXPECT_TRUE(texts.back().contains(QString::fromStdString(aside.front().string())))
            << texts.back().toStdString();
    }
    // Told once: the next start finds no journal.
    const std::size_t told = prompts_.Texts().size();
    NewForm();
    EXPECT_EQ(prompts_.Texts().size(), told);
}

namespace {

class KeptJournalTest : public DemoDrivesTest {
protected:
    // The state a kill in the second run's file job leaves (its journal saved, its lines not
    // yet in the daily log), then a start that cannot write the daily log (the file-size limit
    // stops every write past its end) and so keeps the journal. The started window, discovered,
    // one item ticked.
    std::unique_ptr<TMainForm> StartKeepingTheJournal() {
        const pid_t child = ::fork();
        EXPECT_GE(child, 0);
        if (child == 0)
            RunTwoJobsKilledAt(Home(), mprun::FileJobStep::Journal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        journal_ = testsupport::ReadFile(Home() / mprun::kResultFilesJournal);
        EXPECT_FALSE(journal_.empty());

        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit full = limit;
        limit.rlim_cur = fs::file_size(Home() / "log" / "20261213_000.txt");
        const auto previous = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto form = NewForm();
        ::setrlimit(RLIMIT_FSIZE, &full);
        ::signal(SIGXFSZ, previous);
        EXPECT_EQ(testsupport::ReadFile(Home() / mprun::kResultFilesJournal), journal_);
        EXPECT_EQ(Shown(*form), "2 / 3");

        form->show();
        form->FormShow();
        form->OnTimer129();
        EXPECT_TRUE(ProcessUntil([&] { return form->DiscoveryDone(); }));
        auto* list = form->findChild<QListWidget*>("FunCheckListBox");
        for (int i = 0; list != nullptr && i < list->count(); ++i)
            list->item(i)->setCheckState(i == 0 ? Qt::Checked : Qt::Unchecked);
        return form;
    }
    void Run(TMainForm& form) {
        form.findChild<QAbstractButton*>("ExecuteButton")->click();
        EXPECT_TRUE(ProcessUntil([&] { return form.bRunInProgress == 0; }));
    }
    static std::string Shown(TMainForm& form) {
        return form.findChild<QLineEdit*>("YieldLabeledEdit")->text().toStdString();
    }
    std::string journal_;
};

} // namespace

// The run's job completes the kept journal first and counts on from its counters: the daily
// logs, DRVSSD.log and the window count the same drives.
TEST_F(KeptJournalTest, TheNextRunCompletesItAndCountsOnFromIt) {
    auto form = StartKeepingTheJournal();
    Run(*form);
    const int lines = PortLines(Home() / "log");
    EXPECT_GT(lines, 2 * kPorts);
    const mprun::YieldCounters saved = mprun::ReadYieldFile(Home() / "log" / "DRVSSD.log");
    EXPECT_EQ(saved.totalCount, static_cast<uint32_t>(lines));
    EXPECT_EQ(Shown(*form), std::to_string(saved.passCount) + " / " + std::to_string(lines));
    EXPECT_FALSE(fs::exists(Home() / mprun::kResultFilesJournal));
    EXPECT_TRUE(SetAside(Home()).empty());
}

// A kept journal that the run's job cannot complete either (its daily log became a folder) is
// set aside whole under its own name and told; this run's files are written and counted from
// the window's counters, and its own journal never takes the earlier one's place.
TEST_F(KeptJournalTest, OneTheRunCannotCompleteIsSetAsideNotOverwritten) {
    auto form = StartKeepingTheJournal();
    const fs::path daily = Home() / "log" / "20261213_000.txt";
    fs::rename(daily, Home() / "kept.txt");
    fs::create_directory(daily);
    const std::size_t prompts = prompts_.Texts().size();
    Run(*form);
    const std::vector<fs::path> aside = SetAside(Home());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testsupport::ReadFile(aside.front()), journal_);
    EXPECT_FALSE(fs::exists(Home() / mprun::kResultFilesJournal));
    const auto texts = prompts_.Texts();
    ASSERT_EQ(texts.size(), prompts + 1);
    EXPECT_TRUE(texts.back().contains(QString::fromStdString(aside.front().string()))) << texts.back().toStdString();
    const int lines = PortLines(Home() / "log"); // this run's only: the folder holds none
    EXPECT_GT(lines, 0);
    const mprun::YieldCounters saved = mprun::ReadYieldFile(Home() / "log" / "DRVSSD.log");
    EXPECT_EQ(saved.totalCount, static_cast<uint32_t>(kPorts + lines));
    EXPECT_EQ(Shown(*form), std::to_string(saved.passCount) + " / " + std::to_string(saved.totalCount));
}

// A result save killed in a result folder (its work name at the rename, the moment a
// replacing save has one), then a whole start: no work file is left anywhere.
TEST_F(WindowTest, AStartRemovesWhatAKilledResultSaveLeft) {
    const fs::path folder = Home() / "Sorting_Log" / "1213_100000_Port01_SN1" / "Sorting_OK" / "SortingLog_OK";
    testsupport::WriteFile(folder / "SN1_S_BK0(0)CH0.ms1", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::SetWholeFileStepHookForTest([](platform::WholeFileStep step, const fs::path&) {
            if (step == platform::WholeFileStep::Named)
                ::kill(::getpid(), SIGKILL);
        });
        platform::WriteFileWhole(folder / "SN1_S_BK0(0)CH0.ms1", "new");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const auto workFiles = [&] {
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(Home()))
            if (entry.path().extension() == ".tmp")
                left.push_back(entry.path().string());
        return left;
    };
    EXPECT_EQ(workFiles().size(), 1u);
    auto form = NewForm();
    EXPECT_TRUE(workFiles().empty()) << workFiles().front();
    EXPECT_EQ(testsupport::ReadFile(folder / "SN1_S_BK0(0)CH0.ms1"), "old");
}

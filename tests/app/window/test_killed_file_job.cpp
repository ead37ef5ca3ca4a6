// A run's file job killed at each of its steps, then a whole start: the daily log and the yield
// counters count the same drives, the window shows that count, and nothing of the job is left.
#include "mprun/result_files.h"
#include "mprun/result_files_journal.h"
#include "platform/host_tag.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kPorts = 3; // two pass, one fails

// The daily log's port lines in the log folder (every "*.txt", its header left out).
int PortLines(const fs::path& logFolder) {
    int lines = 0;
    for (const auto& entry : fs::directory_iterator(logFolder))
        if (entry.path().extension() == ".txt") {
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

// A program killed while it writes its result files leaves whole lines and a whole
// result.ini behind: every daily log line complete, result.ini one run's text or another's.
#include "result_files_fixture.h"

#include <csignal>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace mprun;
using namespace mprun_test;
namespace fs = std::filesystem;

// Builds one run's port results: even ports pass (1) and odd ports fail (-1). Each port copies its
// verdict into item 10 and names item 10 as its failing item, so a 16-port run and a 1-port run
// give result.ini texts that differ.
std::vector<PortResult> RunOf(int ports) {
    std::vector<PortResult> run;
    for (int p = 0; p < ports; ++p) {
        PortResult r = Port(p, "SN" + std::to_string(p), p % 2 == 0 ? 1 : -1);
        r.itemStatus[10] = r.executeStatus;
        r.failItem = 10;
        run.push_back(r);
    }
    return run;
}

TEST(ResultFilesKillTest, KilledInTheFilePhaseLeavesWholeFiles) {
    testsupport::TempDir dir;
    RunResultSettings settings;
    settings.logFolder = dir / "log";
    settings.programFolder = dir.path();
    settings.enOutputAutoMPResult = true;
    settings.itemColumns = {"Download"};
    const std::tm end = LocalTime(2025, 3, 5, 8, 12, 34);
    // These are the only two texts result.ini may hold after the kill.
    const std::string small = ResultIniText(RunOf(1));
    const std::string large = ResultIniText(RunOf(16));

    // The child writes one byte on this pipe after each run whose files are finished, and the
    // parent counts the bytes.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        DailyLogChoice daily;
        SnReuseList reuse;
        RunResultOutcome outcome;
        // Runs alternate between 16 ports and 1 port, so the run cut short overwrites a result.ini
        // of the other size.
        for (int run = 0;; ++run) {
            std::vector<PortResult> ports = RunOf(run % 2 == 0 ? 16 : 1);
            WriteRunResults(settings, ports, "2025/03/05 08:00:00\t", end, daily, reuse, outcome);
            const char done = 'r';
            if (::write(ready[1], &done, 1) != 1)
                ::_exit(1);
        }
    }
    ::close(ready[1]);
    char done[25];
    std::size_t got = 0;
    // Waiting for 25 bytes means 25 runs, in both sizes, wrote their files before the kill.
    while (got < sizeof done) {
        const ssize_t n = ::read(ready[0], done + got, sizeof done - got);
        // A read of zero or less means the child ended or the pipe failed before 25 runs, so the
        // test stops here.
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    ::kill(child, SIGKILL); // somewhere in the next run's files
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);

    const std::string ini = testsupport::ReadFile(dir / "result.ini");
    EXPECT_TRUE(ini == small || ini == large) << ini;
    for (const auto& entry : fs::directory_iterator(dir / "log")) {
        const std::string text = testsupport::ReadFile(entry.path());
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        std::size_t lines = 0;
        // Splits the log on CRLF. Each line must be either a header starting "  No.\t", or a port
        // line with a tab at index 6 and a trailing tab.
        for (std::size_t at = 0; at < text.size(); ++lines) {
            const std::size_t next = text.find("\r\n", at);
            const std::string line = text.substr(at, next - at);
            const bool header = line.rfind("  No.\t", 0) == 0;
            const bool portLine = line.size() > 7 && line[6] == '\t' && line.back() == '\t';
            EXPECT_TRUE(header || portLine) << line;
            at = next + 2;
        }
        // A whole log holds its header and at least one port line.
        EXPECT_GT(lines, 1U);
    }
}

} // namespace

// Outside scripts under the runner: what a script leaves running ends with it, in its process
// group or in a session of its own or handed to the init process by a double fork; a script
// that is cut ends with all of them; standard input is /dev/null.
#include "platform/linux/script_runner.h"
#include "support/temp_dir.h"
#include "support/unanswered_stdin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Script(const fs::path& dir, const std::string& body) {
    const fs::path file = dir / "script.sh";
    testsupport::WriteFile(file, "#!/bin/sh\nd=\"$1\"\n" + body);
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

// The process ids the script wrote into these files.
std::vector<pid_t> Pids(const fs::path& dir, std::initializer_list<const char*> files) {
    std::vector<pid_t> pids;
    for (const char* f : files)
        pids.push_back(static_cast<pid_t>(std::atoi(testsupport::ReadFile(dir / f).c_str())));
    return pids;
}

// Gone for good: not running, and no zombie left for anyone to reap.
bool Gone(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A copy left in the background in the script's group, a child in a session of its own, and
// one handed to the init process by a double fork (a daemon): each outlives the script, and
// each has ended when the call returns. They sleep far longer than any wait here, so one that
// was not ended is still there when the test looks.
constexpr const char* kLeaves = "sleep 600 &\necho $! > \"$d/group\"\n"
                                "setsid sleep 600 &\necho $! > \"$d/session\"\n"
                                "( setsid sleep 600 & echo $! > \"$d/daemon\" )\n";
// A bound on what should take a moment that only a hang passes: how soon a cut script ends is a
// figure of bench/bench_script_runner.cpp, not of these tests.
constexpr auto kHang = std::chrono::seconds(30);

TEST(ScriptRunner, WhatAScriptLeftRunningEndsWithIt) {
    testsupport::TempDir dir;
    const fs::path script = Script(dir.path(), std::string(kLeaves) + "exit 4\n");
    const platform::ScriptRun run = platform::RunScript(script.string(), {dir.path().string()}, dir.path(), {});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_FALSE(run.cut);
    EXPECT_TRUE(run.leftOver);
    EXPECT_FALSE(run.leftRunning);
    for (const pid_t pid : Pids(dir.path(), {"group", "session", "daemon"}))
        EXPECT_TRUE(Gone(pid)) << pid;

    const fs::path quiet = Script(dir.path(), "exit 0\n");
    const platform::ScriptRun alone = platform::RunScript(quiet.string(), {dir.path().string()}, dir.path(), {});
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_FALSE(alone.leftOver);

    // A child that ends within the grace after the script's exit is no leftover: it ends as soon
    // as the script has ended (the script's end closes the FIFO the child reads), not after a
    // time of its own that a loaded machine could stretch past the grace.
    const fs::path brief = Script(dir.path(), "mkfifo \"$d/brief\"\ncat \"$d/brief\" > /dev/null &\n"
                                              "exec 3> \"$d/brief\"\nexit 0\n");
    const platform::ScriptRun ended = platform::RunScript(brief.string(), {dir.path().string()}, dir.path(), {});
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_FALSE(ended.leftOver);
    EXPECT_FALSE(ended.leftRunning);
}

// A stop (STOP, TimeOut, the window's close) while the script waits on its children: the script
// and everything it started end at once.
TEST(ScriptRunner, ACutScriptEndsWithEverythingItStarted) {
    testsupport::TempDir dir;
    const fs::path script = Script(dir.path(), std::string(kLeaves) + "touch \"$d/ready\"\nwait\n");
    Clock::time_point cutAt{};
    const platform::ScriptRun run = platform::RunScript(script.string(), {dir.path().string()}, dir.path(), [&] {
        if (cutAt == Clock::time_point{} && fs::exists(dir / "ready"))
            cutAt = Clock::now();
        return cutAt != Clock::time_point{};
    });
    EXPECT_LT(Clock::now() - cutAt, kHang);
    EXPECT_TRUE(run.cut);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_FALSE(run.leftRunning);
    for (const pid_t pid : Pids(dir.path(), {"group", "session", "daemon"}))
        EXPECT_TRUE(Gone(pid)) << pid;
}

// The program killed (kill -9) while the script waits on its children: the runner, left
// behind, ends the script and everything it started.
TEST(ScriptRunner, AKilledProgramLeavesNoScriptRunning) {
    testsupport::TempDir dir;
    const fs::path script = Script(dir.path(), std::string(kLeaves) + "touch \"$d/ready\"\nwait\n");
    const pid_t program = ::fork();
    if (program == 0) {
        platform::RunScript(script.string(), {dir.path().string()}, dir.path(), {});
        ::_exit(0);
    }
    ASSERT_GT(program, 0);
    const auto until = Clock::now() + kHang;
    while (!fs::exists(dir / "ready") && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(dir / "ready"));
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    const std::vector<pid_t> pids = Pids(dir.path(), {"group", "session", "daemon"});
    const auto by = Clock::now() + kHang;
    while (!std::all_of(pids.begin(), pids.end(), Gone) && Clock::now() < by)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const pid_t pid : pids)
        EXPECT_TRUE(Gone(pid)) << pid;
}

// A question on standard input ends at once (end of file), a script that cannot be executed is
// not started, and the script works in the folder it is given.
TEST(ScriptRunner, StandardInputIsEmptyAndAScriptThatCannotRunIsNotStarted) {
    testsupport::TempDir dir;
    const fs::path script = Script(dir.path(), "readlink /proc/$$/fd/0 > \"$d/stdin\"\npwd -P > \"$d/pwd\"\n"
                                               "printf 'proceed? (y/N) ' >&2\nread answer || exit 7\nexit 0\n");
    const auto start = Clock::now();
    platform::ScriptRun run;
    {
        testsupport::UnansweredStdin unanswered; // ours: the script gets none of it
        run = platform::RunScript(script.string(), {dir.path().string()}, dir / "..",
                                  [&] { return Clock::now() - start > kHang; });
    }
    EXPECT_FALSE(run.cut);
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_EQ(testsupport::ReadFile(dir / "stdin"), "/dev/null\n");
    EXPECT_EQ(testsupport::ReadFile(dir / "pwd"), fs::canonical(dir / "..").string() + "\n");

    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
    const platform::ScriptRun refused = platform::RunScript(script.string(), {dir.path().string()}, dir.path(), {});
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(refused.startError, EACCES);
    EXPECT_EQ(refused.exitCode, -1);
}

// Bash's usual `exec > >(tee -a log) 2>&1`: the tee is a child of the script fed by its output,
// and ends with the script, a moment after it. Here its end comes a second after the script's (a
// loaded machine's tee): it is no leftover, and the log is whole.
TEST(ScriptRunner, AScriptsOwnLoggingChildThatEndsWithinTheGraceIsNoLeftover) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "slow");
    testsupport::WriteFile(dir / "slow" / "tee", "#!/bin/sh\n/usr/bin/tee \"$@\"\nsleep 1\n");
    fs::permissions(dir / "slow" / "tee", fs::perms::owner_all);
    const fs::path script = dir / "logged.sh";
    testsupport::WriteFile(script, "#!/bin/bash\nd=\"$1\"\nPATH=\"$d/slow:$PATH\"\n"
                                   "exec > >(tee -a \"$d/log\") 2>&1\necho copied\nexit 0\n");
    fs::permissions(script, fs::perms::owner_all);
    const platform::ScriptRun run = platform::RunScript(script.string(), {dir.path().string()}, dir.path(), {});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.leftOver);
    EXPECT_FALSE(run.leftRunning);
    EXPECT_EQ(testsupport::ReadFile(dir / "log"), "copied\n");
}

// A stop during the grace (the script has ended, a child of its still runs): the child is ended
// then, not at the grace's end. Left alone it would have ended within the grace by itself (no
// leftover); ended by the stop it counts as one.
TEST(ScriptRunner, AStopDuringTheGraceEndsWhatTheScriptLeftAtOnce) {
    testsupport::TempDir dir;
    const fs::path script =
        Script(dir.path(), "setsid sleep 1.8 &\necho $! > \"$d/session\"\necho $$ > \"$d/script\"\nexit 0\n");
    // The stop comes once the runner has reaped the script.
    const auto reaped = [&dir] {
        const pid_t pid = static_cast<pid_t>(std::atoi(testsupport::ReadFile(dir / "script").c_str()));
        return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
    };
    const platform::ScriptRun run = platform::RunScript(script.string(), {dir.path().string()}, dir.path(), reaped);
    EXPECT_TRUE(run.cut);
    EXPECT_TRUE(run.leftOver);
    EXPECT_FALSE(run.leftRunning);
    EXPECT_TRUE(Gone(Pids(dir.path(), {"session"}).at(0)));
}

} // namespace

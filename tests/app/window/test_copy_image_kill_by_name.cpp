// The program ended by its name during the copy-image batch (killall, pkill, pkill -x, pkill -f,
// each with SIGKILL) leaves no script process: the script runner carries neither the program's
// name nor its folder, and the script and what it started end with it. The program runs as a
// link of a name of its own, from a program folder holding that name, so the kill reaches no
// other process on the machine; the kill commands match that name as they would the program's.
#include "program_environment.h"
#include "sim/sim_images.h"
#include "support/event_wait.h"
#include "support/loader_bridge_drives.h"
#include "support/process_runs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// A bound on what should take a moment (a kill, the end of what it ends) that only a hang passes.
constexpr int kKilledEndsMs = 60000;

// The command line of a process, its arguments joined by blanks.
std::string CommandLine(pid_t pid) {
    std::string text = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text)
        c = c == '\0' ? ' ' : c;
    return text;
}

// A name of at most 15 characters (what pkill and killall compare) that no other process has.
std::string UniqueName() {
    static int n = 0;
    std::ostringstream name;
    name << "vorlane" << std::hex << (::getpid() & 0xfffff) << 'k' << n++;
    return name.str().substr(0, 15);
}

class KillByName : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(KillByName, DuringAFormatScriptLeavesNoScriptProcess) {
    testsupport::TempDir top;
    testsupport::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    const std::string name = UniqueName();
    const fs::path exe = top / name;
    fs::create_symlink(VORLANE_EXE, exe);
    const fs::path home = top / ("line of " + name);
    fs::copy(VORLANE_SAMPLE_DIR, home, fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(sim::WriteSyntheticImages(home, {}, error)) << error;
    std::string scenario = SystemFirmwareBridgeDrives(1);
    testsupport::WriteFile(home / "station.scenario", scenario);
    ASSERT_NO_FATAL_FAILURE(SetIniKeys(home / "MPTOOL.ini", {{"EnFlashModule", "0"},
                                                             {"EnFlashTest", "0"},
                                                             {"EnPreFormat", "0"},
                                                             {"EnDownload", "0"},
                                                             {"EnCheckTables", "0"},
                                                             {"EnSataTest", "1"},
                                                             {"EnCopyImage", "1"}}));
    // The format script notes its runner and hangs with a child in its group and one in a
    // session of its own, far longer than any wait here: one the kill did not end is still there.
    testsupport::WriteFile(home / "diskf.sh", "#!/bin/sh\nd=\"$(dirname \"$0\")\"\necho $PPID > \"$d/runner.pid\"\n"
                                              "setsid sleep 600 & echo $! > \"$d/session.pid\"\n"
                                              "sleep 600 & echo $! > \"$d/group.pid\"\necho $$ > \"$d/script.pid\"\n"
                                              "wait\n");
    for (const char* s : {"diskset.sh", "diskpart.sh", "xcopy.sh"})
        testsupport::WriteFile(home / s, "#!/bin/sh\nexit 0\n");
    for (const char* s : {"diskf.sh", "diskset.sh", "diskpart.sh", "xcopy.sh"})
        fs::permissions(home / s, fs::perms::owner_all);
    fs::create_directories(home / "copy");
    testsupport::WriteFile(home / "copy" / "image.txt", "image");

    QProcess program;
    program.setProcessEnvironment(ProgramEnvironment(home, runtime.path(), home / "station.scenario"));
    program.setWorkingDirectory(QString::fromStdString(home.string()));
    program.start(QString::fromStdString(exe.string()), {"AutoExecuteQuit"});
    ASSERT_TRUE(program.waitForStarted());
    const auto deadline = Clock::now() + std::chrono::milliseconds(testsupport::kProgramWaitMs);
    const auto pidIn = [&home](const char* file) {
        return static_cast<pid_t>(std::atoi(testsupport::ReadFile(home / file).c_str()));
    };
    while (pidIn("script.pid") <= 0 && Clock::now() < deadline && program.state() == QProcess::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<pid_t> pids = {pidIn("runner.pid"), pidIn("script.pid"), pidIn("session.pid"),
                                     pidIn("group.pid")};
    for (const pid_t pid : pids)
        ASSERT_GT(pid, 0) << program.readAllStandardOutput().toStdString();
    const std::string runnerLine = CommandLine(pids[0]);
    EXPECT_EQ(runnerLine.find(name), std::string::npos) << runnerLine;

    std::vector<std::string> command = GetParam();
    command.push_back(name);
    QProcess kill;
    kill.start(QString::fromStdString(command[0]), [&command] {
        QStringList args;
        for (std::size_t i = 1; i < command.size(); ++i)
            args << QString::fromStdString(command[i]);
        return args;
    }());
    if (!kill.waitForStarted())
        GTEST_SKIP() << command[0] << " is not installed";
    ASSERT_TRUE(kill.waitForFinished(kKilledEndsMs));
    EXPECT_EQ(kill.exitCode(), 0) << kill.readAllStandardError().toStdString();
    ASSERT_TRUE(program.waitForFinished(kKilledEndsMs));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);

    // How soon the runner ends what the killed program's script left is a figure of
    // bench/bench_script_runner.cpp (the same cut); this bound only catches a hang.
    const auto by = Clock::now() + std::chrono::milliseconds(kKilledEndsMs);
    while (std::any_of(pids.begin(), pids.end(), testsupport::ProcessRuns) && Clock::now() < by)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const pid_t pid : pids)
        EXPECT_FALSE(testsupport::ProcessRuns(pid)) << pid << ": " << CommandLine(pid);
    for (const pid_t pid : pids)
        if (testsupport::ProcessRuns(pid))
            ::kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Commands, KillByName,
                         ::testing::Values(std::vector<std::string>{"killall", "-9"},
                                           std::vector<std::string>{"pkill", "-9"},
                                           std::vector<std::string>{"pkill", "-9", "-x"},
                                           std::vector<std::string>{"pkill", "-9", "-f"}),
                         [](const auto& info) {
                             std::string n;
                             for (const std::string& a : info.param)
                                 for (char c : a)
                                     n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

} // namespace

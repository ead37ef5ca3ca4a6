// A line's lot killed with SIGKILL, by the program's pid or by its name, while it runs: port 1's
// drive has had its download, port 3's is still held. The program started again (its own entry,
// in this process) with that lot's drives in, port 1's reporting the serial the lot gave it, and a
// line's hand that takes every drive out and puts it back: nothing runs by itself.
#include "../window/program_run.h"
#include "app/last_lot_file.h"
#include "app/program_entry.h"
#include "line_hand.h"
#include "sim/sim_fixture.h"
#include "zavuv/mode_control.h"

#include <QProcess>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The demo's fixture with keys of its drives set (drive name to its keys and values).
std::string DemoWith(const fs::path& home, const std::map<std::string, std::map<std::string, std::string>>& drives) {
    std::string s = testsupport::ReadFile(home / "sim" / "demo.scenario");
    for (const auto& [name, keys] : drives) {
        for (const auto& [key, value] : keys) {
            const std::size_t from = s.find("[drive " + name + "]");
            const std::size_t end = std::min(s.find("\n[", from), s.size());
            const std::size_t at = s.find("\n" + key + " = ", from);
            if (at < end)
                s.replace(at + 1, s.find('\n', at + 1) - at - 1, key + " = " + value);
            else
                s.insert(s.find('\n', from) + 1, key + " = " + value + "\n");
        }
    }
    return s;
}

// A name of at most 15 characters (what pkill compares) that no other process has.
std::string UniqueName() {
    return ("vorlane" + std::to_string(::getpid() % 100000) + "kl").substr(0, 15);
}

class LineKilledLot : public ::testing::TestWithParam<bool> {};

TEST_P(LineKilledLot, ARestartWithItsDrivesReseatedRunsNothing) {
    const bool byName = GetParam();
    ProgramFolder folder;
    const fs::path home = folder.home.path();
    ASSERT_NO_FATAL_FAILURE(SetIniKeys(home / "MPTOOL.ini", {{"EnAutoTest", "3"}}));

    // The first lot, whole: the line's START.
    const ProgramRun first = ::RunProgram(home, {"AutoExecuteQuit"}, 240000);
    ASSERT_TRUE(first.ended) << first.out;
    ASSERT_NE(first.out.find("Port(1): PASS YW_000000001"), std::string::npos) << first.out;
    const std::size_t rows = DailyRows(home / "log");
    ASSERT_EQ(rows, 3u);

    // The next lot on new drives, port 3's held at its first 0x82 request, killed once port 1's
    // download is done.
    testsupport::WriteFile(
        home / "next.scenario",
        DemoWith(home,
                 {{"ssd1", {{"serial", "VD6000000000000001"}}},
                  {"ssd2", {{"serial", "VD6000000000000002"}}},
                  {"ssd3", {{"serial", "VD6000000000000003"}, {"fault", "delay vendor 0x82 ms=120000 times=1"}}}}));
    testsupport::TempDir top;
    const std::string name = UniqueName();
    fs::create_symlink(VORLANE_EXE, top.path() / name);
    testsupport::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    QProcess program;
    program.setProcessEnvironment(ProgramEnvironment(home, runtime.path(), home / "next.scenario"));
    program.setWorkingDirectory(QString::fromStdString(home.string()));
    program.start(QString::fromStdString((top.path() / name).string()), {"AutoExecute"});
    ASSERT_TRUE(program.waitForStarted());
    std::string out;
    const auto giveUp = std::chrono::steady_clock::now() + 240s;
    while (out.find("Port(1): Check Tables") == std::string::npos && program.state() == QProcess::Running &&
           std::chrono::steady_clock::now() < giveUp) {
        program.waitForReadyRead(200);
        out += program.readAllStandardOutput().toStdString();
    }
    ASSERT_NE(out.find("Port(1): Check Tables"), std::string::npos) << out;
    ASSERT_EQ(out.find("PASS"), std::string::npos) << out; // the run has not ended
    if (byName) {
        QProcess kill;
        kill.start("pkill", {"-9", "-x", QString::fromStdString(name)});
        if (!kill.waitForStarted()) {
            program.kill();
            GTEST_SKIP() << "pkill is not installed";
        }
        ASSERT_TRUE(kill.waitForFinished(10000));
        EXPECT_EQ(kill.exitCode(), 0);
    } else {
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    }
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(DailyRows(home / "log"), rows);
    const std::string kept = testsupport::ReadFile(home / app::kLastLotFile);
    EXPECT_NE(kept.find("[LastLot]\r\nEnded=0\r\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("Planned=YW_000000004\r\n"), std::string::npos) << kept;

    // Started again with that lot's drives: port 1's runs the system firmware the lot wrote and
    // reports the serial it was given.
    testsupport::WriteFile(home / "again.scenario", DemoWith(home, {{"ssd1",
                                                                     {{"serial", "YW_000000004"},
                                                                      {"mode", "system"},
                                                                      {"model", "Dravo SSD 256GB"},
                                                                      {"firmware", "VOR10"},
                                                                      {"sectors", "500118192"}}},
                                                                    {"ssd2", {{"serial", "VD6000000000000002"}}},
                                                                    {"ssd3", {{"serial", "VD6000000000000003"}}}}));
    UseLineEnvironment(home, runtime.path(), home / "again.scenario");
    std::atomic<bool> ended{false};
    std::mutex seen;
    std::vector<std::string> problems, lines;
    bool ran = false;
    std::thread hand([&] {
        const auto problem = [&](const std::string& p) {
            const std::lock_guard<std::mutex> lock(seen);
            problems.push_back(p);
        };
        if (!WindowReady(ended, std::chrono::steady_clock::now() + 120s))
            return problem("the window never became ready");
        OnUi([&] {
            QObject::connect(MainForm, &TMainForm::consoleLine, [&](const QString& l) {
                const std::lock_guard<std::mutex> lock(seen);
                lines.push_back(l.toStdString());
            });
        });
        auto* fixture = dynamic_cast<sim::SimFixture*>(platform::SimBackend());
        if (fixture == nullptr)
            return problem("no simulated fixture");
        for (const auto& [port, drive] : {std::pair{1, "ssd1"}, {2, "ssd2"}, {3, "ssd3"}}) {
            std::this_thread::sleep_for(300ms);
            if (!fixture->Remove(1, port) || !fixture->Insert(1, port, drive))
                return problem("port " + std::to_string(port) + " could not be reseated");
        }
        // Well over the settle delay, a pass and the automatic start's 3 s.
        const auto quiet = std::chrono::steady_clock::now() + 20s;
        while (!ended && std::chrono::steady_clock::now() < quiet) {
            std::this_thread::sleep_for(50ms);
            OnUi([&] { ran = ran || MainForm->bRunInProgress != 0; });
        }
        OnUi([] { QCoreApplication::quit(); });
    });
    const int code = RunEntryBeside(hand, ended);
    EXPECT_EQ(code, app::kExitNormal);
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_FALSE(ran);
    EXPECT_EQ(DailyRows(home / "log"), rows);
    const std::string waits = "the automatic start waits for START: the last lot's end was not recorded (its drives "
                              "may carry serials the station did not keep)";
    EXPECT_GE(std::count(lines.begin(), lines.end(), waits), 1) << testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(Kill, LineKilledLot, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "ByName" : "ByPid"; });

} // namespace

// The Copy Image batch after a run on 1 and 16 simulated drives in the real main window
// (offscreen, the real clock), with port 1's copy script hanging on a child in its process group
// and one in a session of its own:
//   - BM_CopyImageStopEndsAHangingScript: the time from the STOP click to the run's end (START
//     enabled again), the script and its children ended and every port failed "stopped";
//     target under 1 s;
//   - BM_CopyImageCloseEndsAHangingScript: the time the window's close takes, the script and
//     its children ended and every port's record written; target under 5 s.
// The station's scripts are stand-ins: diskf.sh has the port's new partition made (as the tests'
// agent does), the others answer 0 at once and leave nothing running; the hanging script's
// children sleep far longer than any wait here, so one that is not ended shows as an error.
// VORLANE_BENCH_TRACE=1 prints the program's trace lines from STOP (or the close) to the end,
// each with its time, to show where the time went.
#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "platform/debug_output.h"
#include "settings/notifier.h"
#include "settings/pages/prompts.h"
#include "sim/sim_images.h"
#include "sim/sim_scenario.h"
#include "support/loader_bridge_drives.h"
#include "window_bench.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kCopyFail = "(I00) Copy Image Fail";
// Bounds that only a hang passes: the run up to the hanging script, and the end after STOP or
// the close.
constexpr qint64 kRunUntilHungMs = 300000;
constexpr qint64 kEndMs = 60000;

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteScript(const fs::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n" << body;
    fs::permissions(file, fs::perms::owner_all);
}

// Sets keys of an MPTOOL.ini ("key=" lines it holds); false when one is missing.
bool SetKeys(const fs::path& ini, const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string text = ReadText(ini);
    for (const auto& [key, value] : keys) {
        const std::size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos)
            return false;
        const std::size_t from = at + key.size() + 2;
        text.replace(from, text.find_first_of("\r\n", from) - from, value);
    }
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
    return true;
}

// Running, and no zombie.
bool Alive(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

pid_t PidIn(const fs::path& file) {
    return static_cast<pid_t>(std::atol(ReadText(file).c_str()));
}

// Runs the events until done() holds, looking every pollMs; false after limitMs.
bool LoopUntil(const std::function<bool()>& done, qint64 limitMs, int pollMs = 5) {
    QElapsedTimer clock;
    clock.start();
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    look.start(pollMs);
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

enum class Ending { Stop, Close };

// The window's run on `drives` drives with Copy Image ticked, up to port 1's hanging copy script,
// then STOP or the close. Returns the time that took, in seconds; error says what went wrong.
double StationEnding(int drives, Ending ending, std::string& error) {
    EnsureOffscreenApplication();
    const fs::path home =
        FreshProgramFolder(ending == Ending::Stop ? "vorlane_bench_copy_stop" : "vorlane_bench_copy_close");
    const fs::path start = fs::current_path();
    fs::current_path(home);
    const struct Restore {
        fs::path folder, home;
        ~Restore() {
            std::error_code ec;
            fs::current_path(folder, ec);
            fs::remove_all(home, ec);
        }
    } restore{start, home};
    if (!sim::WriteSyntheticImages(home, {}, error))
        return 0;
    if (!SetKeys(home / "MPTOOL.ini",
                 {{"EnCopyImage", "1"}, {"EnOutputAutoMPResult", "1"}, {"EnTenloweLogResult", "1"}})) {
        error = "the sample MPTOOL.ini lacks a Copy Image key";
        return 0;
    }
    // diskf.sh asks for its disk's partition and waits for it (a minute at most).
    WriteScript(home / "diskf.sh", "b=\"$(basename \"$1\")\"\nmkdir -p \"$d/format\"\n"
                                   "printf '%s' \"$1\" > \"$d/format/$b.new\" && mv \"$d/format/$b.new\" "
                                   "\"$d/format/$b.req\"\n"
                                   "i=0\nwhile [ ! -e \"$d/format/$b.done\" ] && [ $i -lt 1200 ]; do sleep 0.05; "
                                   "i=$((i+1)); done\nrm -f \"$d/format/$b.done\"\n");
    WriteScript(home / "diskset.sh", "exit 0\n");
    WriteScript(home / "diskpart.sh", "exit 0\n");
    WriteScript(home / "xcopy.sh", "setsid sleep 600 & echo $! > \"$d/session.pid\"\n"
                                   "sleep 600 & echo $! > \"$d/hang.new\"; mv \"$d/hang.new\" \"$d/hang.pid\"\nwait\n");
    fs::create_directories(home / "copy");
    std::ofstream(home / "copy" / "image.txt") << "image";

    auto scenario = sim::LoadScenario(SystemFirmwareBridgeDrives(drives), error);
    if (!scenario)
        return 0;
    scenario->Fixture().SetHostEvents({true, 0u, false});
    sim::ScopedSimFixture installed(scenario->Fixture());
    settings::pages::ScopedPromptRecorder prompts(settings::pages::PromptAnswer{true, {}});
    settings::ScopedNotifyCollector notices;
    ResetMainGlobals();
    // The format's stand-in: the drive whose block node a request names gets one partition.
    QTimer agent;
    QObject::connect(&agent, &QTimer::timeout, [&] {
        std::error_code ec;
        if (!fs::is_directory(home / "format", ec))
            return;
        for (const auto& e : fs::directory_iterator(home / "format", ec)) {
            if (e.path().extension() != ".req")
                continue;
            const std::string node = ReadText(e.path());
            for (const std::string& name : scenario->DriveNames())
                if (scenario->Fixture().DiskNode("sim:" + name) == node)
                    scenario->Fixture().AddPartition(name, 1, 2048, 8192, 0x83);
            fs::remove(e.path(), ec);
            std::ofstream(fs::path(e.path()).replace_extension(".done"));
        }
    });
    agent.start(2);

    auto form = std::make_unique<TMainForm>();
    QStringList console;
    QObject::connect(form.get(), &TMainForm::consoleLine, [&console](const QString& l) { console << l; });
    form->show();
    form->FormShow();
    form->OnTimer129();
    if (!LoopUntil([&] { return form->DiscoveryDone() && !form->PassInProgress(); }, kRunUntilHungMs)) {
        error = "the first discovery did not end";
        return 0;
    }
    form->AttachDeviceEvents(&scenario->Fixture());
    if (g_nPortConnectedNum != drives) {
        error = std::to_string(g_nPortConnectedNum) + " of " + std::to_string(drives) + " drives connected";
        return 0;
    }
    auto* list = form->findChild<QListWidget*>("FunCheckListBox");
    for (int i = 0; list != nullptr && i < list->count(); ++i) {
        const QString item = list->item(i)->text();
        list->item(i)->setCheckState(item == "Bus Interface Test" || item == "Copy Image" ? Qt::Checked
                                                                                          : Qt::Unchecked);
    }
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    const fs::path hangPid = home / "hang.pid";
    LoopUntil([&] { return PidIn(hangPid) > 0 || form->bRunInProgress == 0; }, kRunUntilHungMs);
    const pid_t hung = PidIn(hangPid);
    const pid_t session = PidIn(home / "session.pid");
    if (hung <= 0 || session <= 0) {
        error = "the copy script did not hang: " + console.join(" | ").right(400).toStdString();
        return 0;
    }

    // The trace lines from here on, with their time, when asked for.
    using Steady = std::chrono::steady_clock;
    std::vector<std::pair<Steady::time_point, std::string>> trace;
    std::mutex traceMutex;
    const bool traced = std::getenv("VORLANE_BENCH_TRACE") != nullptr;
    if (traced)
        platform::SetDebuggerSink([&](std::string_view line) {
            const std::lock_guard lock(traceMutex);
            trace.emplace_back(Steady::now(), std::string(line.substr(0, 160)));
        });
    const struct Untrace {
        bool traced;
        ~Untrace() {
            if (traced)
                platform::SetDebuggerSink({});
        }
    } untrace{traced};
    QElapsedTimer took;
    const Steady::time_point endedFrom = Steady::now();
    if (ending == Ending::Stop) {
        auto* stop = form->findChild<QAbstractButton*>("StopSpeedButton");
        took.start();
        stop->click();
        if (!LoopUntil([&] { return form->bRunInProgress == 0; }, kEndMs, 1)) {
            error = "STOP did not end the run";
            return 0;
        }
    } else {
        took.start();
        form.reset();
    }
    const double seconds = static_cast<double>(took.nsecsElapsed()) / 1e9;
    if (traced) {
        const std::lock_guard lock(traceMutex);
        for (auto& [at, line] : trace) {
            while (!line.empty() && (line.back() == '\n' || line.front() == '\n'))
                line.erase(line.back() == '\n' ? line.size() - 1 : 0, 1);
            std::fprintf(stderr, "%9.1f ms  %s\n", std::chrono::duration<double, std::milli>(at - endedFrom).count(),
                         line.c_str());
        }
    }

    // What the ending must leave: the script's children ended (at once), every port failed.
    if (!LoopUntil([&] { return !Alive(hung) && !Alive(session); }, kEndMs)) {
        ::kill(hung, SIGKILL);
        ::kill(session, SIGKILL);
        error = "the hanging script's children outlived the run";
        return seconds;
    }
    if (ending == Ending::Stop) {
        for (int p = 0; p < drives; ++p) {
            const QString head = QString("Port(%1): FAIL").arg(p + 1);
            const QString why = QString(kCopyFail) + " (stopped)";
            bool told = false;
            for (const QString& l : console)
                told = told || (l.startsWith(head) && l.contains(why));
            if (!told) {
                error = "port " + std::to_string(p + 1) + " did not fail as stopped";
                return seconds;
            }
        }
        if (!form->findChild<QAbstractButton*>("ExecuteButton")->isEnabled())
            error = "START is not enabled after STOP";
        LoopUntil([&] { return !form->PassInProgress(); }, kRunUntilHungMs);
        form.reset();
    } else {
        const std::string ini = ReadText(home / "result.ini");
        std::size_t failed = 0;
        for (std::size_t at = ini.find(std::string("=") + kCopyFail); at != std::string::npos;
             at = ini.find(std::string("=") + kCopyFail, at + 1))
            ++failed;
        if (failed != static_cast<std::size_t>(drives))
            error = "result.ini holds " + std::to_string(failed) + " failed copies of " + std::to_string(drives);
    }
    return seconds;
}

void CopyImageEnding(benchmark::State& state, Ending ending) {
    const int drives = static_cast<int>(state.range(0));
    double worstMs = 0;
    for (auto _ : state) {
        std::string error;
        const double seconds = StationEnding(drives, ending, error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(seconds);
        worstMs = std::max(worstMs, seconds * 1e3);
    }
    state.counters["worst_ms"] = worstMs;
}

void BM_CopyImageStopEndsAHangingScript(benchmark::State& state) {
    CopyImageEnding(state, Ending::Stop);
}
BENCHMARK(BM_CopyImageStopEndsAHangingScript)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_CopyImageCloseEndsAHangingScript(benchmark::State& state) {
    CopyImageEnding(state, Ending::Close);
}
BENCHMARK(BM_CopyImageCloseEndsAHangingScript)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

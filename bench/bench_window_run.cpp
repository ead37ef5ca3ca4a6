// The real main window (TMainForm, offscreen) through a whole MP run over 1, 16 and 128
// simulated drives whose device work takes its modelled time on the real clock (the time
// scale of the headless run driver): the first discovery, START from the event loop, the
// workers' reports, the result files and the restore step. Prints per drive count:
//   - the run's wall time;
//   - the longest busy stretch of the UI thread outside nested event loops: the time from
//     when an event loop hands the thread an event until the thread is back in a loop (the
//     one it came from, a nested one that delivers events meanwhile, or waiting), and which
//     event began it. Time inside a nested loop that keeps delivering events is not busy;
//   - the longest single event delivery, nested loops included (the figure of old);
//   - the longest time the operator's input was held back (a loop that excludes it);
//   - the lateness of a 10 ms timer in the loop (99th percentile and worst) beside the same
//     timer's lateness in the idle window just before START, in the same run.
// Targets: busy stretch and input hold under 50 ms; worst lateness under 50 ms above idle.
//
//   vorlane_bench_window_run [time-scale] [drive counts ...]     (defaults: 20, 1 16 128)
//
// Exit code 0 when every run ended with every port passed. The window's console lines go to
// /dev/null (still written); VORLANE_BENCH_TRACE=1 writes the trace lines to standard error
// instead of counting them. VORLANE_BENCH_STALLS=<ms> lists every busy stretch that took
// longer, with the UI thread's trace lines written meanwhile.
#include "app/action_runner.h"
#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/port_panel_widget.h"
#include "bench_run_args.h"
#include "platform/debug_output.h"
#include "platform/paths.h"
#include "records/records.h"
#include "settings/notifier.h"
#include "settings/pages/prompts.h"
#include "sim/sim_images.h"
#include "sim/sim_scenario.h"
#include "support/loader_bridge_drives.h"
#include "zavuv/usb_topology_record.h"

#include <time.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::MsSince;
using bench::ThreadCpuMs;

// The report goes to the standard output as it was at the start (the window's own console
// lines are sent to /dev/null meanwhile).
std::FILE* g_report = stdout;

// The trace lines the UI thread wrote, with their time: a long event is listed with the lines
// written while it ran, which show where its time went.
struct UiTrace {
    std::mutex mutex;
    std::thread::id uiThread;
    std::vector<std::pair<Clock::time_point, std::string>> lines;
    void Add(std::string_view text) {
        if (std::this_thread::get_id() != uiThread)
            return;
        std::lock_guard lock(mutex);
        if (lines.size() < 200000)
            lines.emplace_back(Clock::now(), std::string(text.substr(0, 160)));
    }
    void PrintBetween(Clock::time_point t0, Clock::time_point t1) {
        std::lock_guard lock(mutex);
        for (const auto& [at, text] : lines)
            if (at >= t0 && at <= t1) {
                std::string line = text;
                while (!line.empty() && (line.back() == '\n' || line.front() == '\n'))
                    line.erase(line.back() == '\n' ? line.size() - 1 : 0, 1);
                std::fprintf(g_report, "      %+8.1f ms  %s\n", MsSince(t0, at), line.c_str());
            }
    }
    void Clear() {
        std::lock_guard lock(mutex);
        lines.clear();
    }
};
UiTrace g_uiTrace;

// The longest of a kind of interval, with what began it and when.
struct Longest {
    double ms = 0;
    double cpuMs = 0;
    double atMs = 0; // from the start of the recording
    std::string what;
};

// The application whose event deliveries are timed. A busy stretch begins when an event loop
// (the outer one or a nested one) hands the UI thread an event and ends when the thread is
// back in a loop: its delivery ended, a nested loop inside it delivers another event, or the
// loop blocks waiting; a delivery resumes its stretch when the nested loop's event ends or
// the loop wakes. Events sent synchronously inside a delivery belong to its stretch.
class TimedApplication : public QApplication {
public:
    TimedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    // After construction: the dispatcher's block and wake signals end and resume stretches.
    void WatchDispatcher() {
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread());
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] {
            if (recording_ && !frames_.empty())
                EndSegment(Clock::now());
        });
        QObject::connect(d, &QAbstractEventDispatcher::awake, [this] {
            if (!frames_.empty())
                BeginSegment(Clock::now());
        });
    }

    bool notify(QObject* receiver, QEvent* event) override {
        if (!recording_)
            return QApplication::notify(receiver, event);
        const int level = QThread::currentThread()->loopLevel();
        if (!frames_.empty() && level <= frames_.back().level)
            return QApplication::notify(receiver, event); // sent inside a delivery: its stretch
        // The receiver may be gone after its own event: it is described before.
        std::string what = Describe(receiver, event->type());
        Clock::time_point t0 = Clock::now();
        if (!frames_.empty())
            EndSegment(t0); // a nested loop delivers: the outer delivery waits meanwhile
        frames_.push_back({level, what});
        BeginSegment(t0);
        const double cpu0 = ThreadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        const Clock::time_point t1 = Clock::now();
        EndSegment(t1);
        frames_.pop_back();
        if (!frames_.empty())
            BeginSegment(t1);
        if (frames_.empty()) { // an event of the outer loop, nested loops included
            const double ms = MsSince(t0, t1);
            if (ms > event_.ms)
                event_ = {ms, ThreadCpuMs() - cpu0, MsSince(since_, t0), what};
        }
        return handled;
    }

    // Input held back by a loop that excludes it (nested holds count as one).
    void InputHeld(bool held) {
        if (!recording_)
            return;
        const Clock::time_point now = Clock::now();
        if (held && holds_++ == 0)
            holdStart_ = now;
        if (!held && holds_ > 0 && --holds_ == 0) {
            const double ms = MsSince(holdStart_, now);
            if (ms > hold_.ms)
                hold_ = {ms, 0, MsSince(since_, holdStart_), ""};
        }
    }

    void StartRecording(Clock::time_point since, double listAboveMs) {
        busy_ = event_ = hold_ = {};
        since_ = since;
        listAboveMs_ = listAboveMs;
        holds_ = 0;
        recording_ = true;
    }
    void StopRecording() { recording_ = false; }
    const Longest& Busy() const { return busy_; }
    const Longest& Event() const { return event_; }
    const Longest& Hold() const { return hold_; }

private:
    struct Frame {
        int level;
        std::string what;
    };
    void BeginSegment(Clock::time_point t) {
        segStart_ = t;
        segCpu_ = ThreadCpuMs();
    }
    void EndSegment(Clock::time_point t) {
        const double ms = MsSince(segStart_, t);
        if (ms > busy_.ms)
            busy_ = {ms, ThreadCpuMs() - segCpu_, MsSince(since_, segStart_), frames_.back().what};
        if (listAboveMs_ > 0 && ms > listAboveMs_) {
            std::fprintf(g_report, "    busy %6.1f ms (%.1f ms CPU) at %7.0f ms: %s\n", ms, ThreadCpuMs() - segCpu_,
                         MsSince(since_, segStart_), frames_.back().what.c_str());
            g_uiTrace.PrintBetween(segStart_, t);
        }
        BeginSegment(t);
    }
    static std::string Describe(QObject* receiver, QEvent::Type type) {
        std::ostringstream s;
        s << "event " << static_cast<int>(type) << " to " << receiver->metaObject()->className() << " \""
          << receiver->objectName().toStdString() << "\"";
        return s.str();
    }

    bool recording_ = false;
    std::vector<Frame> frames_;
    Clock::time_point segStart_, since_, holdStart_;
    double segCpu_ = 0;
    int holds_ = 0;
    double listAboveMs_ = 0;
    Longest busy_, event_, hold_;
};

// A 10 ms single-shot timer restarted at each expiry: how late the loop came to it each time.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            lateMs_.push_back(std::max(0.0, MsSince(armed_, now) - kMs));
            Arm();
        });
    }
    void Start() {
        lateMs_.clear();
        Arm();
    }
    void Stop() { timer_.stop(); }
    std::size_t Beats() const { return lateMs_.size(); }
    double Percentile(double q) const {
        if (lateMs_.empty())
            return 0;
        std::vector<double> v = lateMs_;
        std::sort(v.begin(), v.end());
        const auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
        return v[std::min(at, v.size() - 1)];
    }
    double Worst() const { return lateMs_.empty() ? 0 : *std::max_element(lateMs_.begin(), lateMs_.end()); }

private:
    static constexpr double kMs = 10.0;
    void Arm() {
        armed_ = Clock::now();
        timer_.start(static_cast<int>(kMs));
    }
    QTimer timer_;
    Clock::time_point armed_;
    std::vector<double> lateMs_;
};

// Runs the event loop as the program's exec does until done() holds or the time is up.
bool RunLoopUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    QEventLoop loop;
    QTimer poll;
    const Clock::time_point limit = Clock::now() + timeout;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || Clock::now() >= limit)
            loop.quit();
    });
    poll.start(20);
    if (!done())
        loop.exec();
    return done();
}

struct Figures {
    int drives = 0;
    int connected = 0;
    bool ended = false;
    int exitCode = -1;
    double discoveryMs = 0;
    double runMs = 0;
    Longest busy, event, hold;
    int passed = 0;
    std::string firstFailure;
    double p99LateMs = 0;
    double worstLateMs = 0;
    double idleP99LateMs = 0;
    double idleWorstLateMs = 0;
    std::size_t beats = 0;
    std::string error;
};

Figures RunOnce(TimedApplication& app, int drives, double timeScale, const std::filesystem::path& home,
                double listAboveMs) {
    Figures f;
    f.drives = drives;
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    std::filesystem::create_directories(home);
    std::filesystem::copy(VORLANE_SAMPLE_DIR, home, std::filesystem::copy_options::recursive);
    if (!sim::WriteSyntheticImages(home, {}, f.error))
        return f;
    platform::SetProgramDir(home);
    std::filesystem::current_path(home);
    auto scenario = sim::LoadScenario(LoaderBridgeDrives(drives), f.error);
    if (!scenario)
        return f;
    for (const std::string& name : scenario->DriveNames())
        scenario->Drive(name)->SetTimeScale(timeScale);
    sim::ScopedSimFixture installed(scenario->Fixture());
    settings::pages::ScopedPromptRecorder prompts(settings::pages::PromptAnswer{true, {}});
    settings::ScopedNotifyCollector notices;
    ResetMainGlobals();
    {
        auto form = std::make_unique<TMainForm>();
        form->AttachDeviceEvents(&scenario->Fixture());
        form->show();
        form->FormShow();
        const Clock::time_point d0 = Clock::now();
        form->OnTimer129(); // the first discovery without the timer's wait
        if (!RunLoopUntil([&] { return form->DiscoveryDone(); }, std::chrono::seconds(300))) {
            f.error = "the first discovery did not end";
            return f;
        }
        f.discoveryMs = MsSince(d0, Clock::now());
        f.connected = g_nPortConnectedNum;
        // Settle: the probes' answers and redraws after the discovery are not the run's.
        RunLoopUntil([] { return false; }, std::chrono::seconds(1));
        // The idle window's own lateness, just before START.
        Heartbeat beat;
        beat.Start();
        RunLoopUntil([] { return false; }, std::chrono::seconds(2));
        beat.Stop();
        f.idleP99LateMs = beat.Percentile(0.99);
        f.idleWorstLateMs = beat.Worst();

        const Clock::time_point t0 = Clock::now();
        g_uiTrace.Clear();
        app.StartRecording(t0, listAboveMs);
        beat.Start();
        QTimer::singleShot(0, form.get(), [&form] { form->ExecuteButtonClick(); }); // START from the loop
        f.ended = RunLoopUntil([&] { return form->RunCompleted(); }, std::chrono::seconds(3600));
        beat.Stop();
        app.StopRecording();
        f.runMs = MsSince(t0, Clock::now());
        f.exitCode = form->RunExitCode();
        f.busy = app.Busy();
        f.event = app.Event();
        f.hold = app.Hold();
        for (int p = 0; p < drives; ++p) {
            if (gPortDevInfo[p].nExecuteStatus == 1)
                ++f.passed;
            else if (f.firstFailure.empty() && PortPanel[static_cast<std::size_t>(p)] != nullptr)
                f.firstFailure = "port " + std::to_string(p + 1) + ": " +
                                 PortPanel[static_cast<std::size_t>(p)]->Caption()->text().trimmed().toStdString();
        }
        f.p99LateMs = beat.Percentile(0.99);
        f.worstLateMs = beat.Worst();
        f.beats = beat.Beats();
        if (!prompts.Requests().empty())
            f.error = "prompt: " + prompts.Requests().front().text.toStdString();
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const bench::RunArgs args = bench::ParseRunArgs(argc, argv);
    const double timeScale = args.timeScale;
    const std::vector<int>& counts = args.counts;
    double listAboveMs = 0;
    if (const char* v = std::getenv("VORLANE_BENCH_STALLS"))
        listAboveMs = std::atof(v);

    // The report keeps the standard output; the window's console lines go to /dev/null.
    std::fflush(stdout);
    g_report = fdopen(dup(STDOUT_FILENO), "w");
    if (g_report == nullptr)
        return 2;
    std::setvbuf(g_report, nullptr, _IOLBF, 0);
    if (const int null = open("/dev/null", O_WRONLY); null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    // The trace lines are counted, not written: a terminal would set the pace otherwise.
    std::atomic<uint64_t> traceLines{0};
    const char* trace = std::getenv("VORLANE_BENCH_TRACE");
    if (!(trace && *trace == '1'))
        platform::SetDebuggerSink([&](std::string_view text) {
            traceLines.fetch_add(1, std::memory_order_relaxed);
            g_uiTrace.Add(text);
        });

    g_uiTrace.uiThread = std::this_thread::get_id();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The simulated fixture stands in for the host's devices (no question about /dev/sg).
    qputenv("VORLANE_SIM", "bench");
    int qargc = 1;
    char name[] = "vorlane_bench_window_run";
    char* qargv[] = {name, nullptr};
    TimedApplication app(qargc, qargv);
    app.WatchDispatcher();
    app::SetInputHoldObserver([&app](bool held) { app.InputHeld(held); });

    const std::filesystem::path root = std::filesystem::temp_directory_path() / "vorlane_bench_window_run";
    const std::filesystem::path start = std::filesystem::current_path();
    std::fprintf(g_report,
                 "The main window (offscreen) through a whole MP run on simulated drives with the sample settings; "
                 "device time scale %.1f\n",
                 timeScale);
    // The machine's own lateness: the same timer in the idle loop for three seconds.
    Heartbeat idle;
    idle.Start();
    RunLoopUntil([] { return false; }, std::chrono::seconds(3));
    idle.Stop();
    std::fprintf(g_report, "idle loop, 10 ms timer lateness: 99th percentile %.1f ms, worst %.1f ms\n",
                 idle.Percentile(0.99), idle.Worst());
    bool ok = true;
    for (int n : counts) {
        const uint64_t linesBefore = traceLines.load();
        const Figures f = RunOnce(app, n, timeScale, root / std::to_string(n), listAboveMs);
        std::filesystem::current_path(start);
        std::fprintf(g_report, "\n%3d drive(s): %d connected, %s, %d passed, exit code %d%s%s%s%s\n", n, f.connected,
                     f.ended ? "run ended" : "RUN DID NOT END", f.passed, f.exitCode,
                     f.firstFailure.empty() ? "" : "; first failure ", f.firstFailure.c_str(),
                     f.error.empty() ? "" : "; ", f.error.c_str());
        std::fprintf(g_report, "  first discovery:                       %8.0f ms\n", f.discoveryMs);
        std::fprintf(g_report, "  START to the run's end:                %8.0f ms\n", f.runMs);
        std::fprintf(g_report,
                     "  UI thread longest busy stretch:        %8.1f ms (target < 50 ms; %.1f ms of it on the UI "
                     "thread's CPU), %.0f ms after START, %s\n",
                     f.busy.ms, f.busy.cpuMs, f.busy.atMs, f.busy.what.c_str());
        std::fprintf(g_report,
                     "  longest single event (nested loops in):%8.1f ms (%.1f ms CPU), %.0f ms after START, %s\n",
                     f.event.ms, f.event.cpuMs, f.event.atMs, f.event.what.c_str());
        std::fprintf(g_report, "  input held back, longest:              %8.1f ms (target < 50 ms)%s\n", f.hold.ms,
                     f.hold.ms > 0 ? (", " + std::to_string(static_cast<int>(f.hold.atMs)) + " ms after START").c_str()
                                   : "");
        std::fprintf(g_report,
                     "  10 ms timer lateness:                  %8.1f ms 99th percentile, %.1f ms worst, %zu beats; "
                     "idle window %.1f ms 99th percentile, %.1f ms worst (target: worst < idle worst + 50 ms)\n",
                     f.p99LateMs, f.worstLateMs, f.beats, f.idleP99LateMs, f.idleWorstLateMs);
        std::fprintf(g_report, "  trace lines:                           %8llu\n",
                     static_cast<unsigned long long>(traceLines.load() - linesBefore));
        ok = ok && f.ended && f.exitCode == 0 && f.connected == n && f.error.empty();
    }
    platform::SetDebuggerSink({});
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return ok ? 0 : 1;
}

// The end of an outside script that is cut while it waits on what it started (a copy in the
// background in its process group, a child in a session of its own, one handed to the init
// process by a double fork): the time from the moment the runner's caller sees its cut (STOP,
// TimeOut, the window's close) to the return of RunScript, by which the script and everything it
// started have ended. The target is under 1 s. The script's children sleep far longer than any
// bound here, so a cut that does not end them shows as an error, never as a slow figure. A
// program killed while its script runs ends it through the same cut (the runner is told by the
// kernel instead of by its caller).
#include "platform/linux/script_runner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Far longer than any wait of a benchmark: a child the cut did not end is still there.
constexpr const char* kLeaves = "sleep 600 &\necho $! > \"$d/group\"\n"
                                "setsid sleep 600 &\necho $! > \"$d/session\"\n"
                                "( setsid sleep 600 & echo $! > \"$d/daemon\" )\n";

// Gone for good: not running, and no zombie left for anyone to reap.
bool Gone(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

pid_t PidIn(const fs::path& file) {
    std::ifstream in(file);
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

void BM_ScriptRunnerCutScriptEnds(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("vorlane_bench_cut_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path script = dir / "script.sh";
    std::ofstream(script) << "#!/bin/sh\nd=\"$1\"\n" << kLeaves << "touch \"$d/ready\"\nwait\n";
    fs::permissions(script, fs::perms::owner_all);
    double worstMs = 0;
    for (auto _ : state) {
        for (const char* f : {"ready", "group", "session", "daemon"})
            fs::remove(dir / f);
        Clock::time_point cutAt{};
        const Clock::time_point started = Clock::now();
        bool neverReady = false;
        const platform::ScriptRun run = platform::RunScript(script.string(), {dir.string()}, dir, [&] {
            if (cutAt == Clock::time_point{} && fs::exists(dir / "ready"))
                cutAt = Clock::now();
            if (cutAt == Clock::time_point{} && Clock::now() - started > std::chrono::seconds(60)) {
                neverReady = true;
                cutAt = Clock::now();
            }
            return cutAt != Clock::time_point{};
        });
        const double seconds = std::chrono::duration<double>(Clock::now() - cutAt).count();
        state.SetIterationTime(seconds);
        worstMs = std::max(worstMs, seconds * 1e3);
        std::string error;
        if (!run.started || !run.cut || run.leftRunning)
            error = "the cut script did not end as cut";
        if (neverReady)
            error = "the script did not start its children within a minute";
        for (const char* f : {"group", "session", "daemon"})
            if (const pid_t pid = PidIn(dir / f); !Gone(pid)) {
                error = std::string("the script's ") + f + " child outlived its cut";
                if (pid > 0)
                    ::kill(pid, SIGKILL);
            }
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["worst_ms"] = worstMs;
    fs::remove_all(dir);
}
BENCHMARK(BM_ScriptRunnerCutScriptEnds)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

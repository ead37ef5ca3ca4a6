#pragma once
// What the whole-run timing drivers share: their command line ([time-scale] [drive counts ...],
// defaults 20 and 1 16 128) and their clock helpers.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct RunArgs {
    double timeScale = 20.0;
    std::vector<int> counts; // 1..128 each
};

inline RunArgs ParseRunArgs(int argc, char** argv) {
    RunArgs a;
    if (argc > 1)
        a.timeScale = std::atof(argv[1]);
    for (int i = 2; i < argc; ++i)
        a.counts.push_back(std::clamp(std::atoi(argv[i]), 1, 128));
    if (a.counts.empty())
        a.counts = {1, 16, 128};
    return a;
}

inline double MsSince(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The calling thread's own CPU time.
inline double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

} // namespace bench

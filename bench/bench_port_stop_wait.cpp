// A port's wait on the real clock ended by the port's stop (STOP, the watchdog): the time from
// RequestPortStop to the wait's return. A wait is woken by the stop itself; its safety slices are
// 1 s long, so a stop that did not wake it would show as up to 1 s. The target is under 100 ms.
#include "platform/clock.h"
#include "platform/stop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void BM_PortStopWakesItsWait(benchmark::State& state) {
    constexpr int kPort = 7;
    constexpr uint32_t kWaitMs = 60000;
    platform::SteadyClock clock;
    double worstMs = 0;
    for (auto _ : state) {
        platform::ClearPortStop(kPort);
        Clock::time_point woke{};
        std::atomic<bool> waiting{false};
        std::thread waiter([&] {
            waiting = true;
            clock.WaitMs(kWaitMs, platform::PortStopFlag(kPort));
            woke = Clock::now();
        });
        while (!waiting)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // in its wait by now
        const Clock::time_point stopped = Clock::now();
        platform::RequestPortStop(kPort);
        waiter.join();
        const double seconds = std::chrono::duration<double>(woke - stopped).count();
        state.SetIterationTime(std::max(seconds, 0.0));
        worstMs = std::max(worstMs, seconds * 1e3);
        if (seconds * 1e3 >= kWaitMs / 2.0) {
            state.SkipWithError("the stop did not end the wait");
            break;
        }
    }
    platform::ClearPortStop(kPort);
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_PortStopWakesItsWait)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

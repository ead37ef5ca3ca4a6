/*
 * Routes every time read and wait through one process-wide clock: a Clock stored by SetClock, else
 * a static SteadyClock. SleepMs ties each wait to the calling thread's port stop flag and checks
 * that flag before and after the wait.
 */
#include "platform/clock.h"

#include "platform/stop.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {
namespace {
SteadyClock g_steady;
std::atomic<Clock*> g_clock{nullptr};
} // namespace

uint64_t SteadyClock::NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SteadyClock::WaitMs(uint32_t ms, const std::atomic<bool>* stop) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(ms);
    if (stop)
        WaitStopUntil(*stop, end);
    else
        std::this_thread::sleep_until(end);
}

void VirtualClock::WaitMs(uint32_t ms, const std::atomic<bool>* stop) {
    // A virtual wait that is already stopped leaves the time as it is; otherwise the time jumps by
    // ms at once, with no real sleep.
    if (stop && stop->load())
        return;
    now_.fetch_add(ms);
}

Clock& CurrentClock() {
    Clock* c = g_clock.load();
    return c ? *c : g_steady;
}

void SetClock(Clock* clock) {
    g_clock.store(clock);
}

Clock* InstalledClock() {
    return g_clock.load();
}

uint64_t TickCountMs() {
    return CurrentClock().NowMs();
}

bool SleepMs(uint32_t ms) {
    const std::atomic<bool>* stop = PortStopFlag(ThreadPort());
    if (stop && stop->load())
        return false;
    CurrentClock().WaitMs(ms, stop);
    return !(stop && stop->load());
}

} // namespace platform

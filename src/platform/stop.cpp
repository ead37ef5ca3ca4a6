#include "platform/stop.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {
std::array<std::atomic<bool>, kMaxPorts> g_stop{};
// Wakes the waits of SleepMs when a port is stopped (a waiting worker does not poll).
std::mutex g_stopMutex;
std::condition_variable g_stopWake;
thread_local int t_port = -1;
bool InRange(int port) {
    return port >= 0 && port < kMaxPorts;
}
} // namespace

void RequestPortStop(int port) {
    if (InRange(port))
        RaiseStopFlag(g_stop[port]);
}

void RaiseStopFlag(std::atomic<bool>& flag) {
    {
        std::lock_guard lock(g_stopMutex);
        flag.store(true);
    }
    g_stopWake.notify_all();
}

void WaitStopUntil(const std::atomic<bool>& flag, std::chrono::steady_clock::time_point end) {
    std::unique_lock lock(g_stopMutex);
    // Bounded slices only as a safety net for a flag set without RequestPortStop.
    while (!flag.load() && std::chrono::steady_clock::now() < end)
        g_stopWake.wait_until(lock, std::min(end, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
}

void ClearPortStop(int port) {
    if (InRange(port))
        g_stop[port].store(false);
}

bool PortStopRequested(int port) {
    return InRange(port) && g_stop[port].load();
}

const std::atomic<bool>* PortStopFlag(int port) {
    return InRange(port) ? &g_stop[port] : nullptr;
}

PortThreadScope::PortThreadScope(int port) : previous_(t_port) {
    t_port = port;
}
PortThreadScope::~PortThreadScope() {
    t_port = previous_;
}

int ThreadPort() {
    return t_port;
}
bool ThreadStopRequested() {
    return PortStopRequested(t_port);
}

} // namespace platform

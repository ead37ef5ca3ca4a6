#pragma once
// Per-port stop flags. The watchdog and the Stop button set a port's flag; every device
// request and every wait of a thread bound to that port checks it and gives up at once.
#include <atomic>
#include <chrono>

namespace platform {

constexpr int kMaxPorts = 128;

void RequestPortStop(int port);
void ClearPortStop(int port);
bool PortStopRequested(int port);
// The flag itself, for waits that need to watch it (nullptr for a port out of range).
const std::atomic<bool>* PortStopFlag(int port);
// Blocks until flag (a port's stop flag) is set or end has passed; woken by RequestPortStop.
void WaitStopUntil(const std::atomic<bool>& flag, std::chrono::steady_clock::time_point end);
// Sets a flag of one's own that a clock wait watches (a cancelled timer) and wakes the waits.
void RaiseStopFlag(std::atomic<bool>& flag);

// Binds the calling thread to a port for its lifetime, so that waits and requests made on
// this thread see the port's stop flag without being told the port.
class PortThreadScope {
public:
    explicit PortThreadScope(int port);
    ~PortThreadScope();
    PortThreadScope(const PortThreadScope&) = delete;
    PortThreadScope& operator=(const PortThreadScope&) = delete;

private:
    int previous_;
};

// The port the calling thread is bound to, or -1.
int ThreadPort();
// True when the calling thread is bound to a port whose stop flag is set.
bool ThreadStopRequested();

} // namespace platform

#include "platform/stop.h"

#include <array>

namespace platform {
namespace {
std::array<std::atomic<bool>, kMaxPorts> g_stop{};
thread_local int t_port = -1;
bool InRange(int port) {
    return port >= 0 && port < kMaxPorts;
}
} // namespace

void RequestPortStop(int port) {
    if (InRange(port))
        g_stop[port].store(true);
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

#include "platform/mode_change_windows.h"

#include "platform/clock.h"
#include "platform/stop.h"
#include "platform/usb_topology_source.h"

#include <array>
#include <deque>
#include <mutex>

namespace platform {

namespace {

// A window closed by an arrival keeps telling late removals apart for as long as the port keeps
// this many windows.
constexpr std::size_t kWindowsKept = 8;
// Longer than the jump into the sorting or system firmware waits for its drive (11 checks a
// second apart) with room for the loader's own waits.
constexpr uint32_t kBoundBaseMs = 30000;
// The bound of a window whose command is still under way.
constexpr uint64_t kNoBound = UINT64_MAX;

struct Window {
    uint64_t id = 0;
    uint64_t openSeq = 0;           // events numbered above it came after the command
    uint64_t deadlineMs = kNoBound; // its bound on the platform clock, once its command ended
    bool open = true;
    bool byArrival = false; // closed by the drive's return (else by its bound)
    uint64_t closeSeq = 0;  // events numbered up to it came before it closed
};

struct Pending {
    uint64_t window = 0; // the window the removal fell into
};

struct PortWindows {
    std::deque<Window> windows;
    std::optional<Pending> pending;
};

std::mutex g_lock;
std::array<PortWindows, kMaxPorts> g_ports;
uint64_t g_nextId = 1;

bool ValidPort(int port) {
    return port >= 0 && port < kMaxPorts;
}

void CloseDueLocked(uint64_t nowMs, uint64_t seqNow) {
    for (PortWindows& p : g_ports)
        for (Window& w : p.windows)
            if (w.open && w.deadlineMs <= nowMs) {
                w.open = false;
                w.closeSeq = seqNow;
            }
}

const Window* FindWindow(const PortWindows& p, uint64_t id) {
    for (const Window& w : p.windows)
        if (w.id == id)
            return &w;
    return nullptr;
}

} // namespace

uint32_t ModeChangeBoundMs(uint32_t jumpDelayMs) {
    return kBoundBaseMs + jumpDelayMs;
}

uint64_t DeviceEventSeqnumNow() {
    return CurrentUsbTopology().DeviceEventSeqnum();
}

uint64_t OpenModeChangeWindow(int port) {
    if (!ValidPort(port))
        return 0;
    const uint64_t seq = DeviceEventSeqnumNow();
    std::lock_guard<std::mutex> g(g_lock);
    PortWindows& p = g_ports[static_cast<std::size_t>(port)];
    const uint64_t id = g_nextId++;
    p.windows.push_back(Window{id, seq});
    // The oldest window goes, unless a pending removal still waits in it.
    while (p.windows.size() > kWindowsKept && !(p.pending && p.pending->window == p.windows.front().id))
        p.windows.pop_front();
    return id;
}

void StartModeChangeBound(int port, uint64_t window, uint32_t boundMs) {
    if (!ValidPort(port))
        return;
    const uint64_t now = TickCountMs();
    std::lock_guard<std::mutex> g(g_lock);
    for (Window& w : g_ports[static_cast<std::size_t>(port)].windows)
        if (w.id == window && w.open)
            w.deadlineMs = now + boundMs;
}

RemovalOwner PlaceRemoval(int port, uint64_t seqnum) {
    if (!ValidPort(port))
        return RemovalOwner::Operator;
    const uint64_t seqNow = DeviceEventSeqnumNow();
    const uint64_t s = seqnum != 0 ? seqnum : seqNow + 1; // unnumbered: after every event so far
    std::lock_guard<std::mutex> g(g_lock);
    CloseDueLocked(TickCountMs(), seqNow);
    PortWindows& p = g_ports[static_cast<std::size_t>(port)];
    // The latest window the removal falls into: opened before it, not closed before it.
    for (auto it = p.windows.rbegin(); it != p.windows.rend(); ++it) {
        const Window& w = *it;
        if (w.openSeq >= s || (!w.open && s > w.closeSeq))
            continue;
        if (!w.open && w.byArrival)
            return RemovalOwner::Program;
        // Still open, or closed by its bound before the return was read: the return decides.
        p.pending = Pending{w.id};
        return RemovalOwner::Pending;
    }
    return RemovalOwner::Operator;
}

bool PlaceArrival(int port, uint64_t seqnum) {
    if (!ValidPort(port))
        return false;
    const uint64_t seqNow = DeviceEventSeqnumNow();
    const uint64_t a = seqnum != 0 ? seqnum : seqNow + 1;
    std::lock_guard<std::mutex> g(g_lock);
    CloseDueLocked(TickCountMs(), seqNow);
    PortWindows& p = g_ports[static_cast<std::size_t>(port)];
    for (Window& w : p.windows)
        if (w.open && w.openSeq < a) {
            w.open = false;
            w.byArrival = true;
            w.closeSeq = a;
        }
    if (!p.pending)
        return false;
    const Window* w = FindWindow(p, p.pending->window);
    p.pending.reset();
    // The drive came back after its window's bound: whatever is there now came by hand.
    return w == nullptr || (!w->byArrival && a > w->closeSeq);
}

void CloseDueModeChangeWindows() {
    const uint64_t seqNow = DeviceEventSeqnumNow();
    std::lock_guard<std::mutex> g(g_lock);
    CloseDueLocked(TickCountMs(), seqNow);
}

std::optional<uint64_t> NextModeChangeDeadline() {
    std::lock_guard<std::mutex> g(g_lock);
    std::optional<uint64_t> next;
    for (const PortWindows& p : g_ports)
        for (const Window& w : p.windows)
            if (w.open && w.deadlineMs != kNoBound && (!next || w.deadlineMs < *next))
                next = w.deadlineMs;
    return next;
}

std::vector<int> TakePendingRemovals() {
    std::lock_guard<std::mutex> g(g_lock);
    std::vector<int> ports;
    for (int port = 0; port < kMaxPorts; ++port)
        if (g_ports[static_cast<std::size_t>(port)].pending) {
            g_ports[static_cast<std::size_t>(port)].pending.reset();
            ports.push_back(port);
        }
    return ports;
}

bool RemovalPending(int port) {
    if (!ValidPort(port))
        return false;
    std::lock_guard<std::mutex> g(g_lock);
    return g_ports[static_cast<std::size_t>(port)].pending.has_value();
}

void ForgetModeChangeWindows() {
    std::lock_guard<std::mutex> g(g_lock);
    for (PortWindows& p : g_ports)
        p = PortWindows{};
}

} // namespace platform

#include "platform/mode_change_windows.h"

#include "platform/stop.h"
#include "platform/usb_topology_source.h"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace platform {

namespace {

// A closed window keeps telling late removals apart for as long as the port keeps this many.
constexpr std::size_t kWindowsKept = 8;

enum class Closer : uint8_t {
    Wait,     // the wait around its command
    Lock,     // no wait: the release of the port's device lock by its sender, else its step's end
    Unwaited, // nothing waits by design: the drive's return or its step's end
};
enum class Proof : uint8_t { Waiting, Answered, GaveUp };

struct Window {
    uint64_t id = 0;
    uint64_t openSeq = 0; // events numbered above it came after the command
    Closer closer = Closer::Lock;
    ModeChangeKind kind = ModeChangeKind::Other;
    uint64_t wait = 0; // Closer::Wait: the wait that closes it
    std::thread::id sender;
    bool open = true;
    uint64_t closeSeq = 0;        // events numbered up to it came before it closed
    uint64_t returnSeq = 0;       // the latest arrival of the port inside it (0: none)
    Proof proof = Proof::Waiting; // Closer::Wait: how its wait ended
};

struct Pending {
    uint64_t window = 0;  // the window the removal fell into
    uint64_t removal = 0; // its number
};

struct PortWindows {
    std::deque<Window> windows;
    std::optional<Pending> pending;
};

enum class Outcome : uint8_t { Program, Operator, Undecided };

std::mutex g_lock;
std::array<PortWindows, kMaxPorts> g_ports;
uint64_t g_nextId = 1;

std::mutex g_listenerLock;
std::function<void()> g_listener;

// The waits and unwaited scopes under way on this thread, innermost last.
struct ActiveWait {
    int port;
    uint64_t id;
};
thread_local std::vector<ActiveWait> t_waits;
thread_local std::vector<int> t_unwaited;

bool ValidPort(int port) {
    return port >= 0 && port < kMaxPorts;
}

PortWindows& Port(int port) {
    return g_ports[static_cast<std::size_t>(port)];
}

void Close(Window& w, uint64_t seq) {
    w.open = false;
    w.closeSeq = seq;
}

const Window* FindWindow(const PortWindows& p, uint64_t id) {
    for (const Window& w : p.windows)
        if (w.id == id)
            return &w;
    return nullptr;
}

bool Inside(const Window& w, uint64_t seq) {
    return w.openSeq < seq && (w.open || seq <= w.closeSeq);
}

// A removal (its number) inside the window: the program's when the drive came back inside it and
// the wait around the command (if any) saw it in the mode it was asked for.
Outcome Decide(const Window& w, uint64_t removal) {
    if (w.closer == Closer::Wait) {
        if (w.proof == Proof::GaveUp)
            return Outcome::Operator;
        if (w.proof == Proof::Waiting)
            return Outcome::Undecided;
    }
    return w.returnSeq > removal ? Outcome::Program : Outcome::Undecided;
}

// The port's pending removal as its window stands now (arrival: a return just placed).
Outcome SettleLocked(PortWindows& p, std::optional<uint64_t> arrival = std::nullopt) {
    if (!p.pending)
        return Outcome::Undecided;
    const Window* w = FindWindow(p, p.pending->window);
    Outcome o = w == nullptr ? Outcome::Operator : Decide(*w, p.pending->removal);
    // The drive back after its window closed: whatever is there now came by hand.
    if (o == Outcome::Undecided && w != nullptr && arrival && !w->open && *arrival > w->closeSeq)
        o = Outcome::Operator;
    if (o != Outcome::Undecided)
        p.pending.reset();
    return o;
}

// The port's pending removal as it would settle: the command whose window it fell into and
// whether that window's wait gave up.
SettledRemoval PendingRemovalOf(const PortWindows& p, int port) {
    SettledRemoval r{port};
    if (const Window* w = p.pending ? FindWindow(p, p.pending->window) : nullptr) {
        r.kind = w->kind;
        r.waitGaveUp = w->closer == Closer::Wait && w->proof == Proof::GaveUp;
    }
    return r;
}

bool PendingIn(const PortWindows& p, const Window& w) {
    return p.pending && p.pending->window == w.id;
}

void Tell(bool pendingTouched) {
    if (!pendingTouched)
        return;
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> g(g_listenerLock);
        listener = g_listener;
    }
    if (listener)
        listener();
}

} // namespace

uint64_t DeviceEventSeqnumNow() {
    return CurrentUsbTopology().DeviceEventSeqnum();
}

uint64_t OpenModeChangeWindow(int port, ModeChangeKind kind) {
    if (!ValidPort(port))
        return 0;
    Window w;
    w.kind = kind;
    w.openSeq = DeviceEventSeqnumNow();
    w.sender = std::this_thread::get_id();
    const auto wait =
        std::find_if(t_waits.rbegin(), t_waits.rend(), [port](const ActiveWait& a) { return a.port == port; });
    if (wait != t_waits.rend()) {
        w.closer = Closer::Wait;
        w.wait = wait->id;
    } else if (std::find(t_unwaited.begin(), t_unwaited.end(), port) != t_unwaited.end()) {
        w.closer = Closer::Unwaited;
    }
    std::lock_guard<std::mutex> g(g_lock);
    PortWindows& p = Port(port);
    w.id = g_nextId++;
    p.windows.push_back(w);
    // The oldest window goes, unless a pending removal still waits in it.
    while (p.windows.size() > kWindowsKept && !PendingIn(p, p.windows.front()))
        p.windows.pop_front();
    return w.id;
}

ModeChangeWait::ModeChangeWait(int port) : port_(port) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        id_ = g_nextId++;
    }
    t_waits.push_back({port_, id_});
}

ModeChangeWait::~ModeChangeWait() {
    End(false);
}

namespace {

// Closes the port's windows that match (an open one numbered with the events so far), lets then
// mark each, and tells the listener when one of them held a pending removal.
template <class Match, class Then> void CloseWindowsWhere(int port, Match match, Then then) {
    const uint64_t seq = DeviceEventSeqnumNow();
    bool touched = false;
    {
        std::lock_guard<std::mutex> g(g_lock);
        PortWindows& p = Port(port);
        for (Window& w : p.windows)
            if (match(w)) {
                if (w.open)
                    Close(w, seq);
                then(w);
                touched = touched || PendingIn(p, w);
            }
    }
    Tell(touched);
}

} // namespace

void ModeChangeWait::Answered() {
    End(true);
}

void ModeChangeWait::End(bool answered) {
    if (std::exchange(ended_, true))
        return;
    std::erase_if(t_waits, [this](const ActiveWait& a) { return a.id == id_; });
    if (!ValidPort(port_))
        return;
    CloseWindowsWhere(
        port_, [this](const Window& w) { return w.closer == Closer::Wait && w.wait == id_; },
        [answered](Window& w) {
            if (w.proof == Proof::Waiting)
                w.proof = answered ? Proof::Answered : Proof::GaveUp;
        });
}

UnwaitedModeChange::UnwaitedModeChange(int port) : port_(port) {
    t_unwaited.push_back(port_);
}

UnwaitedModeChange::~UnwaitedModeChange() {
    const auto it = std::find(t_unwaited.rbegin(), t_unwaited.rend(), port_);
    if (it != t_unwaited.rend())
        t_unwaited.erase(std::next(it).base());
}

void ReleaseModeChangeWindows(int port) {
    if (!ValidPort(port))
        return;
    const std::thread::id self = std::this_thread::get_id();
    const auto closes = [self](const Window& w) { return w.open && w.sender == self && w.closer != Closer::Unwaited; };
    {
        // The common release: nothing of this holder's is open, nothing to number.
        std::lock_guard<std::mutex> g(g_lock);
        const PortWindows& p = Port(port);
        if (std::none_of(p.windows.begin(), p.windows.end(), closes))
            return;
    }
    // Only this thread opens windows of its own, so what was open is still open.
    CloseWindowsWhere(port, closes, [](Window& w) {
        if (w.closer == Closer::Wait && w.proof == Proof::Waiting)
            w.proof = Proof::GaveUp; // its wait never saw the drive answer
    });
}

void EndModeChangeStep(int port) {
    if (!ValidPort(port))
        return;
    CloseWindowsWhere(
        port, [](const Window& w) { return w.open && w.closer != Closer::Wait; }, [](Window&) {});
}

RemovalOwner PlaceRemoval(int port, uint64_t seqnum, SettledRemoval* gaveUpIn) {
    if (!ValidPort(port))
        return RemovalOwner::Operator;
    const uint64_t seqNow = DeviceEventSeqnumNow();
    const uint64_t s = seqnum != 0 ? seqnum : seqNow + 1; // unnumbered: after every event so far
    std::lock_guard<std::mutex> g(g_lock);
    PortWindows& p = Port(port);
    // The latest window the removal falls into: opened before it, not closed before it.
    for (auto it = p.windows.rbegin(); it != p.windows.rend(); ++it) {
        if (!Inside(*it, s))
            continue;
        switch (Decide(*it, s)) {
        case Outcome::Program:
            return RemovalOwner::Program;
        case Outcome::Operator:
            if (gaveUpIn != nullptr)
                *gaveUpIn = SettledRemoval{port, it->kind, true};
            return RemovalOwner::Operator;
        case Outcome::Undecided:
            p.pending = Pending{it->id, s};
            return RemovalOwner::Pending;
        }
    }
    return RemovalOwner::Operator;
}

bool PlaceArrival(int port, uint64_t seqnum, SettledRemoval* settled) {
    if (!ValidPort(port))
        return false;
    const uint64_t seqNow = DeviceEventSeqnumNow();
    const uint64_t a = seqnum != 0 ? seqnum : seqNow + 1;
    std::lock_guard<std::mutex> g(g_lock);
    PortWindows& p = Port(port);
    for (Window& w : p.windows)
        if (Inside(w, a)) {
            w.returnSeq = std::max(w.returnSeq, a);
            // Nothing waits for the drive: its return closes the window. A wait goes on to see
            // the drive in its mode (a drive may leave more than once on its way there).
            if (w.open && w.closer != Closer::Wait)
                Close(w, a);
        }
    const SettledRemoval pending = PendingRemovalOf(p, port);
    if (SettleLocked(p, a) != Outcome::Operator)
        return false;
    if (settled != nullptr)
        *settled = pending;
    return true;
}

bool InsideModeChange(int port, uint64_t seqnum) {
    if (!ValidPort(port))
        return false;
    const uint64_t a = seqnum != 0 ? seqnum : DeviceEventSeqnumNow() + 1;
    std::lock_guard<std::mutex> g(g_lock);
    const PortWindows& p = Port(port);
    return std::any_of(p.windows.begin(), p.windows.end(), [a](const Window& w) { return Inside(w, a); });
}

std::vector<SettledRemoval> SettleModeChangeRemovals() {
    std::lock_guard<std::mutex> g(g_lock);
    std::vector<SettledRemoval> settled;
    for (int port = 0; port < kMaxPorts; ++port) {
        PortWindows& p = Port(port);
        if (!p.pending)
            continue;
        const SettledRemoval r = PendingRemovalOf(p, port);
        if (SettleLocked(p) == Outcome::Operator)
            settled.push_back(r);
    }
    return settled;
}

bool SettleRemovalOfEmptyPort(int port) {
    if (!ValidPort(port))
        return false;
    std::lock_guard<std::mutex> g(g_lock);
    PortWindows& p = Port(port);
    if (!p.pending)
        return false;
    // A window still open (its command's step goes on) keeps waiting for the drive.
    if (const Window* w = FindWindow(p, p.pending->window); w != nullptr && w->open)
        return false;
    p.pending.reset();
    return true;
}

void SetModeChangeSettleListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> g(g_listenerLock);
    g_listener = std::move(listener);
}

std::vector<int> TakePendingRemovals() {
    std::lock_guard<std::mutex> g(g_lock);
    std::vector<int> ports;
    for (int port = 0; port < kMaxPorts; ++port) {
        PortWindows& p = Port(port);
        const Outcome o = SettleLocked(p);
        if (o == Outcome::Operator || p.pending)
            ports.push_back(port);
        p.pending.reset();
    }
    return ports;
}

bool RemovalPending(int port) {
    if (!ValidPort(port))
        return false;
    std::lock_guard<std::mutex> g(g_lock);
    return Port(port).pending.has_value();
}

void ForgetModeChangeWindows() {
    std::lock_guard<std::mutex> g(g_lock);
    for (PortWindows& p : g_ports)
        p = PortWindows{};
}

} // namespace platform

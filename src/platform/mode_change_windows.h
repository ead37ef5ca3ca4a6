#pragma once
// Which removals of a port's drive are the program's own. A drive the program asks to change
// what it runs (a loader jump, a jump into its program RAM, a reset) may leave the bus and come
// back, at the same or the other speed of its socket: the device library's wrappers of those
// commands open a window on the port as they go out, so no caller can forget it. A removal is
// the program's own only while the program waits for that drive: the wait that follows the
// command (ModeChangeWait) closes the windows of the commands sent inside it when it ends, the
// drive answered in the mode it was asked for or the wait gave up, numbered by the device events'
// count at that moment. A command that no wait encloses closes its window when the holder of
// the port's device lock lets it go, or, where nothing waits for the drive by design
// (UnwaitedModeChange), at the drive's return or when the step that sent it ends
// (EndModeChangeStep); no window closes by a time. Removals and arrivals are placed by
// their sequence numbers (an event can be read seconds late). A removal inside a window is the
// program's once the drive's return inside the same window is seen and the wait that encloses it
// answered; every other removal is the operator's, whoever holds the station. One removal per
// port can wait for that (pending): the return, the wait's end or START settles it. The wait's
// proof is the mode, not the drive: another drive already in that mode put in during the wait
// is not told apart. Thread-safe: windows open and waits end on whatever thread sends the
// commands; the events are placed on the thread that reads them.
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// Which command opened a window: the words of a removal inside it name the command.
enum class ModeChangeKind : uint8_t {
    Other,
    LoaderJump,     // a loader event
    ProgramRamJump, // the jump into the code written to the controller's RAM
    Reset,          // a hardware reset
};

// A mode change asked of the port's drive (0-based port) now: a window opens, numbered by the
// device events so far, and returns its id (0: no such port). Inside a ModeChangeWait of the
// port on this thread it belongs to the innermost one.
uint64_t OpenModeChangeWindow(int port, ModeChangeKind kind = ModeChangeKind::Other);

// The program waits for the port's drive after a mode change it asks on this thread: the
// windows of the commands sent inside it close when it ends. Answered: the drive answered in the
// mode it was asked for (the wait ends then); ended without it, the wait gave up. Lives on the
// thread that made it.
class ModeChangeWait {
public:
    explicit ModeChangeWait(int port);
    ~ModeChangeWait();
    ModeChangeWait(const ModeChangeWait&) = delete;
    ModeChangeWait& operator=(const ModeChangeWait&) = delete;
    void Answered();

private:
    void End(bool answered);
    int port_;
    uint64_t id_;
    bool ended_ = false;
};

// Mode changes sent inside it on this thread have no wait of the program around them (a jump
// that leaves the drive to a later count or pass): their windows stay open after the port's
// device lock is let go, and close at the drive's return or at EndModeChangeStep.
class UnwaitedModeChange {
public:
    explicit UnwaitedModeChange(int port);
    ~UnwaitedModeChange();
    UnwaitedModeChange(const UnwaitedModeChange&) = delete;
    UnwaitedModeChange& operator=(const UnwaitedModeChange&) = delete;

private:
    int port_;
};

// The holder of the port's device lock lets it go (called by the lock): the windows of the
// commands this thread sent to the port that no wait closed yet close now, except those of
// unwaited mode changes.
void ReleaseModeChangeWindows(int port);
// The action or step that sent mode changes to the port's drive has ended (an engineering
// action's port walk and pause, a count of the drives after their jumps): every window of the
// port that no wait closes closes now, whoever sent it. A drive that arrives in the socket after
// this is another drive as far as the program knows.
void EndModeChangeStep(int port);

enum class RemovalOwner : uint8_t {
    Program,  // inside a window whose drive came back inside it, its wait answered
    Pending,  // inside a window whose drive's return or wait's end is still to come: they settle it
    Operator, // outside every window of the port, or inside one whose wait gave up
};
// A pending removal settled as the operator's: the port, the command whose window it fell into,
// and whether that window's wait gave up without the drive.
struct SettledRemoval {
    int port = 0;
    ModeChangeKind kind = ModeChangeKind::Other;
    bool waitGaveUp = false;
};
// Where a removal of the port's drive falls; seqnum: the event's sequence number (0: the source
// gave none, it is placed as happening now). The operator's inside a window whose wait gave up:
// *gaveUpIn (when given) names that window's command, as a settled pending removal does.
RemovalOwner PlaceRemoval(int port, uint64_t seqnum, SettledRemoval* gaveUpIn = nullptr);
// An arrival on the port's socket: the drive's return inside the windows it falls into; it closes
// those of no wait. True when it settles the port's pending removal as the operator's (the drive
// came back after its window closed, or its wait gave up); *settled (when given) names it then.
bool PlaceArrival(int port, uint64_t seqnum, SettledRemoval* settled = nullptr);
// Whether a device event of the port's socket (seqnum as above) falls inside a mode change asked
// of its drive, whatever its wait said: an arrival there is its drive's return (asked before
// placing it), a removal there is the drive leaving at the program's command.
bool InsideModeChange(int port, uint64_t seqnum);
// The pending removals that ended waits and closed windows have settled since: those that are
// now the operator's, in port order (the program's own are forgotten).
std::vector<SettledRemoval> SettleModeChangeRemovals();
// A discovery pass found the port's socket empty: a removal still pending there whose window
// has closed is the operator's (the drive that comes back later is the port's next drive).
// True when one was pending.
bool SettleRemovalOfEmptyPort(int port);
// Told (on the thread that ends a wait or lets a device lock go) when a window with a pending
// removal in it has closed, so that SettleModeChangeRemovals is worth calling. Empty: none.
void SetModeChangeSettleListener(std::function<void()> listener);
// START: the pending removals settled as they are, every one still pending becomes the
// operator's; returns the operator's ports in order.
std::vector<int> TakePendingRemovals();
bool RemovalPending(int port);
// No window and no pending removal on any port (a fresh start of the program).
void ForgetModeChangeWindows();

// The sequence number of the last device event now (the USB topology source's: the kernel's
// count of its events, not the last event read).
uint64_t DeviceEventSeqnumNow();

} // namespace platform

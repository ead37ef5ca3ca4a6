#pragma once
// Which removals of a port's drive are the program's own. A drive the program asks to change
// what it runs (a loader jump, a jump into its program RAM, a reset) may leave the bus and come
// back, at the same or the other speed of its socket: the device library's wrappers of those
// commands open a window on the port as they send them, so no caller can forget it. A removal
// is the program's own when it happened after a window of its port opened and before that
// window closed, by the device events' sequence numbers (an event can be read seconds late,
// after the drive answers again); a window closes at the port's next arrival, or at its bound
// when the drive never left. Every other removal is the operator's, whoever holds the station.
// One removal per port can wait inside a window for the drive's return (pending): the return
// settles it, START takes it as the operator's. Thread-safe: windows open on whatever thread
// sends the command; the events are placed on the thread that reads them.
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// How long a window stays open without the drive's return: longer than any caller waits for its
// drive after such a command (the mode checks' eleven tries and the delay a jump waits first).
uint32_t ModeChangeBoundMs(uint32_t jumpDelayMs);

// A mode change asked of the port's drive (0-based port) now: a window opens, numbered by the
// last device event so far, and returns its id (0: no such port). It closes at the port's next
// arrival, or at its bound, which starts when the command has ended (StartModeChangeBound): a
// command that takes long (a drive slow to answer, a thread that waited for the processor)
// never uses up the time its drive has to come back.
uint64_t OpenModeChangeWindow(int port);
// The command of that window has ended: its bound runs from now for boundMs.
void StartModeChangeBound(int port, uint64_t window, uint32_t boundMs);

enum class RemovalOwner : uint8_t {
    Program,  // inside a window the drive's return closed
    Pending,  // inside a window whose drive's return has not been seen yet: the return settles it
    Operator, // outside every window of the port
};
// Where a removal of the port's drive falls; seqnum: the event's sequence number (0: the source
// gave none, it is placed as happening now).
RemovalOwner PlaceRemoval(int port, uint64_t seqnum);
// An arrival on the port's socket: it closes the windows opened before it. True when it settles
// the port's pending removal as the operator's: the drive came back after its window's bound.
bool PlaceArrival(int port, uint64_t seqnum);
// Closes the windows whose bound has passed on the platform clock, numbered by the last device
// event now (also done before every placement).
void CloseDueModeChangeWindows();
// The earliest bound of a window still open, on the platform clock (a window whose command is
// still under way has none yet).
std::optional<uint64_t> NextModeChangeDeadline();
// START: every pending removal becomes the operator's; returns their ports in order.
std::vector<int> TakePendingRemovals();
bool RemovalPending(int port);
// No window and no pending removal on any port (a fresh start of the program).
void ForgetModeChangeWindows();

// The sequence number of the last device event now (the USB topology source's).
uint64_t DeviceEventSeqnumNow();

} // namespace platform

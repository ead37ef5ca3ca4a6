#pragma once
// Port work runs below the window's own thread: a port's worker lowers its thread's priority
// as it starts, so that many busy workers on few cores leave the UI thread the CPU it needs
// to paint and answer at once.
namespace platform {

// How far below the starting thread a port worker runs (nice steps).
inline constexpr int kPortWorkerNiceSteps = 10;

// Lowers the calling thread's priority by kPortWorkerNiceSteps (at most to the lowest there
// is); the other threads of the program keep theirs. False when the system refused it.
bool RunBelowUiThread();

} // namespace platform

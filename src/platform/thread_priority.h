#pragma once
// Port work runs below the window's own thread: a port's worker lowers its thread's priority
// as it starts, so that many busy workers on few cores leave the UI thread the CPU it needs
// to paint and answer at once.
namespace platform {

// How far below the starting thread a port worker runs (nice steps, 19 at most): with 128
// workers on two cores, 64 runnable workers at the lowest priority weigh about as much as the
// UI thread alone, so it keeps at least half of its core when it has work.
inline constexpr int kPortWorkerNiceSteps = 19;

// Lowers the calling thread's priority by kPortWorkerNiceSteps (at most to the lowest there
// is); the other threads of the program keep theirs. False when the system refused it.
bool RunBelowUiThread();

// The allocator's arenas (each with its own lock) are as many as threads, not eight per core:
// with 128 workers on two cores, threads sharing an arena wait for each other inside malloc,
// and a worker at the lowest priority that is put off holding the UI thread's arena lock (or
// while it posts an event to the window) stops the window for as long as 60 other workers run
// their turns, 100-200 ms. Memory an arena does not use is only reserved, not taken.
// Set as the program loads, while it has one thread.
inline constexpr int kAllocatorArenas = 1024;

} // namespace platform

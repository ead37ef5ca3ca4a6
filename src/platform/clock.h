#pragma once
// The one clock behind every wait, poll and time-out of the device library. Waits are
// interruptible by the calling thread's port stop flag; tests install a VirtualClock so
// that nothing sleeps for real.
#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, never going backwards.
    virtual uint64_t NowMs() = 0;
    // Waits ms milliseconds or until *stop becomes true (stop may be null).
    virtual void WaitMs(uint32_t ms, const std::atomic<bool>* stop) = 0;
};

// Real time: steady clock, waits in short slices so that a stop is seen within ~10 ms.
class SteadyClock : public Clock {
public:
    uint64_t NowMs() override;
    void WaitMs(uint32_t ms, const std::atomic<bool>* stop) override;
};

// Test time: a wait advances the time at once. Advance() moves it by hand (a simulated
// device that "takes" 12 s calls it).
class VirtualClock : public Clock {
public:
    explicit VirtualClock(uint64_t startMs = 1000) : now_(startMs) {}
    uint64_t NowMs() override { return now_.load(); }
    void WaitMs(uint32_t ms, const std::atomic<bool>* stop) override;
    void Advance(uint64_t ms) { now_.fetch_add(ms); }

private:
    std::atomic<uint64_t> now_;
};

// The clock in use (a SteadyClock unless one was installed).
Clock& CurrentClock();
// Installs a clock for the whole process; nullptr goes back to real time. The caller keeps
// ownership and must keep it alive while installed.
void SetClock(Clock* clock);
// The clock installed by SetClock (nullptr: real time).
Clock* InstalledClock();

// Milliseconds on the current clock.
uint64_t TickCountMs();

// Waits ms milliseconds on the current clock. Returns false (early) when the calling
// thread's port stop flag is set before or during the wait, true otherwise.
bool SleepMs(uint32_t ms);

// RAII: installs a clock for a scope (tests) and puts back the one that was in force, so a
// test binary that runs on a virtual clock keeps it after the scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) : previous_(InstalledClock()) { SetClock(&clock); }
    ~ScopedClock() { SetClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

} // namespace platform

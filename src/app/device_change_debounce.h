#pragma once
// The settling of device changes: an arrival arms the plug-in timer (129, 1500 ms), a
// removal the unplug timer (131, 200 ms); each change drops the timer an earlier change
// armed, so a burst of changes gives one discovery pass. Nothing is armed while a run is in
// progress. Driven by the platform clock: Due() says which timer has expired.
#include <cstdint>
#include <optional>

constexpr int TIMER_ID_PLUG_IN = 129;
constexpr int TIMER_ID_UNPLUG = 131;
constexpr uint32_t kPlugInSettleMs = 1500;
constexpr uint32_t kUnplugSettleMs = 200;

// What the removal rule needs of the window at the moment of the change.
struct RemovalContext {
    bool flashAutoDetectButtonEnabled = true;
    bool mpVersion = false;        // [Setting] MPVersion non-zero
    bool settingsUnlocked = false; // g_bSettingsUnlocked
};

class DeviceChangeDebounce {
public:
    // An arrival: arms 129 unless a run is in progress. True when a timer was armed.
    bool OnArrival(uint64_t nowMs, bool runInProgress);
    // A removal: arms 131 unless a run is in progress, or a flash auto-detection runs (its
    // button disabled, MPVersion 0, settings unlocked): that removal is its own doing and
    // starts no pass. True when a timer was armed.
    bool OnRemoval(uint64_t nowMs, bool runInProgress, const RemovalContext& ctx);
    // A disk (sg or block node) that arrived late for a port the last pass found present
    // without a disk: re-arms 129, outside a run. Other disk arrivals start nothing.
    bool OnLateDisk(uint64_t nowMs, bool runInProgress, bool portPresentWithoutDisk);
    // Arms the plug-in timer without a change (the window's first show).
    void ArmPlugIn(uint64_t nowMs);
    // Kills both timers.
    void Kill() { pending_.reset(); }

    // The id of the timer that has expired by nowMs; it is killed (a timer fires once).
    std::optional<int> Due(uint64_t nowMs);
    // The pending timer and when it expires, if any.
    std::optional<int> PendingTimer() const;
    std::optional<uint64_t> PendingDeadline() const;

private:
    struct Pending {
        int id;
        uint64_t deadline;
    };
    void Arm(int id, uint64_t nowMs, uint32_t ms) { pending_ = Pending{id, nowMs + ms}; }
    std::optional<Pending> pending_;
};

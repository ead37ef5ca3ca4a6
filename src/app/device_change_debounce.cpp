/*
 * Keeps at most one pending settle timer. Each accepted event kills the previous timer and arms
 * its own, with a deadline of now plus the settle time. Due returns the timer's id once the clock
 * reaches that deadline and clears it, so the timer fires once.
 */
#include "app/device_change_debounce.h"

#include "zavuv/log.h"

bool DeviceChangeDebounce::OnArrival(uint64_t nowMs, bool runInProgress) {
    if (runInProgress)
        return false;
    Kill();
    LogPrint("1. Normal Plug-in event captured - in\r\n");
    Arm(TIMER_ID_PLUG_IN, nowMs, kPlugInSettleMs);
    return true;
}

bool DeviceChangeDebounce::OnRemoval(uint64_t nowMs, bool runInProgress, const RemovalContext& ctx) {
    if (runInProgress)
        return false;
    Kill();
    LogPrint("2. Normal Unplug event captured - out\r\n");
    // With the auto-detect button disabled, only MPVersion 0 with settings unlocked skips arming.
    // The timer killed above stays dropped in that case, and any other combination still arms the
    // unplug timer.
    if (!ctx.flashAutoDetectButtonEnabled) {
        LogPrint("Device Change by FlashAutoDetectBtn \r\n");
        if (!ctx.mpVersion && ctx.settingsUnlocked)
            return false;
        LogPrint("Device Change by FlashAutoDetectBtn - Lock mode \r\n");
    }
    Arm(TIMER_ID_UNPLUG, nowMs, kUnplugSettleMs);
    return true;
}

bool DeviceChangeDebounce::OnLateDisk(uint64_t nowMs, bool runInProgress, bool portPresentWithoutDisk) {
    if (runInProgress || !portPresentWithoutDisk)
        return false;
    Kill();
    LogPrint("1. Normal Plug-in event captured - disk\r\n");
    Arm(TIMER_ID_PLUG_IN, nowMs, kPlugInSettleMs);
    return true;
}

void DeviceChangeDebounce::ArmPlugIn(uint64_t nowMs) {
    Kill();
    Arm(TIMER_ID_PLUG_IN, nowMs, kPlugInSettleMs);
}

std::optional<int> DeviceChangeDebounce::Due(uint64_t nowMs) {
    // Expiry is inclusive: armed at 1000 with 200 ms, Due(1199) gives nothing and Due(1200) gives
    // 131.
    if (!pending_ || nowMs < pending_->deadline)
        return std::nullopt;
    const int id = pending_->id;
    pending_.reset();
    return id;
}

std::optional<int> DeviceChangeDebounce::PendingTimer() const {
    return pending_ ? std::optional<int>(pending_->id) : std::nullopt;
}

std::optional<uint64_t> DeviceChangeDebounce::PendingDeadline() const {
    return pending_ ? std::optional<uint64_t>(pending_->deadline) : std::nullopt;
}

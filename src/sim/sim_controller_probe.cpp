// Test and scenario access to the diagnostic program's results and its init block, the
// RDT/SORT status list and the device-information block the system firmware kept.
#include "sim/sim_drive_impl.h"

namespace sim {

// While a code is set, every flash diagnostic run reports byte 0 = 1 with this code before any
// per-type failures are consulted; an empty optional clears it.
void SimDrive::SetFlashDiagnosticError(std::optional<uint8_t> code) {
    std::lock_guard lock(impl_->mutex);
    impl_->flashDiagnosticError = code;
}

void SimDrive::SetSortStatus(std::optional<uint8_t> state) {
    SetSortStatusSequence({state});
}

void SimDrive::SetSortStatusSequence(std::vector<std::optional<uint8_t>> states) {
    std::lock_guard lock(impl_->mutex);
    impl_->sortStates = std::move(states);
    // A new sequence always restarts at its first state; SetSortStatus above is a one-entry
    // sequence.
    impl_->sortIndex = 0;
}

void SimDrive::SetSortStatusPage(int page, std::vector<uint8_t> bytes) {
    std::lock_guard lock(impl_->mutex);
    // Page 0 and pages at or beyond the list's current size are ignored without notice; this
    // setter never grows the list.
    if (page > 0 && page < static_cast<int>(impl_->sortPages.size()))
        impl_->sortPages[static_cast<std::size_t>(page)] = std::move(bytes);
}

void SimDrive::SetSortStatusPageFailures(uint8_t mask) {
    std::lock_guard lock(impl_->mutex);
    impl_->sortPageFailures = mask;
}

void SimDrive::SetSortStatusBusy(int polls) {
    std::lock_guard lock(impl_->mutex);
    impl_->sortBusyPolls = polls;
}

uint8_t SimDrive::LastSortStatusStopByte() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sortStopByte;
}

std::vector<uint8_t> SimDrive::DeviceInfo() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->deviceInfo;
}

std::vector<uint8_t> SimDrive::LastGdpInit() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->gdpInit;
}

} // namespace sim

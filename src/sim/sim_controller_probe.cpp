// Test and scenario access to the diagnostic program's results and its init block, the
// RDT/SORT status list and the device-information block the system firmware kept.
#include "sim/sim_drive_impl.h"

namespace sim {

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
    impl_->sortIndex = 0;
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

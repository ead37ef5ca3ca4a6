// Test and scenario access to the diagnostic program's results and its init block.
#include "sim/sim_drive_impl.h"

namespace sim {

void SimDrive::SetFlashDiagnosticError(std::optional<uint8_t> code) {
    std::lock_guard lock(impl_->mutex);
    impl_->flashDiagnosticError = code;
}

void SimDrive::SetSortStatus(std::optional<uint8_t> state) {
    std::lock_guard lock(impl_->mutex);
    impl_->sortState = state;
}

std::vector<uint8_t> SimDrive::LastGdpInit() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->gdpInit;
}

} // namespace sim

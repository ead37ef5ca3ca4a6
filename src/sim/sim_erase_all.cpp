// The system firmware's erase of the user area: it takes time on the platform clock, and
// the controller's reply sector answers busy until it has passed.
#include "platform/clock.h"
#include "sim/sim_drive_impl.h"

namespace sim {

void SimDrive::SetEraseAllDuration(uint64_t ms) {
    std::lock_guard lock(impl_->mutex);
    impl_->eraseAllDurationMs = ms;
}

uint64_t SimDrive::Impl::EraseAllDurationMs() const {
    if (eraseAllDurationMs != 0)
        return eraseAllDurationMs;
    // With a time scale the firmware erases every block of every die at the flash record's
    // erase time; without one it takes the typical rate of its capacity.
    if (timeScale > 0.0) {
        const auto& g = config.geometry;
        const uint64_t blocks = static_cast<uint64_t>(g.channels) * g.BanksPerChannel() * g.blocks;
        return static_cast<uint64_t>(static_cast<double>(blocks * g.tEraseUs) * timeScale / 1000.0);
    }
    const uint64_t capacityMB = config.userSectors / 2048;
    return capacityMB / 250 * 1000;
}

bool SimDrive::Impl::EraseAllBusy() const {
    return eraseAllReadyMs != 0 && platform::TickCountMs() < eraseAllReadyMs;
}

} // namespace sim

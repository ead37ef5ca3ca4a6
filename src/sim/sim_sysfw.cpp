// The system firmware's own state: the bad-block list it keeps per die, SMART clear, the
// EraseHeader command and the capacity that a firmware which is not the drive's real one
// presents.
#include "sim/sim_drive_impl.h"

#include <algorithm>

namespace sim {

namespace {
// What a system firmware that is not the drive's own presents as its LBA space.
constexpr uint64_t kFakeFirmwareSectors = 8192;
constexpr size_t kFwBadHeaderBytes = 4;
constexpr size_t kFwBadRecordBytes = 12;

void PutLe(std::span<uint8_t> d, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        if (at + static_cast<size_t>(i) < d.size())
            d[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
} // namespace

void SimDrive::Impl::ApplySystemFwCapacity() {
    const uint64_t sectorsNow = config.systemFwReal ? config.userSectors : kFakeFirmwareSectors;
    nativeMax = sectorsNow;
    currentMax = sectorsNow;
}

// Reply: u16 record count, u16 unused, then 12-byte records {u16 unit, u16 cause, u64 mask}.
// Records that do not fit the reply are left out; the count still tells all of them.
VendorStatus SimDrive::Impl::OpSysFwBadList(VendorCmd& c) {
    std::fill(c.data.begin(), c.data.end(), 0);
    const uint8_t die = c.block[3];
    const auto it = fwBadLists.find(die);
    if (it == fwBadLists.end())
        return VendorStatus::Ok;
    const auto& list = it->second;
    PutLe(c.data, 0, list.size(), 2);
    for (size_t k = 0; k < list.size(); ++k) {
        const size_t at = kFwBadHeaderBytes + k * kFwBadRecordBytes;
        if (at + kFwBadRecordBytes > c.data.size())
            break;
        PutLe(c.data, at, list[k].unit, 2);
        PutLe(c.data, at + 2, list[k].cause, 2);
        PutLe(c.data, at + 4, list[k].mask, 8);
    }
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpSysClearSmart(VendorCmd&) {
    ++smartClears;
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpSysEraseHeader(VendorCmd&) {
    ++eraseHeaders;
    return VendorStatus::Ok;
}

void SimDrive::SetFwBadList(uint8_t die, std::vector<FwBadRecord> records) {
    std::lock_guard lock(impl_->mutex);
    impl_->fwBadLists[die] = std::move(records);
}

void SimDrive::SetSystemFwReal(bool real) {
    std::lock_guard lock(impl_->mutex);
    impl_->config.systemFwReal = real;
    impl_->ApplySystemFwCapacity();
}

std::vector<uint8_t> SimDrive::SmartPreset() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->smartPreset;
}

int SimDrive::SmartClearCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->smartClears;
}

bool SimDrive::SysUnlocked() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sysUnlocked;
}

int SimDrive::EraseHeaderCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->eraseHeaders;
}

uint8_t SimDrive::Pld() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pld;
}

} // namespace sim

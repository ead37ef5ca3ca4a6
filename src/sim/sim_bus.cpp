/*
 * SimBus keeps a mutex-guarded map from drive names to slots, each holding a shared drive and the
 * number it was attached under. Each platform request turns its "sim:" path into a drive under the
 * lock, then runs the command on that drive outside it, with the shared pointer keeping the drive
 * alive. Attach builds a drive from a config and hands it to AttachDrive.
 */
#include "sim/sim_bus.h"

#include <algorithm>

namespace sim {

SimBus::~SimBus() {
    // A bus that is still installed must not be left dangling behind the platform layer.
    if (platform::SimBackend() == this)
        platform::SetSimBackend(nullptr);
}

std::shared_ptr<SimDrive> SimBus::Attach(const std::string& name, SimDriveConfig config) {
    auto drive = std::make_shared<SimDrive>(std::move(config));
    AttachDrive(name, drive);
    return drive;
}

void SimBus::AttachDrive(const std::string& name, std::shared_ptr<SimDrive> drive) {
    std::lock_guard lock(mutex_);
    // Each attach takes a fresh number from a counter that starts at 0, so a drive put back under
    // the same name gets a new device number.
    drives_[name] = Slot{std::move(drive), nextNumber_++};
}

bool SimBus::Detach(const std::string& name) {
    std::lock_guard lock(mutex_);
    return drives_.erase(name) != 0;
}

std::shared_ptr<SimDrive> SimBus::Find(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = drives_.find(name);
    return it == drives_.end() ? nullptr : it->second.drive;
}

std::vector<std::string> SimBus::Names() const {
    std::vector<std::string> names;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, slot] : drives_)
            if (slot.drive && slot.drive->Present())
                names.push_back(name);
    }
    // The map is unordered, so this sort, done outside the lock, is the only source of the order
    // callers see.
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<SimDrive> SimBus::Lookup(const std::string& path, uint32_t* number) const {
    if (!platform::IsSimPath(path))
        return nullptr;
    std::lock_guard lock(mutex_);
    // substr(4) drops the four characters of the "sim:" prefix that PathOf adds; for example,
    // "sim:a" looks up "a".
    auto it = drives_.find(path.substr(4));
    if (it == drives_.end())
        return nullptr;
    if (number)
        *number = it->second.number;
    return it->second.drive;
}

platform::IoStatus SimBus::Scsi(const std::string& path, platform::ScsiRequest& req) {
    // The drive is held by a shared pointer for the whole request, so a concurrent Detach
    // cannot pull it away mid-command.
    auto drive = Lookup(path, nullptr);
    return drive ? drive->Scsi(req) : platform::IoStatus::OpenFailed;
}

platform::IoStatus SimBus::Ata(const std::string& path, platform::AtaRequest& req) {
    auto drive = Lookup(path, nullptr);
    return drive ? drive->Ata(req) : platform::IoStatus::OpenFailed;
}

platform::IoStatus SimBus::DeviceNumber(const std::string& path, platform::StorageDeviceNumber& out) {
    uint32_t number = 0;
    auto drive = Lookup(path, &number);
    // Unlike Scsi and Ata, which pass the request to any attached drive, this also fails for a
    // drive that is attached but not Present.
    if (!drive || !drive->Present())
        return platform::IoStatus::OpenFailed;
    out.DeviceType = 7; // FILE_DEVICE_DISK
    out.DeviceNumber = number;
    out.PartitionNumber = 0;
    return platform::IoStatus::Ok;
}

} // namespace sim

#pragma once
// The simulated bus: the platform backend for "sim:" device paths. It maps "sim:<name>"
// to a SimDrive; drives are added and removed at run time from any thread. Install it
// with platform::SetSimBackend (or ScopedSimBus in tests).
#include "platform/pass_through.h"
#include "sim/sim_drive.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim {

class SimBus : public platform::DeviceBackend {
public:
    SimBus() = default;
    ~SimBus() override;

    // Puts a new drive on the bus under "sim:<name>" (replacing one of the same name) and
    // returns it. The bus shares ownership with the caller.
    std::shared_ptr<SimDrive> Attach(const std::string& name, SimDriveConfig config = {});
    // Puts an existing drive (back) on the bus, e.g. one moved to another port.
    void AttachDrive(const std::string& name, std::shared_ptr<SimDrive> drive);
    // Takes a drive off the bus; requests on its path then fail to open. False when absent.
    bool Detach(const std::string& name);
    std::shared_ptr<SimDrive> Find(const std::string& name) const;
    // Names of the drives on the bus (present ones; a vanished drive is left out), sorted.
    std::vector<std::string> Names() const;
    static std::string PathOf(const std::string& name) { return "sim:" + name; }

    // platform::DeviceBackend
    platform::IoStatus Scsi(const std::string& path, platform::ScsiRequest& req) override;
    platform::IoStatus Ata(const std::string& path, platform::AtaRequest& req) override;
    // Device numbers: type 7 (disk), the drive's attach order as its number, partition 0.
    platform::IoStatus DeviceNumber(const std::string& path, platform::StorageDeviceNumber& out) override;

private:
    struct Slot {
        std::shared_ptr<SimDrive> drive;
        uint32_t number = 0;
    };
    std::shared_ptr<SimDrive> Lookup(const std::string& path, uint32_t* number) const;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Slot> drives_;
    uint32_t nextNumber_ = 0;
};

// Installs a bus as the "sim:" backend for a scope and removes it after.
class ScopedSimBus {
public:
    explicit ScopedSimBus(SimBus& bus) { platform::SetSimBackend(&bus); }
    ~ScopedSimBus() { platform::SetSimBackend(nullptr); }
    ScopedSimBus(const ScopedSimBus&) = delete;
    ScopedSimBus& operator=(const ScopedSimBus&) = delete;
};

} // namespace sim

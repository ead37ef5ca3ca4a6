// The fixture as the host's events see a drive: the re-enumerations a drive's own mode changes
// and resets cause, removals read late, and a request's open, which holds its node's number.
#include "platform/clock.h"
#include "sim/sim_fixture.h"

namespace sim {

void SimFixture::SetHostEvents(const HostEvents& host) {
    std::lock_guard guard(mutex_);
    host_ = host;
}

std::string SimFixture::DiskPathOf(HubId hub, int port) const {
    std::lock_guard guard(mutex_);
    if (!ValidPort(hub, port))
        return {};
    const Device* d = ConnectedDevice(hub, port);
    return d != nullptr && (d->kind == Kind::Drive || d->kind == Kind::Board) ? DiskPath(hub, port, d->disk)
                                                                              : std::string();
}

std::string SimFixture::SocketOf(const std::string& deviceName) {
    const std::size_t mark = deviceName.rfind('@');
    return mark == std::string::npos ? deviceName : deviceName.substr(0, mark);
}

uint64_t SimFixture::DeviceEventSeqnum() {
    std::lock_guard guard(mutex_);
    return seq_;
}

bool SimFixture::FindDrive(const std::string& name, HubId& hub, int& port) const {
    for (std::size_t i = 0; i < hubs_.size(); ++i)
        for (const auto& [p, device] : hubs_[i].devices)
            if (device.kind == Kind::Drive && device.disk == name) {
                hub = static_cast<HubId>(i);
                port = p;
                return true;
            }
    return false;
}

void SimFixture::ArriveLocked(HubId hub, int port, std::vector<platform::DeviceChangeEvent>& events) {
    Device& d = hubs_[hub].devices[port];
    d.away = false;
    d.otherSpeed = !d.otherSpeed;
    if (ConnectedDevice(hub, port))
        NodeArrive(d.disk);
    if (HubPresent(hub))
        CollectEvents(platform::DeviceChangeEvent::Kind::Arrival, hub, port, events);
}

void SimFixture::CompleteReenumerations() {
    Change([this](std::vector<platform::DeviceChangeEvent>& events) {
        const uint64_t now = platform::TickCountMs();
        for (std::size_t i = 0; i < hubs_.size(); ++i)
            for (auto& [port, device] : hubs_[i].devices)
                if (device.away && device.backAtMs <= now)
                    ArriveLocked(static_cast<HubId>(i), port, events);
        return true;
    });
}

platform::IoStatus SimFixture::DriveRequest(const std::string& path, const platform::NodeGate& gate,
                                            const std::function<platform::IoStatus(const std::string&)>& send) {
    CompleteReenumerations();
    // The open: the node's number stays taken until the close below, also when its drive leaves.
    int node = -1;
    std::string name;
    std::string usbDevice;
    std::shared_ptr<SimDrive> drive;
    {
        std::lock_guard guard(mutex_);
        node = NodeOfPathLocked(path);
        if (node < 0)
            return platform::IoStatus::OpenFailed; // no such node: a socket without a drive, a drive away
        ++nodes_.at(node).opens;
        name = nodes_.at(node).disk;
        usbDevice = UsbDeviceOfDiskLocked(name);
        HubId hub = -1;
        int port = 0;
        if (FindDrive(name, hub, port))
            drive = bus_.Find(name);
    }
    struct Close {
        SimFixture& fixture;
        int node;
        ~Close() { fixture.CloseNode(node); }
    } close{*this, node};
    if (!gate(usbDevice))
        return platform::IoStatus::OtherDevice;
    {
        // A drive that left since the open is not reached through its old node.
        std::lock_guard guard(mutex_);
        if (nodes_.at(node).gone)
            return platform::IoStatus::OpenFailed;
    }
    const platform::IoStatus status = send(SimBus::PathOf(name));
    if (!drive)
        return status; // a host SATA disk
    const uint32_t taken = drive->Reenumerations();
    Change([&](std::vector<platform::DeviceChangeEvent>& events) {
        HubId hub = -1;
        int port = 0;
        if (!FindDrive(name, hub, port))
            return true;
        uint32_t& seen = reenumSeen_[name];
        const bool reenumerates = taken != seen && host_.reenumerateMs.has_value() && HubPresent(hub) &&
                                  hubs_[hub].devices[port].plugged && !hubs_[hub].devices[port].away;
        seen = taken;
        auto held = lateRemovals_.find(name);
        // The drive answered again after its arrival: the removal read late reaches the host now.
        if (held != lateRemovals_.end() && (status == platform::IoStatus::Ok || reenumerates)) {
            events.push_back(held->second);
            lateRemovals_.erase(held);
        }
        if (!reenumerates)
            return true;
        std::vector<platform::DeviceChangeEvent> removal;
        CollectEvents(platform::DeviceChangeEvent::Kind::Removal, hub, port, removal);
        for (auto& e : removal) {
            e.seqnum = ++seq_;
            if (host_.lateRemoval)
                lateRemovals_[name] = e;
            else
                events.push_back(e);
        }
        // Its node's number stays taken while this request holds it: a drive back at once gets another.
        NodeLeave(name);
        Device& d = hubs_[hub].devices[port];
        d.away = true;
        d.backAtMs = platform::TickCountMs() + *host_.reenumerateMs;
        if (*host_.reenumerateMs == 0)
            ArriveLocked(hub, port, events);
        return true;
    });
    return status;
}

} // namespace sim

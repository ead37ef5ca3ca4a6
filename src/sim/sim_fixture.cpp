/*
 * Simulates a USB topology and its disks for the platform layer: a tree of hubs whose ports hold
 * hubs, drives, current boards or other devices, plus SATA disks with no socket. Install registers
 * the fixture as the platform's USB topology source, disk source, volume ops and device backend,
 * so platform queries reach these methods until Uninstall or destruction. Tests build the tree
 * with the Add and Place methods and then change it with Plug, Unplug, Remove, Insert and
 * Reenumerate. Each change runs through Change, which numbers the resulting device events and
 * passes them to subscribed listeners. Queries decide visibility by walking presence from the
 * device up to its root hub, and all tree state is guarded by mutex_.
 */
#include "sim/sim_fixture.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>

namespace sim {

namespace {

// Every driver key the fixture reports is this prefix followed by the device's instance id.
// FindDeviceInstanceByDriverKey compares keys against it without regard to case.
constexpr char kDriverKeyPrefix[] = "{36FC9E60-C465-11CF-8056-444553540000}\\SIM-";
// The instance id of a device at its socket's other speed ends with it.
constexpr char kPeerMark[] = "@peer";

std::string Lower(std::string s) {
    // Each char goes through unsigned char before tolower, because tolower is undefined for
    // negative values other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

SimFixture::SimFixture(SimBus& bus) : bus_(bus) {}

SimFixture::~SimFixture() {
    // Unregisters the fixture so the platform is not left holding a pointer to a destroyed
    // fixture; Uninstall does nothing if Install never ran.
    Uninstall();
}

void SimFixture::Install() {
    platform::SetUsbTopologySource(this);
    platform::SetDiskSource(this);
    platform::SetVolumeOps(this);
    platform::SetSimBackend(this);
    installed_ = true;
}

void SimFixture::Uninstall() {
    if (!installed_)
        return;
    platform::SetUsbTopologySource(nullptr);
    platform::SetDiskSource(nullptr);
    platform::SetVolumeOps(nullptr);
    platform::SetSimBackend(nullptr);
    installed_ = false;
}

bool SimFixture::Fail(int error) const {
    // Takes no lock, so callers must already hold mutex_. It lets an error path set the error and
    // return false in one statement.
    lastError_ = error;
    return false;
}

int SimFixture::LastError() const {
    std::lock_guard guard(mutex_);
    return lastError_;
}

// ---- building the topology ----

SimFixture::HubId SimFixture::AddRootHub(int ports, RootHubKind kind) {
    std::lock_guard guard(mutex_);
    // The range 0 to 255 keeps the port count within the uint8_t that NodeInformation reports.
    if (ports < 0 || ports > 255)
        return -1;
    Hub hub;
    // Root hubs are named "usb1", "usb2" and so on, counting from one. SocketName and HubPathOf
    // strip the first three characters to get the bare number.
    hub.usbName = "usb" + std::to_string(++rootCount_);
    hub.kind = kind;
    hub.root = true;
    hub.ports = ports;
    hubs_.push_back(std::move(hub));
    // A HubId is an index into hubs_. Hubs are only appended, so an id stays valid for the
    // fixture's lifetime.
    return static_cast<HubId>(hubs_.size() - 1);
}

bool SimFixture::ValidPort(HubId hub, int port) const {
    // Ports are numbered from 1. A negative id, an id past the end or port 0 is rejected.
    return hub >= 0 && static_cast<size_t>(hub) < hubs_.size() && port >= 1 && port <= hubs_[hub].ports;
}

std::string SimFixture::SocketName(HubId hub, int port) const {
    const Hub& h = hubs_[hub];
    // A root port becomes "<root number>-<port>", and a port on a lower hub appends ".<port>" to
    // that hub's own name. For example, usb1 port 3 gives "1-3", and port 2 of a hub in that
    // socket gives "1-3.2".
    return h.root ? h.usbName.substr(3) + "-" + std::to_string(port) : h.usbName + "." + std::to_string(port);
}

std::string SimFixture::ChildName(HubId hub, int port) const {
    const Hub& h = hubs_[hub];
    std::string name = SocketName(hub, port);
    // A device on the socket's peer speed has an instance id of its own.
    if (const auto it = h.devices.find(port); it != h.devices.end() && it->second.otherSpeed)
        name += kPeerMark;
    return name;
}

std::string SimFixture::DiskPath(HubId hub, int port, const std::string& disk) const {
    (void)hub;
    (void)port;
    // The path depends only on the disk name, so a drive keeps its path when it is moved or
    // re-enumerated.
    return NodePath(disk);
}

SimFixture::HubId SimFixture::AddHub(HubId parent, int port, int ports) {
    std::lock_guard guard(mutex_);
    // Fails with -1 if the parent socket is invalid or occupied, or if the port count is out of
    // range; nothing is changed in that case.
    if (!ValidPort(parent, port) || hubs_[parent].devices.count(port) || ports < 0 || ports > 255)
        return -1;
    Hub hub;
    hub.usbName = ChildName(parent, port);
    // A lower hub inherits its root's kind, so devices below it report the same USB version in
    // NodeConnectionInformation.
    hub.kind = hubs_[parent].kind;
    hub.parent = parent;
    hub.parentPort = port;
    hub.ports = ports;
    hubs_.push_back(std::move(hub));
    const auto id = static_cast<HubId>(hubs_.size() - 1);
    Device d;
    d.kind = Kind::Hub;
    d.childHub = id;
    // order is a creation sequence number. CollectDisks sorts USB disks by it, and ListDiskDrives
    // uses it as the device instance.
    d.order = nextOrder_++;
    hubs_[parent].devices[port] = d;
    return id;
}

bool SimFixture::AddDevice(HubId hub, int port, bool usb11) {
    std::lock_guard guard(mutex_);
    if (!ValidPort(hub, port) || hubs_[hub].devices.count(port))
        return false;
    Device d;
    d.kind = Kind::Other;
    d.usb11 = usb11;
    d.order = nextOrder_++;
    hubs_[hub].devices[port] = d;
    return true;
}

std::shared_ptr<SimDrive> SimFixture::PlaceDrive(HubId hub, int port, const std::string& name, SimDriveConfig config,
                                                 bool usb11) {
    std::lock_guard guard(mutex_);
    // A drive's name must be unused by any board. Its socket must be valid and empty, and the name
    // must not be empty.
    if (!ValidPort(hub, port) || hubs_[hub].devices.count(port) || name.empty() || boards_.count(name))
        return nullptr;
    std::shared_ptr<SimDrive> drive = bus_.Attach(name, std::move(config));
    // Records how many re-enumerations the drive has done so far. Counts taken later are measured
    // against this baseline.
    reenumSeen_[name] = drive->Reenumerations();
    Device d;
    d.kind = Kind::Drive;
    d.usb11 = usb11;
    d.disk = name;
    d.order = nextOrder_++;
    hubs_[hub].devices[port] = d;
    // The device node appears only if the whole chain up to the root is present, so a drive placed
    // under an unplugged hub gets no node yet.
    if (ConnectedDevice(hub, port))
        NodeArrive(name);
    return drive;
}

std::shared_ptr<SimDrive> SimFixture::ShelveDrive(const std::string& name, SimDriveConfig config) {
    std::lock_guard guard(mutex_);
    if (name.empty() || boards_.count(name) || bus_.Find(name))
        return nullptr;
    std::shared_ptr<SimDrive> drive = bus_.Attach(name, std::move(config));
    // The drive is attached to the bus but is off it at once. Insert places it in a socket later.
    drive->Vanish();
    shelf_.insert(name);
    return drive;
}

std::shared_ptr<SimCurrentBoard> SimFixture::PlaceCurrentBoard(HubId hub, int port, const std::string& name,
                                                               const std::string& vendor) {
    std::lock_guard guard(mutex_);
    // A board name must be unused by both boards and the bus, because BoardRequest and
    // CollectDisks look devices up by name.
    if (!ValidPort(hub, port) || hubs_[hub].devices.count(port) || name.empty() || boards_.count(name) ||
        bus_.Find(name))
        return nullptr;
    auto board = std::make_shared<SimCurrentBoard>(vendor);
    boards_[name] = board;
    Device d;
    d.kind = Kind::Board;
    d.disk = name;
    d.order = nextOrder_++;
    hubs_[hub].devices[port] = d;
    if (ConnectedDevice(hub, port))
        NodeArrive(name);
    return board;
}

std::shared_ptr<SimDrive> SimFixture::AddSataDisk(const std::string& name, SimDriveConfig config) {
    std::lock_guard guard(mutex_);
    if (name.empty() || boards_.count(name))
        return nullptr;
    std::shared_ptr<SimDrive> drive = bus_.Attach(name, std::move(config));
    sataDisks_.push_back(name);
    // SATA disks have no socket, so their node appears at once and never depends on hub presence.
    NodeArrive(name);
    return drive;
}

void SimFixture::SetHostDisk(const std::string& name, bool host) {
    std::lock_guard guard(mutex_);
    // Disks named here are listed only by ListHostDisks. The other disk listings leave them out.
    if (host)
        hostDisks_.insert(name);
    else
        hostDisks_.erase(name);
}

void SimFixture::FailQuery(HubId hub, HubQuery query, int port, int times) {
    std::lock_guard guard(mutex_);
    if (hub >= 0 && static_cast<size_t>(hub) < hubs_.size())
        hubs_[hub].failures[{query, port}] = times;
}

void SimFixture::FailOpen(HubId hub, int times) {
    std::lock_guard guard(mutex_);
    if (hub >= 0 && static_cast<size_t>(hub) < hubs_.size())
        hubs_[hub].failOpen = times;
}

// ---- presence ----

bool SimFixture::HubPresent(HubId hub) const {
    const Hub& h = hubs_[hub];
    // Root hubs are always present. A lower hub is present only if its parent's socket is plugged
    // and the parent is itself present, checked recursively up to the root.
    if (h.root)
        return true;
    auto it = hubs_[h.parent].devices.find(h.parentPort);
    return it != hubs_[h.parent].devices.end() && it->second.plugged && HubPresent(h.parent);
}

bool SimFixture::DevicePresent(const Device& d) const {
    // A plugged device that is marked away is not present. A drive must also be found on the bus
    // and report itself present.
    if (!d.plugged || d.away)
        return false;
    if (d.kind == Kind::Drive) {
        std::shared_ptr<SimDrive> drive = bus_.Find(d.disk);
        return drive && drive->Present();
    }
    return true;
}

const SimFixture::Device* SimFixture::ConnectedDevice(HubId hub, int port) const {
    if (!HubPresent(hub))
        return nullptr;
    auto it = hubs_[hub].devices.find(port);
    if (it == hubs_[hub].devices.end() || !DevicePresent(it->second))
        return nullptr;
    // The pointer refers into the hub's device map, so it is valid only until that map is next
    // changed.
    return &it->second;
}

std::string SimFixture::DeviceNameOf(HubId hub, int port) const {
    std::lock_guard guard(mutex_);
    // Returns an empty string for an invalid socket or one with nothing connected.
    if (!ValidPort(hub, port) || !ConnectedDevice(hub, port))
        return {};
    return ChildName(hub, port);
}

std::string SimFixture::HubPathOf(HubId hub) const {
    std::lock_guard guard(mutex_);
    if (hub < 0 || static_cast<size_t>(hub) >= hubs_.size())
        return {};
    const Hub& h = hubs_[hub];
    // A lower hub's path is "sim-hub#" followed by its usbName. A root hub's path is "sim", its
    // number, "#" and a kind tag; for example, a USB 3 root named usb2 gives "sim2#root_hub30".
    if (!h.root)
        return "sim-hub#" + h.usbName;
    const char* kind = h.kind == RootHubKind::Usb3   ? "root_hub30"
                       : h.kind == RootHubKind::Usb2 ? "root_hub20"
                                                     : "root_hub";
    return "sim" + h.usbName.substr(3) + "#" + kind;
}

int SimFixture::OpenHubCount() const {
    std::lock_guard guard(mutex_);
    return static_cast<int>(openHubs_.size());
}

// ---- plugging and events ----

void SimFixture::CollectEvents(platform::DeviceChangeEvent::Kind kind, HubId hub, int port,
                               std::vector<platform::DeviceChangeEvent>& out) const {
    auto it = hubs_[hub].devices.find(port);
    // Absent devices produce no event, which is why Unplug and Remove collect events before they
    // make devices vanish.
    if (it == hubs_[hub].devices.end() || !DevicePresent(it->second))
        return;
    const Device& d = it->second;
    if (d.kind == Kind::Hub) {
        // Children are collected before the device itself, so the events run bottom up. For a hub
        // in a socket with a drive on port 2, the order is the drive, then the hub. Plug reverses
        // this list so that arrivals run top down.
        for (const auto& [p, child] : hubs_[d.childHub].devices)
            CollectEvents(kind, d.childHub, p, out);
    }
    platform::DeviceChangeEvent e;
    e.kind = kind;
    e.instanceId = ChildName(hub, port);
    // Only drives and boards carry a device path. Hubs and other devices are identified by
    // instance id alone.
    if (d.kind == Kind::Drive || d.kind == Kind::Board)
        e.devicePath = DiskPath(hub, port, d.disk);
    out.push_back(std::move(e));
}

bool SimFixture::Change(const std::function<bool(std::vector<platform::DeviceChangeEvent>&)>& change) {
    std::vector<platform::DeviceChangeEvent> events;
    std::vector<platform::DeviceChangeListener> listeners;
    {
        std::lock_guard guard(mutex_);
        // If the change function returns false, nothing is announced and any events it collected
        // are dropped.
        if (!change(events))
            return false;
        // Numbered as they happened (a removal held back for later was numbered already).
        for (auto& e : events)
            if (e.seqnum == 0)
                e.seqnum = ++seq_;
        // The listeners are copied so they can be called after the lock is released. A listener
        // that unsubscribes during the loop still receives the rest of this batch.
        for (const auto& [id, l] : listeners_)
            listeners.push_back(l);
    }
    // The listeners are called outside the fixture's lock: they may ask the fixture again.
    for (const auto& e : events)
        for (const auto& l : listeners)
            l(e);
    return true;
}

bool SimFixture::Unplug(HubId hub, int port, Detach how) {
    return Change([&](std::vector<platform::DeviceChangeEvent>& events) {
        // Fails for an invalid, empty or already unplugged socket.
        if (!ValidPort(hub, port) || !hubs_[hub].devices.count(port) || !hubs_[hub].devices[port].plugged)
            return false;
        // Removal events are produced only if the hub above is present. Otherwise the device was
        // already invisible and its removal was reported before.
        if (HubPresent(hub))
            CollectEvents(platform::DeviceChangeEvent::Kind::Removal, hub, port, events);
        // Drives below the port leave the bus with it; without power unless the port keeps it.
        std::function<void(HubId, int)> vanish = [&](HubId h, int p) {
            Device& d = hubs_[h].devices[p];
            // Every drive and board below the port loses its node. Devices below a hub are visited
            // whether or not they are plugged themselves.
            if (d.kind == Kind::Drive || d.kind == Kind::Board)
                NodeLeave(d.disk);
            if (how == Detach::PowerOff)
                d.powerLost = true;
            if (d.kind == Kind::Drive)
                if (auto drive = bus_.Find(d.disk))
                    drive->Vanish();
            if (d.kind == Kind::Hub)
                for (const auto& [cp, child] : hubs_[d.childHub].devices)
                    vanish(d.childHub, cp);
        };
        vanish(hub, port);
        // plugged is cleared last. Until then, HubPresent still sees the chain below the port as
        // present while the events and the vanish walk run.
        hubs_[hub].devices[port].plugged = false;
        return true;
    });
}

bool SimFixture::Plug(HubId hub, int port) {
    return Change([&](std::vector<platform::DeviceChangeEvent>& events) {
        if (!ValidPort(hub, port) || !hubs_[hub].devices.count(port) || hubs_[hub].devices[port].plugged)
            return false;
        // plugged is set first so that ConnectedDevice and HubPresent see the new chain while the
        // reappear walk runs.
        hubs_[hub].devices[port].plugged = true;
        std::function<void(HubId, int)> reappear = [&](HubId h, int p) {
            Device& d = hubs_[h].devices[p];
            // An unplugged device below the port stays away, and so does everything beneath it.
            if (!d.plugged)
                return;
            // A drive that lost its power starts from its flash; one that kept it goes on as it was.
            if (d.kind == Kind::Drive)
                if (auto drive = bus_.Find(d.disk))
                    d.powerLost ? drive->PowerCycle() : drive->Reappear();
            // The flag is cleared for every device the walk reaches, so only a later power-off
            // unplug sets it again.
            d.powerLost = false;
            if ((d.kind == Kind::Drive || d.kind == Kind::Board) && ConnectedDevice(h, p))
                NodeArrive(d.disk);
            if (d.kind == Kind::Hub)
                for (const auto& [cp, child] : hubs_[d.childHub].devices)
                    reappear(d.childHub, cp);
        };
        reappear(hub, port);
        if (HubPresent(hub))
            CollectEvents(platform::DeviceChangeEvent::Kind::Arrival, hub, port, events);
        // Arrivals are announced top down.
        std::reverse(events.begin(), events.end());
        return true;
    });
}

bool SimFixture::Remove(HubId hub, int port) {
    return Change([&](std::vector<platform::DeviceChangeEvent>& events) {
        if (!ValidPort(hub, port) || !hubs_[hub].devices.count(port) || hubs_[hub].devices[port].kind != Kind::Drive)
            return false;
        // The device is copied because the map entry is erased further down, and a reference to it
        // would no longer be valid.
        const Device d = hubs_[hub].devices[port];
        // A removal of the drive's last re-enumeration still held back comes first.
        if (auto held = lateRemovals_.find(d.disk); held != lateRemovals_.end()) {
            events.push_back(held->second);
            lateRemovals_.erase(held);
        }
        if (d.plugged && HubPresent(hub))
            CollectEvents(platform::DeviceChangeEvent::Kind::Removal, hub, port, events);
        NodeLeave(d.disk);
        if (auto drive = bus_.Find(d.disk))
            drive->Vanish();
        // The socket is freed and the drive goes on the shelf, so Insert can later place it in any
        // empty socket.
        hubs_[hub].devices.erase(port);
        shelf_.insert(d.disk);
        return true;
    });
}

bool SimFixture::Insert(HubId hub, int port, const std::string& name) {
    return Change([&](std::vector<platform::DeviceChangeEvent>& events) {
        // The name must be on the shelf and still attached to the bus, and the target socket must
        // be valid and empty.
        if (!ValidPort(hub, port) || hubs_[hub].devices.count(port) || !shelf_.count(name))
            return false;
        std::shared_ptr<SimDrive> drive = bus_.Find(name);
        if (!drive)
            return false;
        shelf_.erase(name);
        reenumSeen_[name] = drive->Reenumerations();
        Device d;
        d.kind = Kind::Drive;
        d.disk = name;
        // A fresh order places the reinserted drive after every device that already exists in the
        // sorted disk lists.
        d.order = nextOrder_++;
        hubs_[hub].devices[port] = d;
        drive->PowerCycle(); // powered up by the socket
        if (ConnectedDevice(hub, port))
            NodeArrive(name);
        if (HubPresent(hub))
            CollectEvents(platform::DeviceChangeEvent::Kind::Arrival, hub, port, events);
        return true;
    });
}

bool SimFixture::Reenumerate(HubId hub, int port) {
    return Change([&](std::vector<platform::DeviceChangeEvent>& events) {
        // Re-enumeration applies only to a plugged drive under a present hub.
        if (!ValidPort(hub, port) || !hubs_[hub].devices.count(port) || !hubs_[hub].devices[port].plugged ||
            hubs_[hub].devices[port].kind != Kind::Drive || !HubPresent(hub))
            return false;
        // The removal is collected under the old instance id. The arrival that follows uses the
        // new one, because toggling otherSpeed adds or drops the peer mark; for example, "1-3"
        // becomes "1-3@peer", and a second call brings it back to "1-3". If the drive itself is
        // not present, no events are produced but the call still returns true.
        CollectEvents(platform::DeviceChangeEvent::Kind::Removal, hub, port, events);
        NodeLeave(hubs_[hub].devices[port].disk);
        hubs_[hub].devices[port].otherSpeed = !hubs_[hub].devices[port].otherSpeed;
        if (ConnectedDevice(hub, port))
            NodeArrive(hubs_[hub].devices[port].disk);
        CollectEvents(platform::DeviceChangeEvent::Kind::Arrival, hub, port, events);
        return true;
    });
}

int SimFixture::Subscribe(platform::DeviceChangeListener listener) {
    std::lock_guard guard(mutex_);
    listeners_[nextListener_] = std::move(listener);
    // Ids come from a counter that only grows, so an id is never handed out twice while the
    // fixture exists.
    return nextListener_++;
}

void SimFixture::Unsubscribe(int id) {
    std::lock_guard guard(mutex_);
    listeners_.erase(id);
}

// ---- platform::UsbTopologySource ----

bool SimFixture::Failing(HubId hub, HubQuery query, int port) {
    auto it = hubs_[hub].failures.find({query, port});
    // A missing rule or a counter of zero means the query succeeds. A negative counter fails every
    // time and is never decremented.
    if (it == hubs_[hub].failures.end() || it->second == 0)
        return false;
    if (it->second > 0)
        --it->second;
    return true;
}

SimFixture::HubId SimFixture::HubOfHandle(int handle) {
    auto it = openHubs_.find(handle);
    if (it == openHubs_.end() || !HubPresent(it->second)) {
        // EBADF means the handle was never opened or was closed. ENODEV means the hub it opened
        // has since lost its connection to the root; the handle remains open.
        lastError_ = it == openHubs_.end() ? EBADF : ENODEV;
        return -1;
    }
    return it->second;
}

bool SimFixture::ListHubInterfaces(std::vector<std::string>& paths) {
    // Runs before the lock is taken, so pending re-enumerations are complete before the hub list
    // is read.
    CompleteReenumerations();
    std::lock_guard guard(mutex_);
    paths.clear();
    // Root hubs are listed first, then every present lower hub. Both groups are in creation order.
    for (size_t i = 0; i < hubs_.size(); ++i)
        if (hubs_[i].root)
            paths.push_back(HubPathOf(static_cast<HubId>(i)));
    for (size_t i = 0; i < hubs_.size(); ++i)
        if (!hubs_[i].root && HubPresent(static_cast<HubId>(i)))
            paths.push_back(HubPathOf(static_cast<HubId>(i)));
    lastError_ = 0;
    return true;
}

int SimFixture::OpenHub(const std::string& pathOrName) {
    std::lock_guard guard(mutex_);
    for (size_t i = 0; i < hubs_.size(); ++i) {
        Hub& h = hubs_[i];
        const auto id = static_cast<HubId>(i);
        // A root hub matches only by its full path. A lower hub matches either by its path or by
        // its bare usbName, such as "1-3".
        if (HubPathOf(id) != pathOrName && (h.root || h.usbName != pathOrName))
            continue;
        if (!HubPresent(id)) {
            lastError_ = ENOENT;
            return -1;
        }
        // A configured open failure applies only to a hub that is present. It reports EIO and
        // counts down in the same way as FailQuery.
        if (h.failOpen != 0) {
            if (h.failOpen > 0)
                --h.failOpen;
            lastError_ = EIO;
            return -1;
        }
        // Handles come from a counter that only grows and are never reused, even after CloseHub.
        const int handle = nextHandle_++;
        openHubs_[handle] = id;
        lastError_ = 0;
        return handle;
    }
    lastError_ = ENOENT;
    return -1;
}

void SimFixture::CloseHub(int handle) {
    std::lock_guard guard(mutex_);
    openHubs_.erase(handle);
}

bool SimFixture::NodeInformation(int handle, platform::UsbNodeInformation& out) {
    std::lock_guard guard(mutex_);
    const HubId hub = HubOfHandle(handle);
    if (hub < 0)
        return false;
    if (Failing(hub, HubQuery::NodeInformation, 0))
        return Fail(EIO);
    out = {};
    // Fits in uint8_t because AddRootHub and AddHub cap the port count at 255.
    out.numberOfPorts = static_cast<uint8_t>(hubs_[hub].ports);
    lastError_ = 0;
    return true;
}

bool SimFixture::NodeConnectionInformation(int handle, uint32_t port, platform::UsbConnectionInformation& out) {
    std::lock_guard guard(mutex_);
    const HubId hub = HubOfHandle(handle);
    if (hub < 0)
        return false;
    // The port is clamped to 256 before the cast so that a huge uint32_t cannot become a negative
    // int. Port 256 always fails ValidPort, since hubs have at most 255 ports.
    const int p = static_cast<int>(std::min<uint32_t>(port, 256));
    // The injected failure is checked before the port is validated, so a rule set for port p fires
    // even when p is out of range.
    if (Failing(hub, HubQuery::ConnectionInformation, p))
        return Fail(EIO);
    if (!ValidPort(hub, p))
        return Fail(EINVAL);
    out = {};
    out.connectionIndex = port;
    // An empty or absent socket still succeeds. It returns the zeroed record with only
    // connectionIndex set.
    if (const Device* d = ConnectedDevice(hub, p)) {
        out.connectionStatus = platform::kUsbDeviceConnected;
        out.deviceIsHub = d->kind == Kind::Hub;
        if (d->usb11) {
            // bcdUSB is stored low byte first as BCD, so 0x10 followed by 0x01 is version 1.10.
            // The other branch gives 2.00 or 3.00 depending on the root hub's kind.
            out.bcdUSB[0] = 0x10;
            out.bcdUSB[1] = 0x01;
        } else {
            out.bcdUSB[0] = 0x00;
            out.bcdUSB[1] = hubs_[hub].kind == RootHubKind::Usb3 ? 0x03 : 0x02;
        }
    }
    lastError_ = 0;
    return true;
}

bool SimFixture::NodeConnectionName(int handle, uint32_t port, std::string& name) {
    std::lock_guard guard(mutex_);
    const HubId hub = HubOfHandle(handle);
    if (hub < 0)
        return false;
    const int p = static_cast<int>(std::min<uint32_t>(port, 256));
    if (Failing(hub, HubQuery::ConnectionName, p))
        return Fail(EIO);
    if (!ValidPort(hub, p) || !ConnectedDevice(hub, p))
        return Fail(ENODEV);
    name = ChildName(hub, p);
    lastError_ = 0;
    return true;
}

bool SimFixture::NodeSocketName(int handle, uint32_t port, std::string& socket) {
    std::lock_guard guard(mutex_);
    const HubId hub = HubOfHandle(handle);
    if (hub < 0)
        return false;
    // This query has no failure hook. It answers for empty sockets as well, because the name
    // depends only on the hub and the port.
    const int p = static_cast<int>(std::min<uint32_t>(port, 256));
    if (!ValidPort(hub, p))
        return Fail(EINVAL);
    socket = SocketName(hub, p);
    lastError_ = 0;
    return true;
}

bool SimFixture::NodeConnectionDriverKeyName(int handle, uint32_t port, std::string& key) {
    std::lock_guard guard(mutex_);
    const HubId hub = HubOfHandle(handle);
    if (hub < 0)
        return false;
    const int p = static_cast<int>(std::min<uint32_t>(port, 256));
    if (Failing(hub, HubQuery::DriverKey, p))
        return Fail(EIO);
    if (!ValidPort(hub, p) || !ConnectedDevice(hub, p))
        return Fail(ENODEV);
    // The key is the fixed prefix joined to the instance id, so it changes when a re-enumeration
    // adds or drops the peer mark.
    key = kDriverKeyPrefix + ChildName(hub, p);
    lastError_ = 0;
    return true;
}

bool SimFixture::FindDeviceInstanceByDriverKey(const std::string& key, std::string& instanceId) {
    std::lock_guard guard(mutex_);
    const std::string wanted = Lower(key);
    for (size_t i = 0; i < hubs_.size(); ++i) {
        const auto id = static_cast<HubId>(i);
        for (const auto& [port, device] : hubs_[i].devices) {
            // The comparison ignores case, and the first connected device found in hub and port
            // order wins. Unconnected devices never match.
            if (ConnectedDevice(id, port) && Lower(kDriverKeyPrefix + ChildName(id, port)) == wanted) {
                instanceId = ChildName(id, port);
                lastError_ = 0;
                return true;
            }
        }
    }
    return Fail(ENOENT);
}

// ---- platform::DiskSource ----

void SimFixture::CollectDisks(std::vector<DiskEntry>& out, bool host) const {
    // Called with mutex_ held. The host flag picks the disks marked by SetHostDisk, and when it is
    // false it picks every other disk.
    BootLocked();
    out.clear();
    for (size_t i = 0; i < hubs_.size(); ++i) {
        const auto id = static_cast<HubId>(i);
        for (const auto& [port, device] : hubs_[i].devices) {
            if ((device.kind == Kind::Drive || device.kind == Kind::Board) && ConnectedDevice(id, port) &&
                hostDisks_.count(device.disk) == static_cast<size_t>(host))
                out.push_back(DiskEntry{device.disk, ChildName(id, port), true, device.order, device.usb11,
                                        DiskPath(id, port, device.disk)});
        }
    }
    for (const std::string& name : sataDisks_) {
        auto drive = bus_.Find(name);
        if (drive && drive->Present() && hostDisks_.count(name) == static_cast<size_t>(host))
            out.push_back(DiskEntry{name, {}, false, 0, false, NodePath(name)});
    }
    // The stable sort puts SATA disks first in their sataDisks_ order, since they all have order
    // 0. USB drives and boards follow in creation order.
    std::stable_sort(out.begin(), out.end(), [](const DiskEntry& a, const DiskEntry& b) {
        return a.usb != b.usb ? !a.usb : a.order < b.order;
    });
}

bool SimFixture::IsBoard(const std::string& name) const {
    return boards_.count(name) != 0;
}

bool SimFixture::ListDiskInterfaces(std::vector<platform::DiskInterface>& out) {
    CompleteReenumerations();
    std::lock_guard guard(mutex_);
    std::vector<DiskEntry> disks;
    CollectDisks(disks);
    out.clear();
    for (const DiskEntry& d : disks) {
        platform::DiskInterface iface;
        iface.devicePath = d.path;
        iface.enumerator = d.usb ? "USBSTOR" : "SCSI";
        iface.diskId = d.name;
        // Boards report their vendor with " Current Board" appended, and every drive reports "SIM
        // Disk".
        iface.vendorModel = IsBoard(d.name) ? boards_.at(d.name)->Vendor() + " Current Board" : "SIM Disk";
        out.push_back(std::move(iface));
    }
    return true;
}

bool SimFixture::ListDiskDrives(std::vector<platform::DiskDrive>& out) {
    CompleteReenumerations();
    std::lock_guard guard(mutex_);
    std::vector<DiskEntry> disks;
    CollectDisks(disks);
    out.clear();
    for (const DiskEntry& d : disks) {
        platform::DiskDrive drive;
        drive.instanceId = std::string(d.usb ? "USBSTOR" : "SCSI") + "\\" + d.name;
        drive.diskId = d.name;
        drive.parentId = d.usbName;
        drive.devInst = d.order;
        // USB disks get a parent instance of 0x10000 plus their order, so a disk with order 5 has
        // parent 0x10005. SATA disks get 0.
        drive.parentInst = d.usb ? 0x10000 + d.order : 0;
        // Only USB 1.1 devices name their socket here. For other disks the field is left at its
        // default.
        if (d.usb11)
            drive.usb11Device = d.usbName;
        out.push_back(std::move(drive));
    }
    return true;
}

bool SimFixture::ListHostDisks(std::vector<platform::HostDisk>& out) {
    std::lock_guard guard(mutex_);
    std::vector<DiskEntry> disks;
    CollectDisks(disks, true);
    out.clear();
    for (const DiskEntry& d : disks) {
        // The first mounted volume of the disk says what it holds; else its path.
        std::string volume = d.path;
        std::vector<platform::VolumeInfo> volumes;
        // The disk's path is passed as the name to look up. If no volume is mounted, or the lookup
        // fails, the path itself is reported.
        if (ListVolumesLocked(volume, volumes)) {
            const auto mounted =
                std::find_if(volumes.begin(), volumes.end(), [](const auto& v) { return !v.mountPoint.empty(); });
            if (mounted != volumes.end())
                volume = mounted->mountPoint;
        }
        out.push_back(platform::HostDisk{d.name, d.usbName, volume});
    }
    return true;
}

// ---- platform::DeviceBackend ----

platform::IoStatus SimFixture::BoardRequest(const std::string& path, platform::ScsiRequest& req) {
    std::shared_ptr<SimCurrentBoard> board;
    {
        std::lock_guard guard(mutex_);
        const std::string name = DiskNameOfPath(path);
        auto it = boards_.find(name);
        if (it != boards_.end()) {
            // The board answers only while it sits in a connected socket. A board that is known
            // but unplugged makes the request fail to open.
            for (size_t i = 0; i < hubs_.size() && !board; ++i)
                for (const auto& [port, device] : hubs_[i].devices)
                    if (device.kind == Kind::Board && device.disk == name &&
                        ConnectedDevice(static_cast<HubId>(i), port))
                        board = it->second;
            if (!board)
                return platform::IoStatus::OpenFailed;
        }
    }
    // The request runs after the lock is released, and the shared_ptr keeps the board alive while
    // it does.
    return board->Scsi(req);
}

} // namespace sim

#pragma once
// The simulated fixture: a USB topology (root hubs, nested hubs, ports, USB 1.1 devices,
// hubs whose queries fail) with simulated drives and current-measurement boards placed on
// its ports, plus partitions and mounts on the drives and arrival/removal events. Once
// installed it is what the program sees in place of the host: the USB topology, the disk
// list, the volume operations and the backend of "sim:" paths (boards answered here,
// drives by the SimBus they were attached to).
//
// USB devices are named as Linux names them: a device on port p of root hub k is "k-p",
// on port q of the hub "k-p" it is "k-p.q"; a root hub's interface path is
// "simk#root_hub20" (or "root_hub30", or "root_hub" for USB 1.1). Every disk present has a
// node number as the kernel gives them (the lowest free across the station at its arrival; kept
// while a descriptor of a disk that left holds it): the host names it "sim:/dev/sgN" (block node
// "sim:/dev/sdX", partitions "sim:/dev/sdX1") with numbered paths, else "sim:<name>" (partitions
// "sim:<name>pN"), a name that follows the drive as a link by its id would (HostEvents). Every
// event is numbered from the fixture's own counter, as the kernel numbers its events.
#include "platform/device_change.h"
#include "platform/disk_source.h"
#include "platform/pass_through.h"
#include "platform/usb_topology_source.h"
#include "platform/volume_ops.h"
#include "sim/sim_bus.h"
#include "sim/sim_fixture_board.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

enum class RootHubKind : uint8_t { Usb2, Usb3, Usb11 };
enum class HubQuery : uint8_t { NodeInformation, ConnectionInformation, ConnectionName, DriverKey };

class SimFixture : public platform::UsbTopologySource,
                   public platform::DiskSource,
                   public platform::VolumeOps,
                   public platform::DeviceBackend {
public:
    using HubId = int;

    explicit SimFixture(SimBus& bus);
    // The bus its drives are attached to.
    SimBus& Bus() const { return bus_; }
    ~SimFixture() override;
    SimFixture(const SimFixture&) = delete;
    SimFixture& operator=(const SimFixture&) = delete;

    // Makes the fixture the program's USB topology, disk list, volume operations and "sim:" backend.
    void Install();
    void Uninstall();

    // Topology. Functions taking a port return false (or -1 / nullptr) for a hub or port
    // that does not exist or a port that is taken.
    HubId AddRootHub(int ports, RootHubKind kind = RootHubKind::Usb2);
    HubId AddHub(HubId parent, int port, int ports);
    // A device that is no disk (a keyboard); usb11 makes it report bcdUSB 1.10.
    bool AddDevice(HubId hub, int port, bool usb11 = false);
    // A drive on a port: attached to the bus under name; its instance id is the port's device name.
    std::shared_ptr<SimDrive> PlaceDrive(HubId hub, int port, const std::string& name, SimDriveConfig config = {},
                                         bool usb11 = false);
    std::shared_ptr<SimCurrentBoard> PlaceCurrentBoard(HubId hub, int port, const std::string& name,
                                                       const std::string& vendor = "ALIENTEK");
    // A drive on the operator's cart: on the bus under name, on no port and without power (its
    // requests fail) until Insert puts it into a port.
    std::shared_ptr<SimDrive> ShelveDrive(const std::string& name, SimDriveConfig config = {});
    // A SCSI disk that is not on USB (a SATA port of the host).
    std::shared_ptr<SimDrive> AddSataDisk(const std::string& name, SimDriveConfig config = {});
    // Marks a disk as the host's own: listed apart from the other disks (ListHostDisks),
    // refused by the destructive operations.
    void SetHostDisk(const std::string& name, bool host = true);

    // Plugging: removal and arrival of what sits on a port (and everything below a hub). An unplug
    // takes the port's power (a reseat, a port or hub switched off): at Plug its drives start from
    // what their flash holds (SimDrive::PowerCycle). Detach::PowerKept is the host disabling the
    // port, or a hub reset that leaves its ports' power on: the drives leave the bus and at Plug
    // come back as they were, in the mode they were in.
    enum class Detach { PowerOff, PowerKept };
    bool Unplug(HubId hub, int port, Detach how = Detach::PowerOff);
    bool Plug(HubId hub, int port);
    // Swapping drives: Remove takes the drive on a port out onto the cart (its removal is raised
    // when it was plugged, as Unplug does) and frees the port; Insert puts a drive from the cart
    // into a free port, where it powers up (SimDrive::PowerCycle) and its arrival is raised. The new drive's USB device
    // has the socket's name, as the one before it had.
    bool Remove(HubId hub, int port);
    bool Insert(HubId hub, int port, const std::string& name);
    // The drive on a port re-enumerates at the other speed of its socket (USB 2 <-> USB 3
    // peer): a removal and an arrival, the same port, a renewed instance id. It keeps its power:
    // the controller goes on in its mode.
    bool Reenumerate(HubId hub, int port);
    int Subscribe(platform::DeviceChangeListener listener);
    void Unsubscribe(int id);

    // How the host names the drives and hears of their changes (a scenario's [host] section).
    struct HostEvents {
        // Device paths are the disks' node numbers ("sim:/dev/sg3"), as the kernel names them: a
        // number freed by a drive that left goes to whichever disk arrives next, in any socket.
        bool numberedPaths = false;
        // The drive's own mode changes and resets (SimDrive::Reenumerations) re-enumerate it: its
        // USB device leaves, stays away this many ms of the platform clock (its requests do not
        // open), and arrives at the socket's other speed. None: the drive stays on the bus.
        std::optional<uint32_t> reenumerateMs;
        // A re-enumeration's removal reaches the listeners only after its arrival, once the drive
        // has answered a request again (the host reads that event late).
        bool lateRemoval = false;
    };
    void SetHostEvents(const HostEvents& host);
    // The device path of the disk on a port ("" when no disk is there).
    std::string DiskPathOf(HubId hub, int port) const;

    // The next `times` calls of a hub query fail (port 0 for NodeInformation); OpenHub too.
    void FailQuery(HubId hub, HubQuery query, int port, int times);
    void FailOpen(HubId hub, int times);

    // Partitions: an MBR entry written to the drive's sector 0 (numbers 1 to 4).
    bool AddPartition(const std::string& driveName, int number, uint64_t firstLba, uint64_t sectors,
                      uint8_t type = 0x0C);
    // Mounts a partition (0: a file system on the whole disk) at a mount point.
    bool Mount(const std::string& driveName, int number, const std::string& mountPoint);
    // The files a partition's file system holds (relative path: content), as the program's
    // mounts left them.
    std::map<std::string, std::string> PartitionFiles(const std::string& driveName, int number) const;
    void AddNetworkVolume(const std::string& mountPoint);
    // Failures of the next destructive calls (EBUSY).
    void FailDismount(bool fail);
    void FailLayoutUpdate(bool fail);

    // Test views.
    std::string DeviceNameOf(HubId hub, int port) const; // "" when nothing is there
    std::string HubPathOf(HubId hub) const;
    int OpenHubCount() const;
    int DismountCount() const;
    int LayoutRereads(const std::string& driveName) const; // RereadDriveLayout calls that succeeded

    // platform::UsbTopologySource
    bool ListHubInterfaces(std::vector<std::string>& paths) override;
    int OpenHub(const std::string& pathOrName) override;
    void CloseHub(int handle) override;
    bool NodeInformation(int handle, platform::UsbNodeInformation& out) override;
    bool NodeConnectionInformation(int handle, uint32_t port, platform::UsbConnectionInformation& out) override;
    bool NodeConnectionName(int handle, uint32_t port, std::string& name) override;
    bool NodeConnectionDriverKeyName(int handle, uint32_t port, std::string& key) override;
    bool FindDeviceInstanceByDriverKey(const std::string& key, std::string& instanceId) override;
    int LastError() const override;
    // A device at the socket's other speed ("1-1.3@peer") is named by the socket ("1-1.3").
    std::string SocketOf(const std::string& deviceName) override;
    bool NodeSocketName(int handle, uint32_t port, std::string& socket) override;
    uint64_t DeviceEventSeqnum() override;

    // platform::DiskSource
    bool ListDiskInterfaces(std::vector<platform::DiskInterface>& out) override;
    bool ListDiskDrives(std::vector<platform::DiskDrive>& out) override;
    bool ListHostDisks(std::vector<platform::HostDisk>& out) override;

    // platform::VolumeOps
    bool ListVolumes(const std::string& diskPath, std::vector<platform::VolumeInfo>& out) override;
    platform::VolumeInfo ResolveVolume(const std::string& name) override;
    bool Dismount(const platform::VolumeInfo& volume, int& lastError) override;
    platform::LayoutResult DeleteDriveLayout(const std::string& diskPath, int& lastError) override;
    platform::LayoutResult RereadDriveLayout(const std::string& diskPath, int& lastError) override;
    std::string DiskNode(const std::string& diskPath) override;
    // The partition's files are put into the folder (a real one, made when missing), which the
    // mount table then names by its real path, as the kernel does; its dismount takes what the
    // folder then holds back into the partition and empties it, and is refused (EBUSY) while a
    // process works in the folder or holds something in it open, as the kernel refuses it.
    // No file system type is read (fsType "").
    bool Mount(const platform::VolumeInfo& volume, const std::string& folder, std::string& mountPoint,
               std::string& fsType, int& lastError, platform::MountObstacle& obstacle) override;

    // platform::DeviceBackend. Device numbers of numbered paths are the block node's (major 8,
    // minor 16 per disk index, plus the partition); of named paths the bus's.
    platform::IoStatus Scsi(const std::string& path, platform::ScsiRequest& req) override;
    platform::IoStatus Ata(const std::string& path, platform::AtaRequest& req) override;
    platform::IoStatus DeviceNumber(const std::string& path, platform::StorageDeviceNumber& out) override;
    platform::IoStatus ScsiGated(const std::string& path, platform::ScsiRequest& req,
                                 const platform::NodeGate& gate) override;
    platform::IoStatus AtaGated(const std::string& path, platform::AtaRequest& req,
                                const platform::NodeGate& gate) override;
    std::string UsbDeviceOf(const std::string& path) override;
    // Test view: descriptors open on nodes now.
    int OpenNodeCount() const;

private:
    enum class Kind : uint8_t { Hub, Drive, Board, Other };
    struct Device {
        Kind kind = Kind::Other;
        bool usb11 = false;
        bool plugged = true;
        bool otherSpeed = false; // re-enumerated on the socket's peer speed
        bool away = false;       // re-enumerating: gone from the bus until backAtMs
        bool powerLost = false;  // unplugged without power: its drive starts from flash at the plug
        uint64_t backAtMs = 0;
        HubId childHub = -1;
        std::string disk; // drive or board name
        uint32_t order = 0;
    };
    struct Hub {
        std::string usbName; // "usb1" for root hub 1, else the device name on the parent port
        RootHubKind kind = RootHubKind::Usb2;
        bool root = false;
        HubId parent = -1;
        int parentPort = 0;
        int ports = 0;
        std::map<int, Device> devices;
        int failOpen = 0;
        std::map<std::pair<HubQuery, int>, int> failures;
    };
    struct DiskEntry {
        std::string name;
        std::string usbName; // "" for a SATA disk
        bool usb = false;
        uint32_t order = 0;
        bool usb11 = false; // the drive's own USB device reports USB 1.1
        std::string path;   // its device path
    };

    bool ValidPort(HubId hub, int port) const;
    // The socket's name whatever the speed ("1-1.3"); ChildName adds the speed's mark.
    std::string SocketName(HubId hub, int port) const;
    std::string DiskPath(HubId hub, int port, const std::string& disk) const;
    // The host's name of a present disk's node, and of its block node (partitions add their
    // number; named paths add "p" first).
    std::string NodePath(const std::string& disk) const;
    std::string BlockPath(const std::string& disk) const;
    std::string VolumeNode(const std::string& disk, uint32_t partition) const;
    // Node numbers (sim_fixture_nodes.cpp): the disks present at the first look are numbered then
    // (the host's own first, then SATA, then USB in the order placed); later a disk takes the
    // lowest free number at its arrival and leaves it at its departure, or once the last
    // descriptor of it closes.
    void BootLocked() const;
    void NodeArrive(const std::string& disk) const;
    void NodeLeave(const std::string& disk) const;
    // The sg number a path opens (-1: none; a node whose disk left opens no more).
    int NodeOfPathLocked(const std::string& path) const;
    void CloseNode(int node);
    // The USB device a disk hangs under now ("" on none).
    std::string UsbDeviceOfDiskLocked(const std::string& disk) const;
    // The hub and port of a drive on a port; false when it is on none.
    bool FindDrive(const std::string& name, HubId& hub, int& port) const;
    // A request to a disk path: the open of its node (the gate told its USB device), the send to
    // the drive there, re-enumerations that end or begin around it (sim_fixture_events.cpp).
    platform::IoStatus DriveRequest(const std::string& path, const platform::NodeGate& gate,
                                    const std::function<platform::IoStatus(const std::string& drivePath)>& send);
    // A request to a current-measurement board on its port.
    platform::IoStatus BoardRequest(const std::string& path, platform::ScsiRequest& req);
    // Drives whose re-enumeration delay has passed arrive.
    void CompleteReenumerations();
    void ArriveLocked(HubId hub, int port, std::vector<platform::DeviceChangeEvent>& events);
    bool HubPresent(HubId hub) const;
    bool DevicePresent(const Device& d) const;
    std::string ChildName(HubId hub, int port) const;
    bool Failing(HubId hub, HubQuery query, int port);
    HubId HubOfHandle(int handle);
    const Device* ConnectedDevice(HubId hub, int port) const;
    // The disks present: the host's own (host true) or the others.
    void CollectDisks(std::vector<DiskEntry>& out, bool host = false) const;
    bool IsBoard(const std::string& name) const;
    std::string DiskNameOfPath(const std::string& path) const;
    bool ListVolumesLocked(const std::string& diskPath, std::vector<platform::VolumeInfo>& out) const;
    // The present drive behind diskPath that a layout operation may touch; nullptr with lastError.
    std::shared_ptr<SimDrive> LayoutDriveLocked(const std::string& diskPath, int& lastError) const;
    // One change of what is plugged: change runs under the fixture's lock and collects the
    // events it raises (false: refused, nothing raised); the listeners hear them after it.
    bool Change(const std::function<bool(std::vector<platform::DeviceChangeEvent>&)>& change);
    void CollectEvents(platform::DeviceChangeEvent::Kind kind, HubId hub, int port,
                       std::vector<platform::DeviceChangeEvent>& out) const;
    bool Fail(int error) const;

    SimBus& bus_;
    mutable std::recursive_mutex mutex_;
    bool installed_ = false;
    std::vector<Hub> hubs_;
    int rootCount_ = 0;
    std::map<std::string, std::shared_ptr<SimCurrentBoard>> boards_;
    std::vector<std::string> sataDisks_;
    std::set<std::string> shelf_; // drives on the cart
    std::set<std::string> hostDisks_;
    std::map<int, HubId> openHubs_;
    int nextHandle_ = 1;
    mutable int lastError_ = 0;
    uint32_t nextOrder_ = 1;
    std::map<int, platform::DeviceChangeListener> listeners_;
    int nextListener_ = 1;
    std::map<std::pair<std::string, uint32_t>, std::string> mounts_; // (disk, partition; 0 whole disk): mount point
    std::set<std::string> networkVolumes_;
    using FileTree = std::map<std::string, std::string>;
    std::map<std::pair<std::string, uint32_t>, FileTree> partitionFiles_; // (disk, partition): its files
    std::set<std::string> folderMounts_; // mount points Mount filled with a partition's files
    bool failDismount_ = false;
    bool failLayoutUpdate_ = false;
    std::map<std::string, int> layoutRereads_;
    int dismounts_ = 0;
    HostEvents host_;
    uint64_t seq_ = 0;                           // the last event's number
    std::map<std::string, uint32_t> reenumSeen_; // per drive: its re-enumerations the fixture acted on
    std::map<std::string, platform::DeviceChangeEvent> lateRemovals_; // held until the drive answers again
    struct Node {
        std::string disk;
        int block = 0;     // index of its block node's name (0: "sda")
        bool gone = false; // its disk left; the number stays taken while opened
        int opens = 0;
    };
    mutable bool booted_ = false;
    mutable std::map<int, Node> nodes_;         // sg number: node
    mutable std::map<std::string, int> nodeOf_; // a disk present: its sg number
};

// Installs a fixture for a scope.
class ScopedSimFixture {
public:
    explicit ScopedSimFixture(SimFixture& fixture) : fixture_(fixture) { fixture_.Install(); }
    ~ScopedSimFixture() { fixture_.Uninstall(); }
    ScopedSimFixture(const ScopedSimFixture&) = delete;
    ScopedSimFixture& operator=(const ScopedSimFixture&) = delete;

private:
    SimFixture& fixture_;
};

} // namespace sim

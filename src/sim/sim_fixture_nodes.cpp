// The fixture's device nodes as the kernel numbers them: a disk takes the lowest free sg number
// (and block node name) across the station when it arrives, whatever its socket; a disk that
// leaves gives its number back, but only once no descriptor of it is open any more. The host
// names a node by its number ("sim:/dev/sg3") or, with named paths, by the drive's own name.
#include "sim/sim_fixture.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {

// Both prefixes are matched with rfind(prefix, 0), and sizeof prefix - 1 is the prefix length
// without its terminator, which is used to cut the number or letters off a path.
constexpr char kNodePrefix[] = "sim:/dev/sg";
constexpr char kBlockPrefix[] = "sim:/dev/sd";
// A block node's device number is this major shifted left by 20 bits, ORed with its disk index
// times kMinorsPerDisk (see DeviceNumber).
constexpr uint32_t kBlockMajor = 8;
constexpr uint32_t kMinorsPerDisk = 16;

// The kernel's names of disk indexes: a .. z, aa .. az, ...
std::string BlockLetters(int index) {
    std::string s;
    // Builds the letters from the last one forward, as a bijective base-26 count: 0 gives "a" and
    // 25 gives "z"; 26 gives 'a', then i becomes 0 and adds another 'a', so "aa"; 27 gives "ab".
    for (int i = index; i >= 0; i = i / 26 - 1)
        s.insert(s.begin(), static_cast<char>('a' + i % 26));
    return s;
}

// Index of a block name ("sdc" -> 2, "sdaa" -> 26) and its partition; false when it is none.
bool ParseBlock(const std::string& text, int& index, uint32_t& partition) {
    std::size_t i = 0;
    index = -1;
    // Letters are folded the same way in reverse: "c" gives 0*26+2 = 2, and "aa" gives 0, then
    // (0+1)*26+0 = 26, so this and BlockLetters invert each other.
    while (i < text.size() && std::islower(static_cast<unsigned char>(text[i])) != 0) {
        // A fifth letter rejects the name, which keeps index small.
        if (i >= 4)
            return false;
        index = (index + 1) * 26 + (text[i] - 'a');
        ++i;
    }
    // A name with no leading letters, such as "" or "1", names no disk.
    if (i == 0)
        return false;
    partition = 0;
    const std::string digits = text.substr(i);
    // At most three trailing digits form the partition, so stoul cannot overflow. "c1" gives index
    // 2 with partition 1, "c" gives partition 0, and any other character after the letters rejects
    // the name.
    if (digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    if (!digits.empty())
        partition = static_cast<uint32_t>(std::stoul(digits));
    return true;
}

bool ParseNumber(const std::string& text, int& n) {
    // At most five plain digits are accepted, so stoi cannot overflow; a sign, a space or empty
    // text is refused.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    n = std::stoi(text);
    return true;
}

} // namespace

// Runs once, lazily, from the first lookup. booted_ is set before any NodeArrive, because
// NodeArrive does nothing until it is set.
void SimFixture::BootLocked() const {
    if (booted_)
        return;
    booted_ = true;
    // USB drives and boards count only while connected, and they are sorted by their device order,
    // not by hub or port.
    std::vector<std::pair<uint32_t, std::string>> usb;
    for (std::size_t i = 0; i < hubs_.size(); ++i)
        for (const auto& [port, device] : hubs_[i].devices)
            if ((device.kind == Kind::Drive || device.kind == Kind::Board) &&
                ConnectedDevice(static_cast<HubId>(i), port))
                usb.emplace_back(device.order, device.disk);
    std::sort(usb.begin(), usb.end());
    std::vector<std::string> present;
    // Present SATA disks come first, in sataDisks_ order, then the USB ones, so they get the lower
    // numbers.
    for (const std::string& name : sataDisks_)
        if (auto drive = bus_.Find(name); drive && drive->Present())
            present.push_back(name);
    for (const auto& [order, name] : usb)
        present.push_back(name);
    // The host's own disks are numbered in a first pass so they take the lowest sg and block
    // numbers. The second pass numbers the rest, and NodeArrive skips any disk that already has a
    // node.
    for (const std::string& name : present)
        if (hostDisks_.count(name))
            NodeArrive(name);
    for (const std::string& name : present)
        NodeArrive(name);
}

void SimFixture::NodeArrive(const std::string& disk) const {
    // Before boot, arrivals are ignored because BootLocked numbers whatever is present then. A
    // disk that already has a node keeps it.
    if (!booted_ || nodeOf_.count(disk))
        return;
    // Takes the lowest sg number not in nodes_: with nodes 0 and 2 held, a new disk gets 1.
    int n = 0;
    while (nodes_.count(n))
        ++n;
    // The block index is chosen separately, as the lowest one no node uses, gone nodes still held
    // open included, so a disk's sg and sd numbers can differ.
    int block = 0;
    while (std::any_of(nodes_.begin(), nodes_.end(), [block](const auto& e) { return e.second.block == block; }))
        ++block;
    nodes_[n] = Node{disk, block, false, 0};
    nodeOf_[disk] = n;
}

void SimFixture::NodeLeave(const std::string& disk) const {
    const auto it = nodeOf_.find(disk);
    if (it == nodeOf_.end())
        return;
    // The node stays in nodes_ while descriptors are open, marked gone so that lookups miss it and
    // its numbers are not reused. The disk's mapping goes at once, so a disk that returns gets a
    // fresh number.
    Node& node = nodes_[it->second];
    node.gone = true;
    if (node.opens == 0)
        nodes_.erase(it->second);
    nodeOf_.erase(it);
}

int SimFixture::NodeOfPathLocked(const std::string& path) const {
    BootLocked();
    int n = -1;
    // Accepts three path forms: an sg number; a block name, where the partition is ignored so any
    // partition maps to its disk's node; or anything else, resolved through DiskNameOfPath to a
    // disk name.
    if (path.rfind(kNodePrefix, 0) == 0) {
        if (!ParseNumber(path.substr(sizeof kNodePrefix - 1), n))
            return -1;
    } else if (path.rfind(kBlockPrefix, 0) == 0) {
        int index = 0;
        uint32_t partition = 0;
        if (!ParseBlock(path.substr(sizeof kBlockPrefix - 1), index, partition))
            return -1;
        // Gone nodes are skipped, so a block index still held by a departed disk resolves to
        // nothing.
        const auto it = std::find_if(nodes_.begin(), nodes_.end(),
                                     [index](const auto& e) { return !e.second.gone && e.second.block == index; });
        return it == nodes_.end() ? -1 : it->first;
    } else {
        const auto it = nodeOf_.find(DiskNameOfPath(path));
        return it == nodeOf_.end() ? -1 : it->second;
    }
    const auto it = nodes_.find(n);
    // A number with no node, or whose node is gone, gives -1.
    return it == nodes_.end() || it->second.gone ? -1 : n;
}

void SimFixture::CloseNode(int node) {
    std::lock_guard guard(mutex_);
    const auto it = nodes_.find(node);
    if (it == nodes_.end())
        return;
    // Erases the node on its last close only if its disk has already left; a live node stays with
    // a count of zero.
    if (--it->second.opens <= 0 && it->second.gone)
        nodes_.erase(it);
}

int SimFixture::OpenNodeCount() const {
    std::lock_guard guard(mutex_);
    int n = 0;
    // Sums the open descriptors of every node, gone ones included.
    for (const auto& [number, node] : nodes_)
        n += node.opens;
    return n;
}

std::string SimFixture::NodePath(const std::string& disk) const {
    BootLocked();
    const auto it = nodeOf_.find(disk);
    // Without numbered paths, or for a disk with no node, the drive's own sim path is returned
    // instead.
    if (!host_.numberedPaths || it == nodeOf_.end())
        return SimBus::PathOf(disk);
    return kNodePrefix + std::to_string(it->second);
}

std::string SimFixture::BlockPath(const std::string& disk) const {
    BootLocked();
    const auto it = nodeOf_.find(disk);
    if (!host_.numberedPaths || it == nodeOf_.end())
        return SimBus::PathOf(disk);
    // For example, block index 26 gives "sim:/dev/sdaa".
    return kBlockPrefix + BlockLetters(nodes_.at(it->second).block);
}

std::string SimFixture::VolumeNode(const std::string& disk, uint32_t partition) const {
    const std::string block = BlockPath(disk);
    if (partition == 0)
        return block;
    // Numbered block names take the digits directly ("sim:/dev/sdb" with partition 2 gives
    // "sim:/dev/sdb2"); named paths put "p" before them.
    const bool numbered = block.rfind(kBlockPrefix, 0) == 0;
    return block + (numbered ? "" : "p") + std::to_string(partition);
}

std::string SimFixture::DiskNameOfPath(const std::string& path) const {
    // Node paths resolve only through a live node and give empty when there is none. Other sim
    // paths drop their first four characters, and non-sim paths give empty.
    if (path.rfind(kNodePrefix, 0) == 0 || path.rfind(kBlockPrefix, 0) == 0) {
        const int n = NodeOfPathLocked(path);
        return n < 0 ? std::string() : nodes_.at(n).disk;
    }
    return platform::IsSimPath(path) ? path.substr(4) : std::string();
}

std::string SimFixture::UsbDeviceOfDiskLocked(const std::string& disk) const {
    // Finds the first hub port whose drive or board carries the disk. A disconnected one, or a
    // disk on no hub, yields empty.
    for (std::size_t i = 0; i < hubs_.size(); ++i)
        for (const auto& [port, device] : hubs_[i].devices)
            if ((device.kind == Kind::Drive || device.kind == Kind::Board) && device.disk == disk)
                return ConnectedDevice(static_cast<HubId>(i), port) ? ChildName(static_cast<HubId>(i), port)
                                                                    : std::string();
    return {};
}

std::string SimFixture::UsbDeviceOf(const std::string& path) {
    // Runs before mutex_ is taken; the lookup then happens under the lock.
    CompleteReenumerations();
    std::lock_guard guard(mutex_);
    const int n = NodeOfPathLocked(path);
    return n < 0 ? std::string() : UsbDeviceOfDiskLocked(nodes_.at(n).disk);
}

platform::IoStatus SimFixture::DeviceNumber(const std::string& path, platform::StorageDeviceNumber& out) {
    std::string name;
    {
        std::lock_guard guard(mutex_);
        name = DiskNameOfPath(path);
        // Boards answer with fixed values without touching the nodes.
        if (IsBoard(name)) {
            out = {7, 1000, 0};
            return platform::IoStatus::Ok;
        }
        // Node paths are numbered here. Other sim paths go to the bus after the lock is released.
        if (!name.empty() && path.rfind("sim:/dev/", 0) == 0) {
            // The block node's number, as the kernel's: major 8, 16 minors per disk.
            const int n = NodeOfPathLocked(path);
            int index = 0;
            uint32_t partition = 0;
            // Only block names carry a partition; sg paths report 0.
            if (path.rfind(kBlockPrefix, 0) != 0 || !ParseBlock(path.substr(sizeof kBlockPrefix - 1), index, partition))
                partition = 0;
            out.DeviceType = 7;
            // For example, block index 2 gives (8 << 20) | 32 = 0x800020.
            out.DeviceNumber = (kBlockMajor << 20) | (static_cast<uint32_t>(nodes_.at(n).block) * kMinorsPerDisk);
            out.PartitionNumber = partition;
            return platform::IoStatus::Ok;
        }
    }
    return name.empty() ? platform::IoStatus::OpenFailed : bus_.DeviceNumber(SimBus::PathOf(name), out);
}

platform::IoStatus SimFixture::ScsiGated(const std::string& path, platform::ScsiRequest& req,
                                         const platform::NodeGate& gate) {
    bool board = false;
    {
        std::lock_guard guard(mutex_);
        // The lock is released before UsbDeviceOf, which takes mutex_ itself.
        board = IsBoard(DiskNameOfPath(path));
    }
    if (board) {
        // The gate sees the board's USB device name; a refused device gets OtherDevice and no
        // request is made.
        if (!gate(UsbDeviceOf(path)))
            return platform::IoStatus::OtherDevice;
        return BoardRequest(path, req);
    }
    // Drives pass the gate and path to DriveRequest, which calls back with the drive path to reach
    // the bus.
    return DriveRequest(path, gate, [&](const std::string& drivePath) { return bus_.Scsi(drivePath, req); });
}

platform::IoStatus SimFixture::AtaGated(const std::string& path, platform::AtaRequest& req,
                                        const platform::NodeGate& gate) {
    {
        std::lock_guard guard(mutex_);
        // Boards take no ATA requests.
        if (IsBoard(DiskNameOfPath(path)))
            return platform::IoStatus::OpenFailed;
    }
    return DriveRequest(path, gate, [&](const std::string& drivePath) { return bus_.Ata(drivePath, req); });
}

platform::IoStatus SimFixture::Scsi(const std::string& path, platform::ScsiRequest& req) {
    // Uses a gate that accepts every device.
    return ScsiGated(path, req, [](const std::string&) { return true; });
}

platform::IoStatus SimFixture::Ata(const std::string& path, platform::AtaRequest& req) {
    return AtaGated(path, req, [](const std::string&) { return true; });
}

} // namespace sim

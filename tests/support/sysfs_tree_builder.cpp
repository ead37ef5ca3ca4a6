/*
 * Builds a fake sysfs, proc and dev tree under one root, with the same names and links the kernel
 * uses: USB root hubs, devices and ports, SCSI disks with partitions and sg nodes, virtual block
 * devices, NVMe. A root hub must exist before UsbDevice on it, and a USB device before Disk on it,
 * because paths are resolved through the bus/usb/devices links. Mount and swap lines are kept in
 * memory under a mutex, and Flush rewrites proc/self/mountinfo and proc/swaps from them after each
 * change. Per-process mount tables are separate files under proc/<pid>.
 */
#include "support/sysfs_tree_builder.h"

#include <fstream>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

SysfsTreeBuilder::SysfsTreeBuilder(const fs::path& root) {
    roots_.sys = root / "sys";
    roots_.proc = root / "proc";
    roots_.dev = root / "dev";
    roots_.programDir = root / "opt" / "vorlane";
    for (const char* d : {"bus/usb/devices", "bus/scsi", "bus/nvme", "block", "class/block", "class/scsi_generic",
                          "dev/block", "dev/char", "devices/pci0000:00"})
        fs::create_directories(roots_.sys / d);
    fs::create_directories(roots_.proc / "self" / "ns");
    // The process's own mount namespace link points at kOwnNamespace, so a test can give a process
    // another namespace and tell the two apart.
    fs::create_symlink(kOwnNamespace, roots_.proc / "self" / "ns" / "mnt");
    fs::create_directories(roots_.dev);
    fs::create_directories(roots_.programDir);
    // The first Flush writes an empty mountinfo and the swaps header, so both files exist before
    // any mount.
    Flush();
}

void SysfsTreeBuilder::Attr(const fs::path& dir, const std::string& name, const std::string& value) {
    fs::create_directories(dir);
    // Each value ends in a newline, as sysfs attributes do.
    std::ofstream(dir / name) << value << "\n";
}

void SysfsTreeBuilder::Link(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    std::error_code ec;
    // Any earlier link is removed so that a repeated call points the link at the new target
    // instead of failing.
    fs::remove(link, ec);
    fs::create_directory_symlink(target, link);
}

fs::path SysfsTreeBuilder::UsbDir(const std::string& name) const {
    std::error_code ec;
    // The bus/usb/devices link is resolved to the real device folder, so children are made under
    // the device, not under the link; on failure the path is empty.
    return fs::canonical(roots_.sys / "bus/usb/devices" / name, ec);
}

fs::path SysfsTreeBuilder::PortDir(const std::string& hub, int port) const {
    const bool root = hub.rfind("usb", 0) == 0;
    // Root hub usb2, port 3 gives usb2/2-0:1.0/usb2-port3; hub 1-1, port 3 gives
    // 1-1/1-1:1.0/1-1-port3.
    const std::string iface = root ? hub.substr(3) + "-0:1.0" : hub + ":1.0";
    return UsbDir(hub) / iface / (hub + "-port" + std::to_string(port));
}

void SysfsTreeBuilder::StackFolders(const fs::path& block) {
    fs::create_directories(block / "holders");
    fs::create_directories(block / "slaves");
}

void SysfsTreeBuilder::RootHub(int bus, int ports, int speed, const std::string& pciFunction) {
    const std::string name = "usb" + std::to_string(bus);
    // Without a PCI function, bus n sits under 0000:00:0n.0, for example bus 1 under 0000:00:01.0.
    const std::string function = pciFunction.empty() ? "0000:00:0" + std::to_string(bus) + ".0" : pciFunction;
    const fs::path dir = Sys() / "devices/pci0000:00" / function / name;
    Attr(dir, "idVendor", "1d6b");
    Attr(dir, "busnum", std::to_string(bus));
    Attr(dir, "devnum", "1");
    Attr(dir, "speed", std::to_string(speed));
    // Speeds of 5000 and up give " 3.00", exactly 480 gives " 2.00", any other " 1.10"; the
    // leading space is kept as part of the value.
    Attr(dir, "version", speed >= 5000 ? " 3.00" : speed == 480 ? " 2.00" : " 1.10");
    Attr(dir, "bDeviceClass", "09");
    Attr(dir, "maxchild", std::to_string(ports));
    Link(Sys() / "bus/usb/devices" / name, dir);
    // The hub interface, listed beside the devices as the kernel lists it.
    const std::string iface = std::to_string(bus) + "-0:1.0";
    Attr(dir / iface, "bInterfaceClass", "09");
    Link(Sys() / "bus/usb/devices" / iface, dir / iface);
    // Every port folder from 1 to ports is made, so PortDir and Peer can use them.
    for (int p = 1; p <= ports; ++p)
        fs::create_directories(PortDir(name, p));
}

std::string SysfsTreeBuilder::UsbDevice(const std::string& parent, int port, int speed, const std::string& version,
                                        int hubPorts) {
    const bool rootParent = parent.rfind("usb", 0) == 0;
    // On a root hub, usb1 port 2 gives 1-2; on a hub, 1-2 port 3 gives 1-2.3.
    const std::string name =
        rootParent ? parent.substr(3) + "-" + std::to_string(port) : parent + "." + std::to_string(port);
    const fs::path dir = UsbDir(parent) / name;
    Attr(dir, "idVendor", "abcd");
    Attr(dir, "idProduct", "1234");
    // The bus number is the root hub's digits, or the part of the name before its first dash, so
    // 1-2.3 gives 1.
    Attr(dir, "busnum", rootParent ? parent.substr(3) : parent.substr(0, parent.find('-')));
    // devnum counts up across every device this builder makes, so no two share one.
    Attr(dir, "devnum", std::to_string(nextDevnum_++));
    // Speed 1 stands for a low-speed device, written as 1.5.
    Attr(dir, "speed", speed == 1 ? "1.5" : std::to_string(speed));
    Attr(dir, "version", version);
    Attr(dir, "bDeviceClass", hubPorts > 0 ? "09" : "00");
    Attr(dir, "maxchild", std::to_string(hubPorts));
    Attr(dir / (name + ":1.0"), "bInterfaceClass", hubPorts > 0 ? "09" : "08");
    Link(Sys() / "bus/usb/devices" / name, dir);
    Link(Sys() / "bus/usb/devices" / (name + ":1.0"), dir / (name + ":1.0"));
    for (int p = 1; p <= hubPorts; ++p)
        fs::create_directories(PortDir(name, p));
    return name;
}

void SysfsTreeBuilder::RemoveUsbDevice(const std::string& name) {
    fs::remove_all(UsbDir(name));
    fs::remove(Sys() / "bus/usb/devices" / name);
    fs::remove(Sys() / "bus/usb/devices" / (name + ":1.0"));
}

void SysfsTreeBuilder::Peer(const std::string& hubA, int portA, const std::string& hubB, int portB) {
    Link(PortDir(hubA, portA) / "peer", PortDir(hubB, portB));
    Link(PortDir(hubB, portB) / "peer", PortDir(hubA, portA));
}

void SysfsTreeBuilder::RemovePort(const std::string& hub, int port) {
    fs::remove_all(PortDir(hub, port));
}

void SysfsTreeBuilder::Disk(const std::string& name, int major, int minor, const std::string& usbDevice,
                            const std::string& sg, int partitions, const std::string& vendor, const std::string& model,
                            uint64_t bytes) {
    // The host counter is static, so SCSI host numbers stay distinct across every builder in the
    // process, starting at 10.
    static int host = 10;
    const int h = host++;
    // A disk without a USB device hangs under an ata folder of a fixed PCI function; a USB disk
    // hangs under its device's first interface.
    const fs::path parent = usbDevice.empty() ? Sys() / "devices/pci0000:00/0000:00:17.0" / ("ata" + std::to_string(h))
                                              : UsbDir(usbDevice) / (usbDevice + ":1.0");
    const std::string hctl = std::to_string(h) + ":0:0:0";
    const fs::path scsi = parent / ("host" + std::to_string(h)) / ("target" + std::to_string(h) + ":0:0") / hctl;
    Attr(scsi, "vendor", vendor);
    Attr(scsi, "model", model);
    Link(scsi / "subsystem", Sys() / "bus/scsi");
    const fs::path block = scsi / "block" / name;
    Attr(block, "dev", std::to_string(major) + ":" + std::to_string(minor));
    Attr(block, "removable", usbDevice.empty() ? "0" : "1");
    // The size attribute is in 512-byte sectors: 1048576 bytes gives 2048.
    Attr(block, "size", std::to_string(bytes / 512));
    Link(block / "device", scsi);
    StackFolders(block);
    Link(Sys() / "block" / name, block);
    Link(Sys() / "class/block" / name, block);
    Link(Sys() / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor)), block);
    // Each /dev entry is a plain file; with bytes set, one byte at offset bytes - 1 makes the file
    // that long.
    auto node = [&](const std::string& n) {
        std::ofstream f(roots_.dev / n, std::ios::binary);
        if (bytes)
            f.seekp(static_cast<std::streamoff>(bytes - 1)), f.put('\0');
    };
    node(name);
    if (!sg.empty()) {
        const fs::path sgDir = scsi / "scsi_generic" / sg;
        fs::create_directories(sgDir);
        Link(sgDir / "device", scsi);
        Link(Sys() / "class/scsi_generic" / sg, sgDir);
        // sg9 gives 21:9; a name that does not start with sg, or is only sg, gets no char link.
        if (sg.rfind("sg", 0) == 0 && sg.size() > 2) // the sg driver's major 21, its number as the minor
            Link(Sys() / "dev/char" / ("21:" + sg.substr(2)), sgDir);
        node(sg);
    }
    for (int p = 1; p <= partitions; ++p) {
        const std::string part = name + std::to_string(p);
        const fs::path pdir = block / part;
        Attr(pdir, "partition", std::to_string(p));
        // Partition p starts at sector 2048 * p and takes minor + p, so sdz at 8:240 gives sdz1 at
        // 8:241.
        Attr(pdir, "start", std::to_string(2048 * p));
        Attr(pdir, "dev", std::to_string(major) + ":" + std::to_string(minor + p));
        StackFolders(pdir);
        Link(Sys() / "class/block" / part, pdir);
        Link(Sys() / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor + p)), pdir);
        node(part);
    }
}

fs::path SysfsTreeBuilder::VirtualBlock(const std::string& name, const std::string& majMin,
                                        const std::vector<std::string>& members) {
    const fs::path dir = Sys() / "devices/virtual/block" / name;
    Attr(dir, "dev", majMin);
    StackFolders(dir);
    for (const std::string& m : members) {
        // Each member must already be listed in class/block; canonical throws when it is not.
        const fs::path member = fs::canonical(Sys() / "class/block" / m);
        // Each member is linked both ways: it appears under the device's slaves, and the device
        // appears under the member's holders.
        Link(dir / "slaves" / m, member);
        Link(member / "holders" / name, dir);
    }
    Link(Sys() / "block" / name, dir);
    Link(Sys() / "class/block" / name, dir);
    Link(Sys() / "dev/block" / majMin, dir);
    // The /dev entry is an empty file.
    std::ofstream(roots_.dev / name, std::ios::binary);
    return dir;
}

void SysfsTreeBuilder::DeviceMapper(int n, const std::string& dmName, const std::vector<std::string>& members) {
    const std::string name = "dm-" + std::to_string(n);
    Attr(VirtualBlock(name, "253:" + std::to_string(n), members) / "dm", "name", dmName);
    fs::create_directories(roots_.dev / "mapper");
    std::error_code ec;
    fs::remove(roots_.dev / "mapper" / dmName, ec);
    // The mapper name is a relative link to ../dm-n, as the kernel's device manager names it, and
    // replaces an earlier link of that name.
    fs::create_symlink("../" + name, roots_.dev / "mapper" / dmName);
}

void SysfsTreeBuilder::Md(int n, const std::vector<std::string>& members) {
    VirtualBlock("md" + std::to_string(n), "9:" + std::to_string(n), members);
}

void SysfsTreeBuilder::Loop(int n, const std::string& backingFile) {
    const fs::path dir = VirtualBlock("loop" + std::to_string(n), "7:" + std::to_string(n), {});
    if (!backingFile.empty())
        Attr(dir / "loop", "backing_file", backingFile);
}

void SysfsTreeBuilder::NvmeDisk(const std::string& name) {
    const fs::path ctrl = Sys() / "devices/pci0000:00/0000:00:1d.0/nvme/nvme0";
    fs::create_directories(ctrl);
    Link(ctrl / "subsystem", Sys() / "bus/nvme");
    const fs::path block = ctrl / name;
    // Each call uses controller nvme0 and number 259:0, so only one NVMe disk fits in a tree.
    Attr(block, "dev", "259:0");
    Link(block / "device", ctrl);
    Link(Sys() / "block" / name, block);
    Link(Sys() / "class/block" / name, block);
    Link(Sys() / "dev/block/259:0", block);
}

void SysfsTreeBuilder::RemovePartitions(const std::string& disk) {
    const fs::path block = fs::canonical(Sys() / "block" / disk);
    for (const auto& entry : fs::directory_iterator(block)) {
        if (!fs::exists(entry.path() / "partition"))
            continue;
        const std::string part = entry.path().filename().string();
        // The partition's dev attribute names its dev/block link, which is removed with the class
        // link before the folder.
        std::ifstream devFile(entry.path() / "dev");
        std::string majMin;
        devFile >> majMin;
        fs::remove(Sys() / "class/block" / part);
        fs::remove(Sys() / "dev/block" / majMin);
        fs::remove_all(entry.path());
    }
}

void SysfsTreeBuilder::Mount(const std::string& majMin, const std::string& mountPoint, const std::string& fsType,
                             const std::string& source) {
    std::lock_guard lock(mutex_);
    // Mount ids count up from 20 by the number of lines held, and each line has the mountinfo
    // layout: the fields up to the " - " separator, then the type, the source and the file
    // system's options.
    const int id = 20 + static_cast<int>(mountLines_.size());
    mountLines_.push_back(std::to_string(id) + " 1 " + majMin + " / " + mountPoint + " rw,relatime shared:1 - " +
                          fsType + " " + source + " rw");
    Flush();
}

void SysfsTreeBuilder::Unmount(const std::string& mountPoint) {
    std::lock_guard lock(mutex_);
    // The search runs from the newest line and stops at the first match, so only the latest mount
    // on that point goes; std::next(it).base() is the forward iterator of that line.
    for (auto it = mountLines_.rbegin(); it != mountLines_.rend(); ++it) {
        std::istringstream fields(*it);
        std::string id, parent, majMin, root, point;
        fields >> id >> parent >> majMin >> root >> point;
        if (point == mountPoint) {
            mountLines_.erase(std::next(it).base());
            break;
        }
    }
    Flush();
}

void SysfsTreeBuilder::Swap(const std::string& file, const std::string& type) {
    std::lock_guard lock(mutex_);
    // The size and priority are fixed values; only the file and type vary.
    swapLines_.push_back(file + "\t" + type + "\t1048572\t0\t-2");
    Flush();
}

// Both files are written whole from the held lines; every caller except the constructor holds the
// mutex.
void SysfsTreeBuilder::Flush() {
    std::ofstream mi(roots_.proc / "self/mountinfo");
    for (const std::string& l : mountLines_)
        mi << l << "\n";
    std::ofstream sw(roots_.proc / "swaps");
    sw << "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    for (const std::string& l : swapLines_)
        sw << l << "\n";
}

void SysfsTreeBuilder::ProcessMount(int pid, const std::string& ns, const std::string& majMin,
                                    const std::string& mountPoint, const std::string& fsType,
                                    const std::string& source) {
    std::lock_guard lock(mutex_);
    const fs::path dir = roots_.proc / std::to_string(pid);
    fs::create_directories(dir / "ns");
    std::error_code ec;
    // The namespace link is made only once, so a second mount for the same pid keeps its first
    // namespace.
    if (!ns.empty() && !fs::is_symlink(fs::symlink_status(dir / "ns" / "mnt", ec)))
        fs::create_symlink(ns, dir / "ns" / "mnt");
    // Lines are appended with the fixed id 300 and no optional fields before the " - " separator.
    std::ofstream(dir / "mountinfo", std::ios::app)
        << "300 1 " << majMin << " / " << mountPoint << " rw,relatime - " << fsType << " " << source << " rw\n";
}

void SysfsTreeBuilder::EndProcess(int pid) {
    std::lock_guard lock(mutex_);
    // The whole proc/<pid> folder goes, the namespace link and the mount table with it.
    fs::remove_all(roots_.proc / std::to_string(pid));
}

} // namespace testsupport

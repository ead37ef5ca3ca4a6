#pragma once
// Reading the kernel's device tree: sysfs, /proc and /dev under roots that tests point at
// a fixture tree in a temporary folder. Also finds the host's own disks (those holding the
// system's file systems, swap or the program folder), which are never offered as ports.
#include "platform/partition_table.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::sysfs {

struct Roots {
    std::filesystem::path sys = "/sys";
    std::filesystem::path proc = "/proc";
    std::filesystem::path dev = "/dev";
    std::filesystem::path programDir; // empty: platform::ProgramDir()
};

// The text of an attribute file without its trailing white space; nullopt when unreadable.
std::optional<std::string> ReadAttr(const std::filesystem::path& file);
// Names of the entries of a folder, sorted; empty when it cannot be read.
std::vector<std::string> ListNames(const std::filesystem::path& dir);
// True for names the kernel gives to devices ("sdb", "2-1.3", "usb1", "dm-0"): letters,
// digits, '-', '.', '_', ':' and no "..". Names from outside are checked with it before
// they become part of a path.
bool IsDeviceName(const std::string& name);
// Sorts names with embedded numbers by value ("usb2" before "usb10", "sda2" before "sda10").
bool NaturalLess(const std::string& a, const std::string& b);

struct MountEntry {
    std::string majMin;     // "8:2"
    std::string mountPoint; // escapes decoded
    std::string fsType;
    std::string source; // "/dev/sda2", "server:/export", ...
};
std::vector<MountEntry> ReadMountInfo(const Roots& roots);
// The lines of a mount table in the form of proc/<pid>/mountinfo.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// Kernel name of a block device given as "major:minor", or as a /dev node path
// ("/dev/sda2", "/dev/mapper/vg-root"); "" when it is no block device of this machine.
std::string BlockNameFromMajMin(const Roots& roots, const std::string& majMin);
std::string BlockNameFromNode(const Roots& roots, const std::string& node);
// The whole disk a block device lies on ("sda2" -> "sda"; "sda" -> "sda"); "" when unknown.
std::string DiskOfBlock(const Roots& roots, const std::string& name);
// The whole disks under a block device, through partitions, stacked devices (device
// mapper, md: "dm-0" on "sda3" and "sdb1" gives {"sda", "sdb"}) and loop devices (the
// disks under the file system that holds the backing file).
std::set<std::string> UnderlyingDisks(const Roots& roots, const std::string& name);
// True when the block device (or, for a partition, its disk) sits on hardware: it has a
// "device" link. Device-mapper, md, loop and nbd devices have none.
bool HasHardwareDevice(const Roots& roots, const std::string& name);
// What holds the block device, or any partition of it when it is a whole disk (the
// entries of "holders": device-mapper and md devices built on it). Empty when nothing does.
std::vector<std::string> HoldersOf(const Roots& roots, const std::string& name);

// The partitions the kernel holds for a whole disk (number and start from sysfs), in
// ascending number; a partition without a readable start counts as starting at sector 0.
std::vector<PartitionExtent> KernelPartitions(const Roots& roots, const std::string& disk);
// The mount points of a block device, or of any partition of it when it is a whole disk.
std::vector<std::string> MountsOf(const Roots& roots, const std::string& name);

// The disks that hold /, /boot, /boot/efi, /usr, /var, /home, a swap area, or the program
// folder, each with what makes it the host's (the mount point, or "swap"). Network and
// virtual file systems hold no disk.
std::map<std::string, std::string> HostDiskReasons(const Roots& roots);
std::set<std::string> HostDisks(const Roots& roots);
// True when any disk under the block device is one of hostDisks.
bool IsOnHostDisk(const Roots& roots, const std::string& name, const std::set<std::string>& hostDisks);

// Kernel name of the block device a path stands for: a node under the dev root (an sg
// node gives the disk behind it), a link to one, or a block device node elsewhere.
// "" when the path names no block device of this machine.
std::string BlockNameOfPath(const Roots& roots, const std::string& path);

// The USB device a device node hangs under, by its device number: the nearest USB device
// ("2-1.3") on the node's sysfs device path made canonical, taken as a whole path component;
// "" when the node hangs on none (a SATA disk) or the number names no device now.
std::string UsbDeviceOfNode(const Roots& roots, bool block, unsigned major, unsigned minor);
// True for the sysfs name of a USB device: "2-1", "2-1.3.4" (not a root hub, not an interface).
bool IsUsbDeviceName(const std::string& name);

// Network file system types (a mount of one of these is a remote volume).
bool IsRemoteFsType(const std::string& fsType);

} // namespace platform::sysfs

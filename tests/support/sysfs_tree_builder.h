#pragma once
// Builds a small fake of the kernel's device tree (sys, proc, dev) in a folder, so that
// the sysfs backends can be tested without touching the host's devices.
#include "platform/linux/sysfs_tree.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class SysfsTreeBuilder {
public:
    explicit SysfsTreeBuilder(const std::filesystem::path& root);
    platform::sysfs::Roots Roots() const { return roots_; }

    // A root hub "usb<bus>" with its ports (speed in Mbit/s: 12, 480, 5000), on a PCI
    // function of its own, or on the one named (an xHCI controller carries its USB 2 and its
    // USB 3 root hub on one function).
    void RootHub(int bus, int ports, int speed, const std::string& pciFunction = "");
    // A USB device on a hub port: parent is "usb1" or a device name; the device is named as
    // the kernel names it ("1-2", "1-2.3"). version is bcdUSB as sysfs prints it (" 2.10").
    std::string UsbDevice(const std::string& parent, int port, int speed, const std::string& version = " 2.10",
                          int hubPorts = 0);
    void RemoveUsbDevice(const std::string& name);
    // Joins two hub ports with "peer" links (both ways).
    void Peer(const std::string& hubA, int portA, const std::string& hubB, int portB);
    // Removes a hub port's folder (a hub that vanishes during the walk).
    void RemovePort(const std::string& hub, int port);

    // A SCSI disk (kernel name, major:minor) under a USB device ("" for a SATA disk) with
    // its sg node, partitions 1..partitions (partition p starting at sector 2048 x p), and its
    // node (and partition nodes) in dev as regular files of `bytes` bytes.
    void Disk(const std::string& name, int major, int minor, const std::string& usbDevice, const std::string& sg,
              int partitions, const std::string& vendor = "SIM", const std::string& model = "Disk", uint64_t bytes = 0);
    // A device-mapper device "dm-<n>" named dmName on the given members (each member lists
    // it under holders/), with its node and "/dev/mapper/<dmName>".
    void DeviceMapper(int n, const std::string& dmName, const std::vector<std::string>& members);
    // An md array "md<n>" on the given members.
    void Md(int n, const std::vector<std::string>& members);
    // A loop device "loop<n>" on a backing file ("" for none), with its node.
    void Loop(int n, const std::string& backingFile);
    // A disk that is not SCSI (its device's subsystem is nvme).
    void NvmeDisk(const std::string& name);

    // The kernel drops a disk's partitions (a re-read of an empty table).
    void RemovePartitions(const std::string& disk);

    // Lines of proc/self/mountinfo and proc/swaps.
    void Mount(const std::string& majMin, const std::string& mountPoint, const std::string& fsType,
               const std::string& source);
    // Removes the latest mount on the mount point (thread-safe: a stand-in service unmounts).
    void Unmount(const std::string& mountPoint);
    void Swap(const std::string& file, const std::string& type);
    // A line of proc/<pid>/mountinfo: a mount that process sees in its mount namespace ns
    // ("mnt:[4026532001]"; "" when the namespace cannot be read). Ours is kOwnNamespace.
    void ProcessMount(int pid, const std::string& ns, const std::string& majMin, const std::string& mountPoint,
                      const std::string& fsType, const std::string& source);
    void EndProcess(int pid);
    static constexpr char kOwnNamespace[] = "mnt:[4026531840]";

    std::filesystem::path UsbDir(const std::string& name) const;

private:
    std::filesystem::path Sys() const { return roots_.sys; }
    void Attr(const std::filesystem::path& dir, const std::string& name, const std::string& value);
    void Link(const std::filesystem::path& link, const std::filesystem::path& target);
    // A block device folder's holders/ and slaves/, empty.
    void StackFolders(const std::filesystem::path& block);
    // A virtual block device (dm, md, loop) under devices/virtual/block, with its node.
    std::filesystem::path VirtualBlock(const std::string& name, const std::string& majMin,
                                       const std::vector<std::string>& members);
    std::filesystem::path PortDir(const std::string& hub, int port) const;
    void Flush();

    platform::sysfs::Roots roots_;
    std::mutex mutex_; // the tables below and their files
    std::vector<std::string> mountLines_;
    std::vector<std::string> swapLines_;
    int nextDevnum_ = 2;
};

} // namespace testsupport

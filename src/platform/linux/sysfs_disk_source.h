#pragma once
// Disks read from sysfs (/sys/block). A disk under a USB device has the enumerator
// "USBSTOR" and that device's sysfs name as its parent id; other SCSI disks "SCSI"; the
// rest their subsystem's name. Its device path is its sg node, or its own node when it has
// none. The host's own disks (sysfs::HostDiskReasons) are listed apart.
#include "platform/disk_source.h"
#include "platform/linux/sysfs_tree.h"

namespace platform::sysfs {

class SysfsDiskSource : public DiskSource {
public:
    explicit SysfsDiskSource(Roots roots = {}) : roots_(std::move(roots)) {}
    bool ListDiskInterfaces(std::vector<DiskInterface>& out) override;
    bool ListDiskDrives(std::vector<DiskDrive>& out) override;
    bool ListHostDisks(std::vector<HostDisk>& out) override;

private:
    struct Disk {
        DiskInterface iface;
        DiskDrive drive;
    };
    // The disks on hardware; the host's own go to host (when given) instead of out.
    bool ListDisks(std::vector<Disk>& out, std::vector<HostDisk>* host = nullptr);
    Roots roots_;
};

} // namespace platform::sysfs

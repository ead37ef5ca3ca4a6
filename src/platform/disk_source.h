#pragma once
// The disks the system sees, in place of the disk interface class and the disk-drive setup
// class: one entry per disk with the path to open for pass-through and the USB device it
// hangs under. The host's own disks are never listed with them: they come from a list of
// their own, which says why, so that discovery can tell the operator.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A disk interface: what port discovery opens.
struct DiskInterface {
    std::string devicePath;  // "/dev/sgN" (or "/dev/sdX" without an sg node), or a "sim:" path
    std::string enumerator;  // bus the disk is on: "USBSTOR" (under a USB device), "SCSI", other texts
    std::string diskId;      // the disk's own id (Linux: its kernel name, "sdb"); pairs it with its drive
    std::string vendorModel; // vendor and model texts as the system reports them ("ALIENTEK  Board")
};

// A disk drive: the same disk seen as a device node with its parent.
struct DiskDrive {
    std::string instanceId; // enumerator + "\" + diskId
    std::string diskId;
    std::string parentId; // instance id of the USB device above the disk (sysfs name "2-1.3"), or ""
    uint32_t devInst = 0; // device instance handles: the disk's and its parent's
    uint32_t parentInst = 0;
    // The USB device at or above the disk that reports USB 1.1 (the hub walk numbers no port
    // for it or anything below it), nearest the root; "" when there is none.
    std::string usb11Device;
};

// A disk left out of both lists because it holds the host's own system.
struct HostDisk {
    std::string diskId;
    std::string parentId;     // as DiskDrive::parentId, lower case; "" when on no USB device
    std::string systemVolume; // what makes it the host's: a mount point ("/", "/home"), "swap", or its node
};

class DiskSource {
public:
    virtual ~DiskSource() = default;
    // Present disk interfaces in a fixed order; false when the list cannot be obtained.
    virtual bool ListDiskInterfaces(std::vector<DiskInterface>& out) = 0;
    // Present disk drives in a fixed order; false when the list cannot be obtained.
    virtual bool ListDiskDrives(std::vector<DiskDrive>& out) = 0;
    // The host's own disks present, in a fixed order; false when the list cannot be obtained.
    virtual bool ListHostDisks(std::vector<HostDisk>& out) = 0;
};

DiskSource& CurrentDiskSource();
void SetDiskSource(DiskSource* source);

} // namespace platform

#pragma once
// Volumes of a disk and the two destructive disk operations, in place of drive letters,
// FSCTL_DISMOUNT_VOLUME and IOCTL_DISK_DELETE_DRIVE_LAYOUT / IOCTL_DISK_UPDATE_PROPERTIES.
// On Linux a volume is a partition of the disk (or a file system on the whole disk); its
// name, the "letter" of the callers, is its mount point, or the partition node when it is
// not mounted. Both destructive operations refuse, whatever the caller says, a block
// device built on a disk that holds the host's own file systems (through partitions and
// stacked or loop devices), a block device that is no hardware disk, and one in use.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class VolumeKind : uint8_t {
    Unknown, // not a volume of a disk (gone, or a name that names nothing)
    Removable,
    Fixed,
    CdRom,
    Remote, // a network file system
};

struct VolumeInfo {
    std::string name;       // mount point, or the partition node when not mounted
    std::string node;       // the partition node ("/dev/sdb1"; the disk node for a whole-disk file system)
    std::string mountPoint; // "" when not mounted
    std::string diskPath;   // node of the disk the volume lies on
    uint32_t partitionNumber = 0;
    VolumeKind kind = VolumeKind::Unknown;
    bool hostVolume = false; // holds one of the host's own file systems
};

enum class LayoutResult : uint8_t {
    Ok,
    OpenFailed,   // not opened: lastError EPERM (the host's own), ENODEV (no hardware disk), EBUSY (in use)
    DeleteFailed, // the partition table could not be cleared
    UpdateFailed, // the kernel did not re-read the table
};

class VolumeOps {
public:
    virtual ~VolumeOps() = default;
    // Volumes on the disk behind diskPath (an sg node, the disk node or a sim path), in
    // partition order. False when the disk is unknown.
    virtual bool ListVolumes(const std::string& diskPath, std::vector<VolumeInfo>& out) = 0;
    // Finds a volume by its name (mount point or node). A name that is no volume of a disk
    // comes back with kind Unknown, a network mount with kind Remote.
    virtual VolumeInfo ResolveVolume(const std::string& name) = 0;
    // Unmounts the volume (nothing to do when it is not mounted). False with lastError on
    // failure; a volume on the host's own disk is refused (EPERM), as is a stacked or
    // virtual volume (ENODEV) and one that a stacked device holds (EBUSY).
    virtual bool Dismount(const VolumeInfo& volume, int& lastError) = 0;
    // Clears the partition table of the disk (MBR and both GPT copies) and has the
    // system re-read it. A host disk is refused first (EPERM), then a disk with a mounted or
    // held partition (EBUSY), before anything is written.
    virtual LayoutResult DeleteDriveLayout(const std::string& diskPath, int& lastError) = 0;
    // Has the system re-read the partition table of the disk after it was overwritten
    // through the drive itself; Ok only when the kernel really did. Refused as
    // DeleteDriveLayout is. A backend without it answers UpdateFailed with ENOSYS.
    virtual LayoutResult RereadDriveLayout(const std::string& diskPath, int& lastError) {
        (void)diskPath;
        lastError = ENOSYS;
        return LayoutResult::UpdateFailed;
    }
    // The block node of the whole disk behind diskPath ("/dev/sdb" for its sg node), the node
    // a script of the station is given; "" when the disk is unknown.
    virtual std::string DiskNode(const std::string& diskPath) {
        (void)diskPath;
        return {};
    }
    // The mount points under folder (a real path; folder itself not), the latest first: what is
    // mounted there, whoever mounted it. A backend without a mount table answers none.
    virtual std::vector<std::string> MountsUnder(const std::string& folder) {
        (void)folder;
        return {};
    }
    // Mounts the volume's file system. A backend that mounts where it is told mounts it at
    // folder (made when missing); one whose service chooses the place mounts it there. True
    // with the folder it is mounted at; false with lastError (refused as Dismount is, or the
    // system's error: no file system on it, ...). fsType: the file system the backend found on
    // the volume, "" when it did not read one.
    virtual bool Mount(const VolumeInfo& volume, const std::string& folder, std::string& mountPoint,
                       std::string& fsType, int& lastError) {
        (void)volume;
        (void)folder;
        mountPoint.clear();
        fsType.clear();
        lastError = ENOSYS;
        return false;
    }
};

VolumeOps& CurrentVolumeOps();
void SetVolumeOps(VolumeOps* ops);

} // namespace platform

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

// What kept a mount from being made when the partition is not the cause.
struct MountObstacle {
    enum class Kind : uint8_t {
        None,
        Folder,        // place: a folder on the way to the mount folder that could not be made or opened
        NoProgram,     // the partition's type needs a program of user space that is not installed;
                       // program: its package, place: the program's file name
        PrivateFolder, // place: where the private folder that program mounts in first could not be
                       // made, or that folder when it could not be mounted
        ProgramFailed, // the program did not mount the partition; place: how it ended ("it ended
                       // with status 14"), or that it did not mount in time
    };
    Kind kind = Kind::None;
    std::string place;
    std::string program;
};

// A mount that ClearMountsUnder found: cleared (error 0) or staying, with the errno value why.
struct StaleMount {
    std::string mountPoint;
    int error = 0;
    bool detached = false; // its disk was gone: detached, with nothing of it to write back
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
    // Clears what the program left mounted under folder (its own mount folder, a real path;
    // folder itself not), whoever's file system it holds: each mount there is unmounted by its
    // own path, the latest first, and only that mount (never another mount of its file system
    // elsewhere); one whose disk is gone is detached (nothing of it can be written back). The
    // programs of user space that served mounts there end, and the private folders they mounted
    // in first (".<name>-XXXXXX" beside the folder <name> they mounted for) are removed. Every
    // mount found, cleared or staying (held busy, or refused). A backend without a mount table
    // finds none.
    virtual std::vector<StaleMount> ClearMountsUnder(const std::string& folder) {
        (void)folder;
        return {};
    }
    // Mounts the volume's file system. A backend that mounts where it is told mounts it at
    // folder (made when missing); one whose service chooses the place mounts it there. True
    // with the folder it is mounted at; false with lastError (refused as Dismount is, or the
    // system's error: no file system on it, ...) and, where the partition is not the cause,
    // the obstacle. fsType: the file system the backend found on the volume, "" when it did
    // not read one.
    virtual bool Mount(const VolumeInfo& volume, const std::string& folder, std::string& mountPoint,
                       std::string& fsType, int& lastError, MountObstacle& obstacle) {
        (void)volume;
        (void)folder;
        mountPoint.clear();
        fsType.clear();
        obstacle = {};
        lastError = ENOSYS;
        return false;
    }
};

VolumeOps& CurrentVolumeOps();
void SetVolumeOps(VolumeOps* ops);

} // namespace platform

#pragma once
// Volumes from sysfs and /proc/self/mountinfo; dismount with umount2; the partition table
// cleared by writing zeros over the MBR and both GPT copies, then BLKRRPART; BLKRRPART alone
// after the drive itself overwrote its table. Refused: any block device on a host disk
// (through partitions, device mapper, md and loop devices), any block device that is no
// hardware disk, and a disk that something holds or that the
// kernel will not give out exclusively (mounted, swapped on or held in any namespace).
#include "platform/linux/file_system_type.h"
#include "platform/linux/sysfs_tree.h"
#include "platform/linux/user_space_mount.h"
#include "platform/volume_ops.h"

#include <functional>
#include <map>
#include <mutex>

namespace platform::sysfs {

// Reads `count` blocks of `blockSize` bytes from `lba` through a disk's SCSI generic node,
// as the drive holds them (no cache of the system in between): 0, or an errno value (EIO for
// a failed command or a short read).
using BlockReadCall = std::function<int(const std::filesystem::path& sgNode, uint64_t lba, uint32_t count,
                                        uint32_t blockSize, std::vector<uint8_t>& out)>;
// SCSI READ through the node on the host.
int ReadBlocksThroughSg(const std::filesystem::path& sgNode, uint64_t lba, uint32_t count, uint32_t blockSize,
                        std::vector<uint8_t>& out);

// The calls that reach the machine, so that tests on a fixture tree never reach the host.
struct DiskCalls {
    // Unmounts a mount point: 0, or an errno value.
    std::function<int(const std::string& mountPoint)> unmount;
    // Opens a whole-disk node for reading and writing, exclusively (O_EXCL: the kernel
    // refuses with EBUSY while any partition is mounted, swapped on or held): a descriptor
    // the caller closes, or minus an errno value.
    std::function<int(const std::filesystem::path& node)> openExclusive;
    BlockReadCall readBlocks;
    // Has the kernel re-read the partition table of the disk opened as fd (BLKRRPART): 0, or an
    // errno value (EBUSY while anything holds a partition of it open). Nothing to re-read for a
    // stand-in file that is no block device: 0.
    std::function<int(int fd)> rereadTable;
    // Reads which file system node carries.
    std::function<FileSystemProbe(const std::filesystem::path& node)> probe;
    // Mounts the file system on node, of the kernel's type `type`, at target (a path that
    // names the folder opened for it), with flags (mount(2)'s): 0, or an errno value.
    std::function<int(const std::filesystem::path& node, const std::string& target, const std::string& type,
                      unsigned long flags)>
        mount;
    // Mounts the file system on node (its type as the probe names it) through a program of user
    // space, with options (the program's "-o"), at target as above (the opened mountFolder): the
    // process serving the mount, or an errno value with what stood in the way.
    std::function<UserSpaceMount(const std::filesystem::path& node, const std::string& target,
                                 const std::string& probeType, const std::string& options,
                                 const std::string& mountFolder)>
        mountInUserSpace;
    // Unmounts the one mount at mountPoint, reached without following a link; detached (lazily)
    // when told: 0, or an errno value.
    std::function<int(const std::string& mountPoint, bool detach)> unmountAt;
    // Waits up to waitMs for a user-space mount's process to end: 0 once it ended with status 0,
    // ETIMEDOUT while it runs, EIO when it ended otherwise.
    std::function<int(pid_t pid, int waitMs)> endOfUserSpaceMount;
};
// umount2, open(2) and the BLKRRPART ioctl on the host.
DiskCalls HostDiskCalls();

// The kernel refuses a re-read (EBUSY) while anything holds a partition of the disk open, as
// the system's own probes (udev, the disk service) do for a moment after every change of the
// disk: a busy re-read is tried again this many times, this far apart, on the interruptible
// clock (a stopped port stops waiting).
inline constexpr int kRereadBusyRetries = 5;
inline constexpr uint32_t kRereadBusyRetryMs = 200;

class SysfsVolumeOps : public VolumeOps {
public:
    // The host's own tree and calls.
    SysfsVolumeOps() : calls_(HostDiskCalls()) {}
    // Another tree (a fixture) with the calls to use on it.
    SysfsVolumeOps(Roots roots, DiskCalls calls) : roots_(std::move(roots)), calls_(std::move(calls)) {}
    bool ListVolumes(const std::string& diskPath, std::vector<VolumeInfo>& out) override;
    VolumeInfo ResolveVolume(const std::string& name) override;
    // A volume mounted through a program of user space is written back by its unmount: it is
    // unmounted only once its program has ended with status 0 after the unmount (EIO when it ended
    // otherwise, ENOTCONN when it had ended before, ETIMEDOUT when it does not end in time).
    bool Dismount(const VolumeInfo& volume, int& lastError) override;
    LayoutResult DeleteDriveLayout(const std::string& diskPath, int& lastError) override;
    LayoutResult RereadDriveLayout(const std::string& diskPath, int& lastError) override;
    std::string DiskNode(const std::string& diskPath) override;
    // A mount whose disk is gone (its device number, or its node, names no block device now) has its
    // program of user space ended first (a program that may no longer answer is not waited on).
    std::vector<StaleMount> ClearMountsUnder(const std::string& folder) override;
    // Refused as Dismount is. The folder (an absolute path) is opened from the root down
    // without following a link, its missing folders made on the way, and the file system is
    // mounted on the folder so opened: a link anywhere on the way is refused (ELOOP, the
    // obstacle names it) before anything is made past it. The type named to the kernel is the
    // one the partition carries (fsType): none (EMEDIUMTYPE), more than one (ENOTUNIQ), one that
    // is no file system (EMEDIUMTYPE, fsType named) are refused. A type the kernel has no driver
    // for (ENODEV) is mounted through its program of user space (NTFS: ntfs-3g), whose absence
    // or private folder is the obstacle when it cannot be. Mounted without set-user-id programs
    // and device nodes on either road.
    bool Mount(const VolumeInfo& volume, const std::string& folder, std::string& mountPoint, std::string& fsType,
               int& lastError, MountObstacle& obstacle) override;

    // The refusals alone, for a backend that has another service do the work: the kernel
    // name of the volume's block device with its mount points (the latest first), or ""
    // with lastError as Dismount would refuse.
    std::string DismountTarget(const VolumeInfo& volume, std::vector<std::string>& mountPoints, int& lastError);
    // The kernel name of the whole disk behind diskPath, or "" with lastError as
    // DeleteDriveLayout would refuse before it opens the disk.
    std::string LayoutTarget(const std::string& diskPath, int& lastError);
    // Whether the kernel holds the partitions that the disk's own table describes (the table
    // read from the drive through its SCSI generic node, the kernel's view from sysfs):
    // false with lastError EBUSY when the kernel kept another view (it refused to re-read
    // the table), or with the error of a read that failed (ENODEV: no node to read through).
    bool KernelHoldsDiskTable(const std::string& disk, int& lastError);
    const Roots& TreeRoots() const { return roots_; }

private:
    // The whole disk behind diskPath opened exclusively, after every refusal; -1 with lastError.
    int OpenLayoutDisk(const std::string& diskPath, int& lastError);
    VolumeInfo Describe(const std::string& block, const std::vector<MountEntry>& mounts,
                        const std::set<std::string>& hostDisks);
    // Whether the disk a mount was made from is gone.
    bool DiskGone(const MountEntry& mount) const;
    // Forgets the programs of user space among ended that served mounts of ours.
    void ForgetServers(const std::vector<pid_t>& ended);
    Roots roots_;
    DiskCalls calls_;
    std::mutex userSpaceLock_;
    std::map<std::string, pid_t> userSpace_; // block name: the process serving its mount
};

// Bytes cleared at the start and at the end of a disk of `size` bytes with `sectorSize`
// sectors: the MBR, the primary GPT header and its entry array; the backup entry array
// and header at the end. Both are limited to the disk's size.
struct LayoutAreas {
    uint64_t headBytes = 0;
    uint64_t tailOffset = 0;
    uint64_t tailBytes = 0;
};
LayoutAreas PartitionTableAreas(uint64_t size, uint32_t sectorSize);

} // namespace platform::sysfs

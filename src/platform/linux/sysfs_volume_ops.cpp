/*
 * Finds, mounts, dismounts and clears the partition tables of volumes on drives under test,
 * reading the device tree through the sysfs helpers. Unmount, mount, exclusive open, raw reads and
 * table re-reads go through calls_, which HostDiskCalls fills with the real system calls. Describe
 * turns a block device into a VolumeInfo, and ListVolumes and ResolveVolume build on it.
 * DismountTarget and LayoutTarget gate every mount, unmount and table change: they refuse host
 * disks with EPERM, devices without hardware with ENODEV and devices held by device-mapper or md
 * with EBUSY. Mount records user-space mount processes by block name in userSpace_, under
 * userSpaceLock_, so that Dismount can wait for them.
 */
#include "platform/linux/sysfs_volume_ops.h"

#include "platform/clock.h"
#include "platform/linux/folder_walk.h"
#include "platform/pass_through.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::sysfs {

namespace fs = std::filesystem;

namespace {

// PartitionTableAreas adds this to the header sectors at both ends of the disk.
constexpr uint64_t kGptEntryArrayBytes = 16384; // 128 entries of 128 bytes
// ReadBlocksThroughSg refuses any larger request with EINVAL.
constexpr uint64_t kMaxReadBytes = 1 << 20;     // one read of a partition table's blocks

// The mount's device number is tried first, and the source path only when that number names no
// block device here.
std::string BlockOfMount(const Roots& roots, const MountEntry& m) {
    std::string name = BlockNameFromMajMin(roots, m.majMin);
    if (name.empty())
        name = BlockNameFromNode(roots, m.source);
    return name;
}

// 0 for a whole disk, for a name without the attribute and for text that is not one to six decimal
// digits.
uint32_t PartitionNumber(const Roots& roots, const std::string& block) {
    const auto text = ReadAttr(roots.sys / "class" / "block" / block / "partition");
    if (!text || text->empty() || text->size() > 6 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return static_cast<uint32_t>(std::stoul(*text));
}

// Writes chunks of at most 64 KiB: EINTR retries the same chunk, a short write moves on by what
// was written, and a zero write becomes EIO so errno means something to the caller. A length of 0
// writes nothing and succeeds.
bool WriteZeros(int fd, uint64_t offset, uint64_t length) {
    std::vector<char> zeros(static_cast<size_t>(std::min<uint64_t>(length, 65536)), 0);
    while (length > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, zeros.size()));
        const ssize_t n = ::pwrite(fd, zeros.data(), chunk, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

// The first sg node of a disk's SCSI device, or "".
std::string SgOfDisk(const Roots& roots, const std::string& disk) {
    // ListNames is sorted, so this is the lowest name that passes IsDeviceName; a disk with no
    // scsi_generic folder gives "".
    for (const std::string& sg : ListNames(roots.sys / "block" / disk / "device" / "scsi_generic"))
        if (IsDeviceName(sg))
            return sg;
    return {};
}

uint64_t NumberAttr(const fs::path& file, uint64_t fallback) {
    // Up to 19 decimal digits, which stoull turns into a uint64_t without overflow; anything else
    // gives fallback.
    const auto text = ReadAttr(file);
    if (!text || text->empty() || text->size() > 19 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fallback;
    return std::stoull(*text);
}

// The kernel's re-read of the disk's table, tried again while it answers busy: 0 or the last
// errno value.
int RereadTable(const DiskCalls& calls, int fd) {
    // No re-read call gives ENOSYS. Each EBUSY is tried again after kRereadBusyRetryMs, at most
    // kRereadBusyRetries more times; when SleepMs returns false the retries stop and EBUSY is
    // returned.
    if (!calls.rereadTable)
        return ENOSYS;
    int error = calls.rereadTable(fd);
    for (int retry = 0; error == EBUSY && retry < kRereadBusyRetries; ++retry) {
        if (!SleepMs(kRereadBusyRetryMs))
            break;
        error = calls.rereadTable(fd);
    }
    return error;
}

} // namespace

// READ(10), or READ(16) past its reach.
int ReadBlocksThroughSg(const fs::path& node, uint64_t lba, uint32_t count, uint32_t blockSize,
                        std::vector<uint8_t>& out) {
    // The 64-bit product keeps count * blockSize from wrapping before the check; zero blocks or
    // more than kMaxReadBytes gives EINVAL.
    const uint64_t bytes = uint64_t{count} * blockSize;
    if (count == 0 || bytes > kMaxReadBytes)
        return EINVAL;
    out.assign(static_cast<size_t>(bytes), 0);
    ScsiRequest req;
    // READ(10) holds a 32-bit LBA in bytes 2-5 and a 16-bit count in bytes 7-8, both big-endian;
    // LBA 0x12345678 puts 0x12 in cdb[2] through 0x78 in cdb[5].
    if (lba <= 0xFFFFFFFFull && count <= 0xFFFF) {
        req.cdb[0] = 0x28;
        for (int i = 0; i < 4; ++i)
            req.cdb[static_cast<size_t>(2 + i)] = static_cast<uint8_t>(lba >> (24 - 8 * i));
        req.cdb[7] = static_cast<uint8_t>(count >> 8);
        req.cdb[8] = static_cast<uint8_t>(count);
        req.cdbLen = 10;
    } else {
        // READ(16) holds a 64-bit LBA in bytes 2-9 and a 32-bit count in bytes 10-13, big-endian.
        req.cdb[0] = 0x88;
        for (int i = 0; i < 8; ++i)
            req.cdb[static_cast<size_t>(2 + i)] = static_cast<uint8_t>(lba >> (56 - 8 * i));
        for (int i = 0; i < 4; ++i)
            req.cdb[static_cast<size_t>(10 + i)] = static_cast<uint8_t>(count >> (24 - 8 * i));
        req.cdbLen = 16;
    }
    req.dir = XferDir::In;
    req.data = out.data();
    req.dataLen = static_cast<uint32_t>(bytes);
    const IoStatus status = ScsiPassThrough(node.string(), req);
    // An open failure gives the call's errno or ENODEV, a stop gives EINTR, and any other bad
    // status, SCSI status or short transfer gives EIO.
    if (status == IoStatus::OpenFailed)
        return req.lastError != 0 ? req.lastError : ENODEV;
    if (status == IoStatus::Stopped)
        return EINTR;
    if (status != IoStatus::Ok || req.lastError != 0 || req.scsiStatus != 0 || req.transferred != bytes)
        return EIO;
    return 0;
}

DiskCalls HostDiskCalls() {
    DiskCalls calls;
    // Each call returns 0 or an errno value; openExclusive returns the descriptor or a negative
    // errno, so one int carries both.
    calls.unmount = [](const std::string& mountPoint) {
        return ::umount2(mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0 ? 0 : errno;
    };
    calls.openExclusive = [](const fs::path& node) {
        // O_EXCL on a block device makes the open fail with EBUSY while the disk or a partition of
        // it is mounted or held; O_NOFOLLOW refuses a link as the last name.
        const int fd = ::open(node.c_str(), O_RDWR | O_EXCL | O_CLOEXEC | O_NOFOLLOW);
        return fd >= 0 ? fd : -errno;
    };
    calls.readBlocks = ReadBlocksThroughSg;
    calls.rereadTable = [](int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return errno;
        // What is not a block device, such as a regular file, has no kernel table to re-read, so
        // it counts as done.
        if (!S_ISBLK(st.st_mode))
            return 0;
        return ::ioctl(fd, BLKRRPART) == 0 ? 0 : errno;
    };
    calls.probe = ProbeFileSystem;
    // The kernel loads the type's driver when it does not have it yet.
    calls.mount = [](const fs::path& node, const std::string& target, const std::string& type, unsigned long flags) {
        return ::mount(node.c_str(), target.c_str(), type.c_str(), flags, nullptr) == 0 ? 0 : errno;
    };
    calls.mountInUserSpace = MountInUserSpace;
    calls.endOfUserSpaceMount = EndOfUserSpaceMount;
    calls.unmountAt = [](const std::string& mountPoint, bool detach) {
        return UnmountWithoutLinks(mountPoint, detach ? MNT_DETACH : 0);
    };
    return calls;
}

// Sizes of the two areas DeleteDriveLayout zeroes, each capped at the disk size: two sectors and
// the entry array at the head, one sector and the entry array at the tail. With 1000000 bytes and
// 512-byte sectors the head is 17408 bytes and the tail 16896 bytes at offset 983104. A sector
// size below 512 counts as 512.
LayoutAreas PartitionTableAreas(uint64_t size, uint32_t sectorSize) {
    if (sectorSize < 512)
        sectorSize = 512;
    LayoutAreas a;
    a.headBytes = std::min<uint64_t>(size, 2ull * sectorSize + kGptEntryArrayBytes);
    a.tailBytes = std::min<uint64_t>(size, sectorSize + kGptEntryArrayBytes);
    a.tailOffset = size - a.tailBytes;
    return a;
}

VolumeInfo SysfsVolumeOps::Describe(const std::string& block, const std::vector<MountEntry>& mounts,
                                    const std::set<std::string>& hostDisks) {
    VolumeInfo v;
    const std::string disk = DiskOfBlock(roots_, block);
    v.node = (roots_.dev / block).string();
    v.diskPath = (roots_.dev / disk).string();
    v.partitionNumber = PartitionNumber(roots_, block);
    // The first mount of the block in mountinfo order gives the mount point; an unmounted volume
    // is named by its node.
    for (const MountEntry& m : mounts) {
        if (BlockOfMount(roots_, m) == block) {
            v.mountPoint = m.mountPoint;
            break;
        }
    }
    v.name = v.mountPoint.empty() ? v.node : v.mountPoint;
    // The kind goes by the disk: "sr" names are optical drives, a removable flag of "1" means
    // removable, anything else fixed.
    if (disk.rfind("sr", 0) == 0)
        v.kind = VolumeKind::CdRom;
    else if (ReadAttr(roots_.sys / "block" / disk / "removable") == "1")
        v.kind = VolumeKind::Removable;
    else
        v.kind = VolumeKind::Fixed;
    // Set when the disk itself is a host disk or any disk under the block, through stacking or
    // loop devices, is one.
    v.hostVolume = hostDisks.count(disk) != 0 || IsOnHostDisk(roots_, block, hostDisks);
    return v;
}

bool SysfsVolumeOps::ListVolumes(const std::string& diskPath, std::vector<VolumeInfo>& out) {
    out.clear();
    const std::string disk = BlockNameOfPath(roots_, diskPath);
    // diskPath must name a whole disk; a partition's path resolves to a block whose disk differs,
    // and the call returns false.
    if (disk.empty() || DiskOfBlock(roots_, disk) != disk)
        return false;
    const std::vector<MountEntry> mounts = ReadMountInfo(roots_);
    const std::set<std::string> hostDisks = HostDisks(roots_);
    std::vector<std::string> parts;
    // Partitions are the entries of the disk's sysfs folder that carry a partition number, then
    // sorted by that number so "sda10" follows "sda9".
    for (const std::string& entry : ListNames(roots_.sys / "block" / disk))
        if (IsDeviceName(entry) && PartitionNumber(roots_, entry) > 0)
            parts.push_back(entry);
    std::sort(parts.begin(), parts.end(), [&](const std::string& a, const std::string& b) {
        return PartitionNumber(roots_, a) < PartitionNumber(roots_, b);
    });
    for (const std::string& p : parts)
        out.push_back(Describe(p, mounts, hostDisks));
    if (parts.empty()) {
        // A file system on the whole disk is its one volume.
        VolumeInfo whole = Describe(disk, mounts, hostDisks);
        // An unmounted disk without partitions gives no volumes, and the call still succeeds.
        if (!whole.mountPoint.empty())
            out.push_back(whole);
    }
    return true;
}

VolumeInfo SysfsVolumeOps::ResolveVolume(const std::string& name) {
    const std::vector<MountEntry> mounts = ReadMountInfo(roots_);
    std::string block = BlockNameOfPath(roots_, name);
    if (block.empty()) {
        // A mount point; the last mount on it is the one in view.
        const MountEntry* found = nullptr;
        // A later mount on the same point hides the earlier ones, so the loop keeps the last
        // match.
        for (const MountEntry& m : mounts)
            if (m.mountPoint == name)
                found = &m;
        if (!found)
            return {};
        // A network mount has no node or disk; it comes back as a remote volume with only its name
        // and mount point.
        if (IsRemoteFsType(found->fsType)) {
            VolumeInfo remote;
            remote.name = name;
            remote.mountPoint = name;
            remote.kind = VolumeKind::Remote;
            return remote;
        }
        block = BlockOfMount(roots_, *found);
        // A mount of no local block device, such as a virtual file system, gives an empty
        // VolumeInfo.
        if (block.empty())
            return {};
    }
    return Describe(block, mounts, HostDisks(roots_));
}

std::string SysfsVolumeOps::DismountTarget(const VolumeInfo& volume, std::vector<std::string>& mountPoints,
                                           int& lastError) {
    lastError = 0;
    mountPoints.clear();
    const std::string block = BlockNameOfPath(roots_, volume.node);
    const std::string disk = DiskOfBlock(roots_, block);
    if (disk.empty()) {
        lastError = ENODEV;
        return {};
    }
    const std::set<std::string> hostDisks = HostDisks(roots_);
    // volume.hostVolume counts as well as the fresh check, so a volume once described as host
    // stays refused.
    if (volume.hostVolume || hostDisks.count(disk) || IsOnHostDisk(roots_, block, hostDisks)) {
        lastError = EPERM;
        return {};
    }
    if (!HasHardwareDevice(roots_, block)) {
        lastError = ENODEV; // a stacked or virtual volume belongs to no drive under test
        return {};
    }
    if (!HoldersOf(roots_, block).empty()) {
        // A device-mapper or md layer on the volume keeps it in use, mounted or not.
        lastError = EBUSY;
        return {};
    }
    // Every mount of the volume, the latest first.
    std::vector<MountEntry> mounts = ReadMountInfo(roots_);
    std::reverse(mounts.begin(), mounts.end());
    // Taking the latest mount first removes mounts stacked on a point from the top down.
    for (const MountEntry& mount : mounts)
        if (BlockOfMount(roots_, mount) == block)
            mountPoints.push_back(mount.mountPoint);
    return block;
}

std::string SysfsVolumeOps::DiskNode(const std::string& diskPath) {
    const std::string disk = BlockNameOfPath(roots_, diskPath);
    // The same whole-disk rule as ListVolumes; "" for a partition or a path that names no disk.
    if (disk.empty() || DiskOfBlock(roots_, disk) != disk)
        return {};
    return (roots_.dev / disk).string();
}

bool SysfsVolumeOps::Mount(const VolumeInfo& volume, const std::string& folder, std::string& mountPoint,
                           std::string& fsType, int& lastError, MountObstacle& obstacle) {
    mountPoint.clear();
    fsType.clear();
    obstacle = {};
    std::vector<std::string> mounts;
    // The same refusals as Dismount: host, virtual and held volumes are not mounted.
    const std::string block = DismountTarget(volume, mounts, lastError);
    if (block.empty())
        return false;
    if (!calls_.probe || !calls_.mount) {
        lastError = ENOSYS;
        return false;
    }
    const fs::path node = roots_.dev / block;
    const FileSystemProbe probe = calls_.probe(node);
    // The probed type is handed back even when a later step fails.
    fsType = probe.type;
    if (probe.error != 0) {
        lastError = probe.error;
        return false;
    }
    // A probe that reports its result as ambiguous gives ENOTUNIQ rather than a guess.
    if (probe.ambiguous) {
        lastError = ENOTUNIQ;
        return false;
    }
    const std::string type = KernelFileSystemType(probe);
    // A file system with no kernel type name gives EMEDIUMTYPE.
    if (type.empty()) {
        lastError = EMEDIUMTYPE;
        return false;
    }
    // The folder and every folder above it are the ones opened here, not what a link put in
    // their place points at; the mount goes onto the folder opened.
    std::string failedAt;
    // On failure failedAt names the folder that could not be opened, reported as a Folder
    // obstacle.
    const int fd = OpenFolderWithoutLinks(folder, true, lastError, failedAt);
    if (fd < 0) {
        obstacle = {MountObstacle::Kind::Folder, failedAt, ""};
        return false;
    }
    // fd stays open until after the mount call returns, so the /proc path names that folder
    // throughout.
    const std::string target = "/proc/self/fd/" + std::to_string(fd);
    // nosuid and nodev keep set-user-id programs and device nodes on the drive from taking effect.
    int error = calls_.mount(node, target, type, MS_NOSUID | MS_NODEV);
    if (error == ENODEV && MountsInUserSpace(probe.type) && calls_.mountInUserSpace) {
        // No driver in the kernel: the type's program of user space.
        const UserSpaceMount m = calls_.mountInUserSpace(node, target, probe.type, "nosuid,nodev", folder);
        error = m.error;
        obstacle = m.obstacle;
        if (m.error == 0) {
            const std::lock_guard lock(userSpaceLock_);
            // The process id is kept by block name so Dismount can wait for that process after
            // unmounting.
            userSpace_[block] = m.pid;
        }
    }
    ::close(fd);
    if (error != 0) {
        lastError = error;
        return false;
    }
    mountPoint = folder;
    return true;
}

bool SysfsVolumeOps::Dismount(const VolumeInfo& volume, int& lastError) {
    std::vector<std::string> mountPoints;
    const std::string block = DismountTarget(volume, mountPoints, lastError);
    if (block.empty())
        return false;
    pid_t served = 0;
    {
        const std::lock_guard lock(userSpaceLock_);
        if (const auto it = userSpace_.find(block); it != userSpace_.end())
            served = it->second;
    }
    // A process that ended before the unmount has not written back what the mount held.
    const bool goneEarly =
        served > 0 && calls_.endOfUserSpaceMount && calls_.endOfUserSpaceMount(served, 0) != ETIMEDOUT;
    for (const std::string& mountPoint : mountPoints) {
        // The first failing unmount stops the loop with its errno; mount points taken off before
        // it stay unmounted.
        if (const int error = calls_.unmount(mountPoint); error != 0) {
            lastError = error;
            return false;
        }
    }
    // A kernel mount is finished once it is unmounted.
    if (served <= 0)
        return true;
    {
        const std::lock_guard lock(userSpaceLock_);
        userSpace_.erase(block);
    }
    // The unmount itself succeeded, but the early end is still reported as a failure with
    // ENOTCONN.
    if (goneEarly) {
        lastError = ENOTCONN;
        return false;
    }
    if (!calls_.endOfUserSpaceMount)
        return true;
    // Waits up to kUserSpaceEndMs for the process to end; any error, a timeout among them, fails
    // the dismount.
    if (const int error = calls_.endOfUserSpaceMount(served, kUserSpaceEndMs); error != 0) {
        lastError = error;
        return false;
    }
    return true;
}

std::string SysfsVolumeOps::LayoutTarget(const std::string& diskPath, int& lastError) {
    lastError = 0;
    const std::string disk = BlockNameOfPath(roots_, diskPath);
    // The path must resolve to a whole disk of this machine.
    if (disk.empty() || DiskOfBlock(roots_, disk) != disk) {
        lastError = ENODEV; // no disk of this machine, or a partition
        return {};
    }
    const std::set<std::string> hostDisks = HostDisks(roots_);
    // Host disks are refused by name and through every disk under this one.
    if (hostDisks.count(disk) || IsOnHostDisk(roots_, disk, hostDisks)) {
        lastError = EPERM;
        return {};
    }
    if (!HasHardwareDevice(roots_, disk)) {
        lastError = ENODEV; // device mapper, md, loop, nbd: no drive under test
        return {};
    }
    if (!HoldersOf(roots_, disk).empty()) {
        lastError = EBUSY;
        return {};
    }
    return disk;
}

bool SysfsVolumeOps::KernelHoldsDiskTable(const std::string& disk, int& lastError) {
    lastError = 0;
    // Reads the table on the disk through its sg node and compares it with the partitions the
    // kernel holds; a mismatch gives EBUSY. No sg node or no read call gives ENODEV.
    const std::string sg = SgOfDisk(roots_, disk);
    if (sg.empty() || !calls_.readBlocks) {
        lastError = ENODEV;
        return false;
    }
    const fs::path block = roots_.sys / "block" / disk;
    const auto blockSize =
        static_cast<uint32_t>(std::min<uint64_t>(NumberAttr(block / "queue" / "logical_block_size", 512), 65536));
    int readError = 0;
    // readError keeps the last read's errno so a failed table read can report why; a table that
    // reads but does not parse gives EIO.
    const BlockReader read = [&](uint64_t lba, uint32_t count, std::vector<uint8_t>& out) {
        readError = calls_.readBlocks(roots_.dev / sg, lba, count, blockSize, out);
        return readError == 0;
    };
    // One read moves no more than the disk's queue takes (a USB disk often less than the
    // table's entry array); when the queue does not say, a size every disk takes.
    const uint64_t maxKb = NumberAttr(block / "queue" / "max_sectors_kb", 0);
    const auto maxReadBytes =
        static_cast<uint32_t>(maxKb == 0 ? kDefaultMaxReadBytes : std::min<uint64_t>(maxKb, 1024) * 1024);
    // The sysfs size attribute counts 512-byte sectors, and 0 is passed when it cannot be read.
    const auto onDisk = ReadPartitionTable(read, blockSize, NumberAttr(block / "size", 0), maxReadBytes);
    if (!onDisk) {
        lastError = readError != 0 ? readError : EIO;
        return false;
    }
    if (*onDisk != KernelPartitions(roots_, disk)) {
        lastError = EBUSY;
        return false;
    }
    return true;
}

int SysfsVolumeOps::OpenLayoutDisk(const std::string& diskPath, int& lastError) {
    // Only a whole, non-host hardware disk that nothing holds gets as far as the open.
    const std::string disk = LayoutTarget(diskPath, lastError);
    if (disk.empty())
        return -1;
    // The exclusive open comes first: nothing is written unless the kernel gives the whole
    // disk to us alone, so a partition still in use anywhere keeps its table.
    const int fd = calls_.openExclusive(roots_.dev / disk);
    if (fd < 0) {
        // openExclusive returns -errno, so negating it gives the errno.
        lastError = -fd;
        return -1;
    }
    return fd;
}

LayoutResult SysfsVolumeOps::DeleteDriveLayout(const std::string& diskPath, int& lastError) {
    const int fd = OpenLayoutDisk(diskPath, lastError);
    if (fd < 0)
        return LayoutResult::OpenFailed;
    struct stat st {};
    uint64_t size = 0;
    uint32_t sectorSize = 512;
    LayoutResult result = LayoutResult::Ok;
    // A block device's size comes from BLKGETSIZE64 and its sector size from BLKSSZGET, 512 when
    // that call fails; a regular file uses its length; anything else is ENOTBLK.
    if (::fstat(fd, &st) != 0) {
        lastError = errno;
        result = LayoutResult::DeleteFailed;
    } else if (S_ISBLK(st.st_mode)) {
        int ssz = 512;
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
            lastError = errno;
            result = LayoutResult::DeleteFailed;
        }
        if (::ioctl(fd, BLKSSZGET, &ssz) == 0 && ssz > 0)
            sectorSize = static_cast<uint32_t>(ssz);
    } else if (S_ISREG(st.st_mode)) {
        size = static_cast<uint64_t>(st.st_size); // a stand-in file (tests)
    } else {
        lastError = ENOTBLK;
        result = LayoutResult::DeleteFailed;
    }
    if (result == LayoutResult::Ok) {
        const LayoutAreas a = PartitionTableAreas(size, sectorSize);
        // Head and tail are zeroed and flushed before the kernel re-reads, so it reads the cleared
        // areas; errno from pwrite or fsync becomes lastError.
        if (!WriteZeros(fd, 0, a.headBytes) || !WriteZeros(fd, a.tailOffset, a.tailBytes) || ::fsync(fd) != 0) {
            lastError = errno;
            result = LayoutResult::DeleteFailed;
        }
    }
    if (result == LayoutResult::Ok) {
        // DeleteFailed means the write or flush failed; UpdateFailed means the areas were cleared
        // but the kernel's re-read failed.
        if (const int error = RereadTable(calls_, fd); error != 0) {
            lastError = error;
            result = LayoutResult::UpdateFailed;
        }
    }
    ::close(fd);
    // The descriptor is closed on every path once it was opened.
    return result;
}

LayoutResult SysfsVolumeOps::RereadDriveLayout(const std::string& diskPath, int& lastError) {
    // A re-read needs the same exclusive open, so it fails while any partition of the disk is in
    // use.
    const int fd = OpenLayoutDisk(diskPath, lastError);
    if (fd < 0)
        return LayoutResult::OpenFailed;
    LayoutResult result = LayoutResult::Ok;
    if (const int error = RereadTable(calls_, fd); error != 0) {
        lastError = error;
        result = LayoutResult::UpdateFailed;
    }
    ::close(fd);
    return result;
}

} // namespace platform::sysfs

/*
 * Carries out the batch's volume steps on a port's disk through platform::VolumeOps: naming the
 * port's mount folder, telling whether a folder is mounted from the disk, and mapping a path under
 * mnt/ back to its port. It also clears mounts a killed batch left, and clears a disk's mounts
 * before its format. CopyMounts spans a copy: Mount picks the disk's first partition, mounts it
 * and opens a descriptor on the folder it landed at. Unmount takes that descriptor, runs syncfs
 * through it, closes it and then unmounts. A non-empty answer is the reason the port fails.
 */
#include "mprun/copy_image_volumes.h"

#include "zavuv/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mprun {

namespace {

// Answers -1 when folder is a symbolic link or no folder; callers take a negative descriptor as
// nothing opened.
int OpenFolder(const std::string& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

// Why the partition was not mounted: what stood in the way where it was not the partition, else
// naming the file system it carries where one was read.
std::string MountFailure(const platform::VolumeInfo& partition, const std::string& fsType, int error,
                         const platform::MountObstacle& obstacle) {
    const std::string what = "its partition " + partition.node;
    const std::string errorText = std::string(" (") + std::strerror(error) + ")";
    // An obstacle the mount reported is explained first; only Kind::None falls through to reading
    // error as the partition's own failure.
    switch (obstacle.kind) {
    case platform::MountObstacle::Kind::Folder:
        if (error == ELOOP)
            return obstacle.place + " is a link: the mount folder is not made through it";
        if (error == ENOTDIR)
            return obstacle.place + " is no folder: the mount folder cannot be made in it";
        return "the folder " + obstacle.place + " cannot be made" + errorText;
    case platform::MountObstacle::Kind::NoProgram:
        return what + " carries " + fsType + " and " + obstacle.program + " is not installed (" + obstacle.place +
               " not found)";
    case platform::MountObstacle::Kind::PrivateFolder:
        return "the private folder of " + obstacle.program + " cannot be made at " + obstacle.place + errorText;
    case platform::MountObstacle::Kind::ProgramFailed:
        return what + " (" + fsType + ") was not mounted by " + obstacle.program + " (" + obstacle.place + ")";
    case platform::MountObstacle::Kind::None:
        break;
    }
    // An empty fsType means no file system was read, so the texts below name one only when it is
    // known.
    if (error == ENOTUNIQ)
        return what + " carries the signatures of more than one file system";
    if (error == EMEDIUMTYPE)
        return fsType.empty() ? what + " carries no file system"
                              : what + " carries " + fsType + ", which is no file system";
    if (error == ENODEV && !fsType.empty())
        return what + " carries " + fsType + ", which the kernel cannot mount (" + std::strerror(error) + ")";
    return what + (fsType.empty() ? "" : " (" + fsType + ")") + " cannot be mounted (" + std::strerror(error) + ")";
}

} // namespace

std::filesystem::path CopyMountFolder(const std::filesystem::path& programFolder, int port) {
    // The folder number is 1-based: port 0 gives <programFolder>/mnt/Port_1.
    return programFolder / "mnt" / ("Port_" + std::to_string(port + 1));
}

bool CopyFolderOnDisk(platform::VolumeOps& ops, const std::string& diskPath, const std::string& folder) {
    std::vector<platform::VolumeInfo> volumes;
    // An empty path, or a disk whose volumes cannot be listed, counts as not holding the folder.
    if (diskPath.empty() || !ops.ListVolumes(diskPath, volumes))
        return false;
    return std::any_of(volumes.begin(), volumes.end(),
                       [&](const platform::VolumeInfo& v) { return v.partitionNumber > 0 && v.mountPoint == folder; });
}

int PortOfMountFolder(const std::filesystem::path& mntFolder, const std::string& path) {
    // Purely lexical, with no file system access: a path outside mntFolder starts with "..". For
    // example, mnt/Port_3/x gives first element "Port_3", so the answer is port 2.
    const std::filesystem::path relative = std::filesystem::path(path).lexically_relative(mntFolder);
    if (relative.empty() || *relative.begin() == "..")
        return -1;
    std::string name = relative.begin()->string();
    // ".Port_12-ab12cd" loses its dot, its digits end at '-', and it reads as 12, giving port 11.
    if (!name.empty() && name[0] == '.')
        name.erase(0, 1); // the private folder of the port's ntfs-3g
    const std::string prefix = "Port_";
    if (name.rfind(prefix, 0) != 0)
        return -1;
    // The digits must run to the name's end or up to '-': "Port_3x" gives -1.
    std::size_t end = name.find_first_not_of("0123456789", prefix.size());
    if (end == std::string::npos)
        end = name.size();
    else if (name[end] != '-')
        return -1;
    // Rejecting a missing number or more than three digits keeps stoi to at most 999; the range
    // check then keeps 1..128.
    if (end == prefix.size() || end - prefix.size() > 3)
        return -1;
    const int number = std::stoi(name.substr(prefix.size(), end - prefix.size()));
    return number >= 1 && number <= 128 ? number - 1 : -1;
}

std::map<int, std::string> ClearStaleMounts(platform::VolumeOps& ops, const std::filesystem::path& mntFolder) {
    std::map<int, std::string> held;
    // A mount cleared with error 0 is only logged; one that stays keeps its reason under its port.
    for (const platform::StaleMount& m : ops.ClearMountsUnder(mntFolder.string())) {
        if (m.error == 0) {
            LogPrint("######### - %s %s, left from an earlier batch\n", m.mountPoint.c_str(),
                     m.detached ? "detached (its disk is gone)" : "unmounted");
            continue;
        }
        const std::string why = "the mount at " + m.mountPoint + " left by an earlier batch cannot be unmounted (" +
                                std::strerror(m.error) + ")";
        LogPrint("######### - %s\n", why.c_str());
        // A stuck mount outside any port folder is logged but fails no port; for a second stuck
        // mount of the same port, emplace keeps the first reason.
        if (const int port = PortOfMountFolder(mntFolder, m.mountPoint); port >= 0)
            held.emplace(port, why);
    }
    return held;
}

std::string ClearPortMounts(platform::VolumeOps& ops, int port, const std::string& diskPath) {
    std::vector<platform::VolumeInfo> volumes;
    // With no disk path, or a failed listing, there is nothing known to unmount, so the answer is
    // "".
    if (diskPath.empty() || !ops.ListVolumes(diskPath, volumes))
        return {};
    for (const platform::VolumeInfo& v : volumes) {
        if (v.mountPoint.empty())
            continue;
        int error = 0;
        // The first partition that cannot be unmounted ends the loop; partitions unmounted before
        // it stay unmounted.
        if (!ops.Dismount(v, error))
            return "its partition " + v.node + " is mounted at " + v.mountPoint + " and cannot be unmounted (" +
                   std::strerror(error) + ")";
        LogPrint("######### - Port(%d) %s unmounted from %s before its format\n", port + 1, v.node.c_str(),
                 v.mountPoint.c_str());
    }
    return {};
}

CopyMounts::~CopyMounts() {
    // Descriptors of mounts that Unmount never took are closed here.
    for (const auto& [folder, fd] : opened_)
        ::close(fd);
}

CopyImageMount CopyMounts::Mount(platform::VolumeOps& ops, int port, const std::string& diskPath,
                                 const std::string& folder) {
    std::vector<platform::VolumeInfo> volumes;
    // A disk whose volumes cannot be listed is reported the same as one with no partition.
    if (!ops.ListVolumes(diskPath, volumes))
        return {"", kCopyNoPartition};
    // The first entry with a partition number above zero is taken, in the listing's order.
    const auto partition = std::find_if(volumes.begin(), volumes.end(),
                                        [](const platform::VolumeInfo& v) { return v.partitionNumber > 0; });
    if (partition == volumes.end())
        return {"", kCopyNoPartition};
    int error = 0;
    // A mount of that partition anywhere else is taken away first; if that fails, nothing is
    // mounted.
    if (!partition->mountPoint.empty() && !ops.Dismount(*partition, error))
        return {"", "its partition " + partition->node + " is mounted at " + partition->mountPoint +
                        " and cannot be unmounted (" + std::strerror(error) + ")"};
    std::string mountPoint;
    std::string fsType;
    platform::MountObstacle obstacle;
    // The backend may mount somewhere other than folder; mountPoint is where it landed, and that
    // is the name the descriptor is keyed by and the one returned.
    if (!ops.Mount(*partition, folder, mountPoint, fsType, error, obstacle)) {
        const std::string why = MountFailure(*partition, fsType, error, obstacle);
        LogPrint("######### - Port(%d) %s (%s) cannot be mounted: %s\n", port + 1, partition->node.c_str(),
                 fsType.c_str(), why.c_str());
        return {"", why};
    }
    LogPrint("######### - Port(%d) %s (%s) mounted at %s\n", port + 1, partition->node.c_str(), fsType.c_str(),
             mountPoint.c_str());
    // If open fails, no entry is kept and Unmount opens the folder itself. A second mount at the
    // same folder replaces and closes the older descriptor.
    if (const int fd = OpenFolder(mountPoint); fd >= 0) {
        if (const auto old = opened_.find(mountPoint); old != opened_.end())
            ::close(old->second);
        opened_[mountPoint] = fd;
    }
    return {mountPoint, ""};
}

std::string CopyMounts::Unmount(platform::VolumeOps& ops, int port, const std::string& folder) {
    int fd = -1;
    // The entry is erased so its descriptor is closed only here, never again by the destructor.
    if (const auto it = opened_.find(folder); it != opened_.end()) {
        fd = it->second;
        opened_.erase(it);
    } else {
        fd = OpenFolder(folder);
    }
    // What the copy wrote is on the drive once this succeeds; the descriptor would keep the
    // file system busy, so it is closed before the unmount. A folder that is no mount of its own
    // (on the file system of the folder above it) holds nothing of the partition's to write back.
    int writeBack = 0;
    if (fd >= 0) {
        struct stat self {};
        struct stat above {};
        // A failed fstat counts as its own mount so syncfs is still tried; otherwise the folder is
        // its own mount when its device differs from that of "..".
        const bool ownMount =
            ::fstat(fd, &self) != 0 || ::fstatat(fd, "..", &above, 0) != 0 || self.st_dev != above.st_dev;
        // A syncfs error is kept, but the unmount still runs; the error is reported only after the
        // unmount succeeds.
        if (ownMount && ::syncfs(fd) != 0)
            writeBack = errno;
        ::close(fd);
    }
    // An Unknown kind or an empty node means nothing is mounted at folder, so there is nothing to
    // unmount.
    const platform::VolumeInfo mounted = ops.ResolveVolume(folder);
    if (mounted.kind == platform::VolumeKind::Unknown || mounted.node.empty())
        return "its partition is no longer mounted at " + folder;
    int error = 0;
    if (!ops.Dismount(mounted, error)) {
        // Unmounted, but the process that served the mount did not end as it should: what the
        // copy wrote may not be on the drive.
        if (ops.ResolveVolume(folder).node != mounted.node)
            return "its partition " + mounted.node + " did not take the copy: " +
                   (error == ENOTCONN
                        ? std::string("the process serving its mount ended before the unmount")
                        : "the process serving its mount did not end well (" + std::string(std::strerror(error)) + ")");
        // The folder still resolves to the same node, so the partition stays mounted.
        return "its partition stays mounted at " + folder + ": " + std::strerror(error);
    }
    // Even a successful Dismount is checked against the mount table: the same node still at folder
    // means it is not unmounted.
    if (const platform::VolumeInfo after = ops.ResolveVolume(folder); after.node == mounted.node)
        return "its partition stays mounted at " + folder + ": still in the mount table";
    if (writeBack != 0)
        return "its partition " + mounted.node + " did not take the copy: " + std::strerror(writeBack);
    LogPrint("######### - Port(%d) %s unmounted from %s\n", port + 1, mounted.node.c_str(), folder.c_str());
    return {};
}

} // namespace mprun

#pragma once
// The copy-image batch's own volume steps on a port's disk: the mount of the partition the
// station's scripts left, the check that a folder is mounted from the port's disk, and the
// unmount that ends a copy. The folders are compared as the kernel's mount table names them:
// the caller gives real paths (the program folder's real path taken once).
#include "mprun/copy_image.h"
#include "platform/volume_ops.h"

#include <filesystem>
#include <map>
#include <string>

namespace mprun {

// Where the program mounts a port's partition itself (a backend that is told where):
// mnt/Port_<n> of the program folder.
std::filesystem::path CopyMountFolder(const std::filesystem::path& programFolder, int port);

// Whether folder is mounted now from a partition of the disk behind diskPath.
bool CopyFolderOnDisk(platform::VolumeOps& ops, const std::string& diskPath, const std::string& folder);

// Clears whatever is mounted under mntFolder (the program's own mount folders, what a killed
// program left, in mnt/Port_<n> or in the private folder of its ntfs-3g), each mount by its own
// path (ClearMountsUnder). A mount that stays fails the port whose folder it is in: the reason,
// naming the mount's path, by port (0-based).
std::map<int, std::string> ClearStaleMounts(platform::VolumeOps& ops, const std::filesystem::path& mntFolder);

// The port (0-based) whose folder under mntFolder holds path: mnt/Port_<n>, or the private folder
// .Port_<n>-XXXXXX beside it; -1 for none.
int PortOfMountFolder(const std::filesystem::path& mntFolder, const std::string& path);

// Unmounts every partition of the disk behind diskPath wherever it is mounted (the program's
// own folder, the disk service's, an automounter's): "" once none is mounted, else why one
// stays (the port fails with it).
std::string ClearPortMounts(platform::VolumeOps& ops, int port, const std::string& diskPath);

// The partitions one batch mounted, each with a descriptor opened on its folder right after the
// mount: the write-back before the unmount then reports an error of any write since the mount.
class CopyMounts {
public:
    CopyMounts() = default;
    ~CopyMounts();
    CopyMounts(const CopyMounts&) = delete;
    CopyMounts& operator=(const CopyMounts&) = delete;

    // Mounts the first partition of the disk behind diskPath at folder (a backend whose service
    // chooses the place mounts it there); a mount of it elsewhere is taken away first. The
    // folder it is mounted at, or why it is not.
    CopyImageMount Mount(platform::VolumeOps& ops, int port, const std::string& diskPath, const std::string& folder);
    // Writes back what the partition mounted at folder holds (syncfs), then unmounts it, never
    // lazily: "" once the partition is unmounted with everything written, else why it is not.
    std::string Unmount(platform::VolumeOps& ops, int port, const std::string& folder);

private:
    std::map<std::string, int> opened_; // folder: descriptor opened after its mount
};

} // namespace mprun

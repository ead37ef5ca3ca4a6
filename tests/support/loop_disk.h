#pragma once
// A file-backed disk on a loop device of the running kernel, partitioned by a sample diskf.sh
// and formatted by a sample diskset.sh, and the Linux volume backend on a fixture tree whose USB
// stick's partition node is that loop device's partition; the mount table is the kernel's. The
// sample xcopy.sh copies its first argument's contents into its second and leaves two processes
// working in it: one in its process group, one in a session of its own. Needs root, loop
// devices, partx and the file system's mkfs.
#include "platform/linux/sysfs_volume_ops.h"
#include "support/process_runs.h"
#include "support/sysfs_tree_builder.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>

namespace testsupport {

// The first line a command prints (standard error included), and its exit status.
std::pair<int, std::string> Shell(const std::string& command);

// Attaches image to a free loop device with logical sectors of sectorSize bytes: its node, or ""
// and why not. A detach leaves the partitions a user had the kernel note on the loop number (and,
// where /dev is no devtmpfs, their nodes): they are dropped first, so the disk starts with none.
std::string AttachLoop(const std::filesystem::path& image, unsigned sectorSize, std::string& why);

// Whether a loop device still reads image (one detached while held reads it until let go). Keyed
// by the file, not by a loop number: the kernel gives a freed number to whoever asks next.
bool LoopReads(const std::filesystem::path& image);

// mkfs.ntfs as the scripts run it.
inline constexpr char kMkfsNtfs[] = "mkfs.ntfs -F -Q -q";
// Why NTFS is not mounted through ntfs-3g here (the kernel has ntfs3, or ntfs-3g or /dev/fuse is
// missing); "" when it is.
std::string NoNtfs3gRoad();

// The type the kernel's mount table gives the latest mount on folder; "" when none.
std::string MountedType(const std::filesystem::path& folder);
// The options of that mount (its own, then its file system's); "" when none.
std::string MountOptions(const std::filesystem::path& folder);

class LoopDisk {
public:
    LoopDisk() = default;
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    // Makes the disk with the file system mkfs makes (a command given the partition's node):
    // "" when it is ready, else why it cannot be made here. backingBytes: the disk's image lies
    // on a file system of that size of its own (a tmpfs), so that writes past it fail as a
    // drive's failing writes do; 0: in the test's folder.
    std::string Make(const std::string& mkfs, uint64_t backingBytes = 0);
    // The stick's sg node in the tree (the port's disk path).
    std::string Sg() const { return (t.Roots().dev / "sg9").string(); }
    // The backend mounts the partition at folder.
    // After a script partitioned the disk again: the tree's partition node stands for the
    // partition the kernel made (it may have another number): "" or why not.
    std::string Repartitioned();
    bool Mount(std::string& fsType, int& error);
    bool Unmount(int& error);
    // The drive taken out: the tree no longer knows its partition's device number, and the loop
    // device is detached (the kernel lets it go once nothing holds it any more).
    void TakeOut();

    TempDir dir;
    SysfsTreeBuilder t{dir / "tree"};
    std::string loop;
    std::filesystem::path image; // the file the loop device reads
    // The calls the backend is made with (the host's unless a test wraps them before Make).
    platform::sysfs::DiskCalls calls = platform::sysfs::HostDiskCalls();
    std::unique_ptr<platform::sysfs::SysfsVolumeOps> ops;
    platform::VolumeInfo partition;
    std::filesystem::path folder = std::filesystem::canonical(dir.path()) / "mnt" / "Port_1";
    std::filesystem::path elsewhere = std::filesystem::canonical(dir.path()) / "elsewhere";

private:
    std::string PointPartition(dev_t rdev);
    void ForgetPartitionNumbers();
    std::filesystem::path backing_; // the tmpfs that holds the image, when there is one
    bool takenOut_ = false;         // the loop device is no longer ours: its number may be another's now
};

} // namespace testsupport

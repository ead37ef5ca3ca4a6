#pragma once
// A file system that the kernel has no driver for but a program of the system mounts through
// FUSE (NTFS through ntfs-3g on a kernel built without ntfs3). The program runs with an argument
// list, in the foreground (its process serves the mount until the mount ends, then exits), and
// mounts onto a folder only we can reach: a private folder of ours, on a file system of its own
// that shares no mount with any other place; that mount is then moved onto the folder the
// caller opened (/proc/self/fd/N), so no link put in the folder's place is ever followed.
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace platform::sysfs {

// Whether a type the probe names has a program of user space that mounts it ("ntfs").
bool MountsInUserSpace(const std::string& probeType);

// The program that mounts a type the probe names ("ntfs": ntfs-3g), found in the system's
// folders; "" when there is none for the type or it is not installed.
std::string UserSpaceMountProgram(const std::string& probeType);

struct UserSpaceMount {
    int error = 0; // 0, or an errno value (ENODEV: no program for the type)
    pid_t pid = 0; // the process that serves the mount, once mounted
};

// How long the program may take to mount, and to end after the unmount.
inline constexpr int kUserSpaceMountMs = 20000;
inline constexpr int kUserSpaceEndMs = 20000;

// Mounts node (type as the probe names it) with options (the program's "-o") onto target, a
// path that names an opened folder (/proc/self/fd/N).
UserSpaceMount MountInUserSpace(const std::filesystem::path& node, const std::string& target,
                                const std::string& probeType, const std::string& options);

// Waits up to waitMs for the process of a mount to end: 0 once it has ended with status 0,
// ETIMEDOUT while it still runs, EIO when it ended otherwise (a signal, another status).
int EndOfUserSpaceMount(pid_t pid, int waitMs);

} // namespace platform::sysfs

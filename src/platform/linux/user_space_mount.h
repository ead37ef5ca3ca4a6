#pragma once
// A file system that the kernel has no driver for but a program of the system mounts through
// FUSE (NTFS through ntfs-3g on a kernel built without ntfs3). The program runs with an argument
// list, in the foreground (its process serves the mount until the mount ends, then exits), and
// mounts onto a private folder of ours: a folder made 0700 beside the folder the caller mounts at
// (".<name>-XXXXXX" in the program's own mnt/ for mnt/<name>), with a small file system of its own
// that shares no mount with any other place. That mount is then moved onto the folder the caller
// opened (/proc/self/fd/N). The program is given the private folder's path, which it resolves
// itself (whoever may change a folder on that path runs the station's scripts as well).
// Whatever a kill leaves (the program, its mount in the private folder or in mnt/, the private
// folder) lies in that mnt/, where the program's next batch finds it (ClearMountsUnder).
#include "platform/volume_ops.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform::sysfs {

// Whether a type the probe names has a program of user space that mounts it ("ntfs").
bool MountsInUserSpace(const std::string& probeType);

// The program that mounts a type the probe names ("ntfs": ntfs-3g), found in the system's
// folders; "" when there is none for the type or it is not installed.
std::string UserSpaceMountProgram(const std::string& probeType);

struct UserSpaceMount {
    int error = 0; // 0, or an errno value (ENOENT: the type's program is not installed)
    pid_t pid = 0; // the process that serves the mount, once mounted
    MountObstacle obstacle;
};

// How long the program may take to mount, and to end after the unmount.
inline constexpr int kUserSpaceMountMs = 20000;
inline constexpr int kUserSpaceEndMs = 20000;

// Whether name is that of a private folder ("." + the folder's name + "-" + six letters or digits).
bool IsPrivateFolderName(const std::string& name);

// A mount through the program in two steps: made in its private folder, then moved to where it is
// wanted. What is not handed over by the move (the program, its mount, the private folder) is
// undone when this ends.
class UserSpaceMounter {
public:
    // program: the program to start in place of the system's for the type (one that serves the
    // mount as the system's does; tests give a stand-in).
    explicit UserSpaceMounter(std::string program = {}) : program_(std::move(program)) {}
    ~UserSpaceMounter();
    UserSpaceMounter(const UserSpaceMounter&) = delete;
    UserSpaceMounter& operator=(const UserSpaceMounter&) = delete;

    // Starts the program for node (type as the probe names it) with options (its "-o") and waits
    // until its mount is in the private folder made beside mountFolder (a real path). error 0 once
    // it is there.
    UserSpaceMount MountPrivately(const std::filesystem::path& node, const std::string& probeType,
                                  const std::string& options, const std::string& mountFolder);
    // Moves that mount onto target, a path that names an opened folder (/proc/self/fd/N): from then
    // on the mount and the process that serves it (pid) are the caller's.
    UserSpaceMount MoveTo(const std::string& target);

private:
    void Undo();
    std::string program_;
    int parentFd_ = -1; // the folder the private folder is made in
    int topFd_ = -1;    // the private folder's own file system
    std::string name_;  // the private folder's name
    bool madeFolder_ = false;
    pid_t pid_ = 0;
    bool mounted_ = false; // the program's mount is in the private folder
};

// Both steps: mounts node onto target (/proc/self/fd/N, the opened mountFolder).
UserSpaceMount MountInUserSpace(const std::filesystem::path& node, const std::string& target,
                                const std::string& probeType, const std::string& options,
                                const std::string& mountFolder);

// Waits up to waitMs for the process of a mount to end: 0 once it has ended with status 0,
// ETIMEDOUT while it still runs, EIO when it ended otherwise (a signal, another status).
int EndOfUserSpaceMount(pid_t pid, int waitMs);

// A program of user space that mounted (or was mounting) in a private folder directly under
// folder: a killed program's, whose process the proc tree (proc) shows.
struct UserSpaceServer {
    pid_t pid = 0;
    int pidfd = -1;         // keeps the process named while it is ended
    std::string node;       // the device it serves
    std::string mountPoint; // where it was told to mount
};
std::vector<UserSpaceServer> UserSpaceServersUnder(const std::filesystem::path& proc, const std::string& folder);
// Ends a server: waitMs for it to end by itself (its mount gone), then SIGTERM, then SIGKILL. Its
// status is read when it is a child of ours. True once it has ended; the descriptor is closed.
bool EndUserSpaceServer(UserSpaceServer& server, int waitMs);

} // namespace platform::sysfs

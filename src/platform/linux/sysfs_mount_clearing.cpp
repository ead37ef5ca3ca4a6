// What an earlier run of the program left in its own mount folder: mounts, the programs of user
// space that served them, and their private folders.
#include "platform/linux/folder_walk.h"
#include "platform/linux/sysfs_volume_ops.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform::sysfs {

namespace fs = std::filesystem;

namespace {

bool IsUnderFolder(const std::string& mountPoint, const std::string& prefix) {
    return mountPoint.size() > prefix.size() && mountPoint.compare(0, prefix.size(), prefix) == 0;
}

// Removes the private folders in folder that are empty and no mount now (a program killed
// before it removed its own).
void RemovePrivateFolders(const std::string& folder) {
    int error = 0;
    std::string failedAt;
    const int at = OpenFolderWithoutLinks(folder, false, error, failedAt);
    if (at < 0)
        return;
    const int listed = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (dir == nullptr) {
        if (listed >= 0)
            ::close(listed);
        ::close(at);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (IsPrivateFolderName(entry->d_name))
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        const int inner = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0)
            continue;
        ::unlinkat(inner, "m", AT_REMOVEDIR);
        ::close(inner);
        ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
    }
    ::close(at);
}

} // namespace

bool SysfsVolumeOps::DiskGone(const MountEntry& mount) const {
    // A file system on a block device carries the device's number; one with an anonymous number
    // (0:n) names its device by the node it was mounted from, if any.
    const std::size_t colon = mount.majMin.find(':');
    if (colon != std::string::npos && colon > 0 && mount.majMin.compare(0, colon, "0") != 0)
        return BlockNameFromMajMin(roots_, mount.majMin).empty();
    return mount.source.rfind("/dev/", 0) == 0 && BlockNameFromNode(roots_, mount.source).empty();
}

void SysfsVolumeOps::ForgetServers(const std::vector<pid_t>& ended) {
    const std::lock_guard lock(userSpaceLock_);
    for (auto it = userSpace_.begin(); it != userSpace_.end();)
        it = std::find(ended.begin(), ended.end(), it->second) != ended.end() ? userSpace_.erase(it) : std::next(it);
}

std::vector<StaleMount> SysfsVolumeOps::ClearMountsUnder(const std::string& folder) {
    std::vector<StaleMount> out;
    std::string under = fs::path(folder).lexically_normal().string();
    while (under.size() > 1 && under.back() == '/')
        under.pop_back();
    if (under.empty() || under.front() != '/' || under == "/")
        return out;
    const std::string prefix = under + "/";
    // Every program of user space whose private folder lies here is a leftover: this batch has
    // started none yet.
    std::vector<UserSpaceServer> servers = UserSpaceServersUnder(roots_.proc, under);
    std::vector<pid_t> ended;
    const auto end = [&ended](UserSpaceServer& server, int waitMs) {
        if (server.pidfd < 0)
            return;
        EndUserSpaceServer(server, waitMs);
        ended.push_back(server.pid);
    };
    std::vector<std::string> kept; // the nodes of mounts that stay: their programs keep serving them
    // The first round may find a mount busy for a moment (a private folder whose program is still
    // ending): what stays is what the second round, after the programs ended, still finds.
    for (int round = 0; round < 2; ++round) {
        kept.clear();
        std::vector<MountEntry> mounts = ReadMountInfo(roots_);
        std::reverse(mounts.begin(), mounts.end());
        for (const MountEntry& m : mounts) {
            if (!IsUnderFolder(m.mountPoint, prefix))
                continue;
            StaleMount stale{m.mountPoint, 0, DiskGone(m)};
            if (stale.detached) {
                // Nothing can be written back: its program ends first, so the detach waits on no
                // program that may no longer answer.
                for (UserSpaceServer& server : servers)
                    if (server.node == m.source)
                        end(server, 0);
            }
            stale.error = calls_.unmountAt ? calls_.unmountAt(m.mountPoint, stale.detached) : ENOSYS;
            if (stale.error == EINVAL)
                stale.error = 0; // no mount there any more: it went with the one above it
            if (stale.error != 0)
                kept.push_back(m.source);
            const auto seen =
                std::find_if(out.begin(), out.end(), [&](const StaleMount& s) { return s.mountPoint == m.mountPoint; });
            if (seen == out.end())
                out.push_back(stale);
            else if (seen->error != 0 || stale.error != 0)
                *seen = stale;
        }
        // The programs whose mounts went end by themselves; one that does not is ended.
        for (UserSpaceServer& server : servers)
            if (std::find(kept.begin(), kept.end(), server.node) == kept.end())
                end(server, kUserSpaceEndMs);
    }
    for (UserSpaceServer& server : servers)
        if (server.pidfd >= 0)
            ::close(server.pidfd);
    ForgetServers(ended);
    RemovePrivateFolders(under);
    return out;
}

} // namespace platform::sysfs

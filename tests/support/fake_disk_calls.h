#pragma once
// Disk calls for the Linux volume backend on a fixture tree: unmounts are recorded, never
// made; the exclusive open opens the stand-in file of the node (a regular file) or fails
// with the error set for it. Nothing reaches the host's mounts or disks.
#include "platform/linux/sysfs_volume_ops.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct FakeDiskCalls {
    std::vector<std::string> unmounted;      // mount points, in call order
    std::map<std::string, int> unmountError; // mount point -> errno
    std::vector<std::string> opened;         // node names opened
    std::map<std::string, int> openError;    // node name ("sdb") -> errno (EBUSY: in use)
    std::vector<int> rereadErrors;           // the answers of the table re-reads in turn (then 0)
    int rereads = 0;                         // table re-reads asked

    platform::sysfs::DiskCalls Calls() {
        platform::sysfs::DiskCalls calls;
        calls.unmount = [this](const std::string& mountPoint) {
            unmounted.push_back(mountPoint);
            auto e = unmountError.find(mountPoint);
            return e == unmountError.end() ? 0 : e->second;
        };
        calls.openExclusive = [this](const std::filesystem::path& node) {
            const std::string name = node.filename().string();
            opened.push_back(name);
            if (auto e = openError.find(name); e != openError.end())
                return -e->second;
            // Only regular stand-in files are opened: a real device node is never written.
            std::error_code ec;
            if (!std::filesystem::is_regular_file(node, ec))
                return -ENOTBLK;
            const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            return fd >= 0 ? fd : -errno;
        };
        calls.rereadTable = [this](int) {
            const std::size_t n = static_cast<std::size_t>(rereads++);
            return n < rereadErrors.size() ? rereadErrors[n] : 0;
        };
        return calls;
    }
};

} // namespace testsupport

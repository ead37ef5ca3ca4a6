#pragma once
// Mounts that other processes see: a disk mounted in another mount namespace (a container, a
// sandboxed application, a service with private mounts) is as much in use as one mounted in
// ours, though our own mount table does not show it.
#include "platform/linux/sysfs_tree.h"

#include <string>
#include <vector>

namespace platform::sysfs {

struct ForeignMount {
    int pid = 0;            // a process that sees the mount
    std::string mountPoint; // as that process sees it
};

// The mounts of a block device, or of any partition of it when it is a whole disk, in mount
// namespaces other than ours, read from the mount tables of the processes in them
// (proc/<pid>/mountinfo, each namespace once where its name can be read). What no readable
// table shows stays out: processes hidden from us (proc mounted with hidepid), a namespace
// that no process is in (kept by a bind mount of its namespace file), a file system detached
// lazily while it is still open.
std::vector<ForeignMount> MountsInOtherNamespaces(const Roots& roots, const std::string& name);

} // namespace platform::sysfs

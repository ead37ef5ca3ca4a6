/*
 * Probes a block device or image for a superblock signature with libblkid, on a descriptor this
 * code opens itself, and maps the result to the type name mount(2) takes. Partition probing is
 * off, so only superblocks are looked for, and one found is reported with its usage class.
 */
#include "platform/linux/file_system_type.h"

#include <blkid/blkid.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::sysfs {

namespace {

std::string Value(blkid_probe probe, const char* name) {
    const char* data = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || data == nullptr)
        return {};
    // strnlen stops at the reported length, so a length that counts the terminating NUL still
    // gives the bare name.
    return {data, strnlen(data, length)};
}

} // namespace

FileSystemProbe ProbeFileSystem(const std::filesystem::path& node) {
    FileSystemProbe out;
    // Opened by us, so that the probe reads the node itself and never follows a link put there.
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    // errno is cleared first, so a failure that sets no errno is reported as EIO rather than a
    // stale value.
    errno = 0;
    blkid_probe probe = blkid_new_probe();
    if (probe == nullptr || blkid_probe_set_device(probe, fd, 0, 0) != 0) {
        out.error = errno != 0 ? errno : EIO;
        if (probe != nullptr)
            blkid_free_probe(probe);
        ::close(fd);
        return out;
    }
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE);
    blkid_probe_enable_partitions(probe, 0);
    errno = 0;
    const int found = blkid_do_safeprobe(probe);
    if (found == 0) {
        out.type = Value(probe, "TYPE");
        out.fileSystem = Value(probe, "USAGE") == "filesystem";
    } else if (found == -2) {
        out.ambiguous = true;
    } else if (found < 0) {
        out.error = errno != 0 ? errno : EIO;
    }
    blkid_free_probe(probe);
    ::close(fd);
    return out;
}

std::string KernelFileSystemType(const FileSystemProbe& probe) {
    if (probe.error != 0 || probe.ambiguous || !probe.fileSystem)
        return {};
    if (probe.type == "ntfs")
        return "ntfs3";
    return probe.type;
}

} // namespace platform::sysfs

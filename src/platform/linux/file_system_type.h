#pragma once
// The file system a partition carries, read from its own blocks (libblkid's low-level probe:
// no cache, no udev database), and the name mount(2) takes for it. Naming the type to the
// kernel makes it load the type's driver, which a module-built FAT, exFAT or NTFS driver needs:
// the kernel lists a type in /proc/filesystems only once its module is loaded.
#include <filesystem>
#include <string>

namespace platform::sysfs {

struct FileSystemProbe {
    int error = 0;           // errno of a read that failed; the rest is then empty
    std::string type;        // the signature's name ("vfat", "exfat", "ntfs", "ext4", "swap"); "" when none
    bool fileSystem = false; // the signature is a file system's (not swap, RAID, LVM or an encrypted volume)
    bool ambiguous = false;  // signatures of more than one kind: nothing is named
};

// Reads the signature at the start of node (a block device or a file holding an image).
FileSystemProbe ProbeFileSystem(const std::filesystem::path& node);

// The kernel's name of a file system the probe found ("ntfs" is the kernel's "ntfs3"); ""
// when the probe found no file system.
std::string KernelFileSystemType(const FileSystemProbe& probe);

} // namespace platform::sysfs

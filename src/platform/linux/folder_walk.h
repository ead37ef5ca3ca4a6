#pragma once
// Folders reached from the root one name at a time and never through a link, so that a link put
// on the way by whoever may change a folder above redirects nothing: it is refused instead.
#include <string>

namespace platform::sysfs {

// Opens folder (an absolute path) from the root down, one name at a time and never through a
// link; with make, the folders that are missing are made (0755) on the way, and what is made is
// checked like what was there. A descriptor of the folder (O_PATH), or -1 with error (ELOOP: a
// link on the way, ENOTDIR: no folder) and failedAt: the folder that could not be made or opened.
int OpenFolderWithoutLinks(const std::string& folder, bool make, int& error, std::string& failedAt);

// Unmounts the mount at mountPoint, that one alone, its folder reached as above (a link on the way
// is refused, ELOOP); flags as umount2's (MNT_DETACH). 0, or an errno value.
int UnmountWithoutLinks(const std::string& mountPoint, int flags);

} // namespace platform::sysfs

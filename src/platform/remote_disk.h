#pragma once
// Whether a folder lies on a network file system (the program refuses to run from one when
// the settings ask for it): the statfs magic of NFS, SMB/CIFS, AFS, Ceph and 9P, and for FUSE
// mounts the mount type of /proc/self/mountinfo (fuse.sshfs).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

enum class RemoteKind { Local, Nfs, Smb, Afs, Ceph, NineP, Sshfs };

// The kind from a statfs f_type and, for FUSE, the mount's type text ("fuse.sshfs").
RemoteKind RemoteKindOf(int64_t fsType, std::string_view fuseType);
// The file-system type of the mount that holds path, from mountinfo text ("" when none).
std::string MountTypeOf(std::string_view mountinfo, const std::filesystem::path& path);
// The kind of the folder's file system; Local when it cannot be told.
RemoteKind RemoteKindOfFolder(const std::filesystem::path& folder);
inline bool IsRemoteFolder(const std::filesystem::path& folder) {
    return RemoteKindOfFolder(folder) != RemoteKind::Local;
}

} // namespace platform

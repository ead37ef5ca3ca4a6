/*
 * Tells whether a folder lies on a network file system. RemoteKindOfFolder calls statfs and maps
 * f_type through RemoteKindOf. FUSE's magic says nothing of what is mounted, so only for FUSE it
 * reads /proc/self/mountinfo and lets MountTypeOf pick the type of the mount holding the folder's
 * canonical path. A failed statfs gives Local.
 */
#include "platform/remote_disk.h"

#include <fstream>
#include <sstream>
#include <sys/vfs.h>
#include <vector>

namespace platform {

namespace {

constexpr int64_t kNfsMagic = 0x6969;
constexpr int64_t kSmbMagic = 0x517B;
constexpr int64_t kCifsMagic = 0xFF534D42;
constexpr int64_t kSmb2Magic = 0xFE534D42;
constexpr int64_t kAfsMagic = 0x5346414F;
constexpr int64_t kKafsMagic = 0x6B414653;
constexpr int64_t kCephMagic = 0x00C36400;
constexpr int64_t kV9fsMagic = 0x01021997;
constexpr int64_t kFuseMagic = 0x65735546;

// Undoes the octal escapes (\040 for a blank) of a mountinfo path.
std::string Unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto octal = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '7'; };
        if (s[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            // Example: "\040" gives 0*64 + 4*8 + 0 = 32, a blank, and i then skips the three
            // digits.
            const int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
            out += static_cast<char>(v);
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// True when mount is path or one of its parents.
bool Holds(const std::string& mount, const std::string& path) {
    // Needed because the test below wants a '/' right after the mount, and in "/home" the root's
    // "/" is followed by 'h'.
    if (mount == "/")
        return true;
    // The '/' after the prefix keeps "/mnt/a" from holding "/mnt/ab".
    return path == mount ||
           (path.size() > mount.size() && path.compare(0, mount.size(), mount) == 0 && path[mount.size()] == '/');
}

} // namespace

RemoteKind RemoteKindOf(int64_t fsType, std::string_view fuseType) {
    switch (fsType) {
    case kNfsMagic:
        return RemoteKind::Nfs;
    case kSmbMagic:
    case kCifsMagic:
    case kSmb2Magic:
        return RemoteKind::Smb;
    case kAfsMagic:
    case kKafsMagic:
        return RemoteKind::Afs;
    case kCephMagic:
        return RemoteKind::Ceph;
    case kV9fsMagic:
        return RemoteKind::NineP;
    case kFuseMagic:
        // Of all FUSE mounts only sshfs counts as remote; every other FUSE type is treated as
        // local.
        return fuseType == "fuse.sshfs" ? RemoteKind::Sshfs : RemoteKind::Local;
    default:
        return RemoteKind::Local;
    }
}

std::string MountTypeOf(std::string_view mountinfo, const std::filesystem::path& path) {
    const std::string target = path.lexically_normal().string();
    std::string best;
    std::string bestType;
    std::istringstream lines{std::string(mountinfo)};
    for (std::string line; std::getline(lines, line);) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        // The type is the field right after the lone "-", found by search because the optional
        // fields before it vary in number; lines lacking it, or having fewer than five fields, are
        // skipped.
        std::size_t dash = 0;
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        if (f.size() < 5 || dash + 1 >= f.size())
            continue;
        const std::string mount = Unescape(f[4]);
        // The last matching line of the longest mount point is the one in force.
        if (Holds(mount, target) && mount.size() >= best.size()) {
            best = mount;
            bestType = f[dash + 1];
        }
    }
    return bestType;
}

RemoteKind RemoteKindOfFolder(const std::filesystem::path& folder) {
    struct statfs st {};
    if (statfs(folder.c_str(), &st) != 0)
        return RemoteKind::Local;
    std::string fuseType;
    if (static_cast<int64_t>(st.f_type) == kFuseMagic) {
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream text;
        text << in.rdbuf();
        std::error_code ec;
        // weakly_canonical resolves symlinks so the path can match mount points as mountinfo lists
        // them; on error the folder is used as given.
        const auto canonical = std::filesystem::weakly_canonical(folder, ec);
        fuseType = MountTypeOf(text.str(), ec ? folder : canonical);
    }
    return RemoteKindOf(static_cast<int64_t>(st.f_type), fuseType);
}

} // namespace platform

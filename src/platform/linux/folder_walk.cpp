/*
 * Walks an absolute path from the root with O_PATH descriptors, opening each name relative to the
 * folder before with O_NOFOLLOW and checking with fstat that it is a real folder.
 * UnmountWithoutLinks walks to the parent that way, then unmounts the last name through the
 * parent's /proc/self/fd entry.
 */
#include "platform/linux/folder_walk.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sysfs {

namespace fs = std::filesystem;

int OpenFolderWithoutLinks(const std::string& folder, bool make, int& error, std::string& failedAt) {
    const fs::path path(folder);
    failedAt.clear();
    if (!path.is_absolute()) {
        error = EINVAL;
        failedAt = folder;
        return -1;
    }
    // fd always holds the deepest folder reached so far, and fail closes it.
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        failedAt = "/";
        return -1;
    }
    fs::path reached("/");
    const auto fail = [&fd, &error, &failedAt, &reached](int e) {
        ::close(fd);
        error = e;
        failedAt = reached.string();
        return -1;
    };
    for (const fs::path& part : path.relative_path()) {
        const std::string name = part.string();
        if (name.empty() || name == ".")
            continue;
        reached /= name;
        // ".." is refused rather than followed, since it would step back above a folder already
        // checked.
        if (name == "..")
            return fail(EINVAL);
        int next = ::openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        // A missing name is made and then opened like any other; EEXIST means another process made
        // it first, and the second open still checks it.
        if (next < 0 && errno == ENOENT && make) {
            if (::mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST)
                return fail(errno);
            next = ::openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0)
            return fail(errno);
        struct stat st {};
        const int statError = ::fstat(next, &st) == 0 ? 0 : errno;
        ::close(fd);
        fd = next;
        if (statError != 0)
            return fail(statError);
        // With O_PATH and O_NOFOLLOW, open returns the link itself instead of failing, so a link
        // shows up here and is refused with ELOOP.
        if (S_ISLNK(st.st_mode))
            return fail(ELOOP);
        if (!S_ISDIR(st.st_mode))
            return fail(ENOTDIR);
    }
    return fd;
}

int UnmountWithoutLinks(const std::string& mountPoint, int flags) {
    const fs::path path(mountPoint);
    const std::string name = path.filename().string();
    if (!path.is_absolute() || name.empty() || name == "." || name == "..")
        return EINVAL;
    int error = 0;
    std::string failedAt;
    const int parent = OpenFolderWithoutLinks(path.parent_path().string(), false, error, failedAt);
    if (parent < 0)
        return error;
    // The descriptor holds the folder above, not the mount: the mount is reached by its name from
    // the folder opened, and a link in its place is not followed.
    const std::string at = "/proc/self/fd/" + std::to_string(parent) + "/" + name;
    error = ::umount2(at.c_str(), flags | UMOUNT_NOFOLLOW) == 0 ? 0 : errno;
    ::close(parent);
    return error;
}

} // namespace platform::sysfs

#include "platform/user_runtime_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why a folder of this user's, open to nobody else, is not what st describes; empty when it is.
std::string Unusable(const struct stat& st) {
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    if (st.st_uid != ::geteuid())
        return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 077) != 0)
        return "is open to other users (mode " + ModeText(st.st_mode) + ")";
    return {};
}

} // namespace

UserRuntimeFolder FindUserRuntimeFolder() {
    // The session's runtime folder, as the login manager makes it (this user's, mode 0700).
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && Unusable(st).empty())
            return {runtime, {}};
    }
    // A folder of its own in the shared temporary folder: never a link, and made here or
    // already this user's alone.
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    const std::filesystem::path folder = base / ("vorlane-" + std::to_string(::geteuid()));
    const bool made = ::mkdir(folder.c_str(), 0700) == 0;
    if (!made && errno != EEXIST)
        return {{}, "cannot make " + folder.string() + ": " + std::strerror(errno)};
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return {{},
                folder.string() + (error == ELOOP || error == ENOTDIR ? " is a link or not a folder"
                                                                      : ": " + std::string(std::strerror(error)))};
    }
    struct stat st {};
    if (made)
        ::fchmod(fd, 0700); // whatever the umask left of it
    std::string why = ::fstat(fd, &st) == 0 ? Unusable(st) : std::string(std::strerror(errno));
    ::close(fd);
    if (!why.empty())
        return {{}, folder.string() + " " + why};
    return {folder, {}};
}

} // namespace platform

#include "platform/named_lock.h"

#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string LockFileFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (runtime && *runtime == '/' && std::filesystem::is_directory(runtime, ec))
        return runtime;
    return "/tmp";
}

NamedLock::NamedLock(std::string name) : name_(std::move(name)) {}

NamedLock::NamedLock(std::string name, std::filesystem::path folder)
    : name_(std::move(name)), folder_(std::move(folder)) {}

NamedLock::~NamedLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string NamedLock::FilePath() const {
    const std::filesystem::path folder = folder_.empty() ? std::filesystem::path(LockFileFolder()) : folder_;
    return (folder / SafeFileNameComponent(name_)).string();
}

namespace {

// Opens the lock file without following a link, without waiting (a FIFO planted in its place
// would wait for a writer) and without making it a controlling terminal; -1 with errno set,
// or with NamedLock::kNotARegularFile in notRegular, when it is not a regular file.
int OpenLockFile(const std::string& path, int flags, mode_t mode, bool& notRegular) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        notRegular = true;
        return -1;
    }
    return fd;
}

} // namespace

bool NamedLock::OpenFile() {
    if (!openTried_) {
        openTried_ = true;
        // O_NOFOLLOW: a link planted under the shared /tmp must not redirect the open.
        // O_CLOEXEC: a program started from this one (a copy script) must not keep the lock.
        const std::string path = FilePath();
        bool notRegular = false;
        fd_ = OpenLockFile(path, O_RDWR | O_CREAT, folder_.empty() ? 0600 : 0644, notRegular);
        openError_ = fd_ >= 0 ? 0 : notRegular ? kNotARegularFile : errno;
        struct stat st {};
        // Whatever the creator's umask: the others must be able to open it. Only a file of this
        // user's that no other name shares: a hard link must not carry the mode to another file.
        if (fd_ >= 0 && !folder_.empty() && ::fstat(fd_, &st) == 0 && st.st_uid == ::geteuid() && st.st_nlink == 1)
            ::fchmod(fd_, 0644);
        if (fd_ < 0 && !folder_.empty() && (openError_ == EACCES || openError_ == EPERM || openError_ == EROFS)) {
            // flock needs no write access: a lock file that is there is locked through a
            // read-only open. A folder that cannot be written and holds none stays unlocked.
            fd_ = OpenLockFile(path, O_RDONLY, 0, notRegular);
            if (fd_ >= 0)
                openError_ = 0;
            else if (notRegular)
                openError_ = kNotARegularFile;
        }
    }
    return fd_ >= 0;
}

std::string NamedLock::OpenErrorText() {
    const int error = OpenError();
    return error == kNotARegularFile ? "not a regular file" : std::strerror(error);
}

int NamedLock::OpenError() {
    std::lock_guard guard(fileMutex_);
    OpenFile();
    return openError_;
}

bool NamedLock::CrossProcess() {
    std::lock_guard guard(fileMutex_);
    return OpenFile();
}

void NamedLock::lock() {
    threads_.lock();
    std::lock_guard guard(fileMutex_);
    if (!OpenFile())
        return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

bool NamedLock::try_lock() {
    if (!threads_.try_lock())
        return false;
    std::lock_guard guard(fileMutex_);
    if (OpenFile() && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        threads_.unlock();
        return false;
    }
    return true;
}

void NamedLock::unlock() {
    {
        std::lock_guard guard(fileMutex_);
        if (fd_ >= 0)
            ::flock(fd_, LOCK_UN);
    }
    threads_.unlock();
}

} // namespace platform

#include "platform/named_lock.h"

#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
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

bool NamedLock::OpenFile() {
    if (!openTried_) {
        openTried_ = true;
        // O_NOFOLLOW: a link planted under the shared /tmp must not redirect the open.
        // O_CLOEXEC: a program started from this one (a copy script) must not keep the lock.
        const std::string path = FilePath();
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, folder_.empty() ? 0600 : 0644);
        openError_ = fd_ >= 0 ? 0 : errno;
        struct stat st {};
        if (fd_ >= 0 && !folder_.empty() && ::fstat(fd_, &st) == 0 && st.st_uid == ::geteuid())
            ::fchmod(fd_, 0644); // whatever the creator's umask: the others must be able to open it
        if (fd_ < 0 && !folder_.empty() && (openError_ == EACCES || openError_ == EPERM || openError_ == EROFS)) {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // flock needs no write access
            if (fd_ >= 0)
                openError_ = 0;
        }
    }
    return fd_ >= 0;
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

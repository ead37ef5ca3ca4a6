#include "platform/named_lock.h"

#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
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

NamedLock::~NamedLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string NamedLock::FilePath() const {
    return (std::filesystem::path(LockFileFolder()) / SafeFileNameComponent(name_)).string();
}

bool NamedLock::OpenFile() {
    if (!openTried_) {
        openTried_ = true;
        // O_NOFOLLOW: a link planted under the shared /tmp must not redirect the open.
        fd_ = ::open(FilePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    return fd_ >= 0;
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

#include "mprun/result_file_io.h"

#include "platform/whole_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mprun {

namespace {

bool WriteEvery(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

bool WriteResultFileWhole(const std::filesystem::path& path, std::string_view bytes) {
    return platform::WriteFileWhole(path, bytes);
}

ResultAppendFile::ResultAppendFile(const std::filesystem::path& path, bool create) {
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    if (create)
        flags |= O_CREAT;
    fd_ = ::open(path.c_str(), flags, 0644);
}

ResultAppendFile::~ResultAppendFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

long long ResultAppendFile::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

bool ResultAppendFile::Append(std::string_view line) {
    return fd_ >= 0 && WriteEvery(fd_, line);
}

bool ResultAppendFile::SyncAndClose() {
    if (fd_ < 0)
        return false;
    const bool ok = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return ok && closed;
}

} // namespace mprun

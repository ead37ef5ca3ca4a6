/*
 * Whole files go through platform::WriteFileWhole; appended files use one descriptor opened with
 * O_APPEND, so each Append lands at the current end. SyncAndClose fsyncs, then closes once,
 * leaving the object closed for the destructor.
 */
#include "mprun/result_file_io.h"

#include "platform/whole_file.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mprun {

bool WriteResultFileWhole(const std::filesystem::path& path, std::string_view bytes) {
    return platform::WriteFileWhole(path, bytes);
}

ResultAppendFile::ResultAppendFile(const std::filesystem::path& path, bool create) {
    // O_NOFOLLOW refuses a symbolic link; without create, a missing file leaves fd_ at -1.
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
    return fd_ >= 0 && platform::WriteEvery(fd_, line);
}

bool ResultAppendFile::SyncAndClose() {
    if (fd_ < 0)
        return false;
    // Close runs even when fsync failed, and fd_ is cleared so it is never closed twice.
    const bool ok = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return ok && closed;
}

} // namespace mprun

/*
 * Reads a file whole only when it is a regular file within a size bound, without blocking on a
 * FIFO and, unless links are followed, without reading through a link. ReadRegularFile checks the
 * path, opens it, checks the open descriptor again and reads through ReadUpTo; NotReadText turns a
 * refused read into message text.
 */
#include "platform/bounded_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool ReadUpTo(int fd, uint64_t offset, std::size_t max, std::string& out) {
    out.clear();
    char buffer[65536];
    while (out.size() < max) {
        const std::size_t want = std::min(sizeof buffer, max - out.size());
        // Reading at offset plus what is already held leaves the descriptor's position unused;
        // EINTR retries and 0 ends at end of file.
        const ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(offset + out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

RegularFileRead ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes, ReadLinks links) {
    using Status = RegularFileRead::Status;
    RegularFileRead r;
    struct stat st {};
    const bool follow = links == ReadLinks::Follow;
    if ((follow ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st)) != 0) {
        // A missing name keeps the default status Missing with no reason.
        if (errno != ENOENT) {
            r.status = Status::Unreadable;
            r.why = std::strerror(errno);
        }
        return r;
    }
    // Opened without waiting on a FIFO put in its place since, and (unless links are followed)
    // without following a link put there.
    const bool regular = S_ISREG(st.st_mode);
    const int fd =
        regular ? ::open(file.c_str(), O_RDONLY | (follow ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    // ELOOP means O_NOFOLLOW met a link put there since the check; it falls through to NotRegular
    // below.
    if (fd < 0 && regular && errno != ELOOP) {
        r.status = errno == ENOENT ? Status::Missing : Status::Unreadable;
        r.why = std::strerror(errno);
        return r;
    }
    // fstat on the open descriptor catches a file replaced between the path check and the open.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        r.status = Status::NotRegular;
        return r;
    }
    // One byte past the bound is asked for: with a 4194304-byte bound a file of that size is Read
    // and one of 4194305 bytes is TooLarge.
    const bool read = ReadUpTo(fd, 0, maxBytes + 1, r.text);
    // errno is saved before close, which may change it.
    const int readErrno = errno;
    ::close(fd);
    if (!read) {
        r.status = Status::Unreadable;
        r.why = std::strerror(readErrno);
        r.text.clear();
    } else if (r.text.size() > maxBytes) {
        r.status = Status::TooLarge;
        r.text.clear();
    } else {
        r.status = Status::Read;
    }
    return r;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
    constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kUtf8ByteOrderMark))
        text.remove_prefix(kUtf8ByteOrderMark.size());
    return text;
}

std::string NotReadText(const RegularFileRead& read, std::size_t maxBytes) {
    using Status = RegularFileRead::Status;
    switch (read.status) {
    case Status::NotRegular:
        return "is not a regular file";
    case Status::TooLarge:
        return "is larger than " + std::to_string(maxBytes) + " bytes";
    case Status::Unreadable:
        return "cannot be read (" + read.why + ")";
    case Status::Read:
    case Status::Missing:
        break;
    }
    return {};
}

} // namespace platform

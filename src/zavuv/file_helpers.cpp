/*
 * Provides file size queries and a bounded read at an offset, built on std::filesystem and C
 * stdio; the filesystem calls use error_code overloads, so failures give 0 instead of throwing.
 */
#include "zavuv/file_helpers.h"

#include "zavuv/log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace {

struct FileCloser {
    // The unique_ptr deleter closes the file on every return path of ReadFileBytesAt.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

std::uint64_t GetFileLength(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return 0;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::uint64_t GetFileLengthKB(const std::filesystem::path& path) {
    const std::uint64_t size = GetFileLength(path);
    return size / 1024 + (size % 1024 != 0 ? 1 : 0);
}

bool ReadFileBytesAt(const std::filesystem::path& path, std::uint64_t offset, std::size_t count,
                     std::span<std::uint8_t> buffer) {
    // Needs count + 1 bytes: count 6 needs a buffer of at least 7.
    if (count >= buffer.size()) {
        LogPrint("ReadFileBytesAt: %zu bytes do not fit a buffer of %zu\n", count, buffer.size());
        return false;
    }
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return false;
    }
    std::memset(buffer.data(), 0xFF, count);
    // Whatever the read does not reach (past the end, or an offset beyond it) stays 0xFF.
    if (offset <= static_cast<std::uint64_t>(INT64_MAX) &&
        fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) == 0) {
        // The read runs only when the offset fits off_t (at most INT64_MAX) and the seek succeeds.
        std::fread(buffer.data(), 1, count, file.get());
    }
    buffer[count] = 0;
    return true;
}

#pragma once
// The two ways a result file is written so that a crash cannot leave it torn: whole
// (temporary file beside it, fsync, rename over the old one) or line by line (one
// append write per line, fsync at the end).
#include <filesystem>
#include <string_view>

namespace mprun {

// False (the old file untouched, no temporary left) when any step fails.
bool WriteResultFileWhole(const std::filesystem::path& path, std::string_view bytes);

// An append-only file; each Append is one write(2) of the whole line.
class ResultAppendFile {
public:
    // Opens path for appending, creating it when create is set; IsOpen() tells.
    ResultAppendFile(const std::filesystem::path& path, bool create);
    ~ResultAppendFile();
    ResultAppendFile(const ResultAppendFile&) = delete;
    ResultAppendFile& operator=(const ResultAppendFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    long long Size() const; // -1 when unknown
    bool Append(std::string_view line);
    bool SyncAndClose();

private:
    int fd_ = -1;
};

} // namespace mprun

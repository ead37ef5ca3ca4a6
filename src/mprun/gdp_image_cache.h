#pragma once
// The files the GDP image is built from (GDP.bin and the seven table files of its parameter
// area), read once and kept until one of them changes: a later check compares each file's
// name, size, times and inode with what they were when it was read, and reads again only
// when one differs. Reading may run on any thread; the cache is shared under its own lock.
#include "zavuv/firmware_files.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

namespace mprun {

// What a file looks like from outside: a rewrite, a copy over it or a rename onto it changes
// at least one of these.
struct FileStamp {
    bool exists = false;
    uint64_t size = 0;
    uint64_t inode = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::filesystem::path& path);

struct GdpSources {
    std::filesystem::path gdp;
    std::array<std::filesystem::path, 7> tables; // slot order
    bool operator==(const GdpSources&) const = default;
};
// GDP.bin of the program folder and the table files AP_Param names now.
GdpSources GdpSourcesNow();

class GdpFileCache {
public:
    // The files as last read, when the same files still carry the stamps they had then;
    // else null.
    std::shared_ptr<const GdpSourceFiles> Fresh(const GdpSources& sources) const;
    // Reads the files and keeps them with the stamps taken before the read (a file changed
    // while it was read is read again next time).
    std::shared_ptr<const GdpSourceFiles> Read(const GdpSources& sources);
    void Clear();

private:
    using Stamps = std::array<FileStamp, 8>;
    static Stamps StampsOf(const GdpSources& sources);
    mutable std::mutex mutex_;
    GdpSources sources_;
    Stamps stamps_{};
    std::shared_ptr<const GdpSourceFiles> files_;
};
// The program's one cache.
GdpFileCache& GdpFiles();

} // namespace mprun

/*
 * Keeps the GDP file and its seven table files in memory as one shared, read-only set until their
 * stat data moves. StampOf turns one file into that data, StampsOf fills slot 0 with the GDP file
 * and slots 1-7 with the tables, and Fresh compares those slots with the ones Read stored.
 */
#include "mprun/gdp_image_cache.h"

#include "platform/paths.h"
#include "zavuv/param_image.h"

#include <sys/stat.h>

namespace mprun {

// A path that is empty or that stat cannot reach gives the all-default stamp, so two missing files
// compare equal. Times are folded to nanoseconds: 2 s and 5 ns give 2000000005.
FileStamp StampOf(const std::filesystem::path& path) {
    FileStamp s;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.size = static_cast<uint64_t>(st.st_size);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

GdpSources GdpSourcesNow() {
    return {platform::ProgramDir() / "GDP.bin", ParamTablePaths()};
}

GdpFileCache::Stamps GdpFileCache::StampsOf(const GdpSources& sources) {
    Stamps s;
    s[0] = StampOf(sources.gdp);
    for (std::size_t i = 0; i < sources.tables.size(); ++i)
        s[i + 1] = StampOf(sources.tables[i]);
    return s;
}

std::shared_ptr<const GdpSourceFiles> GdpFileCache::Fresh(const GdpSources& sources) const {
    {
        const std::lock_guard lock(mutex_);
        if (!files_ || !(sources_ == sources))
            return nullptr;
    }
    // The files are stat-ed between the two locks so no file system call holds the mutex. The
    // second check catches a Read that replaced the set meanwhile.
    const Stamps now = StampsOf(sources);
    const std::lock_guard lock(mutex_);
    return files_ && sources_ == sources && stamps_ == now ? files_ : nullptr;
}

std::shared_ptr<const GdpSourceFiles> GdpFileCache::Read(const GdpSources& sources) {
    const Stamps before = StampsOf(sources);
    auto files = std::make_shared<const GdpSourceFiles>(ReadGdpSourceFiles(sources.gdp, sources.tables));
    const std::lock_guard lock(mutex_);
    sources_ = sources;
    stamps_ = before;
    files_ = files;
    return files;
}

void GdpFileCache::Clear() {
    const std::lock_guard lock(mutex_);
    files_.reset();
    sources_ = {};
}

GdpFileCache& GdpFiles() {
    static GdpFileCache cache;
    return cache;
}

} // namespace mprun

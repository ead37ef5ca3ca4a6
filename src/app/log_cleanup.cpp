/*
 * Deletes the ".txt" log files of one folder after refusing the root and home folders. Both the
 * folder and home are resolved the same way before they are compared, and each entry is checked
 * with lstat, so links are judged as themselves.
 */
#include "app/log_cleanup.h"

#include "zavuv/log.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Follows links where the path exists; if resolving fails, the lexically normalized path is used
// instead.
fs::path Resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    if (ec)
        return p.lexically_normal();
    // "dir/" and "dir" are the same folder.
    if (!r.has_filename() && r.has_parent_path() && r != r.root_path())
        r = r.parent_path();
    return r;
}

bool EndsWithTxt(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".txt";
}

} // namespace

// lstat does not follow links, so a link to a writable text file is not regular and stays.
bool IsClearableLogFile(const fs::path& entry) {
    const std::string name = entry.filename().string();
    if (name.empty() || name.front() == '.' || !EndsWithTxt(name))
        return false;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0)
        return false;
    // Only the owner's write bit is checked.
    return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

LogCleanupResult ClearLogFolder(const std::string& logPath, const std::string& home) {
    LogCleanupResult r;
    // An empty log path means the current folder.
    const fs::path folder = Resolved(fs::path(logPath.empty() ? std::string(".") : logPath));
    const bool isRoot = folder == folder.root_path();
    const bool isHome = !home.empty() && folder == Resolved(fs::path(home));
    if (isRoot || isHome) {
        r.refused = true;
        r.message = "The log folder \"" + folder.string() + "\" is the " + (isRoot ? "root" : "home") +
                    " folder; its files are not deleted.";
        LogPrint("######### - Clear Log Files refused: %s\n", folder.c_str());
        return r;
    }
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return r;
    // The walk stops at the first error reading the folder. A file whose removal fails is left out
    // of deleted without any message.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        if (!IsClearableLogFile(entry))
            continue;
        std::error_code rm;
        if (fs::remove(entry, rm))
            r.deleted.push_back(entry);
    }
    return r;
}

#include "platform/whole_file.h"

#include "platform/host_tag.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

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

void SyncFolder(const std::filesystem::path& folder) {
    const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
}

namespace {

// The work file's name beside target: "<name>.<host tag>.<pid>.<n>.tmp", the name cut where
// the whole would pass the system's limit on a name (the tail is what identifies it).
std::filesystem::path WorkFileName(const std::filesystem::path& target, int attempt) {
    constexpr std::size_t kNameMax = 255;
    const std::string tail =
        "." + HostTag() + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    std::string name = target.filename().string();
    if (name.size() + tail.size() > kNameMax)
        name.resize(kNameMax > tail.size() ? kNameMax - tail.size() : 0);
    return target.parent_path() / (name + tail);
}

// A new work file beside target, written whole and flushed; empty on failure (nothing left).
std::filesystem::path WriteWorkFile(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = WorkFileName(target, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return {};
    bool ok = WriteEvery(fd, bytes);
    ok = ok && ::fchmod(fd, mode) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return {};
    }
    return temp;
}

// The file a save replaces (a followed link's target) and the access bits the new file gets.
std::filesystem::path SaveTarget(const std::filesystem::path& path, LinkRule links, unsigned& mode, ModeRule modes) {
    std::error_code ec;
    std::filesystem::path target = path;
    if (links == LinkRule::Follow && std::filesystem::is_symlink(target, ec)) {
        target = std::filesystem::canonical(target, ec);
        if (ec)
            return {};
    }
    struct stat old {};
    if (modes == ModeRule::KeepExisting && ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 07777;
    return target;
}

// True when the pid names a process that still runs (or one this process may not signal).
bool ProcessRuns(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The pid of a work file this program wrote on this host ("<name>.<host tag>.<pid>.<n>.tmp"),
// or 0 when the name is none: a file of another machine, of another program or of a user.
long WorkFilePid(std::string_view name) {
    constexpr std::string_view kTail = ".tmp";
    if (name.size() <= kTail.size() || !name.ends_with(kTail))
        return 0;
    std::string_view stem = name.substr(0, name.size() - kTail.size());
    // The last three dot-separated fields: tag, pid, n.
    std::string_view fields[3];
    for (int i = 2; i >= 0; --i) {
        const std::size_t dot = stem.rfind('.');
        if (dot == std::string_view::npos || dot == 0)
            return 0;
        fields[i] = stem.substr(dot + 1);
        stem = stem.substr(0, dot);
    }
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (fields[0] != HostTag() || !digits(fields[1]) || !digits(fields[2]))
        return 0;
    return std::stol(std::string(fields[1]));
}

} // namespace

WholeFileWrite::WholeFileWrite(const std::filesystem::path& path, std::string_view bytes, LinkRule links, unsigned mode,
                               ModeRule modes) {
    target_ = SaveTarget(path, links, mode, modes);
    if (!target_.empty())
        temp_ = WriteWorkFile(target_, bytes, mode);
}

WholeFileWrite::~WholeFileWrite() {
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

bool WholeFileWrite::Commit() {
    if (temp_.empty())
        return false;
    const bool ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok)
        ::unlink(temp_.c_str());
    temp_.clear();
    if (ok)
        SyncFolder(target_.parent_path());
    return ok;
}

bool WriteFileWhole(const std::filesystem::path& path, std::string_view bytes, LinkRule links, unsigned mode,
                    ModeRule modes) {
    WholeFileWrite write(path, bytes, links, mode, modes);
    return write.Commit();
}

NewFileResult WriteNewFileWhole(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
    const std::filesystem::path temp = WriteWorkFile(path, bytes, mode);
    if (temp.empty())
        return NewFileResult::Failed;
    NewFileResult result = NewFileResult::Written;
    // Put in place only when the name is free: a rename that never replaces, else a hard link
    // (which fails on an existing name too).
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            result = NewFileResult::Exists;
        else if (::link(temp.c_str(), path.c_str()) != 0)
            result = errno == EEXIST ? NewFileResult::Exists : NewFileResult::Failed;
        ::unlink(temp.c_str());
    }
    if (result == NewFileResult::Written)
        SyncFolder(path.parent_path());
    return result;
}

std::vector<std::filesystem::path> RemoveDeadWorkFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> removed;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const long pid = WorkFilePid(it->path().filename().string());
        if (pid <= 0 || pid == ::getpid() || ProcessRuns(pid))
            continue;
        std::error_code kind;
        const auto status = it->symlink_status(kind);
        if (kind || !(std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)))
            continue;
        if (::unlink(it->path().c_str()) == 0)
            removed.push_back(it->path());
    }
    return removed;
}

} // namespace platform

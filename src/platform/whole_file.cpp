#include "platform/whole_file.h"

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

namespace {

void SyncFolder(const std::filesystem::path& folder) {
    const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
}

// A new work file beside target, written whole and flushed; empty on failure (nothing left).
std::filesystem::path WriteWorkFile(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target;
        temp += "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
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

// The pid of a work-file name "<name>.<pid>.<n>.tmp", or 0 when the name is none.
long WorkFilePid(const std::string& name) {
    constexpr std::string_view kTail = ".tmp";
    if (name.size() <= kTail.size() || name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0)
        return 0;
    const std::string stem = name.substr(0, name.size() - kTail.size());
    const std::size_t dotN = stem.rfind('.');
    if (dotN == std::string::npos || dotN + 1 == stem.size() || dotN == 0)
        return 0;
    const std::size_t dotPid = stem.rfind('.', dotN - 1);
    if (dotPid == std::string::npos || dotPid == 0 || dotPid + 1 == dotN)
        return 0;
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view pid(stem.data() + dotPid + 1, dotN - dotPid - 1);
    if (!digits(pid) || !digits(std::string_view(stem).substr(dotN + 1)))
        return 0;
    return std::stol(std::string(pid));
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

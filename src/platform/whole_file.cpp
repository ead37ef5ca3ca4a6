#include "platform/whole_file.h"

#include "platform/host_tag.h"
#include "platform/paths.h"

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

std::function<void(WholeFileStep, const std::filesystem::path&)>& StepHook() {
    static std::function<void(WholeFileStep, const std::filesystem::path&)> hook;
    return hook;
}

void Step(WholeFileStep step, const std::filesystem::path& target) {
    if (const auto& hook = StepHook())
        hook(step, target);
}

// A work file's name in folder for target: "<name>.<host tag>.<pid>.<n>.tmp", the name cut
// where the whole would pass the system's limit on a name (the tail is what identifies it).
std::filesystem::path WorkFileName(const std::filesystem::path& folder, const std::filesystem::path& target,
                                   int attempt) {
    constexpr std::size_t kNameMax = 255;
    const std::string tail =
        "." + HostTag() + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    std::string name = target.filename().string();
    if (name.size() + tail.size() > kNameMax)
        name.resize(kNameMax > tail.size() ? kNameMax - tail.size() : 0);
    return folder / (name + tail);
}

bool FlushWhole(int fd, std::string_view bytes, unsigned mode, const std::optional<FileOwner>& owner) {
    bool ok = WriteEvery(fd, bytes);
    ok = ok && (!owner || ::fchown(fd, owner->uid, owner->gid) == 0);
    ok = ok && ::fchmod(fd, mode) == 0;
    return ok && ::fsync(fd) == 0;
}

// A new work file beside target, written whole and flushed; empty on failure (nothing left).
std::filesystem::path WriteWorkFile(const std::filesystem::path& target, std::string_view bytes, unsigned mode,
                                    const std::optional<FileOwner>& owner) {
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = WorkFileName(target.parent_path(), target, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return {};
    bool ok = FlushWhole(fd, bytes, mode, owner);
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        return {};
    }
    return temp;
}

// An unnamed file gets its name through /proc (linkat of /proc/self/fd/N).
bool CanNameUnnamedFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// The bytes in an unnamed file of target's folder, flushed: a process killed before the file
// has a name leaves nothing. -1 where the file system has no such files, or on failure.
int WriteUnnamedFile(const std::filesystem::path& target, std::string_view bytes, unsigned mode,
                     const std::optional<FileOwner>& owner) {
    if (!CanNameUnnamedFiles())
        return -1;
    const std::filesystem::path folder = target.parent_path();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0 && !FlushWhole(fd, bytes, mode, owner)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Gives the unnamed file a name that no file holds; errno says why not.
bool NameUnnamedFile(int fd, const std::filesystem::path& name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The work name from which the unnamed file replaces target: in the program folder when that is
// on target's file system (the start cleans it, whichever folder target lies in), else beside
// target. Empty when neither takes a name.
std::filesystem::path NameWorkFile(int fd, const std::filesystem::path& target) {
    for (const std::filesystem::path& folder : {ProgramDir(), target.parent_path()})
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path name = WorkFileName(folder, target, attempt);
            if (NameUnnamedFile(fd, name))
                return name;
            if (errno != EEXIST)
                break;
        }
    return {};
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
                               ModeRule modes, std::optional<FileOwner> owner) {
    target_ = SaveTarget(path, links, mode, modes);
    if (target_.empty()) {
        error_ = ENOENT;
        return;
    }
    fd_ = WriteUnnamedFile(target_, bytes, mode, owner);
    if (fd_ < 0)
        temp_ = WriteWorkFile(target_, bytes, mode, owner);
    if (Ready())
        Step(WholeFileStep::Written, target_);
    else
        error_ = errno;
}

WholeFileWrite::~WholeFileWrite() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

bool WholeFileWrite::Commit() {
    if (fd_ >= 0) {
        // A file that is not there yet gets the bytes under its name at once; one that is there
        // is replaced from a work name by a rename.
        const bool named = NameUnnamedFile(fd_, target_);
        error_ = named ? 0 : errno;
        if (!named && errno == EEXIST) {
            temp_ = NameWorkFile(fd_, target_);
            error_ = temp_.empty() ? errno : 0;
        }
        ::close(fd_);
        fd_ = -1;
        if (named) {
            SyncFolder(target_.parent_path());
            return true;
        }
    }
    if (temp_.empty()) {
        error_ = error_ != 0 ? error_ : EINVAL;
        return false;
    }
    Step(WholeFileStep::Named, target_);
    const bool ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        error_ = errno;
        ::unlink(temp_.c_str());
    }
    temp_.clear();
    if (ok)
        SyncFolder(target_.parent_path());
    return ok;
}

bool WriteFileWhole(const std::filesystem::path& path, std::string_view bytes, LinkRule links, unsigned mode,
                    ModeRule modes, std::optional<FileOwner> owner) {
    WholeFileWrite write(path, bytes, links, mode, modes, owner);
    return write.Commit();
}

NewFileResult WriteNewFileWhole(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
    std::filesystem::path written;
    return WriteNewFileWhole([&path](int) { return path; }, 1, bytes, written, mode);
}

NewFileResult WriteNewFileWhole(const std::function<std::filesystem::path(int)>& nameOf, int names,
                                std::string_view bytes, std::filesystem::path& written, unsigned mode) {
    if (names <= 0)
        return NewFileResult::Failed;
    const std::filesystem::path first = nameOf(0);
    NewFileResult result = NewFileResult::Exists;
    // The file is written and flushed once; a taken name costs only the try of the next one.
    if (const int fd = WriteUnnamedFile(first, bytes, mode, std::nullopt); fd >= 0) {
        Step(WholeFileStep::Written, first);
        for (int i = 0; i < names && result == NewFileResult::Exists; ++i) {
            const std::filesystem::path name = i == 0 ? first : nameOf(i);
            if (NameUnnamedFile(fd, name)) {
                result = NewFileResult::Written;
                written = name;
            } else if (errno != EEXIST) {
                result = NewFileResult::Failed;
            }
        }
        ::close(fd);
    } else {
        const std::filesystem::path temp = WriteWorkFile(first, bytes, mode, std::nullopt);
        if (temp.empty())
            return NewFileResult::Failed;
        Step(WholeFileStep::Written, first);
        // Put in place only under a free name: a rename that never replaces, else a hard link
        // (which fails on an existing name too).
        bool renamed = false;
        for (int i = 0; i < names && result == NewFileResult::Exists; ++i) {
            const std::filesystem::path name = i == 0 ? first : nameOf(i);
            if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
                renamed = true;
                result = NewFileResult::Written;
            } else if (errno != EEXIST) {
                if (::link(temp.c_str(), name.c_str()) == 0)
                    result = NewFileResult::Written;
                else if (errno != EEXIST)
                    result = NewFileResult::Failed;
            }
            if (result == NewFileResult::Written)
                written = name;
        }
        if (!renamed)
            ::unlink(temp.c_str());
    }
    if (result == NewFileResult::Written)
        SyncFolder(first.parent_path());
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

void SetWholeFileStepHookForTest(std::function<void(WholeFileStep, const std::filesystem::path&)> hook) {
    StepHook() = std::move(hook);
}

} // namespace platform

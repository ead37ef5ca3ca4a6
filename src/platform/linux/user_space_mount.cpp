#include "platform/linux/user_space_mount.h"

#include "platform/linux/child_start.h"
#include "platform/linux/folder_walk.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::sysfs {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The name every program of user space is started under (its first argument), whichever of its
// files is found; a killed program's server is known by it.
constexpr char kNtfsProgramName[] = "mount.ntfs-3g";
constexpr char kNtfsPackage[] = "ntfs-3g";
constexpr char kPrivateInner[] = "m"; // the folder inside the private folder's file system
constexpr std::size_t kPrivateSuffix = 6;
// How long a server that does not end by itself is given after SIGTERM, and after SIGKILL.
constexpr int kServerTermMs = 2000;

// The status of a process of ours that has ended, kept once it was read.
struct ProcessEnd {
    bool ended = false;
    int status = 0;
};

ProcessEnd PollChild(pid_t pid) {
    int status = 0;
    pid_t r = 0;
    do
        r = ::waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid)
        return {true, status};
    if (r < 0)
        return {true, -1}; // not ours to wait for any more
    return {};
}

void KillChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the folder `name` in the folder open as dirFd is a mount of its own (another file system
// than dirFd's).
bool MountedAt(int dirFd, const char* name) {
    struct stat above {};
    struct stat self {};
    return ::fstat(dirFd, &above) == 0 && ::fstatat(dirFd, name, &self, AT_SYMLINK_NOFOLLOW) == 0 &&
           self.st_dev != above.st_dev;
}

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string RandomSuffix() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, kPrivateSuffix> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(Clock::now().time_since_epoch().count() >> (i * 5));
    std::string out;
    for (unsigned char b : bytes)
        out += letters[b % (sizeof letters - 1)];
    return out;
}

// A process's arguments; empty when it is gone or not ours to read.
std::vector<std::string> Arguments(const fs::path& processDir) {
    std::ifstream in(processDir / "cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    std::size_t total = 0;
    for (char c; in.get(c) && total < 65536; ++total) {
        if (c == '\0') {
            args.push_back(std::move(arg));
            arg.clear();
        } else {
            arg += c;
        }
    }
    return args;
}

// The mount point a server was started with, when its arguments are those of ours and name a private
// folder directly under folder: "" otherwise.
std::string ServedUnder(const std::vector<std::string>& args, const fs::path& folder) {
    if (args.size() != 5 || args[0] != kNtfsProgramName || args[1] != "-o")
        return {};
    const fs::path mountPoint(args[4]);
    const fs::path privateFolder = mountPoint.parent_path();
    if (mountPoint.filename() != kPrivateInner || privateFolder.parent_path() != folder ||
        !IsPrivateFolderName(privateFolder.filename().string()))
        return {};
    return args[4];
}

// The system calls themselves: the C library's declarations of them are not usable from C++ here.
int OpenPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void SignalPidfd(int pidfd, int signal) {
    ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

bool WaitEnd(int pidfd, int waitMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        pollfd p{pidfd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

bool MountsInUserSpace(const std::string& probeType) {
    return probeType == "ntfs";
}

std::string UserSpaceMountProgram(const std::string& probeType) {
    if (!MountsInUserSpace(probeType))
        return {};
    for (const char* path : {"/usr/sbin/mount.ntfs-3g", "/sbin/mount.ntfs-3g", "/usr/bin/ntfs-3g", "/bin/ntfs-3g"})
        if (::access(path, X_OK) == 0)
            return path;
    return {};
}

bool IsPrivateFolderName(const std::string& name) {
    if (name.size() < kPrivateSuffix + 3 || name[0] != '.' || name[name.size() - kPrivateSuffix - 1] != '-')
        return false;
    for (std::size_t i = name.size() - kPrivateSuffix; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

UserSpaceMounter::~UserSpaceMounter() {
    Undo();
}

void UserSpaceMounter::Undo() {
    if (pid_ > 0) {
        // Not handed over: the program's mount goes, and the program with it.
        if (mounted_) {
            const std::string inner = FdPath(topFd_) + "/" + kPrivateInner;
            if (::umount2(inner.c_str(), UMOUNT_NOFOLLOW) != 0)
                ::umount2(inner.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
            if (EndOfUserSpaceMount(pid_, kUserSpaceEndMs) == ETIMEDOUT)
                KillChild(pid_);
        } else if (!PollChild(pid_).ended) {
            KillChild(pid_);
            if (topFd_ >= 0)
                ::umount2((FdPath(topFd_) + "/" + kPrivateInner).c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
        }
        pid_ = 0;
        mounted_ = false;
    }
    if (topFd_ >= 0) {
        // Our descriptor holds it: detached, it goes once the descriptor is closed.
        ::umount2(FdPath(topFd_).c_str(), MNT_DETACH);
        ::close(topFd_);
        topFd_ = -1;
    }
    if (madeFolder_)
        ::unlinkat(parentFd_, name_.c_str(), AT_REMOVEDIR);
    madeFolder_ = false;
    if (parentFd_ >= 0)
        ::close(parentFd_);
    parentFd_ = -1;
}

UserSpaceMount UserSpaceMounter::MountPrivately(const fs::path& node, const std::string& probeType,
                                                const std::string& options, const std::string& mountFolder) {
    Undo();
    UserSpaceMount out;
    const std::string program = program_.empty() ? UserSpaceMountProgram(probeType) : program_;
    if (program.empty()) {
        out.error = ENOENT;
        out.obstacle = {MountObstacle::Kind::NoProgram, kNtfsProgramName, kNtfsPackage};
        return out;
    }
    const auto obstacle = [&out](MountObstacle::Kind kind, const std::string& place, int error) {
        out.error = error;
        out.obstacle = {kind, place, kNtfsPackage};
        return out;
    };
    const fs::path in = fs::path(mountFolder).parent_path();
    int error = 0;
    std::string failedAt;
    parentFd_ = OpenFolderWithoutLinks(in.string(), false, error, failedAt);
    if (parentFd_ < 0)
        return obstacle(MountObstacle::Kind::PrivateFolder, in.string(), error);
    for (int attempt = 0; attempt < 16 && !madeFolder_; ++attempt) {
        name_ = "." + fs::path(mountFolder).filename().string() + "-" + RandomSuffix();
        if (::mkdirat(parentFd_, name_.c_str(), 0700) == 0)
            madeFolder_ = true;
        else if (errno != EEXIST)
            break;
    }
    if (!madeFolder_)
        return obstacle(MountObstacle::Kind::PrivateFolder, in.string(), errno);
    const std::string privatePath = (in / name_).string();
    // A small file system of its own on it, so that moving a mount from it is allowed whatever the
    // sharing of the folder above; the mount goes onto the folder made (opened, not by its path).
    {
        const int made = ::openat(parentFd_, name_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (made < 0)
            return obstacle(MountObstacle::Kind::PrivateFolder, privatePath, errno);
        const int r =
            ::mount("none", FdPath(made).c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0700,size=64k");
        const int mountError = errno;
        ::close(made);
        if (r != 0)
            return obstacle(MountObstacle::Kind::PrivateFolder, privatePath, mountError);
    }
    topFd_ = ::openat(parentFd_, name_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (topFd_ < 0 || !MountedAt(parentFd_, name_.c_str()))
        return obstacle(MountObstacle::Kind::PrivateFolder, privatePath, topFd_ < 0 ? errno : EIO);
    if (::mount(nullptr, FdPath(topFd_).c_str(), nullptr, MS_PRIVATE, nullptr) != 0 ||
        ::mkdirat(topFd_, kPrivateInner, 0700) != 0)
        return obstacle(MountObstacle::Kind::PrivateFolder, privatePath, errno);
    // The path the program is given names the folder just made.
    const std::string inner = privatePath + "/" + kPrivateInner;
    struct stat byPath {};
    struct stat made {};
    if (::stat(inner.c_str(), &byPath) != 0 || ::fstatat(topFd_, kPrivateInner, &made, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(byPath, made))
        return obstacle(MountObstacle::Kind::PrivateFolder, privatePath, EIO);

    // In the foreground: the process is the mount's, and its end is the mount's end.
    const std::string mountOptions = "no_detach," + options;
    const std::string nodeText = node.string();
    const char* const argv[] = {kNtfsProgramName, "-o", mountOptions.c_str(), nodeText.c_str(), inner.c_str(), nullptr};
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Its own session (a terminal's signals are not its), plain signals, standard input from
        // /dev/null, its messages to our standard error, no descriptor of ours beyond these.
        ::setsid();
        DefaultSignalActions();
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
        }
        CloseOthersAtExec();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), const_cast<char* const*>(argv), environ);
        ::_exit(127);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        out.error = forkError;
        return out;
    }
    pid_ = pid;
    // Mounted once the inner folder is a mount of its own; the program's end before is its failure.
    const auto until = Clock::now() + std::chrono::milliseconds(kUserSpaceMountMs);
    ProcessEnd ended;
    while (!(mounted_ = MountedAt(topFd_, kPrivateInner)) && !(ended = PollChild(pid)).ended && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!mounted_) {
        if (ended.ended)
            pid_ = 0;
        out.error = ended.ended ? EIO : ETIMEDOUT;
        std::string how = "no mount within " + std::to_string(kUserSpaceMountMs / 1000) + " s";
        if (ended.ended && ended.status >= 0 && WIFEXITED(ended.status))
            how = "it ended with status " + std::to_string(WEXITSTATUS(ended.status));
        else if (ended.ended && ended.status >= 0 && WIFSIGNALED(ended.status))
            how = "it ended by signal " + std::to_string(WTERMSIG(ended.status));
        else if (ended.ended)
            how = "it ended";
        out.obstacle = {MountObstacle::Kind::ProgramFailed, how, kNtfsPackage};
        return out;
    }
    out.pid = pid;
    return out;
}

UserSpaceMount UserSpaceMounter::MoveTo(const std::string& target) {
    UserSpaceMount out;
    if (!mounted_ || pid_ <= 0) {
        out.error = EINVAL;
        return out;
    }
    const std::string inner = FdPath(topFd_) + "/" + kPrivateInner;
    if (::mount(inner.c_str(), target.c_str(), nullptr, MS_MOVE, nullptr) != 0) {
        out.error = errno;
        return out; // undone when this ends
    }
    out.pid = pid_;
    pid_ = 0;
    mounted_ = false;
    Undo(); // the private folder, empty now
    return out;
}

UserSpaceMount MountInUserSpace(const fs::path& node, const std::string& target, const std::string& probeType,
                                const std::string& options, const std::string& mountFolder) {
    UserSpaceMounter mounter;
    const UserSpaceMount m = mounter.MountPrivately(node, probeType, options, mountFolder);
    return m.error != 0 ? m : mounter.MoveTo(target);
}

int EndOfUserSpaceMount(pid_t pid, int waitMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const ProcessEnd ended = PollChild(pid);
        if (ended.ended)
            return ended.status >= 0 && WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0 ? 0 : EIO;
        if (Clock::now() >= until)
            return ETIMEDOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<UserSpaceServer> UserSpaceServersUnder(const fs::path& proc, const std::string& folder) {
    std::vector<UserSpaceServer> out;
    const fs::path under = fs::path(folder).lexically_normal();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(proc, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string mountPoint = ServedUnder(Arguments(entry.path()), under);
        struct stat owner {};
        // Only a process we may end: ours, or any as root.
        if (mountPoint.empty() || ::stat(entry.path().c_str(), &owner) != 0 ||
            (::geteuid() != 0 && owner.st_uid != ::geteuid()))
            continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        const int pidfd = OpenPidfd(pid);
        if (pidfd < 0)
            continue;
        // The descriptor names the process that had these arguments, not one that took its number since.
        const std::vector<std::string> args = Arguments(entry.path());
        if (ServedUnder(args, under) != mountPoint) {
            ::close(pidfd);
            continue;
        }
        out.push_back({pid, pidfd, args[3], mountPoint});
    }
    return out;
}

bool EndUserSpaceServer(UserSpaceServer& server, int waitMs) {
    if (server.pidfd < 0)
        return true;
    bool ended = WaitEnd(server.pidfd, waitMs);
    for (const int signal : {SIGTERM, SIGKILL}) {
        if (ended)
            break;
        SignalPidfd(server.pidfd, signal);
        ended = WaitEnd(server.pidfd, kServerTermMs);
    }
    // A child of ours (this program's own earlier mount) is reaped here; another's is not ours to.
    siginfo_t info{};
    ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(server.pidfd), &info, WEXITED | WNOHANG);
    ::close(server.pidfd);
    server.pidfd = -1;
    return ended;
}

} // namespace platform::sysfs

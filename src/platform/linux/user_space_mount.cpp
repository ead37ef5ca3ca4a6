#include "platform/linux/user_space_mount.h"

#include "platform/linux/child_start.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::sysfs {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The status of a process of ours that has ended, kept once it was read.
struct Ended {
    bool ended = false;
    int status = 0;
};

Ended Poll(pid_t pid) {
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

bool OwnMount(const fs::path& folder) {
    struct stat self {};
    struct stat above {};
    return ::stat(folder.c_str(), &self) == 0 && ::stat(folder.parent_path().c_str(), &above) == 0 &&
           self.st_dev != above.st_dev;
}

// The private folder: made 0700 by mkdtemp, a small file system of its own on it (so that moving
// a mount from it is allowed whatever the sharing of the folder above), and the folder the
// program mounts onto inside.
struct PrivateFolder {
    std::string top;
    bool mounted = false;
    ~PrivateFolder() {
        if (mounted)
            ::umount2(top.c_str(), MNT_DETACH);
        if (!top.empty())
            ::rmdir(top.c_str());
    }
    int Make() {
        std::string name = (fs::exists("/run") ? "/run" : "/tmp") + std::string("/copy-mount-XXXXXX");
        if (::mkdtemp(name.data()) == nullptr)
            return errno;
        top = name;
        if (::mount("none", top.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0700,size=64k") != 0)
            return errno;
        mounted = true;
        if (::mount(nullptr, top.c_str(), nullptr, MS_PRIVATE, nullptr) != 0)
            return errno;
        if (::mkdir((top + "/m").c_str(), 0700) != 0)
            return errno;
        return 0;
    }
    std::string Inner() const { return top + "/m"; }
};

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

UserSpaceMount MountInUserSpace(const fs::path& node, const std::string& target, const std::string& probeType,
                                const std::string& options) {
    UserSpaceMount out;
    const std::string program = UserSpaceMountProgram(probeType);
    if (program.empty()) {
        out.error = ENODEV;
        return out;
    }
    PrivateFolder folder;
    if (const int error = folder.Make(); error != 0) {
        out.error = error;
        return out;
    }
    // In the foreground: the process is the mount's, and its end is the mount's end.
    const std::string mountOptions = "no_detach," + options;
    const std::string nodeText = node.string();
    const std::string inner = folder.Inner();
    const char* const argv[] = {"mount.ntfs-3g", "-o", mountOptions.c_str(), nodeText.c_str(), inner.c_str(), nullptr};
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
    // Mounted once the folder is a mount of its own; the program's end before is its failure.
    const auto until = Clock::now() + std::chrono::milliseconds(kUserSpaceMountMs);
    bool mounted = false;
    Ended ended;
    while (!(mounted = OwnMount(inner)) && !(ended = Poll(pid)).ended && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!mounted) {
        if (!ended.ended) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            ::umount2(inner.c_str(), MNT_DETACH);
        }
        out.error = ended.ended ? EIO : ETIMEDOUT;
        return out;
    }
    if (::mount(inner.c_str(), target.c_str(), nullptr, MS_MOVE, nullptr) != 0) {
        out.error = errno;
        ::umount2(inner.c_str(), 0);
        if (EndOfUserSpaceMount(pid, kUserSpaceEndMs) == ETIMEDOUT) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        return out;
    }
    out.pid = pid;
    return out;
}

int EndOfUserSpaceMount(pid_t pid, int waitMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const Ended ended = Poll(pid);
        if (ended.ended)
            return ended.status >= 0 && WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0 ? 0 : EIO;
        if (Clock::now() >= until)
            return ETIMEDOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace platform::sysfs

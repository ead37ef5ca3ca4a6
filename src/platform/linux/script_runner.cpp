#include "platform/linux/script_runner.h"

#include "platform/linux/child_start.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// The runner is the program's executable started again under a name of its own (kRunnerName,
// its command line "script-runner <what> <report> <program>"), so that nothing that ends the
// program by its name or its command line (killall, pkill, pkill -x, pkill -f) ends the runner
// before its clean-up; what it is to run comes in a memory file, never on its command line (the
// program folder's path may hold the program's name). Between the fork and the start the child
// of a process with many threads calls only system calls (no allocation, no lock); the runner
// itself is a process of one thread and written in the same way.
constexpr const char* kRunnerName = "script-runner";

// What the runner reports through its pipe before it ends.
struct RunnerReport {
    int execError = 0;   // errno of the script's start, 0 when it ran
    int waitStatus = 0;  // the script's wait status
    int leftOver = 0;    // 1: processes it started were running after it
    int leftRunning = 0; // 1: one of them could not be ended within the bound
};

volatile sig_atomic_t g_endScript = 0; // the runner's: the program asked it to end the script

void OnEndScript(int) {
    g_endScript = 1;
}

long NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void PauseMs(long ms) {
    const timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&ts, nullptr); // a signal ends it early, which is what the loops want
}

void WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// Ends a child of the runner, and the process group it leads (what it started there).
void SignalProcess(pid_t pid, int sig) {
    if (pid <= 1)
        return;
    if (::getpgid(pid) == pid)
        ::kill(-pid, sig);
    ::kill(pid, sig);
}

// The parent process of pid as /proc/<pid>/stat gives it, or -1.
pid_t ParentOf(const char* pid) {
    char path[64] = "/proc/";
    size_t at = 6;
    for (const char* c = pid; *c != '\0' && at < sizeof path - 8; ++c)
        path[at++] = *c;
    for (const char* c = "/stat"; *c != '\0'; ++c)
        path[at++] = *c;
    path[at] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0)
        return -1;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    ssize_t close = n - 1;
    while (close >= 0 && text[close] != ')')
        --close;
    ssize_t i = close + 2; // the state
    while (i < n && text[i] != ' ')
        ++i;
    pid_t parent = 0;
    for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        parent = parent * 10 + (text[i] - '0');
    return close < 0 ? -1 : parent;
}

// The same for a kernel without the children file: every process whose parent is the runner.
void SignalChildrenByScan(int sig) {
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    const pid_t self = ::getpid();
    alignas(8) char buf[8192];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0)
            break;
        for (long off = 0; off < n;) {
            const char* entry = buf + off;
            unsigned short length = 0;
            __builtin_memcpy(&length, entry + 16, sizeof length); // d_reclen
            const char* name = entry + 19;                        // d_name
            off += length;
            pid_t pid = 0;
            const char* c = name;
            for (; *c >= '0' && *c <= '9'; ++c)
                pid = pid * 10 + (*c - '0');
            if (*c == '\0' && c != name && ParentOf(name) == self)
                SignalProcess(pid, sig);
        }
    }
    ::close(dir);
}

// Signals every child the runner has now. A process the script left becomes the runner's child
// once the script and every process between them have ended (the runner is their subreaper).
void SignalChildren(int sig) {
    const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SignalChildrenByScan(sig);
        return;
    }
    char buf[1024];
    pid_t pid = 0;
    bool inNumber = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] >= '0' && buf[i] <= '9') {
                pid = pid * 10 + (buf[i] - '0');
                inNumber = true;
            } else if (inNumber) {
                SignalProcess(pid, sig);
                pid = 0;
                inNumber = false;
            }
        }
    }
    if (inNumber)
        SignalProcess(pid, sig);
    ::close(fd);
}

// The script's child: standard input from /dev/null, its output to our standard error, no
// descriptor of ours beyond these, the plain signal state the runner set.
[[noreturn]] void StartScript(const char* path, char* const* argv, const char* workFolder, int execReport) {
    ::setpgid(0, 0);
    int error = 0;
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const bool hasErr = ::fcntl(STDERR_FILENO, F_GETFD) >= 0;
    if (devNull < 0 || ::dup2(devNull, STDIN_FILENO) < 0 ||
        ::dup2(hasErr ? STDERR_FILENO : devNull, STDOUT_FILENO) < 0 ||
        (!hasErr && ::dup2(devNull, STDERR_FILENO) < 0) || ::chdir(workFolder) != 0) {
        error = errno;
    } else {
        // Every other descriptor closes at the exec; the report pipe stays open until then.
        CloseOthersAtExec();
        ::execve(path, argv, environ);
        error = errno;
    }
    WriteAll(execReport, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void Runner(const char* path, char* const* argv, const char* workFolder, int reportFd, pid_t program) {
    // Nothing of the program's signal state (handlers, ignored signals, the mask) stays.
    DefaultSignalActions();
    struct sigaction end {};
    end.sa_handler = OnEndScript; // no SA_RESTART: a wait ends at once
    sigemptyset(&end.sa_mask);
    ::sigaction(SIGTERM, &end, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    // The program's end (even a kill) ends the script and what it left, as a stop does. Asked
    // before the start too: the kernel keeps it across the start of the runner.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != program)
        g_endScript = 1;
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::prctl(PR_SET_NAME, kRunnerName);

    RunnerReport report;
    report.waitStatus = SIGKILL; // as ended by a signal, until the script's own status is read
    int execPipe[2];
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        report.execError = errno;
        WriteAll(reportFd, &report, sizeof report);
        ::_exit(0);
    }
    const pid_t script = ::fork();
    if (script == 0)
        StartScript(path, argv, workFolder, execPipe[1]);
    ::close(execPipe[1]);
    if (script < 0) {
        report.execError = errno;
        WriteAll(reportFd, &report, sizeof report);
        ::_exit(0);
    }
    ::setpgid(script, script); // as the script does, whichever comes first
    for (;;) {
        const ssize_t n = ::read(execPipe[0], &report.execError, sizeof report.execError);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof report.execError))
            report.execError = 0; // closed by the exec: the script runs
        break;
    }
    ::close(execPipe[0]);

    // The script runs until it ends, or until the program asks: then its group gets SIGTERM,
    // and SIGKILL once kScriptTermMs has passed.
    long askedAt = -1;
    for (;;) {
        const pid_t r = ::waitpid(script, &report.waitStatus, WNOHANG);
        if (r == script || (r < 0 && errno != EINTR))
            break;
        if (g_endScript) {
            const long now = NowMs();
            if (askedAt < 0)
                askedAt = now;
            const int sig = now - askedAt < kScriptTermMs ? SIGTERM : SIGKILL;
            ::kill(-script, sig);
            ::kill(script, sig);
        }
        PauseMs(g_endScript ? 10 : 20);
    }

    // What the script left running: its process group, and every process that came to the
    // runner (one that left the group or the session). One that ends within
    // kScriptLeftOverGraceMs of the script's reaping (just above) is no leftover; after that
    // SIGTERM, SIGKILL after kScriptTermMs, until none is left or the bound has passed. A cut
    // script's are ended at once, also when the cut comes during the grace.
    const long exited = NowMs();
    const long grace = g_endScript ? 0 : kScriptLeftOverGraceMs;
    long start = -1;
    for (;;) {
        pid_t r = 0;
        do
            r = ::waitpid(-1, nullptr, WNOHANG);
        while (r > 0 || (r < 0 && errno == EINTR));
        if (r < 0)
            break; // ECHILD: no process of the script's is left
        if (start < 0) {
            if (NowMs() - exited < grace && !g_endScript) {
                PauseMs(5);
                continue;
            }
            start = NowMs();
        }
        report.leftOver = 1;
        const long elapsed = NowMs() - start;
        if (elapsed >= kScriptTermMs + kScriptGiveUpMs) {
            report.leftRunning = 1;
            break;
        }
        const int sig = elapsed < kScriptTermMs ? SIGTERM : SIGKILL;
        ::kill(-script, sig);
        SignalChildren(sig);
        PauseMs(10);
    }
    WriteAll(reportFd, &report, sizeof report);
    ::_exit(0);
}

// A decimal number of at most nine digits, or -1.
long Number(const char* text) {
    long value = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9' && digits < 9; ++text, ++digits)
        value = value * 10 + (*text - '0');
    return digits == 0 || *text != '\0' ? -1 : value;
}

// The runner once started: what it is to run is read from its memory file (the script's path,
// its working folder, its arguments, each ended by a NUL).
[[noreturn]] void RunnerMain(int what, int reportFd, pid_t program) {
    ::fcntl(reportFd, F_SETFD, FD_CLOEXEC);
    struct stat st {};
    std::string text;
    if (::fstat(what, &st) == 0 && st.st_size > 0 && st.st_size < (1 << 24)) {
        text.resize(static_cast<size_t>(st.st_size));
        if (::pread(what, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
            text.clear();
    }
    ::close(what);
    std::vector<char*> fields;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\0', at);
        if (end == std::string::npos)
            break;
        fields.push_back(text.data() + at);
        at = end + 1;
    }
    if (fields.size() < 2) {
        RunnerReport report;
        report.execError = EINVAL;
        WriteAll(reportFd, &report, sizeof report);
        ::_exit(0);
    }
    const char* path = fields[0];
    const char* work = fields[1];
    fields.erase(fields.begin() + 1); // the script's argv: its path, then its arguments
    fields.push_back(nullptr);
    Runner(path, fields.data(), work, reportFd, program);
}

// Every executable that runs scripts is a runner when started as one: this runs before main
// (and before anything of Qt), and a runner never returns to it.
__attribute__((constructor)) void StartedAsRunner(int argc, char** argv, char**) {
    if (argc != 4 || argv == nullptr || std::string_view(argv[0]) != kRunnerName)
        return;
    const long what = Number(argv[1]);
    const long report = Number(argv[2]);
    const long program = Number(argv[3]);
    if (what < 3 || report < 3 || program <= 1)
        return;
    RunnerMain(static_cast<int>(what), static_cast<int>(report), static_cast<pid_t>(program));
}

} // namespace

ScriptRun RunScript(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& workFolder, const std::function<bool()>& cut, int pollMs) {
    ScriptRun out;
    // Everything the runner needs is made before the fork: what it runs in a memory file, its
    // own command line.
    std::string what = program + '\0' + workFolder.string() + '\0';
    for (const std::string& a : args)
        what += a + '\0';
    const int whatFd = ::memfd_create(kRunnerName, MFD_CLOEXEC);
    if (whatFd < 0) {
        out.startError = errno;
        return out;
    }
    for (size_t done = 0; done < what.size();) {
        const ssize_t n = ::write(whatFd, what.data() + done, what.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            out.startError = n < 0 ? errno : EIO;
            ::close(whatFd);
            return out;
        }
        done += static_cast<size_t>(n);
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        out.startError = errno;
        ::close(whatFd);
        return out;
    }
    const pid_t self = ::getpid();
    const std::string whatArg = std::to_string(whatFd);
    const std::string reportArg = std::to_string(report[1]);
    const std::string selfArg = std::to_string(self);
    const char* const runnerArgv[] = {kRunnerName, whatArg.c_str(), reportArg.c_str(), selfArg.c_str(), nullptr};
    // No signal reaches the runner before it has put its own handlers in place of ours.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t runner = ::fork();
    if (runner == 0) {
        // Every signal stays blocked until the runner has its own handlers.
        ::close(report[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::fcntl(whatFd, F_SETFD, 0) == 0 && ::fcntl(report[1], F_SETFD, 0) == 0)
            ::execve("/proc/self/exe", const_cast<char* const*>(runnerArgv), environ);
        RunnerReport failed;
        failed.execError = errno;
        WriteAll(report[1], &failed, sizeof failed);
        ::_exit(0);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(report[1]);
    ::close(whatFd);
    if (runner < 0) {
        out.startError = forkError;
        ::close(report[0]);
        return out;
    }

    using Clock = std::chrono::steady_clock;
    const auto bound = std::chrono::milliseconds(kScriptTermMs + kScriptGiveUpMs + 1000);
    RunnerReport got;
    size_t have = 0;
    Clock::time_point askedAt;
    bool killed = false;
    while (have < sizeof got) {
        pollfd p{report[0], POLLIN, 0};
        const int n = ::poll(&p, 1, pollMs);
        if (n > 0) {
            const ssize_t k = ::read(report[0], reinterpret_cast<char*>(&got) + have, sizeof got - have);
            if (k > 0) {
                have += static_cast<size_t>(k);
                continue;
            }
            if (k < 0 && errno == EINTR)
                continue;
            break; // the runner is gone without its report
        }
        if (n < 0 && errno != EINTR)
            break;
        if (!out.cut && cut && cut()) {
            out.cut = true;
            askedAt = Clock::now();
            ::kill(runner, SIGTERM);
        } else if (out.cut && !killed && Clock::now() - askedAt > bound) {
            killed = true;
            ::kill(runner, SIGKILL);
        }
    }
    ::close(report[0]);
    int status = 0;
    while (::waitpid(runner, &status, 0) < 0 && errno == EINTR) {
    }
    if (have < sizeof got) {
        out.started = true; // it may have run: nothing says what it left
        out.leftRunning = true;
        return out;
    }
    if (got.execError != 0) {
        out.startError = got.execError;
        return out;
    }
    out.started = true;
    out.leftOver = got.leftOver != 0;
    out.leftRunning = got.leftRunning != 0;
    if (!out.cut && WIFEXITED(got.waitStatus))
        out.exitCode = WEXITSTATUS(got.waitStatus);
    return out;
}

} // namespace platform

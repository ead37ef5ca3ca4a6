#include "platform/thread_priority.h"

#include <algorithm>
#include <cerrno>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// Set before main, while the program has one thread: the allocator fixes its arena count once
// a few threads have made theirs.
[[maybe_unused]] const bool kArenasSet = [] { return ::mallopt(M_ARENA_MAX, kAllocatorArenas) == 1; }();

} // namespace

bool RunBelowUiThread() {
    // On Linux a nice value belongs to one thread: PRIO_PROCESS with the thread's id changes
    // that thread alone.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (now == -1 && errno != 0)
        return false;
    return ::setpriority(PRIO_PROCESS, tid, std::min(now + kPortWorkerNiceSteps, 19)) == 0;
}

} // namespace platform

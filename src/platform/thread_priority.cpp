#include "platform/thread_priority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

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

#pragma once
// What a child of ours does between its fork and its exec, for every outside program the
// program starts itself: only async-signal-safe calls.
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

namespace platform {

// Every signal back to its default action (no handler or ignored signal of the program stays).
inline void DefaultSignalActions() {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            ::sigaction(s, &plain, nullptr);
}

// Every descriptor above the three standard ones closes at the exec.
inline void CloseOthersAtExec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < 65536; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace platform

#pragma once
// While it lives, the process's standard input is a pipe that nobody writes to and that stays
// open: a program started with it as its standard input waits forever on a read, as a script
// waits on a question nobody answers.
#include <unistd.h>

namespace testsupport {

class UnansweredStdin {
public:
    UnansweredStdin() {
        saved_ = ::dup(STDIN_FILENO);
        if (::pipe(pipe_) == 0)
            ::dup2(pipe_[0], STDIN_FILENO);
    }
    ~UnansweredStdin() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDIN_FILENO);
            ::close(saved_);
        }
        for (const int fd : pipe_)
            if (fd >= 0)
                ::close(fd);
    }
    UnansweredStdin(const UnansweredStdin&) = delete;
    UnansweredStdin& operator=(const UnansweredStdin&) = delete;

private:
    int saved_ = -1;
    int pipe_[2] = {-1, -1};
};

} // namespace testsupport

#include "platform/debug_output.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {
std::mutex g_mutex;
std::function<void(std::string_view)> g_sink;
} // namespace

void DebuggerOutput(const char* text, std::size_t length) {
    {
        std::lock_guard lock(g_mutex);
        if (g_sink) {
            g_sink(std::string_view(text, length));
            return;
        }
    }
    // VORLANE_QUIET_TRACE=1 silences the channel (the test runs set it).
    static const bool quiet = [] {
        const char* v = std::getenv("VORLANE_QUIET_TRACE");
        return v && *v == '1';
    }();
    if (quiet)
        return;
    // One write call per line, so lines of different threads never mix.
    ssize_t ignored = ::write(STDERR_FILENO, text, length);
    (void)ignored;
}

void SetDebuggerSink(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}

} // namespace platform

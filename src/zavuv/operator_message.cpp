/*
 * Routes operator error messages to one installable sink, shared by all callers under a mutex. The
 * sink is copied under the lock and called outside it.
 */
#include "zavuv/operator_message.h"

#include "zavuv/log.h"

#include <mutex>
#include <string>

namespace {
std::mutex gLock;
OperatorMessageSink gSink;
} // namespace

OperatorMessageSink SetOperatorMessageSink(OperatorMessageSink sink) {
    std::lock_guard guard(gLock);
    std::swap(gSink, sink);
    return sink;
}

void OperatorError(std::string_view text) {
    OperatorMessageSink sink;
    {
        std::lock_guard guard(gLock);
        sink = gSink;
    }
    if (sink)
        sink("Error", text);
    else
        LogPrint("Error: %s", std::string(text).c_str());
}

/*
 * Keeps the process-wide busy state in function-local statics: the installed input source, a count
 * of live BusyScopes, and the callbacks waiting for that count to reach zero.
 */
#include "app/busy_state.h"

#include <utility>
#include <vector>

namespace {

std::function<BusyInputs()>& Source() {
    static std::function<BusyInputs()> source;
    return source;
}

int& Scopes() {
    static int scopes = 0;
    return scopes;
}

std::vector<std::function<void()>>& Waiting() {
    static std::vector<std::function<void()>> waiting;
    return waiting;
}

} // namespace

bool Busy(const BusyInputs& in, int scopesHeld) {
    return in.runInProgress || in.passInProgress || in.workerActive || scopesHeld > 0;
}

void SetBusySource(std::function<BusyInputs()> source) {
    Source() = std::move(source);
}

bool Busy() {
    // With no source installed the inputs are all false, so only held scopes make it busy.
    const BusyInputs in = Source() ? Source()() : BusyInputs{};
    return Busy(in, Scopes());
}

int BusyScopesHeld() {
    return Scopes();
}

void WhenBusyReleased(std::function<void()> f) {
    if (Scopes() == 0) {
        f();
        return;
    }
    Waiting().push_back(std::move(f));
}

BusyScope::BusyScope() {
    ++Scopes();
}

BusyScope::~BusyScope() {
    // Only the release that brings the count to zero runs the waiters; with two scopes held, the
    // first destructor leaves 1 and returns.
    if (--Scopes() > 0)
        return;
    // A waiter may take a new scope; it then waits for that one's release.
    std::vector<std::function<void()>> run = std::exchange(Waiting(), {});
    for (auto& f : run)
        f();
}

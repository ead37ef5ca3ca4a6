#pragma once
// A test's wait for what the program does on its threads: the calling thread runs its event
// loop until done() holds. Between events it sleeps, and a short timer wakes it to look again at
// what other threads change without an event, so the wait leaves the processor to the threads it
// waits for (processEvents with a time limit returns at once when nothing is queued: a loop of it
// spins).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace testsupport {

// How long a test waits for one thing the program does (a run's end, a pass, a prompt) before
// it fails: what that takes on a loaded two-core machine under the sanitizers, with room to
// spare. The test's own time-out (ctest) still ends a test that hangs.
constexpr qint64 kProgramWaitMs = 300000;

// Runs the events until done() holds, at most limitMs; returns done().
inline bool ProcessEventsUntil(const std::function<bool()>& done, qint64 limitMs = kProgramWaitMs) {
    QElapsedTimer clock;
    clock.start();
    QTimer look;
    look.start(2);
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

} // namespace testsupport

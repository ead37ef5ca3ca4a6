/*
 * Keeps one single-shot timer per worker port and stops a run when its time runs out. Arm and
 * Disarm may be called from any thread because they queue their work onto this object's thread.
 * Both carry the run's generation, so a late call for an ended or newer run does nothing. A
 * timeout longer than one QTimer interval runs as a chain of slices, and Expire stops the run
 * through the registry once the last slice fires.
 */
#include "app/watchdog_timers.h"

#include "mprun/port_run_fields.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <limits>

WatchdogTimers::WatchdogTimers(WorkerRegistry& registry, std::function<void(int)> onExpired, QObject* parent)
    : QObject(parent), registry_(registry), onExpired_(std::move(onExpired)) {
    for (int p = 0; p < kWorkerPorts; ++p) {
        auto* t = new QTimer(this);
        t->setSingleShot(true);
        // Fires at the end of each slice: time still left starts the next slice, and none left
        // ends the run.
        connect(t, &QTimer::timeout, this, [this, p] {
            if (remainingMs_[static_cast<std::size_t>(p)] != 0)
                StartSlice(static_cast<std::size_t>(p));
            else
                Expire(p);
        });
        timers_[static_cast<std::size_t>(p)] = t;
    }
}

void WatchdogTimers::Arm(int port, uint64_t generation, uint32_t timeoutMs) {
    if (port < 0 || port >= kWorkerPorts)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, port, generation, timeoutMs] {
            // A run that already ended (or a later one that started) keeps its own state.
            if (registry_.Generation(port) != generation || registry_.ExitCode(port) != STILL_ACTIVE)
                return;
            // Remembered so that Disarm and Expire act only on this run.
            generation_[static_cast<std::size_t>(port)] = generation;
            remainingMs_[static_cast<std::size_t>(port)] = timeoutMs;
            StartSlice(static_cast<std::size_t>(port));
        },
        Qt::QueuedConnection);
}

void WatchdogTimers::Disarm(int port, uint64_t generation) {
    if (port < 0 || port >= kWorkerPorts)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, port, generation] {
            // A Disarm for another run, or one that comes after expiry has cleared the generation,
            // leaves the timer as it is.
            if (generation_[static_cast<std::size_t>(port)] != generation)
                return;
            timers_[static_cast<std::size_t>(port)]->stop();
            generation_[static_cast<std::size_t>(port)] = 0;
            remainingMs_[static_cast<std::size_t>(port)] = 0;
        },
        Qt::QueuedConnection);
}

bool WatchdogTimers::Expire(int port) {
    if (port < 0 || port >= kWorkerPorts)
        return false;
    const auto i = static_cast<std::size_t>(port);
    timers_[i]->stop();
    remainingMs_[i] = 0;
    const uint64_t generation = generation_[i];
    generation_[i] = 0;
    // Zero means no run is armed, so nothing is stopped or reported.
    if (generation == 0)
        return false;
    // The registry refuses when that generation no longer runs; the mark is handed to it together
    // with the stop.
    if (!registry_.Stop(port, generation, [port] { MarkWatchdogExpired(gPortDevInfo[port]); }))
        return false;
    LogPrint("Port %d watchdog expired\n", port + 1);
    if (onExpired_)
        onExpired_(port);
    return true;
}

bool WatchdogTimers::EndRunning(int port, void (*mark)(PortDevInfo&)) {
    if (port < 0 || port >= kWorkerPorts)
        return false;
    const auto i = static_cast<std::size_t>(port);
    timers_[i]->stop();
    generation_[i] = 0;
    remainingMs_[i] = 0;
    // The watchdog state is cleared before this check, so even a run that has already ended is
    // never expired by a later slice.
    if (registry_.ExitCode(port) != STILL_ACTIVE)
        return false;
    return registry_.Stop(port, registry_.Generation(port), [port, mark] { mark(gPortDevInfo[port]); });
}

bool WatchdogTimers::StopPort(int port) {
    return EndRunning(port, MarkStopped);
}

bool WatchdogTimers::EndWithoutDrive(int port) {
    if (!EndRunning(port, MarkWatchdogExpired))
        return false;
    if (onExpired_)
        onExpired_(port);
    return true;
}

void WatchdogTimers::StartSlice(std::size_t port) {
    // QTimer takes an int interval. For example, 3,000,000,000 ms runs as a 2,147,483,647 ms slice
    // and then an 852,516,353 ms slice, and only then expires.
    constexpr uint32_t kSliceMs = std::numeric_limits<int>::max();
    const uint32_t slice = std::min(remainingMs_[port], kSliceMs);
    remainingMs_[port] -= slice;
    timers_[port]->start(static_cast<int>(slice));
}

bool WatchdogTimers::Armed(int port) const {
    return port >= 0 && port < kWorkerPorts && timers_[static_cast<std::size_t>(port)]->isActive();
}

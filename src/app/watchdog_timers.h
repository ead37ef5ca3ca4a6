#pragma once
// The per-port watchdogs of a run: one QTimer per port on the UI thread, armed and disarmed
// by queued calls that carry the run generation, so a request of a previous run never
// touches the current one. An expiry ends the port's worker through the registry (stop
// flag, exit code 777) and marks the port timed out (46), unless the worker reported its end
// first; then the window redraws. Stop ends the running workers of the chosen ports.
#include "mprun/worker_registry.h"
#include "zavuv/usb_topology_record.h"

#include <QObject>
#include <array>
#include <functional>

class QTimer;

class WatchdogTimers : public QObject, public WatchdogSink {
    Q_OBJECT
public:
    // onExpired runs on the UI thread after a port was marked timed out (the redraw).
    WatchdogTimers(WorkerRegistry& registry, std::function<void(int port)> onExpired, QObject* parent = nullptr);

    // Thread-safe: queued to the UI thread.
    void Arm(int port, uint64_t generation, uint32_t timeoutMs) override;
    void Disarm(int port, uint64_t generation) override;

    // The expiry of a port's timer (its timeout slot). True when the port was ended.
    bool Expire(int port);
    // Stop for one port (connected and ticked, checked by the caller): disarms, and when its
    // worker still runs ends it with 777 and marks it failed with its error so far. True
    // when the port was ended.
    bool StopPort(int port);
    // The operator took the port's drive out while its worker runs: the worker ends as at its
    // watchdog's expiry (stop flag, 777, the time-out row), whatever its timer. True when the
    // port was ended.
    bool EndWithoutDrive(int port);

    bool Armed(int port) const;

private:
    // The port's timer off; its worker, when it still runs, ended with mark on its record.
    bool EndRunning(int port, void (*mark)(PortDevInfo&));
    // A timer takes at most 2^31-1 ms: a longer watchdog runs in slices of that length.
    void StartSlice(std::size_t port);

    WorkerRegistry& registry_;
    std::function<void(int)> onExpired_;
    std::array<QTimer*, kWorkerPorts> timers_{};
    std::array<uint64_t, kWorkerPorts> generation_{};
    std::array<uint32_t, kWorkerPorts> remainingMs_{}; // after the running slice
};

#pragma once
// What the window keeps for its ports between events: the device-change settling, the discovery
// passes, the workers' registry and watchdogs, the remote control and the panels' probes.
// Private to the window's port units (main_form_ports.cpp, main_form_device_change.cpp).
#include "app/auto_start_wait.h"
#include "app/device_change_debounce.h"
#include "app/lot_changes.h"
#include "app/main_form.h"
#include "app/port_probe.h"
#include "app/remote_control_server.h"
#include "app/watchdog_timers.h"
#include "mprun/worker_registry.h"
#include "platform/station_owners.h"
#include "platform/stop.h"
#include "platform/udev_monitor.h"
#include "sim/sim_fixture.h"
#include "zavuv/usb_topology_record.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Every port of the last pass's hub walk: its socket and the drive connected in it, as the pass
// read it (the records as they stand now).
std::vector<app::SocketNow> StationNow();

struct TMainForm::PortsState {
    DeviceChangeDebounce debounce;
    QTimer* settle = nullptr;
    bool passInProgress = false;
    platform::OwnerClaim passHold;  // the running pass holds the station until its UI phase ends
    bool waitingForFree = false;    // a pass waits for the owner table to be free
    std::string autoStartRefusal;   // the automatic start's last logged refusal
    bool autoStartWaitTold = false; // the automatic start said it waits for a drive
    std::string timerWait;          // what the armed automatic start waits for, as the window shows it
    bool passDeferred = false;
    bool deferredRefresh = false;
    bool focusStartAfterPass = false;
    bool redrawQueued = false;
    bool changedDuringRun = false; // a device change came while a run held the station
    bool devicePhase = false;      // a pass's device phase has the port records
    // Work on the port records the UI thread holds back while a pass's device phase has them.
    std::vector<std::function<void()>> afterDevicePhase;
    int passTimer = 0; // the settling timer that started the running pass (129, 131), else 0
    int passes = 0;
    // Which passes may arm the automatic start: the operator's Refresh as the count says; the
    // first pass, the device-change passes, an action's or a layout change's rediscovery and the
    // pass after a run only when the operator changed the lot the station had (with no lot known,
    // once START or Refresh was pressed since the program started).
    enum class Arms : uint8_t { Never, IfLotChanged, Always };
    Arms pendingArms = Arms::Never; // what the passes asked since the last one started allow
    Arms passArms = Arms::Never;    // what the running pass allows
    void AskArms(Arms a) { pendingArms = std::max(pendingArms, a); }
    // Device events numbered up to it were made before the last run let the drives go.
    uint64_t runEndSeq = 0;
    app::LotChanges lot; // what the operator changed of the last run's lot
    // The automatic start was armed by a pass (not by the command line, nor by the operator's
    // Refresh) and is not pressed yet: a drive of the lot found since in any socket takes it back.
    bool armedByPass = false;
    // After the program's start the drives in the sockets may be the last lot's: the automatic
    // start arms only once START ran a lot or the operator pressed Refresh (or every port of the
    // lot kept in the station file was changed since the start).
    bool waitsForStart = true;
    bool lastLotRestored = false; // the station file was read (once per window)
    bool keptLotEnded = true;     // ... and the lot it kept had its end recorded
    // The command line's AutoExecute is to press START (until a START runs); the line that says
    // what it starts was told.
    bool commandLineStarts = false;
    bool commandLineStartTold = false;
    app::AutoStartWait wait; // what the last pass said keeps the automatic start waiting
    // A removal made during a run whose drive's return (or its wait's end) is still to come.
    std::array<bool, kPortDevInfoCount> pendingDuringRun{};
    WorkerRegistry registry;
    WatchdogTimers* watchdog = nullptr;
    RemoteControlServer* remote = nullptr;
    platform::UdevMonitor udev;
    QSocketNotifier* udevNotifier = nullptr;
    sim::SimFixture* fixture = nullptr;
    int fixtureSubscription = -1;
    std::array<PortProbeResult, kPortDevInfoCount> probes{};
    std::array<PortRdtSummary, kPortDevInfoCount> summaries{};
    std::array<std::thread, kPortDevInfoCount> probeThreads{};
    std::array<std::atomic<bool>, kPortDevInfoCount> probeRunning{};
    std::array<int, kPortDevInfoCount> probedStatus{}; // run state the last probe saw (kNotProbed: none)

    // The probes' threads, taken out of the table for joining; those still querying are asked
    // to stop.
    std::vector<std::pair<int, std::thread>> TakeProbes() {
        std::vector<std::pair<int, std::thread>> taken;
        for (std::size_t p = 0; p < probeThreads.size(); ++p) {
            if (!probeThreads[p].joinable())
                continue;
            if (probeRunning[p].load())
                platform::RequestPortStop(static_cast<int>(p));
            taken.emplace_back(static_cast<int>(p), std::move(probeThreads[p]));
        }
        return taken;
    }
    static void Join(std::vector<std::pair<int, std::thread>>& taken) {
        for (auto& [port, thread] : taken) {
            thread.join();
            platform::ClearPortStop(port);
        }
    }
    void JoinProbes() {
        auto taken = TakeProbes();
        Join(taken);
    }
    ~PortsState() {
        if (fixture != nullptr && fixtureSubscription >= 0)
            fixture->Unsubscribe(fixtureSubscription);
        JoinProbes();
    }
};

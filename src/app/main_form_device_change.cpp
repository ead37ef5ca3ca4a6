// TMainForm: the device changes: the kernel's monitor or the fixture's events, their settling
// into one discovery pass, and the removals placed against the program's own mode changes: the
// operator's are remembered for the ports they empty, and the last run's lot learns which of its
// ports the operator changed (the automatic start runs a lot once).
#include "app/action_runner.h"
#include "app/auto_start_wait.h"
#include "app/discovery_pass.h"
#include "app/last_lot_file.h"
#include "app/main_form_ports_state.h"
#include "app/main_form_run.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "app/port_removals.h"
#include "mprun/copy_image.h"
#include "mprun/dispatcher.h"
#include "platform/clock.h"
#include "platform/device_change.h"
#include "platform/mode_change_windows.h"
#include "platform/paths.h"
#include "platform/usb_topology_source.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/notifier.h"
#include "settings/pages/prompts.h"
#include "zavuv/ap_instance.h"
#include "zavuv/controller_ops.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/usb_topology_record.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace pages = settings::pages;

namespace {

void SetEnabled(QWidget* w, bool on) {
    if (w != nullptr)
        w->setEnabled(on);
}

// The words of an operator's removal on the run's line. Left at the jump into program RAM and not
// back when the wait for it ended (the removal read before or after that end): the line says so,
// as the worker's own failure does.
std::string RemovalWhy(const platform::SettledRemoval& r) {
    return r.kind == platform::ModeChangeKind::ProgramRamJump && r.waitGaveUp
               ? LeftBusAtProgramRamJump(AP_INIState.wDelay)
               : std::string("the drive was removed");
}
} // namespace

// Device-change sources: the kernel's monitor on a real machine, the fixture's events when
// the simulated drives stand in for the host's devices. The remote control listens too.
void TMainForm::RegisterUsbDeviceNotification() {
    PortsState& s = Ports();
    const char* sim = std::getenv("VORLANE_SIM");
    if (sim == nullptr || *sim == '\0') {
        if (s.udev.Open()) {
            s.udevNotifier = new QSocketNotifier(s.udev.Fd(), QSocketNotifier::Read, this);
            connect(s.udevNotifier, &QSocketNotifier::activated, this, [this] { ReadHostDeviceEvents(); });
        } else {
            LogPrint("Device change monitor not available: use Refresh after plugging drives\n");
        }
    }
    s.remote = new RemoteControlServer([this](std::span<const uint8_t> m) { return OnScriptProfile(m); }, this);
    // A controller that finds no socket hears nothing: the station is told why.
    QString why;
    const QString path = RemoteControlServer::DefaultPath(&why);
    if (path.isEmpty())
        LogPrint("Remote control: cannot listen: %s\n", why.toLocal8Bit().constData());
    if (path.isEmpty() || !s.remote->Listen(path)) // a failed listen is in the trace already
        OnPortLine("Remote control: cannot listen: " + (path.isEmpty() ? why : s.remote->Error()));
}

// The kernel's monitor, read to its end: each USB device's arrival or removal goes to the
// device-change handler; a late disk node may start the pass a port found without one waits for.
void TMainForm::ReadHostDeviceEvents() {
    if (Ports().udev.Fd() < 0)
        return;
    while (auto e = Ports().udev.Receive()) {
        platform::DeviceChangeEvent ev;
        if (e->kind == platform::UdevEvent::Kind::DiskAdd) {
            // A disk node late for its USB device: only a port found present
            // without a disk starts a pass.
            bool waiting = false;
            for (int p = 0; p < std::min(g_TotalPortCount, kPortDevInfoCount) && !waiting; ++p)
                waiting = gPortDevInfo[p].nPortConnect != 0 && gPortDevInfo[p].nPortChipConnect == 0 &&
                          gPortDevInfo[p].sDevicePath[0] == '\0';
            if (!PassInProgress() && Ports().debounce.OnLateDisk(platform::TickCountMs(), bRunInProgress != 0, waiting))
                OnSettleTimer();
            continue;
        }
        ev.kind = e->kind == platform::UdevEvent::Kind::UsbAdd ? platform::DeviceChangeEvent::Kind::Arrival
                                                               : platform::DeviceChangeEvent::Kind::Removal;
        // The event names the device by its sysfs path; the port records by its name.
        ev.instanceId = platform::UsbDeviceNameOf(e->sysPath);
        ev.seqnum = e->seqnum;
        WMDeviceChange(ev);
    }
}

void TMainForm::AttachDeviceEvents(sim::SimFixture* fixture) {
    PortsState& s = Ports();
    if (s.fixture != nullptr && s.fixtureSubscription >= 0)
        s.fixture->Unsubscribe(s.fixtureSubscription);
    s.fixture = fixture;
    s.fixtureSubscription = -1;
    if (fixture == nullptr)
        return;
    QPointer<TMainForm> self(this);
    s.fixtureSubscription = fixture->Subscribe([self](const platform::DeviceChangeEvent& e) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, e] {
                if (self)
                    self->WMDeviceChange(e);
            },
            Qt::QueuedConnection);
    });
}

void TMainForm::WMDeviceChange(const platform::DeviceChangeEvent& event) {
    // While a pass's device phase rewrites the port records on its own thread, the change is
    // placed against the records the walk leaves, once it has ended (before the pass's prompts).
    WithPortRecords([this, event] { TakeDeviceChange(event); });
}

void TMainForm::TakeDeviceChange(const platform::DeviceChangeEvent& event) {
    PortsState& s = Ports();
    // A change made during a run (also one read after its end, by its number) starts no pass:
    // the operator's ask for the one after the run; the program's own ask for none.
    const bool duringRun = bRunInProgress != 0 || (event.seqnum != 0 && event.seqnum <= s.runEndSeq);
    const bool operators = PlaceDeviceChange(event, duringRun);
    // The drive there is another now: what the last pass said of it no longer holds.
    if (operators)
        DropAutoStartWaitPort(app::PortOfUsbDevice(event.instanceId));
    if (duringRun) {
        if (operators)
            AskPassAfterRun();
        return;
    }
    SetEnabled(Control<QWidget>("ExecuteButton"), false);
    SetEnabled(Control<QWidget>("Get_EasySR_Btn"), false);
    timer129_->stop();
    const uint64_t now = platform::TickCountMs();
    bool armed = false;
    if (event.kind == platform::DeviceChangeEvent::Kind::Arrival) {
        armed = s.debounce.OnArrival(now, false);
    } else {
        RemovalContext ctx;
        auto* detect = Control<QWidget>("FlashAutoDetectButton");
        ctx.flashAutoDetectButtonEnabled = detect == nullptr || detect->isEnabled();
        ctx.mpVersion = AP_INIState.MPVersion != 0;
        ctx.settingsUnlocked = g_bSettingsUnlocked != 0;
        armed = s.debounce.OnRemoval(now, false, ctx);
    }
    s.settle->stop();
    if (armed)
        s.settle->start(static_cast<int>(*s.debounce.PendingDeadline() - now));
}

bool TMainForm::PlaceDeviceChange(const platform::DeviceChangeEvent& event, bool duringRun) {
    PortsState& s = Ports();
    const int port = app::PortOfUsbDevice(event.instanceId);
    NoteLotChange(event, port);
    if (port < 0)
        return true;
    const auto i = static_cast<std::size_t>(port);
    const char* id = event.instanceId.c_str();
    if (event.kind == platform::DeviceChangeEvent::Kind::Arrival) {
        // Inside a mode change asked of the port's drive (its removal still to settle, or read
        // late after it): this is its drive's return.
        const bool returning = platform::RemovalPending(port) || platform::InsideModeChange(port, event.seqnum);
        // The drive of a pending removal back after its window closed: whatever is there came by hand.
        if (platform::SettledRemoval settled{port}; platform::PlaceArrival(port, event.seqnum, &settled)) {
            LogPrint("######### - Port %d: %s came back after its mode change's window closed\n", port + 1, id);
            OperatorRemoval(port, event.instanceId, RemovalWhy(settled));
            s.pendingDuringRun[i] = false;
            return true;
        }
        if (!platform::RemovalPending(port))
            s.pendingDuringRun[i] = false;
        return !returning;
    }
    s.pendingDuringRun[i] = false;
    platform::SettledRemoval gaveUpIn{port};
    switch (platform::PlaceRemoval(port, event.seqnum, &gaveUpIn)) {
    case platform::RemovalOwner::Program:
        LogPrint("######### - Port %d: removal of %s inside the mode change asked of its drive\n", port + 1, id);
        return false;
    case platform::RemovalOwner::Pending:
        LogPrint("######### - Port %d: removal of %s while its drive changes mode: its return settles it\n", port + 1,
                 id);
        s.pendingDuringRun[i] = duringRun;
        return false;
    case platform::RemovalOwner::Operator:
        OperatorRemoval(port, event.instanceId, RemovalWhy(gaveUpIn));
        return true;
    }
    return true;
}

void TMainForm::NoteLotChange(const platform::DeviceChangeEvent& event, int port) {
    PortsState& s = Ports();
    const std::string socket = platform::CurrentUsbTopology().SocketOf(event.instanceId);
    const uint64_t seq = event.seqnum != 0 ? event.seqnum : platform::DeviceEventSeqnumNow() + 1;
    if (event.kind == platform::DeviceChangeEvent::Kind::Arrival) {
        s.lot.Arrived(socket, seq);
        return;
    }
    // A drive that leaves at the program's own jump or reset is the same drive when it comes
    // back, whatever the wait for it said: only a removal outside those is a pull.
    if (port < 0 || !platform::InsideModeChange(port, event.seqnum))
        s.lot.Pulled(socket, seq);
}

namespace {

// The lot of a run: the ports whose drives it worked on (when it worked on none, the ports it
// started: so that the automatic start does not take them again at once).
std::vector<app::LotPort> LotOf(const std::vector<WorkedPort>& worked) {
    const auto lotPort = [](const WorkedPort& w) {
        return app::LotPort{w.port,         AP_Instance[static_cast<std::size_t>(w.port)].socket,
                            w.workerEndSeq, w.written,
                            w.before,       w.beginSeq};
    };
    std::vector<app::LotPort> lot;
    lot.reserve(worked.size());
    for (const WorkedPort& w : worked)
        if (w.workedOn)
            lot.push_back(lotPort(w));
    if (lot.empty())
        for (const WorkedPort& w : worked)
            lot.push_back(lotPort(w));
    return lot;
}

} // namespace

void TMainForm::NoteLotRan(const std::vector<WorkedPort>& worked) {
    std::vector<app::LotPort> lot = LotOf(worked);
    KeepLastLot(lot);
    PortsState& s = Ports();
    s.lot.RunHad(std::move(lot));
    // START ran a lot: from now on the lot rule alone tells when the automatic start arms.
    s.waitsForStart = false;
}

void TMainForm::KeepLastLot(const std::vector<app::LotPort>& lot) {
    const std::filesystem::path file = platform::ProgramDir() / app::kLastLotFile;
    bool saved = false;
    std::string why;
    // The save flushes to the disk: off the window's thread while an action or the run holds the drives.
    app::RunOffUiThread([&] { saved = app::WriteLastLot(file, lot, why); });
    if (saved)
        return;
    // The file keeps this lot as START kept it, its end not recorded, or no lot at all.
    TellLotKeeping("The end of the last lot could not be recorded in " + file.string() + " (" + why +
                   "): after a restart the automatic start waits for START.");
}

bool TMainForm::KeepStartedLot(const std::vector<WorkedPort>& planned) {
    std::vector<app::LotPort> lot = LotOf(planned);
    for (app::LotPort& p : lot)
        p.planned = true;
    const std::filesystem::path file = platform::ProgramDir() / app::kLastLotFile;
    bool saved = false;
    std::string why;
    std::optional<std::filesystem::path> aside;
    // The window answers meanwhile, as at the counters' save: a STOP now ends the START after it.
    app::RunOnWorkerThread([&] {
        saved = app::WriteLastLot(file, lot, why, false);
        // A lot older than this one must not stand for it after a restart.
        if (!saved)
            aside = app::SetLastLotAside(file);
    });
    if (saved)
        return true;
    if (!aside) {
        LogPrint("######### - START refused: the lot could not be kept in %s (%s)\n", file.string().c_str(),
                 why.c_str());
        settings::NotifyError("The lot could not be kept in " + file.string() + " (" + why +
                              "), and the older file there could not be set aside: the run does not start!\n");
        return false;
    }
    TellLotKeeping("The lot could not be kept in " + file.string() + " at START (" + why + ")" +
                   (aside->empty() ? std::string() : "; the older file there is kept as " + aside->string()) +
                   ": until this lot's end is recorded there, the automatic start after a restart waits for START.");
    return true;
}

void TMainForm::TellLotKeeping(const std::string& text) {
    LogPrint("######### - %s\n", text.c_str());
    OnPortLine(QString::fromStdString(text));
    pages::MessageBoxNoWait(this, "Warning", QString::fromStdString(text), pages::PromptIcon::Warning);
}

void TMainForm::RestoreLastLot() {
    PortsState& s = Ports();
    if (std::exchange(s.lastLotRestored, true))
        return;
    const std::filesystem::path file = platform::ProgramDir() / app::kLastLotFile;
    app::LastLotRead read = app::ReadLastLot(file);
    if (!read.told.empty()) {
        LogPrint("######### - %s\n", read.told.c_str());
        OnPortLine(QString::fromStdString(read.told));
        pages::MessageBoxNoWait(this, "Warning", QString::fromStdString(read.told), pages::PromptIcon::Warning);
    }
    if (!read.lot || read.lot->empty())
        return;
    // Every port's work ended before this start: a pull seen from now on is the operator's, and
    // the serials still tell the lot's drives.
    LogPrint("######### - The last lot (%zu ports) read from %s: its drives start no lot by themselves%s\n",
             read.lot->size(), file.string().c_str(),
             read.ended ? "" : "; its end was not recorded: only START or Refresh arms the automatic start");
    s.keptLotEnded = read.ended;
    s.lot.KeptHad(std::move(*read.lot), platform::DeviceEventSeqnumNow());
}

std::vector<app::SocketNow> StationNow() {
    const DiscoveryOutcome& pass = g_LastDiscovery;
    std::vector<app::SocketNow> station;
    const int ports = std::clamp(g_TotalPortCount, 0, kPortDevInfoCount);
    for (int port = 0; port < ports; ++port) {
        const auto i = static_cast<std::size_t>(port);
        const bool connected = gPortDevInfo[port].nPortChipConnect != 0;
        // A bound port's socket is the one its commands reach; the walk names every other one.
        const std::string& socket =
            connected && !AP_Instance[i].socket.empty() ? AP_Instance[i].socket : pass.sockets[i];
        station.push_back(
            {port, socket,
             app::DriveNow{connected, pass.serialsRead[i], pass.modes[i].gdpMode == kModeYes, pass.readSeq},
             connected || gUSBPortDevInfo[port].nPortConnect != 0});
    }
    return station;
}

bool TMainForm::LotChangedSinceRun() {
    PortsState& s = Ports();
    // Every socket of the walk is asked: the lot's, and any other that holds one of its drives.
    const auto unchanged = s.lot.Unchanged(StationNow());
    // Every port of the lot was changed and no other socket holds one of its drives: the pass arms,
    // also before START after a start, unless the kept lot's end was not recorded (its drives may
    // carry serials the file does not hold).
    const bool endUnknown = s.waitsForStart && !s.keptLotEnded;
    if (unchanged && unchanged->empty() && !endUnknown)
        return true;
    // The command line is to press START, which starts the drives in the sockets: no line says the
    // station waits; what the line's START does is said once.
    if (s.commandLineStarts && gZQGlobal.bAutoExecute != 0) {
        if (!std::exchange(s.commandLineStartTold, true)) {
            const std::string line = std::string("Automatic start: ") +
                                     (gZQGlobal.bAutoExecuteQuit != 0 ? "AutoExecuteQuit" : "AutoExecute") +
                                     " on the command line presses START, which starts the drives in the sockets";
            LogPrint("######### - %s\n", line.c_str());
            OnPortLine(QString::fromStdString(line));
        }
        return true;
    }
    const bool waitsForStart = s.waitsForStart;
    if (!unchanged && !waitsForStart)
        return true;
    // The lines go to the console and the log, and to the window, which keeps them until the wait ends.
    app::AutoStartWait wait;
    for (const auto& [port, answer] : unchanged.value_or(std::vector<std::pair<int, app::LotDriveAnswer>>{})) {
        const std::string line = app::WaitLine(answer);
        LogPrint("######### - Port %d: %s\n", port + 1, line.c_str());
        OnPortLine(QString::asprintf("Port(%d): ", port + 1) + QString::fromStdString(line));
        wait.ports.push_back({port, app::WaitWhy(answer), "Port(" + std::to_string(port + 1) + "): " + line});
    }
    if (waitsForStart) {
        const char* line = endUnknown ? "the automatic start waits for START: the last lot's end was not recorded "
                                        "(its drives may carry serials the station did not keep)"
                                      : "the automatic start waits for START: the drives in the sockets may be the "
                                        "last lot's";
        LogPrint("######### - %s\n", line);
        OnPortLine(QString::fromUtf8(line));
        wait.station = line;
    }
    ShowAutoStartWait(wait);
    return false;
}

bool TMainForm::PassedDriveStillIn(int port, const std::string& serial, const std::vector<WorkedPort>& worked) {
    // A removal the kernel has told and the window has not read yet counts too.
    ReadHostDeviceEvents();
    const std::vector<app::LotPort> lot = LotOf(worked);
    const auto passed = std::find_if(lot.begin(), lot.end(), [port](const app::LotPort& p) { return p.port == port; });
    if (passed == lot.end()) {
        LogPrint("######### - Port(%d): no worker of this run ended on it: nothing is copied onto it\n", port + 1);
        return false;
    }
    const app::LotDriveAnswer a = Ports().lot.StillPassed(app::LotSerials(lot), *passed, serial);
    LogPrint("######### - Port(%d) %s: %s\n", port + 1,
             a.lotDrive ? "holds the drive that passed" : mprun::kCopyDriveLeft, a.why.c_str());
    return a.lotDrive;
}

void TMainForm::SettleRemovalsOfEmptyPorts() {
    PortsState& s = Ports();
    for (int port = 0; port < std::min(g_TotalPortCount, kPortDevInfoCount); ++port) {
        // The walk found no device in the port's socket and the pass emptied its record: a drive
        // that left at a mode change and comes back now is the port's next drive.
        if (gPortDevInfo[port].nPortConnect != 0 || !platform::SettleRemovalOfEmptyPort(port))
            continue;
        LogPrint("######### - Port %d: its drive left during a mode change and the pass found the port empty\n",
                 port + 1);
        s.pendingDuringRun[static_cast<std::size_t>(port)] = false;
    }
}

void TMainForm::OperatorRemoval(int port, const std::string& device, const std::string& why) {
    PortsState& s = Ports();
    std::optional<LeftDrive> planned;
    if (s.registry.ExitCode(port) == STILL_ACTIVE) {
        // What the run was to give the drive leaves with it; its worker writes nothing more into
        // whatever answers on the port's path now.
        s.registry.Read(port, [&] {
            const PortDevInfo& rec = gPortDevInfo[port];
            planned = LeftDrive{port,
                                std::string(settings::FieldText(rec.sSerialNumber)),
                                std::string(settings::FieldText(rec.sWWN)),
                                {},
                                {}};
        });
        if (s.watchdog->EndWithoutDrive(port)) {
            LogPrint("######### - Port %d: its drive (%s) was removed while its run worked on it: the run ends "
                     "with the time-out row\n",
                     port + 1, device.c_str());
            if (run_)
                run_->NoteEndWhy(port, why);
        }
    } else {
        LogPrint("######### - Port %d: its drive (%s) was removed\n", port + 1, device.c_str());
    }
    app::RememberRemoval(port, planned);
}

void TMainForm::SettleModeChangeRemovals() {
    PortsState& s = Ports();
    for (const platform::SettledRemoval& r : platform::SettleModeChangeRemovals()) {
        const int port = r.port;
        LogPrint("######### - Port %d: its drive left during a mode change and the wait for it ended without it\n",
                 port + 1);
        OperatorRemoval(port, "its drive", RemovalWhy(r));
        // Made during a run, it asks for the pass after the run now that it is the operator's.
        if (std::exchange(s.pendingDuringRun[static_cast<std::size_t>(port)], false))
            AskPassAfterRun();
    }
}

void TMainForm::DiscoverAfterRun() {
    PortsState& s = Ports();
    if (!std::exchange(s.changedDuringRun, false))
        return;
    // The run's end is still under way (its restore step holds the station): the pass follows.
    // It forgets the drives that left and asks for the labels owed; it arms the automatic start
    // when the operator changed every port of the lot as its work ended.
    LogPrint("######### - Device changes came during the run: a discovery pass follows it\n");
    s.AskArms(PortsState::Arms::IfLotChanged);
    QTimer::singleShot(0, this, [this] { DiscoveryPass(); });
}

void TMainForm::AskPassAfterRun() {
    Ports().changedDuringRun = true;
    if (bRunInProgress == 0)
        DiscoverAfterRun();
}

void TMainForm::MarkRunEnd() {
    Ports().runEndSeq = platform::DeviceEventSeqnumNow();
}

void TMainForm::OnSettleTimer() {
    PortsState& s = Ports();
    const uint64_t now = platform::TickCountMs();
    if (const auto id = s.debounce.Due(now)) {
        WMTimer(*id);
    } else if (const auto deadline = s.debounce.PendingDeadline()) {
        s.settle->start(static_cast<int>(*deadline - now));
    }
}

void TMainForm::WMTimer(int id) {
    if (id == TIMER_ID_PLUG_IN || id == TIMER_ID_UNPLUG) {
        if (id == TIMER_ID_PLUG_IN)
            timer129_->stop();
        EnumUSBDevice();
        if (PassInProgress())
            Ports().passTimer = id;
        return;
    }
    // The per-port watchdogs are timers of their own (WatchdogTimers).
}

// TMainForm: the device changes: the kernel's monitor or the fixture's events, their settling
// into one discovery pass, and the removals remembered for the ports they empty.
#include "app/discovery_pass.h"
#include "app/main_form_ports_state.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "app/port_removals.h"
#include "platform/clock.h"
#include "platform/device_change.h"
#include "records/records.h"
#include "zavuv/log.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

void SetEnabled(QWidget* w, bool on) {
    if (w != nullptr)
        w->setEnabled(on);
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
            connect(s.udevNotifier, &QSocketNotifier::activated, this, [this] {
                while (auto e = Ports().udev.Receive()) {
                    platform::DeviceChangeEvent ev;
                    if (e->kind == platform::UdevEvent::Kind::DiskAdd) {
                        // A disk node late for its USB device: only a port found present
                        // without a disk starts a pass.
                        bool waiting = false;
                        for (int p = 0; p < std::min(g_TotalPortCount, kPortDevInfoCount) && !waiting; ++p)
                            waiting = gPortDevInfo[p].nPortConnect != 0 && gPortDevInfo[p].nPortChipConnect == 0 &&
                                      gPortDevInfo[p].sDevicePath[0] == '\0';
                        if (!PassInProgress() &&
                            Ports().debounce.OnLateDisk(platform::TickCountMs(), bRunInProgress != 0, waiting))
                            OnSettleTimer();
                        continue;
                    }
                    ev.kind = e->kind == platform::UdevEvent::Kind::UsbAdd ? platform::DeviceChangeEvent::Kind::Arrival
                                                                           : platform::DeviceChangeEvent::Kind::Removal;
                    // The event names the device by its sysfs path; the port records by its name.
                    ev.instanceId = platform::UsbDeviceNameOf(e->sysPath);
                    WMDeviceChange(ev);
                }
            });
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
    PortsState& s = Ports();
    NoteRemoval(event);
    // During a run no pass starts: one runs as soon as the run lets the station go.
    if (bRunInProgress != 0) {
        s.changedDuringRun = true;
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

void TMainForm::NoteRemoval(const platform::DeviceChangeEvent& event) {
    if (event.kind != platform::DeviceChangeEvent::Kind::Removal)
        return;
    const int port = app::PortOfUsbDevice(event.instanceId);
    if (port < 0)
        return;
    // The port's own worker: its loader jumps re-enumerate the drive, and so does a hand that
    // pulls it. The pass after the run tells the two apart by whether the drive is still there.
    if (Ports().registry.ExitCode(port) == STILL_ACTIVE) {
        LogPrint("######### - Port %d: removal of %s while its run works on its drive\n", port + 1,
                 event.instanceId.c_str());
        app::HoldRemovalDuringWorker(port);
        return;
    }
    if (app::OwnRemoval(port, platform::Owners().Holders())) {
        LogPrint("######### - Port %d: removal of %s while the program works on its drive\n", port + 1,
                 event.instanceId.c_str());
        return;
    }
    LogPrint("######### - Port %d: its drive (%s) was removed\n", port + 1, event.instanceId.c_str());
    app::RememberRemoval(port);
}

void TMainForm::DiscoverAfterRun() {
    PortsState& s = Ports();
    if (!std::exchange(s.changedDuringRun, false))
        return;
    // The run's end is still under way (its restore step holds the station): the pass follows.
    LogPrint("######### - Device changes came during the run: a discovery pass follows it\n");
    QTimer::singleShot(0, this, [this] { EnumUSBDevice(); });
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

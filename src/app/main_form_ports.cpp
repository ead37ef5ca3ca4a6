// TMainForm: port discovery passes (device phase on the discovery thread, then the UI
// phase), the watchdogs and Stop, the remote control, the panel redraw from the panel model
// and the per-port probes behind it.
#include "app/action_runner.h"
#include "app/device_change_debounce.h"
#include "app/discovery_pass.h"
#include "app/discovery_runner.h"
#include "app/main_form.h"
#include "app/main_form_ports_state.h"
#include "app/main_globals.h"
#include "app/operator_slots.h"
#include "app/panel_model.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "app/port_probe.h"
#include "app/port_removals.h"
#include "app/power_on_order.h"
#include "app/remote_control_server.h"
#include "app/script_profile.h"
#include "app/station_claim.h"
#include "app/watchdog_timers.h"
#include "dialogs/barcode_input_form.h"
#include "flashtables/table_checks.h"
#include "mprun/port_record_snapshot.h"
#include "mprun/worker_registry.h"
#include "platform/clock.h"
#include "platform/mode_change_windows.h"
#include "platform/port_socket.h"
#include "platform/stop.h"
#include "platform/thread_priority.h"
#include "records/ap_rdt_param.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/flash_geometry.h"
#include "settings/pages/labeled_edit.h"
#include "settings/pages/prompts.h"
#include "settings/pages/settings_handlers.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

void TMainForm::PortsStateDeleter::operator()(PortsState* state) const {
    delete state;
}

namespace pages = settings::pages;

constexpr int kNotProbed = -1000;

namespace {

QColor ColourOf(PanelColour c) {
    switch (c) {
    case PanelColour::Lime:
        return QColor(0, 255, 0);
    case PanelColour::Red:
        return QColor(255, 0, 0);
    case PanelColour::Silver:
        return QColor(192, 192, 192);
    case PanelColour::Yellow:
        break;
    }
    return QColor(255, 255, 0);
}

void SetEnabled(QWidget* w, bool on) {
    if (w != nullptr)
        w->setEnabled(on);
}

} // namespace

TMainForm::PortsState& TMainForm::Ports() {
    if (!ports_) {
        ports_.reset(new PortsState);
        ports_->probedStatus.fill(kNotProbed);
        ports_->settle = new QTimer(this);
        ports_->settle->setObjectName(QStringLiteral("DeviceChangeSettleTimer"));
        ports_->settle->setSingleShot(true);
        connect(ports_->settle, &QTimer::timeout, this, &TMainForm::OnSettleTimer);
        ports_->watchdog = new WatchdogTimers(
            ports_->registry, [this](int) { UpdateDrawPanel(); }, this);
        // A wait or a step that ends with a removal pending in its windows settles it at once, on
        // this thread.
        QPointer<TMainForm> self(this);
        platform::SetModeChangeSettleListener([self] {
            if (self)
                QMetaObject::invokeMethod(
                    self.data(),
                    [self] {
                        if (self)
                            self->SettleModeChangeRemovals();
                    },
                    Qt::QueuedConnection);
        });
        if (auto* refresh = Control<QAbstractButton>("RefreshButton"))
            connect(refresh, &QAbstractButton::clicked, this, [this] { RefreshButtonClick(true); });
        if (auto* stop = Control<QAbstractButton>("StopSpeedButton"))
            connect(stop, &QAbstractButton::clicked, this, &TMainForm::StopButtonClick);
        // The captions exist and the panels are polished before the first pass shows them,
        // so that showing 128 panels stays a short step on the UI thread.
        for (PortPanelWidget* panel : PortPanel) {
            if (panel != nullptr) {
                panel->Caption();
                panel->ensurePolished();
            }
        }
        if (auto* autoTest = Control<QTimer>("AutoTestTimer")) {
            autoTest->setInterval(3000);
            connect(autoTest, &QTimer::timeout, this, &TMainForm::AutoTestTimerTimer);
        }
    }
    return *ports_;
}

bool TMainForm::PassInProgress() const {
    return ports_ && ports_->passInProgress;
}

bool TMainForm::ProbeRunning(int port) const {
    return ports_ && port >= 0 && port < kPortDevInfoCount &&
           ports_->probeRunning[static_cast<std::size_t>(port)].load();
}

void TMainForm::JoinPortProbes() {
    // Joining 128 ended threads takes the UI thread tens of milliseconds: they are joined on
    // a worker while the window answers. A probe a redraw started meanwhile is joined in the
    // next round; the last round finds none.
    while (ports_) {
        auto taken = ports_->TakeProbes();
        if (taken.empty())
            return;
        app::RunOnWorkerThread([&taken] { PortsState::Join(taken); });
    }
}

int TMainForm::DiscoveryPasses() const {
    return ports_ ? ports_->passes : 0;
}

void TMainForm::RefreshButtonClick() {
    RefreshButtonClick(false);
}

void TMainForm::RefreshButtonClick(bool operatorClick) {
    LogPrint("RefreshButton \n");
    PortsState& s = Ports();
    // The operator's Refresh arms the automatic start as the count says, also for the same lot
    // and after the program's start; the rediscovery that ends an engineering action, a Port
    // Mapping click or a layout change arms it only for a lot the operator changed, as a device
    // change does.
    const PortsState::Arms arms = operatorClick ? PortsState::Arms::Always : PortsState::Arms::IfLotChanged;
    if (s.passInProgress) {
        s.passDeferred = true;
        s.deferredRefresh = true;
        s.AskArms(arms);
        if (operatorClick) {
            s.waitsForStart = false;
            ClearAutoStartWait(); // the operator's Refresh arms the automatic start
        }
        return;
    }
    // The operator's Refresh while an action holds the drives is refused and told; the
    // rediscovery at the end of an action waits for the drives instead (EnumUSBDevice).
    if (operatorClick)
        if (const std::string refusal = platform::Owners().StationRefusal(platform::Action::DiscoveryPass);
            !refusal.empty()) {
            app::TellRefusal(this, refusal);
            return;
        }
    ClearSNWWNSpeedButtonClick(); // the device boxes are emptied, and what they held with them
    s.deferredRefresh = true;
    s.AskArms(arms);
    if (operatorClick) {
        s.waitsForStart = false;
        ClearAutoStartWait();
    }
    EnumUSBDevice();
    s.focusStartAfterPass = true; // Refresh gives START the focus once its pass is applied
}

void TMainForm::EnumUSBDevice() {
    // A pass device changes ask for: after a run the automatic start follows it only for a lot
    // the operator changed.
    Ports().AskArms(PortsState::Arms::IfLotChanged);
    DiscoveryPass();
}

void TMainForm::DiscoveryPass() {
    PortsState& s = Ports();
    LogPrint("%s   Enum USBDevice\r\n", std::string(168, '!').c_str());
    const bool refresh = s.deferredRefresh;
    if (g_InitDome == 0) {
        s.pendingArms = PortsState::Arms::Never;
        return;
    }
    // One pass at a time: a request while one runs (timer, Refresh, a prompt's event loop)
    // runs once afterwards; a request during a run is dropped.
    if (s.passInProgress) {
        LogPrint("Enum USBDevice: a pass is in progress, this one runs after it\r\n");
        s.passDeferred = true;
        return;
    }
    if (bRunInProgress != 0) {
        // The pass after the run, which arms the automatic start only for a lot the operator
        // changed (ports swapped as their work ended).
        LogPrint("Enum USBDevice: a run is in progress, the pass runs after it\r\n");
        s.changedDuringRun = true;
        s.pendingArms = PortsState::Arms::IfLotChanged;
        return;
    }
    // The pass rewrites every port's record: it holds the station. While an action holds a
    // port or the station, the pass runs once the table is free.
    platform::ClaimResult hold = platform::Owners().ClaimStation(platform::Action::DiscoveryPass);
    if (!hold) {
        LogPrint("Enum USBDevice: %s; the pass runs when the drives are free\r\n", hold.refusal.c_str());
        if (!s.waitingForFree) {
            s.waitingForFree = true;
            QPointer<TMainForm> self(this);
            // The last release may come from a worker's thread: the pass is handed to the UI thread.
            platform::Owners().WhenFree([self] {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self] {
                        if (!self || !self->ports_)
                            return;
                        self->ports_->waitingForFree = false;
                        self->DiscoveryPass();
                    },
                    Qt::QueuedConnection);
            });
        }
        return;
    }
    s.passHold = std::move(hold.claim);
    s.deferredRefresh = false;
    s.passInProgress = true;
    s.passArms = std::exchange(s.pendingArms, PortsState::Arms::Never);
    ++s.passes;
    SetEnabled(Control<QWidget>("ExecuteButton"), false);
    SetEnabled(Control<QWidget>("Get_SaveAllSR_Btn"), false);
    SetEnabled(Control<QWidget>("Get_EasySR_Btn"), false);
    s.JoinProbes();
    // Ports whose drive was seen leaving start afresh, as ports found empty (also when a drive
    // is back in the socket by now: nothing it reports tells it from the one that left).
    SettleModeChangeRemovals();
    app::EmptyRemovedPorts();
    PrepareDiscoveryPass(refresh);
    for (int i = 0; i < app::kPortCount; ++i) {
        if (PortLEdit[static_cast<std::size_t>(i)] != nullptr)
            PortLEdit[static_cast<std::size_t>(i)]->clear();
        if (PortLEditWWN[static_cast<std::size_t>(i)] != nullptr)
            PortLEditWWN[static_cast<std::size_t>(i)]->clear();
        if (PortCGuage[static_cast<std::size_t>(i)] != nullptr)
            SetGaugePosition(PortCGuage[static_cast<std::size_t>(i)], 0);
        if (PortPanel[static_cast<std::size_t>(i)] != nullptr)
            PortPanel[static_cast<std::size_t>(i)]->Caption()->clear();
    }
    s.devicePhase = true;
    if (!runner_->StartDiscovery()) {
        s.devicePhase = false;
        s.passInProgress = false;
        s.passHold.Release();
        s.passDeferred = true;
        s.AskArms(s.passArms);
        QTimer::singleShot(100, this, [this] { DiscoveryPass(); });
    }
}

// The UI phase of a pass: identity prompts in port order, redraw, drive letters, the
// automatic start and the common bar-code window.
void TMainForm::ApplyPassEnd(int connected, bool walkClean) {
    PortsState& s = Ports();
    s.devicePhase = false;
    for (auto& work : std::exchange(s.afterDevicePhase, {}))
        work();
    // The lot kept from before the start learns which of its sockets this host has and which
    // hold a drive.
    if (walkClean)
        s.lot.FirstPassAfterStart(StationNow());
    g_nPortConnectedNum = connected;
    ClearDeviceBoxesOfLeftDrives(g_LastDiscovery);
    SettleModeChangeRemovals();
    SettleRemovalsOfEmptyPorts();
    const std::vector<int> order = IdentityOrder([this](int port) {
        const QString text = QString::asprintf(
            "Port(%d) not include portmapping, portmapping table is full. Please define this port \n", port + 1);
        LogPrint("%s", text.toLocal8Bit().constData());
        pages::MessageBox(this, QString(), text, pages::PromptIcon::None);
    });
    for (int port : order) {
        // A drive removed since the device phase saw the port (another may be in its place by
        // now): the port is emptied, and the pass its change asked for finds what is there.
        if (app::EmptyIfRemoved(port) || gPortDevInfo[port].nPortChipConnect == 0)
            continue;
        RunIdentityPrompts(port, [](int p, int kind) {
            // Discovery has set g_BarcodeKind; the window asks for this port.
            if (BarcodeInputBoxForm == nullptr) {
                LogPrint("Barcode prompt: port %d kind %d (no bar-code window)\n", p + 1, kind);
                return;
            }
            BarcodeInputBoxForm->m_SelectedPort = p + 1;
            BarcodeInputBoxForm->exec();
        });
    }
    s.passInProgress = false;
    // The records are the station's again; what follows (probes, the automatic start) may claim.
    s.passHold.Release();
    s.probedStatus.fill(kNotProbed); // modes and partitions may have changed: probe afresh
    s.probes = g_LastDiscovery.modes;
    UpdateDrawPanel();
    // A drive found still sorting starts the SORT status poll.
    if (g_LastDiscovery.sortPoll)
        if (auto* t = findChild<QTimer*>("SortStatusTimer"); t != nullptr && !t->isActive())
            t->start();
    // Each connected port's line as its panel shows it (the demo's console).
    for (int p = 0; p < std::min(g_TotalPortCount, kPortDevInfoCount); ++p)
        if (gPortDevInfo[p].nPortChipConnect != 0 && PortPanel[static_cast<std::size_t>(p)] != nullptr)
            OnPortLine(QString::asprintf("Port(%d) found: bridge %d, ", p + 1, gPortDevInfo[p].nChipType) +
                       PortPanel[static_cast<std::size_t>(p)]->Caption()->text().trimmed());
    for (const std::string& line : g_LastDiscovery.unusedLines)
        OnPortLine(QString::fromStdString(line));
    std::array<bool, 128> eligible{};
    for (int i = 0; i < app::kPortCount; ++i)
        eligible[static_cast<std::size_t>(i)] = gPortDevInfo[i].nPortChipConnect != 0 &&
                                                PortCheckBox[static_cast<std::size_t>(i)] != nullptr &&
                                                PortCheckBox[static_cast<std::size_t>(i)]->isChecked();
    AssignDiskLetters(std::span<char, 128>(tbl_DiskLetter, 128), eligible);
    // The lot is looked at only when the count would arm: then each port that keeps it waiting is
    // told, and the window shows it; what an earlier pass told holds no longer.
    ClearAutoStartWait();
    const bool mayArm = s.passArms == PortsState::Arms::Always || (s.passArms == PortsState::Arms::IfLotChanged &&
                                                                   (!AutoTestCountReached() || LotChangedSinceRun()));
    const PassEnd end = DecidePassEnd(BarcodeInputBoxForm != nullptr && BarcodeInputBoxForm->isVisible(), mayArm);
    if (end.clearCountHeld)
        gZQGlobal.bBarcodeCountHeld = 0;
    // The common value (SN or PPID) for every port, asked once without a port.
    if (end.promptKind != 0 && BarcodeInputBoxForm != nullptr) {
        g_BarcodeKind = end.promptKind;
        gZQGlobal.BarcodePromptOpen[end.promptKind - 1] = 1;
        BarcodeInputBoxForm->exec();
        gZQGlobal.BarcodePromptOpen[end.promptKind - 1] = 0;
    }
    SetEnabled(Control<QWidget>("SN_BarCode_CB"), end.barcodeBoxesEnabled);
    SetEnabled(Control<QWidget>("WWN_BarCode_CB"), end.barcodeBoxesEnabled);
    // A start a pass armed and the timer has not pressed yet: a drive found since, in any socket,
    // that reports a serial telling one of the last lot's drives takes it back.
    if (!end.armAutoTest && s.passArms != PortsState::Arms::Always && s.armedByPass && gZQGlobal.bAutoExecute != 0)
        if (const auto found = s.lot.LotSerialsIn(StationNow()); !found.empty()) {
            gZQGlobal.bAutoExecute = 0;
            s.armedByPass = false;
            if (auto* t = Control<QTimer>("AutoTestTimer"))
                t->stop();
            // Added to what this pass showed already (its lot lines, when the count was reached).
            app::AutoStartWait wait = s.wait;
            for (const auto& [port, whose] : found) {
                const std::string line =
                    "the automatic start armed before is taken back: it holds a drive of the last lot (" + whose + ")";
                LogPrint("######### - Port %d: %s\n", port + 1, line.c_str());
                OnPortLine(QString::asprintf("Port(%d): ", port + 1) + QString::fromStdString(line));
                wait.Drop(port);
                wait.ports.push_back({port, whose, "Port(" + std::to_string(port + 1) + "): " + line});
            }
            ShowAutoStartWait(wait);
        }
    if (g_nPortConnectedNum != 0) {
        if (end.armAutoTest) {
            LogPrint("Enable AutoTestTimer . g_nPortConnectedNum(%d) = AP_INIState.EnAutoTest(%d) \n",
                     g_nPortConnectedNum, AP_INIState.EnAutoTest);
            // The operator's Refresh, or an arm over the command line's, is not the pass's own.
            s.armedByPass = s.passArms != PortsState::Arms::Always && (s.armedByPass || gZQGlobal.bAutoExecute == 0);
            gZQGlobal.bAutoExecute = 1;
            if (auto* t = Control<QTimer>("AutoTestTimer"))
                t->start();
        }
        if ((AP_INIState.wDisableDozLog & 0x40) == 0)
            for (int k = 0; k < kSeqSlotCount; ++k)
                LogPrint("Enum USBDevice - AP_INIState.DevicePortNum[%d] = Port %d \n", k,
                         AP_INIState.DevicePortNum[k]);
    }
    // START waits until the results are applied and the prompts are done.
    SetEnabled(Control<QWidget>("ExecuteButton"), end.startEnabled);
    SetEnabled(Control<QWidget>("Get_EasySR_Btn"), end.startEnabled);
    // After the plug-in timer's pass START is enabled whenever drives are connected (the run
    // checks their number again); after either timer's pass START takes the focus.
    const int timer = std::exchange(s.passTimer, 0);
    if (timer == TIMER_ID_PLUG_IN && g_nPortConnectedNum != 0) {
        SetEnabled(Control<QWidget>("ExecuteButton"), true);
        SetEnabled(Control<QWidget>("Get_EasySR_Btn"), true);
    }
    if (auto* start = Control<QWidget>("ExecuteButton");
        (timer != 0 || s.focusStartAfterPass) && start != nullptr && start->isVisible() && start->isEnabled())
        start->setFocus();
    s.focusStartAfterPass = false;
    if (s.passDeferred) {
        s.passDeferred = false;
        QTimer::singleShot(0, this, [this] { DiscoveryPass(); });
    }
}

void TMainForm::WithPortRecords(std::function<void()> work) {
    PortsState& s = Ports();
    if (s.devicePhase)
        s.afterDevicePhase.push_back(std::move(work));
    else
        work();
}

void TMainForm::OnPortLine(const QString& line) {
    std::cout << line.toStdString() << std::endl;
    emit consoleLine(line);
}

void TMainForm::StartProbes() {
    PortsState& s = Ports();
    if (platform::Owners().AnyHeld())
        return; // the drives belong to the action that holds them
    for (int p = 0; p < std::min(g_TotalPortCount, kPortDevInfoCount); ++p) {
        const PortDevInfo& rec = gPortDevInfo[p];
        const auto i = static_cast<std::size_t>(p);
        if (rec.nPortChipConnect == 0 || (rec.nExecuteStatus != 0 && rec.nExecuteStatus != 1) ||
            s.probedStatus[i] == rec.nExecuteStatus)
            continue;
        if (s.probeRunning[i].load())
            continue; // the last result stays
        if (s.probeThreads[i].joinable())
            s.probeThreads[i].join();
        const ProbeKind kind = rec.nExecuteStatus == 1 ? ProbeKind::Passed : ProbeKind::Idle;
        s.probedStatus[i] = rec.nExecuteStatus;
        s.probeRunning[i] = true;
        QPointer<TMainForm> self(this);
        PortsState* state = &s;
        s.probeThreads[i] = std::thread([self, state, p, i, kind] {
            platform::RunBelowUiThread();
            std::optional<PortProbeResult> r;
            {
                platform::PortThreadScope scope(p);
                r = TryProbePort(static_cast<uint8_t>(p), kind);
            }
            const bool stopped = platform::PortStopRequested(p);
            state->probeRunning[i] = false;
            if (!r || stopped)
                return;
            const PortProbeResult result = *r;
            QMetaObject::invokeMethod(
                self.data(),
                [self, p, result] {
                    if (!self || !self->ports_)
                        return;
                    self->ports_->probes[static_cast<std::size_t>(p)] = result;
                    // Answers that arrive together give one redraw.
                    if (!self->ports_->redrawQueued) {
                        self->ports_->redrawQueued = true;
                        QTimer::singleShot(0, self.data(), [self] {
                            if (self && self->ports_) {
                                self->ports_->redrawQueued = false;
                                self->UpdateDrawPanel();
                            }
                        });
                    }
                },
                Qt::QueuedConnection);
        });
    }
}

// The model refresh: called by the pass, the watchdog, the run's end and the probes; never
// from paint, show or resize. The yield advances here.
void TMainForm::UpdateDrawPanel() {
    PortsState& s = Ports();
    if (s.passInProgress)
        return; // the discovery thread owns the records; the pass redraws at its end
    std::array<int, kPortDevInfoCount> tags{};
    for (int p = 0; p < kPortDevInfoCount; ++p) {
        PortPanelWidget* panel = PortPanel[static_cast<std::size_t>(p)];
        tags[static_cast<std::size_t>(p)] = panel != nullptr ? panel->property("tag").toInt() : p;
    }
    PanelInputs in;
    in.runInProgress = bRunInProgress != 0;
    in.RunSortingMode = AP_RDT_Param.RunSortingMode;
    in.RDTStop = AP_RDT_Param.RDTStop;
    in.u16Criteria = u16Criteria.load(std::memory_order_relaxed); // the last bad-block table check's limit
    in.probes = s.probes;
    // The burn-in summary of every port whose worker is not running (a running worker still
    // writes its record): the grading's or the inheritance's counters.
    for (int p = 0; p < kPortDevInfoCount; ++p) {
        if (s.registry.ExitCode(p) == STILL_ACTIVE)
            continue;
        const AP_Instance_T& inst = AP_Instance[p];
        PortRdtSummary& r = s.summaries[static_cast<std::size_t>(p)];
        r.TBB = inst.dwRdtSummary[kRdtTBB];
        r.ECC = inst.dwRdtSummary[kRdtECC];
        r.PF = inst.dwRdtSummary[kRdtPF];
        r.EF = inst.dwRdtSummary[kRdtEF];
        r.FBB = inst.dwRdtSummary[kRdtFBB];
        r.HT = inst.wRdtMaxTemp;
        r.LBB = inst.dwLaterBBCount;
        r.inherited = inst.bInheritRslt;
    }
    in.summaries = s.summaries;
    in.tags = tags;
    // The serial each drive reported, for the panels of finished ports (a running worker may
    // still write its own).
    std::vector<std::string> driveSerials(kPortDevInfoCount);
    for (int p = 0; p < kPortDevInfoCount; ++p)
        if (s.registry.ExitCode(p) != STILL_ACTIVE)
            driveSerials[static_cast<std::size_t>(p)] = DriveSerialText(AP_Instance[p].sOldSN);
    in.driveSerials = driveSerials;
    // Workers may write their records meanwhile (a watchdog expiry redraws mid-run): the model
    // works on copies taken under each port's lock, and its own writes go back the same way.
    PortRecordSnapshot records = TakePortRecords(s.registry);
    const std::vector<PanelPlace> places = PanelPlaces();
    SetPlacementInputs(in, places);
    const PanelModel m = UpdateDrawPanelModel(
        std::span<PortDevInfo, kPortDevInfoCount>(records.records.data(), kPortDevInfoCount), AP_INIState, in);
    PutBackPortRecords(s.registry, records);
    ApplyPanelPlacement(m);
    for (int p = 0; p < kPortDevInfoCount; ++p) {
        PortPanelWidget* panel = PortPanel[static_cast<std::size_t>(p)];
        if (panel == nullptr)
            continue;
        const PortView& v = m.ports[static_cast<std::size_t>(p)];
        // Only what changed is touched: a redraw of 128 panels stays short on the UI thread.
        if (panel->isHidden() == v.shown)
            panel->setVisible(v.shown);
        if (const QColor c = ColourOf(v.colour); panel->palette().color(QPalette::Window) != c)
            panel->SetPanelColour(c);
        if (v.captionSet)
            if (QLabel* caption = panel->Caption(); caption->text() != QString::fromLocal8Bit(v.caption.c_str()))
                caption->setText(QString::fromLocal8Bit(v.caption.c_str()));
        panel->ShowButtons(v.pgTimeShown, v.cftShown, v.sortShown, AP_INIState.bEnRecovery != 0);
        if (!v.shown) {
            if (PortLEdit[static_cast<std::size_t>(p)] != nullptr)
                PortLEdit[static_cast<std::size_t>(p)]->clear();
            continue;
        }
        const PortDevInfo& rec = records.records[static_cast<std::size_t>(p)];
        // The node the port's socket was last found on, or the socket's key once it was found
        // empty (never the node the pass bound: another drive may hold it by then).
        const std::string& socket = AP_Instance[static_cast<std::size_t>(p)].socket;
        std::string node = socket.empty()
                               ? std::string(rec.sDevicePath, strnlen(rec.sDevicePath, sizeof rec.sDevicePath))
                               : platform::RememberedSocketNode(socket);
        if (node.empty())
            node = platform::SocketKey(socket);
        panel->SetHint(QString::fromLocal8Bit(node.c_str()));
        for (auto [edit, text] : {std::pair{PortLEdit[static_cast<std::size_t>(p)], &v.snText},
                                  std::pair{PortLEditWWN[static_cast<std::size_t>(p)], &v.wwnText}}) {
            if (edit == nullptr)
                continue;
            if (const QString t = QString::fromLocal8Bit(text->c_str()); edit->text() != t)
                edit->setText(t);
            if (edit->isHidden() == v.editsShown)
                edit->setVisible(v.editsShown);
        }
    }
    app::FillDeviceBoxSlots();
    // The summary boxes and the device edits too: a text laid out again or a palette set
    // again costs the UI thread even when it is the same.
    for (std::size_t k = 0; k < m.boxes.size(); ++k) {
        if (QPlainTextEdit* memo = DeviceInfoMemo[k]; memo != nullptr) {
            std::string all;
            for (const std::string& line : m.boxes[k].lines)
                all += line + "\n";
            if (const QString text = QString::fromLocal8Bit(all.c_str()); memo->toPlainText() != text)
                memo->setPlainText(text);
            QPalette pal = memo->palette();
            pal.setColor(QPalette::Base, ColourOf(m.boxes[k].colour));
            pal.setColor(QPalette::Text, m.boxes[k].fontRed ? QColor(255, 0, 0) : QColor(0, 0, 0));
            if (pal != memo->palette())
                memo->setPalette(pal);
        }
        if (DeviceInfoBtn[k] != nullptr)
            if (const QString t = QString::fromLocal8Bit(m.boxes[k].button.c_str()); DeviceInfoBtn[k]->text() != t)
                DeviceInfoBtn[k]->setText(t);
    }
    if (m.toolBarSet) // the run's tally is the tool bar's caption
        if (auto* caption = findChild<QLabel*>("ToolBarPanelCaption"))
            caption->setText(QString::fromLocal8Bit(m.toolBar.c_str()));
    for (std::size_t k = 0; k < DeviceSNEdit.size(); ++k) {
        const auto show = [](QLineEdit* edit, std::string_view text) {
            if (edit != nullptr)
                if (const QString t = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
                    edit->text() != t)
                    edit->setText(t);
        };
        show(DeviceSNEdit[k], settings::FieldText(AP_INIState.sDeviceSerialNum[k]));
        show(DeviceWWNEdit[k], settings::FieldText(AP_INIState.sDeviceWWN[k]));
    }
    ShowYieldCount();
    // The automatic start no longer waits once the count is not reached (EnAutoTest changed).
    if (!AutoTestCountReached())
        ClearAutoStartWait();
    // A port whose state changed gets its queries asked again; the panel shows the answer
    // with the next redraw.
    if (bRunInProgress == 0)
        StartProbes();
}

void TMainForm::ShowYieldCount() {
    if (auto* e = Control<QLineEdit>("YieldLabeledEdit")) {
        e->setReadOnly(true);
        e->setText(QString::asprintf("%d / %d", static_cast<int>(AP_INIState.passCount),
                                     static_cast<int>(AP_INIState.totalCount)));
    }
}

void TMainForm::StopPortWorkers() {
    PortsState& s = Ports();
    for (int i = 0; i < std::min(g_TotalPortCount, kPortDevInfoCount); ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (gPortDevInfo[i].nPortChipConnect == 0 || PortCheckBox[k] == nullptr || !PortCheckBox[k]->isChecked())
            continue;
        s.watchdog->StopPort(i);
    }
}

// The automatic start: START once the window allows it; with AutoExecuteQuit the program
// ends with the run's exit code after its end event.
void TMainForm::AutoTestTimerTimer() {
    auto* start = Control<QWidget>("ExecuteButton");
    // The timer goes on until START can be used and the first discovery has bound the ports
    // (the automatic start must never run on ports that were not looked at yet).
    if (gZQGlobal.bAutoExecute == 0 || start == nullptr || !start->isEnabled() || PassInProgress() || !discoveryDone_) {
        // No drive after the discovery: START stays disabled until one is found. Said once on the
        // console, so that a line (AutoExecuteQuit) sees why nothing happens, and in the window.
        if (gZQGlobal.bAutoExecute != 0 && discoveryDone_ && !PassInProgress() && g_nPortConnectedNum == 0) {
            if (!std::exchange(Ports().autoStartWaitTold, true)) {
                LogPrint("AutoTestTimer: no drive connected; the automatic start waits for one\n");
                OnPortLine(
                    QStringLiteral("Automatic start: no drive connected; START is pressed once a drive is found"));
            }
            ShowTimerWait("the automatic start waits: no drive connected; START is pressed once a drive is found");
        }
        return;
    }
    // Nor while an action holds a drive or the station: it presses START once they are free.
    // (One log line per holder, not one per tick of a long erase.)
    if (const auto held = platform::Owners().StationConflict()) {
        const auto [holder, port] = *held;
        if (const std::string refusal = platform::RefusalText(platform::Action::MpRun, holder, port);
            std::exchange(Ports().autoStartRefusal, refusal) != refusal)
            LogPrint("AutoTestTimer: %s\n", refusal.c_str());
        // The window says what holds the station ("Device info is working on port 2").
        ShowTimerWait("the automatic start waits: " + platform::HoldText(holder, port) +
                      "; START is pressed once it ends");
        return;
    }
    Ports().autoStartRefusal.clear();
    ShowTimerWait({});
    if (auto* t = Control<QTimer>("AutoTestTimer"))
        t->stop();
    gZQGlobal.bAutoExecute = 0;
    Ports().commandLineStarts = false; // the command line's START, when it asked for one, is this one
    ExecuteButtonClick();
}

uint8_t TMainForm::OnScriptProfile(std::span<const uint8_t> message) {
    ScriptProfileRequest request;
    ScriptProfileStatus status = ParseScriptProfile(message, request);
    if (status != ScriptProfileStatus::Applied) {
        LogPrint("######### - remote-control message refused: wrong dwData, size or DieMap\n");
        return static_cast<uint8_t>(status);
    }
    // The boxes: a click toggles the box and runs its click handler.
    struct Boxes : ScriptProfileTarget {
        TMainForm* form;
        QCheckBox* Find(ScriptProfileTarget::Box b, int i) const {
            const std::string name = (b == Box::CHMAP ? "CHMAP" : "CEMAP") + std::to_string(i) + "_CB";
            return form->Control<QCheckBox>(name.c_str());
        }
        bool Checked(ScriptProfileTarget::Box b, int i) override {
            QCheckBox* c = Find(b, i);
            return c != nullptr && c->isChecked();
        }
        void SetChecked(ScriptProfileTarget::Box b, int i, bool on) override {
            if (QCheckBox* c = Find(b, i)) {
                const QSignalBlocker quiet(c);
                c->setChecked(on);
            }
        }
        // The boxes' common click handler, once on their end state.
        void ChmapClick() override {
            if (form->handlers_ != nullptr)
                form->handlers_->CHMAP0_CBClick();
        }
        void Rebuild() override {
            ChangeGlobalParameter();
            form->UpdateStruct2UI();
        }
    } boxes;
    boxes.form = this;
    // The record changes what every port's run reads: refused while anything holds a port or
    // the station (a run, a pass, an engineering action). No box for a remote sender: the
    // refusal is logged and answered.
    platform::ClaimResult hold;
    if (!scriptApplying_) {
        hold = platform::Owners().ClaimStation(platform::Action::RemoteRecord);
        if (!hold) {
            LogPrint("######### - %s\n", hold.refusal.c_str());
            return static_cast<uint8_t>(ScriptProfileStatus::Busy);
        }
    }
    ScriptProfileGate gate;
    gate.settingsUnlocked = g_bSettingsUnlocked != 0;
    gate.applying = scriptApplying_;
    const bool wasApplying = scriptApplying_;
    scriptApplying_ = true;
    status = ApplyScriptProfile(request, gate, AP_INIState, boxes);
    scriptApplying_ = wasApplying;
    return static_cast<uint8_t>(status);
}

WorkerRegistry& TMainForm::RunWorkerRegistry() {
    return Ports().registry;
}

WatchdogSink* TMainForm::RunWatchdog() {
    return Ports().watchdog;
}

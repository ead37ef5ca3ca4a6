// The window's port side on simulated drives: device changes settle into one discovery
// pass, the panels follow the port records, passes never overlap, the remote control and
// the watchdog timers.
#include "app/discovery_pass.h"
#include "app/port_panel_widget.h"
#include "app/remote_control_server.h"
#include "app/script_profile.h"
#include "app/watchdog_timers.h"
#include "mprun/port_run_fields.h"
#include "platform/stop.h"
#include "sim/sim_scenario.h"
#include "support/settled_layout.h"
#include "window_fixture.h"
#include "zavuv/ap_instance.h"
#include "zavuv/error_code_table.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QTimer>
#include <atomic>
#include <iostream>
#include <limits>
#include <sys/stat.h>

namespace {

// Builds the scenario text: one USB2 root with a single port, a five-port hub "front" on it, and
// drives d1 to d5 on hub ports 1 to 5, each behind a SATA bridge in loader mode, with a serial
// whose last digit is its hub port.
std::string FiveDrives() {
    std::string s = "[root usb1]\nports = 1\nkind = usb2\n[hub front]\non = usb1:1\nports = 5\n";
    for (int p = 1; p <= 5; ++p)
        s += "[drive d" + std::to_string(p) + "]\non = front:" + std::to_string(p) +
             "\nfront = sata-bridge\nbridge = 7\nmode = loader\nserial = VD20000000000000" + std::to_string(p) + "\n";
    return s;
}

// Each test gets the five-drive scenario with its fixture installed; the destructor removes the
// installed fixture before the scenario that owns it is destroyed.
class PortsWindowTest : public WindowTest {
protected:
    PortsWindowTest() {
        std::string error;
        scenario_ = sim::LoadScenario(FiveDrives(), error);
        EXPECT_TRUE(scenario_ != nullptr) << error;
        // The install is held in an optional so it can be made only after the scenario has loaded,
        // and ended at a chosen point.
        installed_.emplace(scenario_->Fixture());
    }
    ~PortsWindowTest() override { installed_.reset(); }

    // Null entries of PortPanel count as not shown, so ports without a panel add nothing.
    static int VisiblePanels() {
        int n = 0;
        for (PortPanelWidget* p : PortPanel)
            n += p != nullptr && !p->isHidden() ? 1 : 0;
        return n;
    }
    static QString Caption(int port) {
        // Captions are found by object name "PortCaption<port>"; a missing label gives an empty
        // string, so a check on it fails instead of crashing.
        auto* l =
            PortPanel[static_cast<std::size_t>(port)]->findChild<QLabel*>(QStringLiteral("PortCaption%1").arg(port));
        return l != nullptr ? l->text() : QString();
    }
    // The window shown and its start-up pass run; the first-show timer left to the test.
    std::unique_ptr<TMainForm> ShownForm() {
        auto form = NewForm();
        form->show();
        form->FormShow();
        // Stopped so the first-show timer cannot start a discovery pass by itself; tests that need
        // it call WMTimer(129) directly.
        form->Timer129()->stop();
        return form;
    }
    static bool PassDone(TMainForm& f, int passes) {
        // True only when exactly `passes` passes have been counted and none is running, so an
        // extra pass also makes the wait fail.
        return ProcessUntil([&] { return f.DiscoveryPasses() == passes && !f.PassInProgress(); });
    }
    // The settling timer's expiry once its virtual time has passed.
    void Settle(TMainForm& f, uint64_t ms) {
        // The virtual clock moves first, so when the timer fires the settle check sees the time as
        // having passed.
        clock_.Advance(ms);
        auto* t = f.findChild<QTimer*>(QStringLiteral("DeviceChangeSettleTimer"));
        ASSERT_NE(t, nullptr);
        // An interval of 0 makes the expiry come on the next event-loop turn instead of after real
        // time.
        t->start(0);
    }

    std::unique_ptr<sim::SimScenario> scenario_;
    std::optional<sim::ScopedSimFixture> installed_;
};

TEST_F(PortsWindowTest, DrivesPluggedOneByOneShowAfterOneSettledPass) {
    const int hub = scenario_->Hub("front");
    for (int p = 1; p <= 5; ++p)
        ASSERT_TRUE(scenario_->Fixture().Unplug(hub, p));
    auto form = ShownForm();
    form->AttachDeviceEvents(&scenario_->Fixture());
    // Each arrival is processed and followed by 300 ms of virtual time, so every arrival falls
    // inside the settle window and no pass starts yet.
    for (int p = 1; p <= 4; ++p) {
        ASSERT_TRUE(scenario_->Fixture().Plug(hub, p));
        QCoreApplication::processEvents();
        clock_.Advance(300);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(form->DiscoveryPasses(), 0);
    Settle(*form, 1200); // 1.5 s after the last arrival
    ASSERT_TRUE(PassDone(*form, 1));
    EXPECT_EQ(VisiblePanels(), 4);
    EXPECT_EQ(g_nPortConnectedNum, 4);
    // A further event-loop turn shows that no second pass was left queued behind the first.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->DiscoveryPasses(), 1);
}

TEST_F(PortsWindowTest, ARequestDuringAPassRunsOnceAfterIt) {
    auto form = ShownForm();
    // Starts pass 1; the timer tick and the Refresh click that follow, while it runs, must
    // together cause exactly one more pass, giving 2 in all.
    form->EnumUSBDevice();
    EXPECT_TRUE(form->PassInProgress());
    form->WMTimer(129); // a timer while the pass runs
    form->RefreshButtonClick();
    EXPECT_EQ(form->DiscoveryPasses(), 1);
    ASSERT_TRUE(PassDone(*form, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->DiscoveryPasses(), 2);
    EXPECT_EQ(VisiblePanels(), 5);
}

TEST_F(PortsWindowTest, PanelsShowTheRunStatesAndCountEachRunOnce) {
    sim::FaultRule refuse;
    refuse.match = sim::FaultMatchKind::AtaCommand;
    refuse.code = 0xEF; // the fifth drive's controller does not answer the vendor enable
    scenario_->Drive("d5")->AddFault(refuse);
    auto form = ShownForm();
    form->EnumUSBDevice();
    ASSERT_TRUE(PassDone(*form, 1));
    // Only four panels show, because d5's refusal leaves its port unconnected.
    ASSERT_EQ(VisiblePanels(), 4);
    EXPECT_EQ(gPortDevInfo[4].nPortConnect, 0); // cleared on the refused enable
    gPortDevInfo[4].nPortConnect = 1;           // a disk there whose controller did not answer
    // Port 0 passed, port 1 failed at item 46, port 3 is running and port 2 stays idle.
    gPortDevInfo[0].nExecuteStatus = 1;
    SetPortResult(gPortDevInfo[0], 1);
    std::strcpy(gPortDevInfo[0].sSerialNumber, "VD2000000000000001");
    gPortDevInfo[1].nExecuteStatus = -1;
    SetPortResult(gPortDevInfo[1], -1);
    SetPortFailItem(gPortDevInfo[1], 46);
    gPortDevInfo[3].nExecuteStatus = 2; // its worker runs
    AP_INIState.totalCount = 0;
    AP_INIState.passCount = 0;
    form->UpdateDrawPanel();
    // A second redraw with nothing changed must not count the runs again: the yield stays "1 / 2"
    // (one pass out of the two finished runs).
    form->UpdateDrawPanel();
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("YieldLabeledEdit"))->text(), "1 / 2");
    EXPECT_TRUE(Caption(0).startsWith(" Pass")) << Caption(0).toStdString();
    // A failed port's caption is " (T00) ", then the trimmed test item name from the error table,
    // then " Fail".
    EXPECT_EQ(Caption(1), " (T00) " + QString::fromLocal8Bit(ErrorCodeTable[46].testItemName).trimmed() + " Fail");
    // An idle connected port shows its capacity in MB.
    EXPECT_TRUE(Caption(2).contains("MB")) << Caption(2).toStdString();
    // Although marked connected by hand, port 4 shows "Not QH" and its panel stays hidden.
    EXPECT_EQ(Caption(4), "Not QH");
    EXPECT_TRUE(PortPanel[4]->isHidden());

    const std::filesystem::path dir(VORLANE_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(
        testsupport::SaveSettledPicture(*form, dir / "ports_states.png", {"BackGroundLabel2", "BackGroundLabel3"}));
    // A disconnected port's panel is hidden; its own image shows its caption.
    PortPanel[4]->resize(PortPanel[0]->size());
    ASSERT_TRUE(testsupport::SaveSettledPicture(*PortPanel[4], dir / "port_not_qh.png"));
    std::cout << "screenshots: " << (dir / "ports_states.png").string() << ", " << (dir / "port_not_qh.png").string()
              << std::endl;
}

TEST_F(PortsWindowTest, APassedPortShowsItsBurnInSummary) {
    auto form = ShownForm();
    form->EnumUSBDevice();
    ASSERT_TRUE(PassDone(*form, 1));
    gPortDevInfo[0].nExecuteStatus = 1;
    SetPortResult(gPortDevInfo[0], 1);
    // Enabling test item 9 together with bUIKestri makes a passed port's caption carry the burn-in
    // summary built from the values set below.
    AP_INIState.enTestItemIndex[9] = 1;
    AP_INIState.bUIKestri = 1; // the panels of this line show the burn-in summary
    AP_Instance_T& inst = AP_Instance[0];
    inst.dwRdtSummary[kRdtTBB] = 24;
    inst.dwRdtSummary[kRdtECC] = 3;
    inst.dwRdtSummary[kRdtPF] = 2;
    inst.dwRdtSummary[kRdtEF] = 1;
    inst.dwRdtSummary[kRdtFBB] = 8;
    inst.wRdtMaxTemp = 70;
    inst.bInheritRslt = 1;
    form->UpdateDrawPanel();
    EXPECT_TRUE(Caption(0).contains("[RDT]TBB:24 FBB:8 ECC:3 PF:2 EF:1 HT:70'C")) << Caption(0).toStdString();
    // Resets AP_Instance[0] so that the summary values do not reach later tests.
    inst = AP_Instance_T{};
}

TEST_F(PortsWindowTest, RemoteControlAppliesOnlyToTheSameUserAndAnswersOneByte) {
    auto form = ShownForm();
    // Each message the server receives goes to the form's OnScriptProfile, whose result is what is
    // sent back.
    RemoteControlServer server([&form](std::span<const uint8_t> m) { return form->OnScriptProfile(m); });
    const QString path = QString::fromStdString((Home() / "remote.sock").string());
    ASSERT_TRUE(server.Listen(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    // Mode 0600 leaves the socket file open to its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ScriptProfile p;
    // Every byte of the profile is set to 0xFF, and then the three fields the test relies on are
    // set.
    std::memset(&p, 255, sizeof p);
    p.ReservedRatio = -1;
    p.DefectRatio = -1;
    p.FlashModule = 1;
    QByteArray msg("\x29\x07\x00\x00", 4);
    msg.append(reinterpret_cast<const char*>(&p), sizeof p);
    // Eight bytes: "0,1,2,3" with its terminating NUL; once applied, die map entry 3 reads 3.
    msg.append("0,1,2,3", 8); // with its NUL
    // Each send uses a new connection and waits until some answer arrives or the server
    // disconnects, then collects whatever is left.
    const auto send = [&](const QByteArray& m) {
        QLocalSocket s;
        s.connectToServer(path);
        EXPECT_TRUE(s.waitForConnected(5000));
        s.write(m);
        s.flush();
        QByteArray answer;
        ProcessUntil([&] {
            answer += s.readAll();
            return !answer.isEmpty() || s.state() == QLocalSocket::UnconnectedState;
        });
        answer += s.readAll();
        return answer;
    };
    AP_INIState.enTestItemIndex[1] = 0;
    g_bSettingsUnlocked = 1;
    // With settings unlocked, the answer is the single byte 0 and item 1 is enabled.
    EXPECT_EQ(send(msg), QByteArray(1, '\0'));
    EXPECT_EQ(AP_INIState.enTestItemIndex[1], 1);
    EXPECT_EQ(AP_INIState.bDieMapLocation[3], 3);

    AP_INIState.enTestItemIndex[1] = 0;
    g_bSettingsUnlocked = 0;
    // With settings locked, the answer is the byte 3 and the settings stay unchanged.
    EXPECT_EQ(send(msg), QByteArray(1, '\3'));
    EXPECT_EQ(AP_INIState.enTestItemIndex[1], 0);

    g_bSettingsUnlocked = 1;
    server.SetPeerCheck([](int) { return false; }); // a peer of another user
    // A failed peer check gets no answer at all, and nothing is applied.
    EXPECT_TRUE(send(msg).isEmpty());
    EXPECT_EQ(AP_INIState.enTestItemIndex[1], 0);
}

TEST_F(PortsWindowTest, WatchdogEndsOnlyTheHungWorkerOfItsRun) {
    auto form = ShownForm();
    WorkerRegistry registry;
    int redraws = 0;
    WatchdogTimers dogs(registry, [&redraws](int) { ++redraws; });
    // All port records are cleared, so the error code and status checked afterwards can only come
    // from the watchdog.
    std::memset(gPortDevInfo, 0, sizeof gPortDevInfo);
    std::atomic<bool> armed{false};
    // Port 1's worker arms a 1000 ms watchdog under its own generation, then spins until it is
    // asked to stop.
    const uint64_t gen = registry.Start(1, [&](uint64_t g) {
        dogs.Arm(1, g, 1000);
        armed = true;
        while (!platform::ThreadStopRequested())
            std::this_thread::yield();
    });
    ASSERT_TRUE(ProcessUntil([&] { return armed.load() && dogs.Armed(1); }));
    // Generation gen + 99 does not match the armed one, so the watchdog stays armed.
    dogs.Disarm(1, gen + 99); // a stale request changes nothing
    QCoreApplication::processEvents();
    EXPECT_TRUE(dogs.Armed(1));
    // The expiry stops port 1's worker, sets error 46 and status -1 on its record, and asks for
    // one redraw.
    EXPECT_TRUE(dogs.Expire(1)); // the timer's expiry
    registry.Join(1);
    EXPECT_EQ(registry.ExitCode(1), THREAD_EXIT_STOP);
    EXPECT_EQ(gPortDevInfo[1].nErrorCode, 46);
    EXPECT_EQ(gPortDevInfo[1].nExecuteStatus, -1);
    EXPECT_EQ(redraws, 1);
    EXPECT_FALSE(dogs.Expire(1)); // nothing armed any more
    // Clears port 1's stop request so that later workers on that port are not stopped.
    platform::ClearPortStop(1);
}

// A TimeOut longer than one timer interval (36,000 minutes) still arms the watchdog, in slices.
TEST_F(PortsWindowTest, WatchdogBeyondOneTimerIntervalIsArmed) {
    auto form = ShownForm();
    WorkerRegistry registry;
    WatchdogTimers dogs(registry, [](int) {});
    std::atomic<bool> armed{false};
    registry.Start(2, [&](uint64_t g) {
        // 36000 × 60 × 1000 = 2,160,000,000 ms, more than an int interval can hold
        // (2,147,483,647).
        dogs.Arm(2, g, 36000u * 60u * 1000u);
        armed = true;
        while (!platform::ThreadStopRequested())
            std::this_thread::yield();
    });
    ASSERT_TRUE(ProcessUntil([&] { return armed.load() && dogs.Armed(2); }));
    const QList<QTimer*> timers = dogs.findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    ASSERT_GT(timers.size(), 2);
    // The third direct child timer, which the test takes to be port 2's, runs the largest int
    // interval as one slice.
    EXPECT_EQ(timers[2]->interval(), std::numeric_limits<int>::max());
    // Stopping the port ends its worker, and after the join its watchdog reads as no longer armed.
    EXPECT_TRUE(dogs.StopPort(2));
    registry.Join(2);
    EXPECT_FALSE(dogs.Armed(2));
    platform::ClearPortStop(2);
}

} // namespace

// The main window at the operator's screen size with four ports (pass, fail, running, idle):
// the tool bar and bottom panel show every control whole, without scrolling.
TEST_F(PortsWindowTest, MainWindowAtOperatorSizeShowsEveryFrameControl) {
    // With d5 unplugged the window shows four panels: pass, fail, running and idle.
    ASSERT_TRUE(scenario_->Fixture().Unplug(scenario_->Hub("front"), 5));
    auto form = ShownForm();
    form->EnumUSBDevice();
    ASSERT_TRUE(PassDone(*form, 1));
    ASSERT_EQ(VisiblePanels(), 4);
    gPortDevInfo[0].nExecuteStatus = 1;
    SetPortResult(gPortDevInfo[0], 1);
    gPortDevInfo[1].nExecuteStatus = -1;
    SetPortResult(gPortDevInfo[1], -1);
    SetPortFailItem(gPortDevInfo[1], 46);
    gPortDevInfo[2].nExecuteStatus = 2; // its worker runs; port 4 stays idle
    form->UpdateDrawPanel();
    form->setWindowState(Qt::WindowNoState);
    form->resize(1366, 768);
    QCoreApplication::processEvents();
    for (const char* name : {"ToolBarPanel", "BottomPanel"}) {
        auto* panel = form->findChild<QWidget*>(name);
        ASSERT_NE(panel, nullptr);
        // The panel's own minimum width must fit the 1366-pixel screen.
        EXPECT_LE(panel->minimumSizeHint().width(), 1366) << name;
        for (const QWidget* w : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->isHidden())
                continue;
            // Every visible direct child must end inside its panel and be at least as wide as its
            // text (for buttons) or its minimum size hint (for anything else).
            EXPECT_LE(w->geometry().right(), panel->width()) << name << " " << w->objectName().toStdString();
            const auto* b = qobject_cast<const QAbstractButton*>(w);
            const int needed =
                b != nullptr ? b->fontMetrics().horizontalAdvance(b->text()) : w->minimumSizeHint().width();
            EXPECT_GE(w->width(), needed) << w->objectName().toStdString() << " is cut";
        }
    }
    const std::filesystem::path shot = std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "main_window.png";
    // The background texts stand where the resize handler puts them, under the panels.
    ASSERT_TRUE(testsupport::SaveSettledPicture(*form, shot, {"BackGroundLabel2", "BackGroundLabel3"}));
    std::cout << "screenshot: " << shot.string() << std::endl;
    // Every tool-bar control shown at once (SORT mode, Seq., K and T buttons) still fits.
    auto* bar = form->findChild<QWidget*>("ToolBarPanel");
    for (QWidget* w : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->setVisible(true);
    QCoreApplication::processEvents();
    for (const QWidget* w : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        EXPECT_LE(w->geometry().right(), bar->width()) << w->objectName().toStdString();
        EXPECT_LE(w->geometry().bottom(), bar->height()) << w->objectName().toStdString();
    }
    for (const char* name : {"INIFileLabeledEdit", "ParaINIFileLabeledEdit"}) {
        auto* e = form->findChild<QLineEdit*>(name);
        // The two settings-file edits must be wide enough to show their whole path text.
        EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->text())) << name;
    }
    form.reset();
    std::memset(gPortDevInfo, 0, sizeof gPortDevInfo); // the next test's drives start afresh
}

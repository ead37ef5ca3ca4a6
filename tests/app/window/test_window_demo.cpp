// The window on simulated drives: the first discovery shows the connected ports' panels, the
// automatic start runs the MP run on them, and the screenshot of four ports.
#include "app/port_panel_widget.h"
#include "mprun/dispatcher.h"
#include "mprun/worker_registry.h"
#include "platform/clock.h"
#include "platform/station_owners.h"
#include "platform/stop.h"
#include "records/fixed_text.h"
#include "sim/sim_fixture.h"
#include "sim/sim_images.h"
#include "sim/sim_scenario.h"
#include "support/settled_layout.h"
#include "window_fixture.h"
#include "zavuv/port_buffers.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollArea>
#include <array>
#include <atomic>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include <sys/stat.h>

namespace {

// Four drives behind the maker's USB-to-SATA bridges on one hub, of the sample settings' part
// (its flash-list values) with firmware built for the DCO those settings give.
constexpr const char* kFourBridges = R"(
[flash wbg]
channels = 2
ce = 2
luns = 1
planes = 2
blocks = 1980
pages = 2304
page-kb = 16
endurance = 3000
id = 0xA5 0x3C 0x98 0xB3 0x76 0xE2
vendor-code = 1
flash-kind = 2
ecc-layout = 1
ce-per-package = 2

[root usb1]
ports = 1
kind = usb2

[hub front]
on = usb1:1
ports = 4

[drive a]
on = front:1
front = sata-bridge
bridge = 7
mode = loader
flash = wbg
serial = VD2000000000000001
seed = 21
dco = 32

[drive b]
on = front:2
front = sata-bridge
bridge = 13
mode = loader
flash = wbg
serial = VD2000000000000002
seed = 22
dco = 32

[drive c]
on = front:3
front = sata-bridge
bridge = 7
mode = system
flash = wbg
model = Dravo SSD 256GB
serial = VD2000000000000003
firmware = VOR10
sectors = 500118192
seed = 23
dco = 32

[drive d]
on = front:4
front = sata-bridge
bridge = 13
mode = loader
flash = wbg
serial = VD2000000000000004
seed = 24
dco = 32
)";

class WindowDemoTest : public WindowTest {
protected:
    WindowDemoTest() {
        std::string error;
        scenario_ = sim::LoadScenario(kFourBridges, error);
        EXPECT_TRUE(scenario_ != nullptr) << error;
        installed_.emplace(scenario_->Fixture());
        // The program folder holds the firmware images the chain loads, as the demo's does.
        EXPECT_TRUE(sim::WriteSyntheticImages(Home(), {}, error)) << error;
    }
    ~WindowDemoTest() override { installed_.reset(); }

    static int VisiblePanels() {
        int n = 0;
        for (PortPanelWidget* p : PortPanel)
            n += p != nullptr && !p->isHidden() ? 1 : 0;
        return n;
    }

    // A window started with AutoExecuteQuit whose first discovery runs.
    std::unique_ptr<TMainForm> AutoStartingForm() {
        auto form = NewForm();
        gZQGlobal.bAutoExecuteQuit = 1;
        gZQGlobal.bAutoExecute = 1;
        form->show();
        form->FormShow();
        form->OnTimer129();
        return form;
    }

    // The program's start with AutoExecuteQuit, without the timers' waits: the first
    // discovery, then the automatic start; the console lines.
    static QStringList RunAutoExecuteQuit(TMainForm& form) {
        gZQGlobal.bAutoExecuteQuit = 1;
        gZQGlobal.bAutoExecute = 1;
        QStringList lines;
        const auto connection =
            QObject::connect(&form, &TMainForm::consoleLine, [&lines](const QString& l) { lines << l; });
        form.show();
        form.FormShow();
        // The automatic start waits for the first discovery: before it, nothing runs.
        form.AutoTestTimerTimer();
        EXPECT_FALSE(form.RunCompleted());
        EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
        form.OnTimer129();
        ProcessUntil([&] { return form.DiscoveryDone(); });
        form.AutoTestTimerTimer();
        ProcessUntil([&] { return form.RunCompleted(); });
        QObject::disconnect(connection);
        return lines;
    }

    std::unique_ptr<sim::SimScenario> scenario_;
    std::optional<sim::ScopedSimFixture> installed_;
};

} // namespace

TEST_F(WindowDemoTest, FirstDiscoveryShowsFourPortsScreenshot) {
    auto form = NewForm();
    form->show();
    form->FormShow();
    form->OnTimer129(); // the timer's expiry, without its wait
    ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryDone(); }));
    EXPECT_EQ(VisiblePanels(), 4);
    EXPECT_EQ(PortPanel[2]->toolTip(), "sim:c");
    EXPECT_FALSE(form->RunCompleted()); // no AutoExecuteQuit: nothing runs
    // At the design size 1000 x 700 every drive's panel row shows in the port area.
    const QImage image = testsupport::SettledGrab(*form);
    ASSERT_FALSE(image.isNull());
    auto* box = form->findChild<QScrollArea*>("StyleScrollBox");
    for (PortPanelWidget* p : PortPanel) {
        if (p == nullptr || p->isHidden())
            continue;
        const QRect r = testsupport::RectIn(*p, *box->viewport());
        EXPECT_TRUE(r.top() >= 0 && r.bottom() < box->viewport()->height()) << p->objectName().toStdString();
    }
    EXPECT_EQ(form->size(), QSize(1000, 700));
    bool uniform = true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height() && uniform; y += 7)
        for (int x = 0; x < image.width() && uniform; x += 7)
            uniform = image.pixel(x, y) == first;
    EXPECT_FALSE(uniform);
    const std::filesystem::path shot = std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "main_window_4_ports.png";
    std::filesystem::create_directories(shot.parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(shot.string())));
    std::cout << "screenshot: " << shot.string() << std::endl;
}

TEST_F(WindowDemoTest, AutoExecuteQuitRunsTheMpRunAndCloses) {
    auto form = NewForm();
    QStringList lines = RunAutoExecuteQuit(*form);
    ASSERT_TRUE(form->RunCompleted());
    EXPECT_EQ(form->RunExitCode(), 0);
    EXPECT_TRUE(form->isHidden()); // closed: the loop ends
    const std::string all = lines.join("\n").toStdString();
    // After the discovery line, each connected port's line as its panel shows it.
    ASSERT_GE(lines.size(), 5) << all;
    EXPECT_EQ(lines[0], "Port discovery: 4 USB ports, 4 connected");
    EXPECT_TRUE(lines[1].startsWith("Port(1) found: bridge 7, ")) << all;
    EXPECT_TRUE(lines[1].endsWith("MB(Loader)")) << all;
    EXPECT_FALSE(lines[3].contains("Loader")) << all;
    // Each port's workers run the ticked items in order, then every port has its result line.
    const QStringList items = {"Flash Module Test", "Flash Interface Test", "Get Loader Block", "Preformat",
                               "Download",          "Check Tables"};
    for (int port = 1; port <= 4; ++port) {
        QStringList captions;
        for (const QString& l : lines)
            if (l.startsWith(QString("Port(%1): ").arg(port)) && !l.contains("PASS") && !l.contains("FAIL"))
                captions << l.mid(QString("Port(%1): ").arg(port).size());
        EXPECT_EQ(captions, items) << all;
        EXPECT_GE(lines.indexOf(QRegularExpression(QString("^Port\\(%1\\): PASS YW_00000000%1: Pass.*").arg(port))), 0)
            << all;
    }
    // The daily result log holds one line per port.
    const int at = static_cast<int>(lines.indexOf(QRegularExpression("^Daily result log: .*")));
    ASSERT_GE(at, 0) << all;
    const std::string log = testsupport::ReadFile(lines[at].mid(18).toStdString());
    for (int port = 1; port <= 4; ++port)
        EXPECT_NE(log.find("YW_00000000" + std::to_string(port)), std::string::npos) << log;
    EXPECT_EQ(lines.last(), "Result: every port passed");
}

TEST_F(WindowDemoTest, FailingDriveGivesExitCodeThree) {
    sim::FaultRule identify;
    identify.match = sim::FaultMatchKind::AtaCommand;
    identify.code = 0xEC; // IDENTIFY DEVICE
    scenario_->Drive("b")->AddFault(identify);
    auto form = NewForm();
    const QStringList lines = RunAutoExecuteQuit(*form);
    ASSERT_TRUE(form->RunCompleted());
    EXPECT_EQ(form->RunExitCode(), 3);
    const std::string all = lines.join("\n").toStdString();
    // Refused before its run: no number is named for it.
    EXPECT_TRUE(lines.contains("Port(2): FAIL : SATA Command TO Fail!")) << all;
    EXPECT_GE(lines.indexOf(QRegularExpression("^Port\\(1\\): PASS .*")), 0) << all;
    EXPECT_EQ(lines.last(), "Result: a port failed or the run did not complete");
}

// A line controller's runs: every port passes, but the lot is not whole (the count check) or
// not recorded (a result file, a port's MES station log): exit code 4, each reason on the
// console before the result line. The run itself goes on as before.
namespace {

constexpr const char* kLotNotWhole = "Result: the drives ran but the lot is not whole or not recorded";

bool HasLine(const QStringList& lines, const std::string& start) {
    for (const QString& l : lines)
        if (l.toStdString().rfind(start, 0) == 0)
            return true;
    return false;
}

} // namespace

TEST_F(WindowDemoTest, CountMismatchGivesExitCodeFour) {
    for (const int expected : {5, 3}) {
        SCOPED_TRACE(expected);
        SetKeys(Home() / "MPTOOL.ini", {{"DeviceCount", std::to_string(expected)}});
        auto form = NewForm();
        const QStringList lines = RunAutoExecuteQuit(*form);
        const std::string all = lines.join("\n").toStdString();
        EXPECT_EQ(form->RunExitCode(), 4) << all;
        EXPECT_TRUE(lines.contains("Lot not whole: Device Number Mismatch! DeviceCount is " +
                                   QString::number(expected) + ", 4 drives passed or failed"))
            << all;
        EXPECT_EQ(lines.last().toStdString(), kLotNotWhole);
        EXPECT_EQ(prompts_.Texts().back(), "Device Number Mismatch! Please check it.");
        for (int port = 1; port <= 4; ++port)
            EXPECT_TRUE(HasLine(lines, "Port(" + std::to_string(port) + "): PASS ")) << all;
    }
    SetKeys(Home() / "MPTOOL.ini", {{"DeviceCount", "4"}});
    auto form = NewForm();
    RunAutoExecuteQuit(*form);
    EXPECT_EQ(form->RunExitCode(), 0);
}

// A result file that cannot be written (a folder in its place, as root writes everywhere
// else): the daily log, the yield counters, result.ini.
TEST_F(WindowDemoTest, ResultFileNotWrittenGivesExitCodeFour) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnOutputAutoMPResult", "1"}});
    struct Case {
        const char* name;
        std::function<std::filesystem::path(TMainForm&)> block; // the file made a folder
        std::string line;
    };
    const Case cases[] = {
        {"daily log", [](TMainForm& f) { return std::filesystem::path(f.sDailyLogName); },
         "Lot not recorded: the daily result log was not written: [0]Fail to open/create log file!"},
        {"yield counters", [](TMainForm& f) { return std::filesystem::path(f.sLogPath + "DRVSSD.log"); },
         "Lot not recorded: result file not written: "},
        {"result.ini", [this](TMainForm&) { return Home() / "result.ini"; },
         "Lot not recorded: result file not written: " + (Home() / "result.ini").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = NewForm();
        const std::filesystem::path blocked = c.block(*form);
        std::filesystem::remove(blocked);
        std::filesystem::create_directories(blocked / "in-the-way");
        const QStringList lines = RunAutoExecuteQuit(*form);
        const std::string all = lines.join("\n").toStdString();
        EXPECT_EQ(form->RunExitCode(), 4) << all;
        EXPECT_TRUE(HasLine(lines, c.line)) << all;
        EXPECT_EQ(lines.last().toStdString(), kLotNotWhole);
        form.reset();
        std::filesystem::remove_all(blocked);
    }
}

// A station the line starts with AutoExecuteQuit before a drive is plugged in, its DRVSSD.log
// one it cannot use (a FIFO): the first discovery finds no drive and the automatic start says
// once that it waits; the drive plugged in is found by the next pass and START is pressed. The
// drive passes, but the lot is counted nowhere: exit code 4, the yield file's line before the
// result line.
TEST_F(WindowDemoTest, AutoStartWaitsForADriveAndALotWithoutItsYieldFileGivesExitCodeFour) {
    const auto hub = scenario_->Hub("front");
    for (int p = 1; p <= 4; ++p)
        ASSERT_TRUE(scenario_->Fixture().Unplug(hub, p));
    const std::filesystem::path yield = Home() / "log" / "DRVSSD.log";
    std::filesystem::create_directories(yield.parent_path());
    ASSERT_EQ(::mkfifo(yield.c_str(), 0644), 0);
    auto form = NewForm();
    gZQGlobal.bAutoExecuteQuit = 1;
    gZQGlobal.bAutoExecute = 1;
    QStringList lines;
    QObject::connect(form.get(), &TMainForm::consoleLine, [&lines](const QString& l) { lines << l; });
    form->show();
    form->FormShow();
    form->OnTimer129();
    ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryDone() && !form->PassInProgress(); }));
    for (int tick = 0; tick < 3; ++tick)
        form->AutoTestTimerTimer();
    const QString waits = "Automatic start: no drive connected; START is pressed once a drive is found";
    EXPECT_EQ(lines.count(waits), 1) << lines.join("\n").toStdString();
    EXPECT_FALSE(form->RunCompleted());
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    // The window says what the station waits for, in the status bar's wait panel.
    auto* panel = form->findChild<QLabel*>("StatusBar1Panel4");
    ASSERT_NE(panel, nullptr);
    const auto panelSays = [panel] { return panel->isVisible() ? panel->property("wholeText").toString() : QString(); };
    EXPECT_EQ(panelSays(), "The automatic start waits: no drive connected; START is pressed once a drive is found");

    ASSERT_TRUE(scenario_->Fixture().Plug(hub, 1));
    form->OnTimer129(); // the arrival's settled pass
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && g_nPortConnectedNum == 1; }));
    {
        // An action that holds the drive keeps the automatic start waiting; the window names it.
        const std::array<int, 1> held{0};
        platform::ClaimResult busy = platform::Owners().ClaimPorts(platform::Action::EraseAllData, held);
        ASSERT_TRUE(busy);
        form->AutoTestTimerTimer();
        EXPECT_EQ(form->bRunInProgress, 0);
        EXPECT_EQ(panelSays(),
                  "The automatic start waits: Erase All Data is working on port 1; START is pressed once it ends");
    }
    form->AutoTestTimerTimer();
    EXPECT_EQ(panelSays(), "");
    ASSERT_TRUE(ProcessUntil([&] { return form->RunCompleted(); }));
    const std::string all = lines.join("\n").toStdString();
    EXPECT_EQ(form->RunExitCode(), 4) << all;
    EXPECT_EQ(lines.count(waits), 1) << all;
    EXPECT_TRUE(HasLine(lines, "Port(1): PASS ")) << all;
    ASSERT_GE(lines.size(), 2) << all;
    EXPECT_EQ(lines[lines.size() - 2].toStdString(),
              "Lot not recorded: the yield file " + yield.string() + " was not used (it is not a regular file)");
    EXPECT_EQ(lines.last().toStdString(), kLotNotWhole);
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(yield)));
}

// MesLogRoot naming a share that is not mounted, or a file: the run goes on (the ports pass),
// each port's missing log is told. With a failed port the exit code stays 3, the lines too.
TEST_F(WindowDemoTest, MesLogNotWrittenGivesExitCodeFour) {
    testsupport::WriteFile(Home() / "a-file", "not a folder");
    for (const std::filesystem::path& root : {Home() / "share-not-mounted", Home() / "a-file"}) {
        SCOPED_TRACE(root.string());
        testsupport::WriteFile(Home() / "Station.ini", "[Station]\r\nMesLogRoot=" + root.string() + "\r\n");
        auto form = NewForm();
        const QStringList lines = RunAutoExecuteQuit(*form);
        const std::string all = lines.join("\n").toStdString();
        EXPECT_EQ(form->RunExitCode(), 4) << all;
        for (int port = 1; port <= 4; ++port) {
            EXPECT_TRUE(HasLine(lines, "Port(" + std::to_string(port) + "): PASS ")) << all;
            EXPECT_TRUE(lines.contains(QString::fromStdString("Lot not recorded: Port(" + std::to_string(port) +
                                                              ") MES station log not written in " +
                                                              (root / "MES_Log").string())))
                << all;
        }
        EXPECT_EQ(lines.last().toStdString(), kLotNotWhole);
    }
    sim::FaultRule identify;
    identify.match = sim::FaultMatchKind::AtaCommand;
    identify.code = 0xEC; // IDENTIFY DEVICE: port 2 is refused before its run
    scenario_->Drive("b")->AddFault(identify);
    auto form = NewForm();
    const QStringList lines = RunAutoExecuteQuit(*form);
    EXPECT_EQ(form->RunExitCode(), 3);
    EXPECT_TRUE(HasLine(lines, "Lot not recorded: Port(2) MES station log not written in "))
        << lines.join("\n").toStdString();
    EXPECT_EQ(lines.last(), "Result: a port failed or the run did not complete");
}

namespace {

// Device time that passes at once, except a long wait, which lasts until the waiting port's
// stop flag is set (a drive that hangs until it is stopped).
class HangingClock : public platform::Clock {
public:
    uint64_t NowMs() override { return now_.load(); }
    void WaitMs(uint32_t ms, const std::atomic<bool>* stop) override {
        if (ms < kHang || stop == nullptr) {
            now_ += ms;
            return;
        }
        hanging_ = true;
        while (!stop->load())
            std::this_thread::yield();
    }
    bool Hanging() const { return hanging_.load(); }
    static constexpr uint32_t kHang = 3600000;

private:
    std::atomic<uint64_t> now_{1000};
    std::atomic<bool> hanging_{false};
};

} // namespace

// A port that STOP ended gets its MES station log at the run's end: told when it could not be
// written, and only then.
TEST_F(WindowDemoTest, AStoppedPortsMesLogIsToldOnlyWhenNotWritten) {
    for (const bool mounted : {true, false}) {
        SCOPED_TRACE(mounted ? "MES folder there" : "MES folder missing");
        if (!mounted)
            testsupport::WriteFile(Home() / "Station.ini",
                                   "[Station]\r\nMesLogRoot=" + (Home() / "share-not-mounted").string() + "\r\n");
        HangingClock clock;
        platform::ScopedClock scoped(clock);
        sim::FaultRule hang; // port 1's worker hangs at its first command
        hang.action = sim::FaultAction::Delay;
        hang.delayMs = HangingClock::kHang;
        Dispatcher::SetBatchHookForTest([&](std::size_t from) {
            if (from == 0)
                scenario_->Drive("a")->AddFault(hang);
        });
        struct Unhook {
            ~Unhook() { Dispatcher::SetBatchHookForTest({}); }
        } unhook;
        auto form = AutoStartingForm();
        QStringList lines;
        QObject::connect(form.get(), &TMainForm::consoleLine, [&lines](const QString& l) { lines << l; });
        ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryDone(); }));
        form->AutoTestTimerTimer();
        ASSERT_TRUE(ProcessUntil([&] { return clock.Hanging(); }));
        form->findChild<QAbstractButton*>("StopSpeedButton")->click();
        ASSERT_TRUE(ProcessUntil([&] { return form->RunCompleted(); }));
        scenario_->Drive("a")->ClearFaults();
        const std::string all = lines.join("\n").toStdString();
        EXPECT_EQ(form->RunWorkerRegistry().ExitCode(0), THREAD_EXIT_STOP);
        EXPECT_EQ(form->RunExitCode(), 3);
        EXPECT_EQ(HasLine(lines, "Lot not recorded: Port(1) MES station log not written in "), !mounted) << all;
        EXPECT_EQ(HasLine(lines, "Lot not recorded: "), !mounted) << all;
        if (mounted) {
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Home() / "MES_Log"), {}), 4);
        }
    }
}

// Closing the window while a drive hangs, in the first discovery or in START's port queries:
// the threads end by their stop flags and are joined, and the window still saves.
TEST_F(WindowDemoTest, ClosingDuringTheRunStopsItsThreadsAndStillSaves) {
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "hang in START" : "hang in the discovery");
        HangingClock clock;
        platform::ScopedClock scoped(clock);
        sim::FaultRule hang;
        hang.match = sim::FaultMatchKind::AtaCommand;
        hang.code = 0xEC; // IDENTIFY DEVICE answers after an hour
        hang.action = sim::FaultAction::Delay;
        hang.delayMs = HangingClock::kHang;
        if (!atStart)
            scenario_->Drive("a")->AddFault(hang);
        auto form = AutoStartingForm();
        ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryDone() || clock.Hanging(); }));
        if (atStart) {
            ASSERT_FALSE(clock.Hanging());
            scenario_->Drive("a")->AddFault(hang);
            form->AutoTestTimerTimer();
            EXPECT_TRUE(form->bRunInProgress != 0);
        }
        ASSERT_TRUE(ProcessUntil([&] { return clock.Hanging(); }));
        form.reset(); // OnDestroy stops the threads by their flags and joins them
        EXPECT_FALSE(PortBuffersAllocated());
        EXPECT_TRUE(std::filesystem::exists(Home() / "Style.cs"));
        EXPECT_TRUE(std::filesystem::exists(Home() / "log" / "DRVSSD.log"));
        for (int p = 0; p < 4; ++p)
            EXPECT_FALSE(platform::PortStopRequested(p)); // cleared once the threads ended
        scenario_->Drive("a")->ClearFaults();
    }
}

// Serial numbers and WWNs are never issued twice: two starts of the program on one folder,
// a start closed while its workers run (the file on disk is what a kill would leave), and
// one more start after it.
TEST_F(WindowDemoTest, NoSerialNumberOrWwnIsIssuedTwiceAcrossStartsAndAClosedRun) {
    const std::filesystem::path iniFile = Home() / "MPTOOL.ini";
    std::string ini = testsupport::ReadFile(iniFile);
    const std::size_t autoInc = ini.find("UIDAutoInc=");
    ASSERT_NE(autoInc, std::string::npos);
    ini[autoInc + 11] = '1';
    testsupport::WriteFile(iniFile, ini);

    std::vector<std::string> issued;
    const auto collect = [&issued] {
        for (int p = 0; p < 4; ++p) {
            issued.emplace_back(settings::FieldText(gPortDevInfo[p].sSerialNumber));
            issued.push_back("WWN " + std::string(settings::FieldText(gPortDevInfo[p].sWWN)));
        }
    };
    for (int start = 0; start < 2; ++start) {
        auto form = NewForm();
        RunAutoExecuteQuit(*form);
        ASSERT_TRUE(form->RunCompleted());
        collect();
        // The end of the run shows the counters the next run starts from.
        auto* edit = form->findChild<QLineEdit*>("SerialNumLabeledEdit");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text().toStdString(), start == 0 ? "000000005" : "000000009");
    }
    {
        HangingClock clock;
        platform::ScopedClock scoped(clock);
        auto form = AutoStartingForm();
        ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryDone(); }));
        form->AutoTestTimerTimer();
        // The counters are on disk before any worker starts.
        ASSERT_TRUE(ProcessUntil(
            [&] { return testsupport::IniKeyValue(testsupport::ReadFile(iniFile), "SerialNum") != "000000009"; }));
        EXPECT_EQ(testsupport::IniKeyValue(testsupport::ReadFile(iniFile), "SerialNum"), "00000000D");
        EXPECT_EQ(testsupport::IniKeyValue(testsupport::ReadFile(iniFile), "UID"), "00000000C");
        sim::FaultRule hang;
        hang.action = sim::FaultAction::Delay;
        hang.delayMs = HangingClock::kHang;
        scenario_->Drive("a")->AddFault(hang); // port 1's worker hangs at its first command
        ASSERT_TRUE(ProcessUntil([&] { return clock.Hanging(); }));
        EXPECT_NE(form->bRunInProgress, 0);
        collect();
        form.reset(); // closed mid-run
        EXPECT_EQ(testsupport::IniKeyValue(testsupport::ReadFile(iniFile), "SerialNum"), "00000000D");
        EXPECT_EQ(testsupport::IniKeyValue(testsupport::ReadFile(iniFile), "UID"), "00000000C");
        scenario_->Drive("a")->ClearFaults();
    }
    auto form = NewForm();
    RunAutoExecuteQuit(*form);
    ASSERT_TRUE(form->RunCompleted());
    collect();
    std::set<std::string> distinct(issued.begin(), issued.end());
    EXPECT_EQ(distinct.size(), issued.size()) << testing::PrintToString(issued);
    EXPECT_EQ(issued.size(), 32u);
}

// A START by button first ends the panel queries the last redraw started, so none of them
// meets START's own commands on a drive.
TEST_F(WindowDemoTest, StartEndsThePanelQueriesFirst) {
    HangingClock clock;
    platform::ScopedClock scoped(clock);
    auto form = NewForm();
    form->show();
    form->FormShow();
    form->OnTimer129();
    ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryDone(); }));
    ASSERT_TRUE(ProcessUntil([&] { return !form->ProbeRunning(0); }));
    // The port's state changes twice; the idle port's mode queries hang in the drive.
    gPortDevInfo[0].nExecuteStatus = 1;
    form->UpdateDrawPanel();
    ASSERT_TRUE(ProcessUntil([&] { return !form->ProbeRunning(0); }));
    sim::FaultRule hang;
    hang.action = sim::FaultAction::Delay;
    hang.delayMs = HangingClock::kHang;
    scenario_->Drive("a")->AddFault(hang);
    gPortDevInfo[0].nExecuteStatus = 0;
    form->UpdateDrawPanel();
    ASSERT_TRUE(ProcessUntil([&] { return clock.Hanging(); }));
    ASSERT_TRUE(form->ProbeRunning(0));
    form->ExecuteButtonClick();
    EXPECT_FALSE(form->ProbeRunning(0));
    scenario_->Drive("a")->ClearFaults();
    form.reset();
}

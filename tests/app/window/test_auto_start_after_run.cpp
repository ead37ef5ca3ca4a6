// The automatic start (EnAutoTest drives connected) runs a lot once: the drives' own
// re-enumerations at the run's jumps, seen during the run or read after its end, start no pass
// that arms it again, while the operator's acts still do: Refresh, or every drive changed after
// the run, also while the pass the run's end asked for is still under way. Through the window on
// the demo's three drives, which re-enumerate at once at their mode changes.
#include "auto_start_fixture.h"
#include "menu_dialog.h"

#include "platform/station_owners.h"

#include <QRegularExpression>

#include <map>
#include <mutex>
#include <set>

namespace {

using AutoStartAfterRunTest = AutoStartTest;

// The host reads each port's last arrival late: every event of a port reaches the window in
// order, except that the port's latest arrival waits until Flush.
class LateReturns {
public:
    LateReturns(sim::SimFixture& fixture, TMainForm& form) : fixture_(fixture), form_(form) {
        form.AttachDeviceEvents(nullptr);
        id_ = fixture.Subscribe([this](const platform::DeviceChangeEvent& e) { Heard(e); });
    }
    ~LateReturns() { fixture_.Unsubscribe(id_); }
    void Flush() {
        std::map<std::string, platform::DeviceChangeEvent> held;
        {
            std::lock_guard<std::mutex> g(lock_);
            held.swap(held_);
        }
        for (const auto& [socket, e] : held)
            form_.WMDeviceChange(e);
    }

private:
    void Heard(const platform::DeviceChangeEvent& e) {
        std::vector<platform::DeviceChangeEvent> out;
        {
            std::lock_guard<std::mutex> g(lock_);
            const std::string socket = e.instanceId.substr(0, e.instanceId.rfind('@'));
            auto it = held_.find(socket);
            if (it != held_.end()) {
                out.push_back(it->second);
                held_.erase(it);
            }
            if (e.kind == platform::DeviceChangeEvent::Kind::Arrival)
                held_[socket] = e;
            else
                out.push_back(e);
        }
        for (const auto& ev : out)
            QMetaObject::invokeMethod(
                &form_, [this, ev] { form_.WMDeviceChange(ev); }, Qt::QueuedConnection);
    }
    sim::SimFixture& fixture_;
    TMainForm& form_;
    int id_ = -1;
    std::mutex lock_;
    std::map<std::string, platform::DeviceChangeEvent> held_;
};

enum class Returns { SeenDuringTheRun, ReadAfterItsEnd };

class ReenumeratingLotTest : public AutoStartAfterRunTest, public ::testing::WithParamInterface<Returns> {};

// The first pass finds the three drives and arms the automatic start: one run, and no pass after
// it (the drives' removals and returns were the program's own), so no second run. The operator's
// Refresh with the same drives arms it again: the next tick runs the lot once more.
TEST_P(ReenumeratingLotTest, TheLotRunsOnceAndRefreshArmsTheNext) {
    auto form = LineForm();
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    std::optional<LateReturns> late;
    if (GetParam() == Returns::ReadAfterItsEnd)
        late.emplace(scenario_->Fixture(), *form);
    const int passes = form->DiscoveryPasses();
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    if (late) {
        // The returns, read now, and the settle delay a change outside a run would have.
        late->Flush();
        clock_.Advance(1500);
        form->findChild<QTimer*>(QStringLiteral("DeviceChangeSettleTimer"))->start(0);
        QCoreApplication::processEvents();
        ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    }
    EXPECT_EQ(form->DiscoveryPasses(), passes);
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));

    form->RefreshButtonClick(true);
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    EXPECT_EQ(DailyLogLines().size(), 6u);
    if (late)
        late->Flush();
}

INSTANTIATE_TEST_SUITE_P(Window, ReenumeratingLotTest,
                         ::testing::Values(Returns::SeenDuringTheRun, Returns::ReadAfterItsEnd),
                         [](const ::testing::TestParamInfo<Returns>& i) {
                             return i.param == Returns::SeenDuringTheRun ? "SeenDuringTheRun" : "ReadAfterItsEnd";
                         });

// The operator presses START before the armed automatic start's tick: that START takes the lot,
// and the ticks after its run start no second one.
TEST_F(AutoStartAfterRunTest, StartPressedBeforeTheTickTakesTheLot) {
    host_.reenumerateMs.reset();
    auto form = LineForm();
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    Start(*form);
    ASSERT_EQ(DailyLogLines().size(), 3u);
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
}

// EnBarCode: the operator swaps port 1's drive while the run works on it; the pass after the run
// asks for new1's label, which arms nothing. While that prompt is open the operator changes every
// drive and the settle delay passes: the pass those changes ask for runs after it and arms the
// automatic start, and the next tick runs the new lot, each drive with its own label.
TEST_F(AutoStartAfterRunTest, EveryDriveChangedWhileThePassAfterTheRunAsksStartsTheNextLot) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    bool changeAll = false;
    int scans = 0;
    TMainForm* window = nullptr;
    OperatorAtPrompts([&](int port, int) -> std::optional<std::string> {
        if (std::exchange(changeAll, false)) {
            for (int p = 1; p <= 3; ++p)
                EXPECT_TRUE(scenario_->Fixture().Remove(Front(), p));
            EXPECT_TRUE(scenario_->Fixture().Insert(Front(), 1, "sys1"));
            EXPECT_TRUE(scenario_->Fixture().Insert(Front(), 2, "new2"));
            EXPECT_TRUE(scenario_->Fixture().Insert(Front(), 3, "new3"));
            QCoreApplication::processEvents();
            // The settle delay passes while the prompt is still open.
            clock_.Advance(1500);
            window->findChild<QTimer*>(QStringLiteral("DeviceChangeSettleTimer"))->start(0);
            QCoreApplication::processEvents();
            EXPECT_TRUE(window->PassInProgress());
        }
        return "SCAN" + std::to_string(port) + "-" + std::to_string(++scans);
    });
    auto form = LineForm();
    window = form.get();
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    HoldAt("ssd1", 0x82);
    form->AutoTestTimerTimer();
    ASSERT_TRUE(ProcessUntil([&] { return clock_.Waiting() == 1; }));
    ASSERT_EQ(form->bRunInProgress, 1);
    ASSERT_NO_FATAL_FAILURE(Swap(1, "new1"));
    const std::size_t asked = asked_.size();
    changeAll = true;
    clock_.Release();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }, kWholeRunMs));
    // The pass after the run (its prompt changes every drive), then the one the changes asked for.
    ASSERT_TRUE(ProcessUntil([&] { return asked_.size() >= asked + 4 && !form->PassInProgress(); }));
    EXPECT_EQ(AskedSince(asked), (std::vector<int>{1, 1, 2, 3}));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    const std::size_t lines = DailyLogLines().size();
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), lines + 3);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(gPortDevInfo[p].nExecuteStatus, 1) << p + 1;
    EXPECT_EQ(Booted("new2", 1).serial.rfind("SCAN2-", 0), 0u);
}

// The host sees the drives that re-enumerated back once their time away has passed.
void DrivesBack(sim::SimFixture& fixture) {
    std::vector<std::string> hubs;
    fixture.ListHubInterfaces(hubs);
    QCoreApplication::processEvents();
}

// After a lot, what the program does to the drives (Scan Sort Result's GDP loads, which take them
// off the bus and back) and a drive that leaves the bus by itself on one port, during the lot or
// after it, are no new lot: nothing clicked for two lots' time, no run. The pass the drive's
// removal during the lot asks for after its end arms nothing either. Refresh arms the next lot.
TEST_F(AutoStartAfterRunTest, OnlyALotTheOperatorChangedOrRefreshStartsAgain) {
    auto form = LineForm();
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    {
        SCOPED_TRACE("Scan Sort Result after the lot");
        form->findChild<QAbstractButton*>("Get_EasySR_Btn")->click();
        ASSERT_TRUE(ProcessUntil([&] { return !platform::Owners().AnyHeld() && !form->PassInProgress(); }));
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    }
    {
        SCOPED_TRACE("port 1's drive off the bus and back after the lot");
        ASSERT_TRUE(scenario_->Fixture().Unplug(Front(), 1));
        QCoreApplication::processEvents();
        ASSERT_TRUE(scenario_->Fixture().Plug(Front(), 1));
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    }
    form->RefreshButtonClick(true);
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    {
        SCOPED_TRACE("port 1's drive off the bus during the lot, back after its end");
        const int passes = form->DiscoveryPasses();
        HoldAt("ssd3", 0x82);
        form->AutoTestTimerTimer();
        ASSERT_TRUE(ProcessUntil([&] { return clock_.Waiting() == 1; }));
        ASSERT_TRUE(scenario_->Fixture().Unplug(Front(), 1));
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(*form));
        EXPECT_EQ(form->DiscoveryPasses(), passes + 1); // the pass after the run
        ASSERT_EQ(DailyLogLines().size(), 6u);
        EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
        ASSERT_TRUE(scenario_->Fixture().Plug(Front(), 1));
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    }
    std::set<std::string> serials;
    for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(serials.insert(IdentifyOf(p).serial).second) << IdentifyOf(p).serial;
}

// Drives that come back from the jump into program RAM later (1000 ms) than the wait before the
// program speaks to them again (500 ms + Delay 100): every worker fails saying so, once, and names
// the roads to a longer Delay; the drives' returns after the lot start no other. Delay 1500 set
// through Tools > INI Setting in the running window: START passes the next lot (but for the demo's
// second drive, whose flash fails its module test), and the settings file keeps it through the
// run and the close. The failed drive alone swapped after the lot starts nothing until START;
// every drive swapped starts the next lot once. No serial is on two drives.
TEST_F(AutoStartAfterRunTest, DrivesBackLaterThanTheWaitAfterTheJumpFailOneLotThatSaysWhy) {
    host_.reenumerateMs = 1000;
    auto form = LineForm();
    QStringList lines;
    QObject::connect(form.get(), &TMainForm::consoleLine, [&lines](const QString& l) { lines << l; });
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    const QString why =
        "(the drive left the bus at its jump into program RAM and was not back within 600 ms = "
        "500 + Delay 100; raise Delay (Tools > INI Setting, or MPTOOL.ini with the program closed: after the "
        "restart the lot needs START))";
    // Each drive failed by the jump, or (the second) by its flash when it was back in time. The
    // ports share the test clock, and every port's wait moves it on for all drives: a drive
    // whose worker's first command comes after other ports' waits is back in time and passes.
    EXPECT_EQ(lines.filter(QRegularExpression("^Port\\(\\d\\): (PASS|FAIL)")).size(), 3);
    EXPECT_GE(lines.filter(why).size(), 1);
    for (const QString& line : lines.filter(QRegularExpression("^Port\\(\\d\\): FAIL")))
        EXPECT_TRUE(line.endsWith(why) || line.startsWith("Port(2): FAIL : (M00)")) << line.toStdString();
    for (int n = 0; n < 2; ++n) {
        clock_.Advance(1500);
        DrivesBack(scenario_->Fixture());
        if (form->findChild<QTimer*>(QStringLiteral("DeviceChangeSettleTimer"))->isActive()) {
            ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        }
    }
    ASSERT_EQ(g_nPortConnectedNum, 3);
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));

    TINISettingForm editor;
    INISettingForm = &editor;
    OpenFromMenu(*form, "INISetting", editor, [&] {
        ApplyValueInTree(editor, "Setting", "Delay", "1500");
        editor.findChild<QPushButton*>("CancelButton")->click();
    });
    INISettingForm = nullptr;
    Start(*form);
    ASSERT_EQ(DailyLogLines().size(), 6u);
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(testsupport::IniKeyValue(testsupport::ReadFile(Home() / "MPTOOL.ini"), "Delay"), "1500");
    ASSERT_NO_FATAL_FAILURE(Swap(2, "new2"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    for (auto [port, drive] : {std::pair{1, "sys1"}, {2, "sys2"}, {3, "sys3"}})
        ASSERT_NO_FATAL_FAILURE(Swap(port, drive));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    EXPECT_EQ(DailyLogLines().size(), 9u);
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    std::set<std::string> serials;
    for (const char* drive : {"ssd1", "ssd3"})
        EXPECT_TRUE(serials.insert(InfoPageSerial(drive)).second) << drive;
    for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(serials.insert(IdentifyOf(p).serial).second) << p + 1;
    form.reset();
    EXPECT_EQ(testsupport::IniKeyValue(testsupport::ReadFile(Home() / "MPTOOL.ini"), "Delay"), "1500");
}

} // namespace

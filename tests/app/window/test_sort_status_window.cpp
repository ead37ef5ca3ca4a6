// The SORT status check in the window on the demo's simulated drives, switched to their
// sorting firmware: the panels' states, the 40 s poll, the window lock and sort_result.ini.
#include "demo_drives_fixture.h"
#include "results/sort_status_check.h"
#include "sim/sim_faults.h"
#include "zavuv/usb_topology_record.h"

#include <QAction>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

namespace {

class SortStatusWindowTest : public DemoDrivesTest {
protected:
    // The SORT mode over the SATA link, so discovery reads the sorting state.
    void SortMode() {
        std::string ini = testsupport::ReadFile(Home() / "MPTOOL.ini");
        for (const auto& [from, to] :
             {std::pair{"ToolMode=0", "ToolMode=1"}, std::pair{"RunSortingMode=0", "RunSortingMode=3"}}) {
            const std::size_t at = ini.find(std::string("\n") + from);
            ASSERT_NE(at, std::string::npos) << from;
            ini.replace(at + 1, std::strlen(from), to);
        }
        testsupport::WriteFile(Home() / "MPTOOL.ini", ini);
    }
    // Every demo drive runs its sorting firmware and answers these states, one per read.
    void Sorting(const std::vector<std::vector<std::optional<uint8_t>>>& states) {
        for (std::size_t i = 0; i < states.size(); ++i) {
            auto d = scenario_->Drive(scenario_->DriveNames()[i]);
            d->SetMode(sim::ControllerMode::RdtSort);
            d->SetSortStatusSequence(states[i]);
        }
    }
    std::unique_ptr<TMainForm> DiscoveredForm() {
        auto form = NewForm();
        form->show();
        form->FormShow();
        form->OnTimer129();
        EXPECT_TRUE(ProcessUntil([&] { return form->DiscoveryDone(); }));
        return form;
    }
    static bool Locked(TMainForm& form) { return !form.findChild<QWidget*>("ExecuteButton")->isEnabled(); }
};

// One drive still sorting and the others passed: the poll runs on, the window stays locked
// no longer than a drive finished, and sort_result.ini waits until no drive sorts.
TEST_F(SortStatusWindowTest, PollRunsWhileADriveSortsAndTheResultFileWaitsForTheLast) {
    Sorting({{1, 2}, {5}, {5}, {5}});
    auto form = DiscoveredForm();
    g_bSettingsUnlocked = 1;
    AP_INIState.EnOutputAutoSORTResult = 1;
    AP_RDT_Param.AutoSorting = 0;
    auto* timer = form->findChild<QTimer*>("SortStatusTimer");
    form->findChild<QAction*>("SORTStatus")->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return gPortDevInfo[1].nRDTState == 4; }));
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 3); // RDT-Running...
    EXPECT_EQ(gPortDevInfo[1].nExecuteStatus, 4);
    EXPECT_EQ(gPortDevInfo[1].nRDTResult, 5);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 40000);
    EXPECT_FALSE(std::filesystem::exists(Home() / "sort_result.ini"));
    EXPECT_FALSE(Locked(*form)); // drives finished in this check: the window is free again

    form->SortStatusTimerTimer(); // the next tick: the last drive failed
    ASSERT_TRUE(ProcessUntil([&] { return gPortDevInfo[0].nRDTState == 4; }));
    ASSERT_TRUE(ProcessUntil([&] { return std::filesystem::exists(Home() / "sort_result.ini"); }));
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(gPortDevInfo[0].nRDTResult, 2);
    EXPECT_EQ(testsupport::ReadFile(Home() / "sort_result.ini"), "[Result]\r\n");
    EXPECT_FALSE(Locked(*form));
}

// With AutoSorting each finished drive gets its line, keyed by its device path.
TEST_F(SortStatusWindowTest, AutoSortingAddsOneLinePerFinishedDrive) {
    Sorting({{5}, {2}, {4}, {6}});
    auto form = DiscoveredForm();
    AP_INIState.EnOutputAutoSORTResult = 1;
    AP_RDT_Param.AutoSorting = 1;
    form->SORTStatusClick();
    ASSERT_TRUE(ProcessUntil([&] { return std::filesystem::exists(Home() / "sort_result.ini"); }));
    const std::string ini = testsupport::ReadFile(Home() / "sort_result.ini");
    const std::string path(gPortDevInfo[1].sDevicePath);
    EXPECT_TRUE(ini.starts_with("[Result]\r\n")) << ini;
    EXPECT_NE(ini.find(path + "=Fail\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("=Pass\r\n"), std::string::npos) << ini;
    AP_RDT_Param.AutoSorting = 0;
}

// A drive that discovery finds still sorting starts the 40 s poll; while it sorts and none
// finished the window stays locked between ticks, and its end frees it.
TEST_F(SortStatusWindowTest, DiscoveryOfASortingDriveStartsThePollAndTheLockHoldsUntilItEnds) {
    SortMode();
    Sorting({{1, 1, 5}});
    auto form = DiscoveredForm();
    g_bSettingsUnlocked = 1;
    auto* timer = form->findChild<QTimer*>("SortStatusTimer");
    EXPECT_TRUE(timer->isActive());
    std::atomic<int> checks{0};
    form->SetSortStatusWorkerEnd([&] { ++checks; });
    form->SortStatusTimerTimer();
    ASSERT_TRUE(ProcessUntil([&] { return checks.load() == 1 && Locked(*form); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(gPortDevInfo[0].nRDTState, 3);
    form->SortStatusTimerTimer();
    ASSERT_TRUE(ProcessUntil([&] { return gPortDevInfo[0].nRDTState == 4; }));
    ASSERT_TRUE(ProcessUntil([&] { return !Locked(*form); }));
    EXPECT_FALSE(timer->isActive());
    form.reset(); // joins the check's worker before its counter goes
}

// The check's window lock is let go by the applying step on the UI thread, never by the worker
// that read the drives: here the worker is held until the window has applied the check.
TEST_F(SortStatusWindowTest, TheCheckUnlocksTheWindowOnTheWindowsThread) {
    std::atomic<bool> posted{false};
    std::atomic<bool> applied{false};
    Sorting({{5}, {5}, {5}, {5}});
    auto form = DiscoveredForm();
    form->SetSortStatusWorkerEnd([&] {
        posted = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!applied.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    form->SORTStatusClick();
    ASSERT_TRUE(ProcessUntil([&] { return posted.load(); }));
    QCoreApplication::processEvents(); // the applying step
    EXPECT_EQ(gPortDevInfo[0].nRDTState, 4);
    // Unlocked by the applying step (START itself may wait for a discovery pass the drives'
    // mode change asked for).
    EXPECT_TRUE(form->findChild<QWidget*>("StyleScrollBox")->isEnabled());
    EXPECT_TRUE(form->findChild<QWidget*>("BottomPanel")->isEnabled());
    applied = true;
    form.reset(); // joins the worker
}

// A drive that discovery finds sorting keeps the poll on when its status then stops
// answering, and ends as Done-Fail after the unreadable checks instead of RDT-Running for ever.
TEST_F(SortStatusWindowTest, ASortingDriveFoundByDiscoveryThatFallsSilentEndsAsDoneFail) {
    SortMode();
    Sorting({{1, std::nullopt}});
    std::atomic<int> checks{0};
    auto form = DiscoveredForm();
    form->SetSortStatusWorkerEnd([&] { ++checks; });
    auto* timer = form->findChild<QTimer*>("SortStatusTimer");
    EXPECT_EQ(gPortDevInfo[0].nRDTState, 3);
    for (int tick = 1; tick <= kSortStatusUnreadableLimit; ++tick) {
        ASSERT_TRUE(timer->isActive()) << tick;
        form->SortStatusTimerTimer();
        ASSERT_TRUE(ProcessUntil([&] { return checks.load() == tick; }));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 4);
    EXPECT_EQ(gPortDevInfo[0].nRDTResult, 2);
    EXPECT_FALSE(timer->isActive());
    form.reset();
}

// A sorting drive that stops answering but stays on the bus, or whose firmware restarts, is
// given up at the first check that finds it so, without waiting out its failed status reads
// of 3 s; one whose status read fails once while it still answers is polled on.
TEST_F(SortStatusWindowTest, ASortingDriveThatHangsOrResetsIsGivenUpAtTheFirstCheck) {
    SortMode();
    Sorting({{1}, {1}, {1}, {1}});
    std::atomic<int> checks{0};
    auto form = DiscoveredForm();
    form->SetSortStatusWorkerEnd([&] { ++checks; });
    auto* timer = form->findChild<QTimer*>("SortStatusTimer");
    ASSERT_TRUE(timer->isActive());
    const auto portOf = [](const std::string& name) {
        for (int p = 0; p < g_TotalPortCount; ++p)
            if (std::string(gPortDevInfo[p].sDevicePath) == "sim:" + name)
                return p;
        return -1;
    };
    // The three drives behind the hub's bridges (the host SATA port's drive is not used).
    const std::vector<std::string> names = {"ssd1", "ssd2", "ssd3"};
    for (const auto& name : names) {
        ASSERT_GE(portOf(name), 0) << name;
        ASSERT_EQ(gPortDevInfo[portOf(name)].nRDTState, 3) << name;
    }
    // names[0] hangs; names[1]'s firmware restarts at its next status query; names[2] refuses
    // one status query and answers the next.
    scenario_->Drive(names[0])->SetNoAnswer(true);
    sim::FaultRule status;
    status.match = sim::FaultMatchKind::VendorOpcode;
    status.code = 0x00;
    status.times = 1;
    status.action = sim::FaultAction::Reset;
    scenario_->Drive(names[1])->AddFault(status);
    status.action = sim::FaultAction::Fail;
    scenario_->Drive(names[2])->AddFault(status);
    const uint64_t before = clock_.NowMs();
    form->SortStatusTimerTimer();
    ASSERT_TRUE(ProcessUntil([&] { return checks.load() == 1; }));
    QCoreApplication::processEvents();
    // One failed read of 3 s on names[2] and 100 ms a port; no drive's 60 reads of 3 s.
    EXPECT_LT(clock_.NowMs() - before, 10000u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const PortDevInfo& rec = gPortDevInfo[portOf(names[i])];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(rec.nRDTState, i < 2 ? 4 : 3);
        EXPECT_EQ(rec.nExecuteStatus, i < 2 ? 4 : 3); // (RDT-Done-Fail) or RDT-Running...
        if (i < 2) {
            EXPECT_EQ(rec.nRDTResult, 2);
        }
    }
    EXPECT_TRUE(timer->isActive()); // a drive still sorts
    form.reset();
}

} // namespace

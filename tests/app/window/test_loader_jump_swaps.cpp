// Jump to Loader sends its loader event and waits for no drive: what it leaves open ends with the
// action. A drive put in the socket after the action is another drive, however soon after; a
// drive that the jump took off the bus and that comes back after the action is asked again, as a
// drive the program cannot tell from another one. Through the window on the demo's drives with
// others on the operator's cart, the labels scanned.
#include "drive_swap_fixture.h"
#include "platform/station_owners.h"

#include <QEvent>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

class LoaderJumpSwapsTest : public DriveSwapTest {
protected:
    // The operator scans "SCAN<port>-<n>" into each prompt, n counting the scans.
    void OperatorScans() {
        OperatorAtPrompts(
            [this](int port, int) { return "SCAN" + std::to_string(port) + "-" + std::to_string(++scans_); });
    }
    // An engineering action (Jump to Loader by default) on one port (1-based), to the end of the
    // Refresh that follows it.
    void RunAction(TMainForm& form, int port, void (TMainForm::*action)() = &TMainForm::JumptoLoaderClick) {
        WithAnswer(std::to_string(port), [&] { (form.*action)(); });
        ASSERT_TRUE(ProcessUntil([&] { return !form.PassInProgress() && !platform::Owners().AnyHeld(); }));
    }
    // START on that port alone; it passes.
    void StartOnly(TMainForm& form, int port) {
        for (int p = 0; p < 3; ++p)
            PortCheckBox[static_cast<std::size_t>(p)]->setChecked(p == port - 1);
        Start(form);
        ASSERT_EQ(gPortDevInfo[port - 1].nExecuteStatus, 1);
    }
    // Labels scanned; ssd1's controller restarts at the loader event and is away kAwayMs.
    std::unique_ptr<TMainForm> RestartingDriveForm() {
        SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
        OperatorScans();
        auto form = LineForm();
        host_.reenumerateMs = kAwayMs;
        scenario_->Fixture().SetHostEvents(host_);
        scenario_->Drive("ssd1")->SetLoaderEvent10Restarts(true);
        return form;
    }
    static constexpr uint32_t kAwayMs = 20000;
    int scans_ = 0;
};

// Drives that stay on the bus at the loader event. After the action (and the label its Refresh
// asked), the operator swaps the drive 5 s or 25 s later: the new drive is asked for its label
// and takes its own, never the one scanned for the drive that left (which would then be on two
// drives). A loader drive and a drive running its system firmware; Load GDP, whose jump has a
// wait, the same.
TEST_F(LoaderJumpSwapsTest, ADriveSwappedSecondsAfterJumpToLoaderIsAskedForItsOwnLabel) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorScans();
    host_.reenumerateMs.reset();
    auto form = LineForm();
    const struct {
        const char* name;
        void (TMainForm::*action)();
        int port;
        const char* put;
        uint64_t afterMs;
    } cases[] = {{"ssd1, a loader drive, 5 s after", &TMainForm::JumptoLoaderClick, 1, "new1", 5000},
                 {"ssd3, a system drive, 25 s after", &TMainForm::JumptoLoaderClick, 3, "sys3", 25000},
                 {"Load GDP, 5 s after", &TMainForm::LoadGDPClick, 2, "new2", 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t i = static_cast<std::size_t>(c.port - 1);
        ASSERT_NO_FATAL_FAILURE(RunAction(*form, c.port, c.action));
        const std::string scannedForLeft = gPortDevInfo[i].sSerialNumber;
        ASSERT_FALSE(scannedForLeft.empty());
        const std::size_t asked = asked_.size();
        clock_.Advance(c.afterMs);
        ASSERT_NO_FATAL_FAILURE(Swap(c.port, c.put));
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        EXPECT_EQ(AskedSince(asked), std::vector<int>{c.port});
        const std::string own = gPortDevInfo[i].sSerialNumber;
        EXPECT_NE(own, scannedForLeft);
        ASSERT_NO_FATAL_FAILURE(StartOnly(*form, c.port));
        EXPECT_EQ(Booted(c.put, c.port - 1).serial, own);
    }
}

// Calls fn when the watched widget is disabled after having been enabled (once).
class OnDisableAfterEnable : public QObject {
public:
    OnDisableAfterEnable(QWidget* w, std::function<void()> fn) : widget_(w), fn_(std::move(fn)) {
        widget_->installEventFilter(this);
    }
    ~OnDisableAfterEnable() override { widget_->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == widget_ && e->type() == QEvent::EnabledChange) {
            if (widget_->isEnabled())
                enabled_ = true;
            else if (enabled_ && fn_)
                std::exchange(fn_, nullptr)();
        }
        return false;
    }

private:
    QWidget* widget_;
    std::function<void()> fn_;
    bool enabled_ = false;
};

// A drive that the loader event takes off the bus (the simulated controller set to restart at
// it) and that is back once the action has ended, before its Refresh looks at the bus (the
// window's controls given back, START disabled again as the Refresh begins): the program cannot
// tell it from another drive put in. It is asked once more after the Refresh, and its record holds
// the label scanned for it then.
TEST_F(LoaderJumpSwapsTest, ADriveTheJumpTookOffTheBusBackAfterTheActionIsAskedAgain) {
    auto form = RestartingDriveForm();
    const uint32_t before = scenario_->Drive("ssd1")->Reenumerations();
    {
        const OnDisableAfterEnable back(form->findChild<QWidget*>("ExecuteButton"), [&] { clock_.Advance(kAwayMs); });
        ASSERT_NO_FATAL_FAILURE(RunAction(*form, 1));
    }
    ASSERT_EQ(scenario_->Drive("ssd1")->Reenumerations(), before + 1);
    const std::size_t asked = asked_.size();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(AskedSince(asked), std::vector<int>{1});
    EXPECT_EQ(std::string(gPortDevInfo[0].sSerialNumber), "SCAN1-" + std::to_string(scans_));
    EXPECT_EQ(gPortDevInfo[0].nPortChipConnect, 1);
}

// The same drive back as the Refresh's walk begins (the host lists it before the walk has filled
// the port records): the window reads its return while the walk rewrites those records, and
// places it once the walk has ended. It is asked once more after the Refresh, and START runs it
// with that label (a return read against records being rewritten would leave its removal
// pending, for START to take as a drive pulled since).
TEST_F(LoaderJumpSwapsTest, ADriveBackAsTheRefreshWalksIsAskedAgainAndRun) {
    auto form = RestartingDriveForm();
    {
        const OnDisableAfterEnable back(form->findChild<QWidget*>("ExecuteButton"), [&] {
            clock_.Advance(kAwayMs);
            std::vector<std::string> hubs;
            scenario_->Fixture().ListHubInterfaces(hubs);
        });
        ASSERT_NO_FATAL_FAILURE(RunAction(*form, 1));
    }
    const std::size_t asked = asked_.size();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(AskedSince(asked), std::vector<int>{1});
    const std::string label = gPortDevInfo[0].sSerialNumber;
    ASSERT_EQ(label, "SCAN1-" + std::to_string(scans_));
    host_.reenumerateMs = 0; // the run's own jumps: the drive back at once
    scenario_->Fixture().SetHostEvents(host_);
    ASSERT_NO_FATAL_FAILURE(StartOnly(*form, 1));
    EXPECT_EQ(Booted("ssd1", 0).serial, label);
}

// A drive that the loader event takes off the bus and that is back only after the action's
// Refresh found its port empty: the pass its return asks for asks its label once, and START runs
// it with that label (the removal the action left undecided is settled by the pass that found the
// port empty, not taken by START as a drive pulled since).
TEST_F(LoaderJumpSwapsTest, ADriveBackAfterTheRefreshFoundItsPortEmptyIsRunWithItsLabel) {
    auto form = RestartingDriveForm();
    ASSERT_NO_FATAL_FAILURE(RunAction(*form, 1));
    ASSERT_EQ(gPortDevInfo[0].nPortConnect, 0); // the Refresh found the socket empty
    const std::size_t asked = asked_.size();
    clock_.Advance(kAwayMs);
    std::vector<std::string> hubs;
    scenario_->Fixture().ListHubInterfaces(hubs); // the host sees the drive back
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(AskedSince(asked), std::vector<int>{1});
    const std::string label = gPortDevInfo[0].sSerialNumber;
    ASSERT_EQ(label, "SCAN1-" + std::to_string(scans_));
    // The run's own jumps: the drive back at once.
    host_.reenumerateMs = 0;
    scenario_->Fixture().SetHostEvents(host_);
    ASSERT_NO_FATAL_FAILURE(StartOnly(*form, 1));
    EXPECT_EQ(Booted("ssd1", 0).serial, label);
}

} // namespace

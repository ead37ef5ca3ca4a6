// Drive maintenance from the main window on simulated drives of 500,000 MB: the erase of all
// user data off the UI thread, and Del Partition.
#include "app/dialog_openers.h"
#include "app/discovery_pass.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "platform/clock.h"
#include "platform/station_owners.h"
#include "platform/stop.h"
#include "scenario_window_test.h"
#include "sim/sim_drive.h"
#include "sim/sim_fixture.h"
#include "sim/sim_images.h"
#include "sim/sim_scenario.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace pages = settings::pages;

namespace {

// Two drives of 500,000 MB running their system firmware and one in its loader.
constexpr char kDrives[] = R"([root r]
ports = 2
kind = usb2
[hub h]
on = r:1
ports = 4
[drive m1]
on = h:1
mode = system
sectors = 1024000000
serial = VM0000000001
[drive m2]
on = h:2
mode = system
sectors = 1024000000
serial = VM0000000002
[drive m3]
on = h:3
mode = loader
serial = VM0000000003
)";

// The test clock: a wait of a minute or more (the erase's) blocks for real until the gate is
// opened, the waiting port's stop flag is set, or ten seconds have passed (then the gate stays
// open); other waits pass at once.
class GateClock : public platform::Clock {
public:
    uint64_t NowMs() override { return now_.load(); }
    void WaitMs(uint32_t ms, const std::atomic<bool>* stop) override {
        if (ms >= 60000) {
            std::unique_lock lock(mutex_);
            waiting_ = true;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!open_ && !(stop != nullptr && stop->load()) && std::chrono::steady_clock::now() < end)
                cv_.wait_for(lock, std::chrono::milliseconds(5));
            if (!open_ && !(stop != nullptr && stop->load()))
                timedOut_ = open_ = true; // once: the later waits pass
            waiting_ = false;
            if (stop != nullptr && stop->load())
                return;
        }
        now_ += ms;
    }
    bool Waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    bool TimedOut() {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }

private:
    std::atomic<uint64_t> now_{1000};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool waiting_ = false, open_ = false, timedOut_ = false;
};

std::vector<QString> Messages(const pages::ScopedPromptRecorder& r) {
    std::vector<QString> out;
    for (const pages::PromptRequest& q : r.Requests())
        if (q.kind == pages::PromptRequest::Kind::Message)
            out.push_back(q.text);
    return out;
}

class MaintenanceTest : public ScenarioWindowTest {
protected:
    MaintenanceTest() {
        std::string error;
        Install(sim::LoadScenario(kDrives, error), error);
    }
    // The 0-based port of a drive.
    static int PortOf(const std::string& name) {
        for (int k = 0; k < g_TotalPortCount; ++k)
            if (std::string(gPortDevInfo[k].sDevicePath) == "sim:" + name)
                return k;
        return -1;
    }
};

TEST_F(MaintenanceTest, EraseAllDataKeepsTheWindowTickingAndReportsEachPort) {
    auto form = ReadyForm();
    ASSERT_EQ(g_nPortConnectedNum, 3);
    ASSERT_FALSE(form->findChild<QWidget*>("EraseAllData_Btn")->isVisible());
    GateClock gate;
    const platform::ScopedClock useGate(gate);
    // A window timer: it opens the gate once it has ticked during the first erase's wait.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (gate.Waiting() && ++ticks == 5)
            gate.Open();
    });
    timer.start(5);
    const pages::ScopedPromptRecorder answer(pages::PromptAnswer{false, QString("0")});
    form->EraseAllData_BtnClick();
    EXPECT_FALSE(gate.TimedOut());
    EXPECT_GE(ticks, 5);
    ASSERT_FALSE(answer.Requests().empty());
    EXPECT_EQ(answer.Requests()[0].text, "Please input port number to Erase All Data(0 to all):");
    EXPECT_EQ(answer.Requests()[0].defaultText, "");
    // The loader drive does not erase: its port is told, the other two are done.
    const int loader = PortOf("m3");
    ASSERT_GT(loader, PortOf("m2"));
    EXPECT_EQ(Messages(answer), (std::vector<QString>{"Erase All Data Done", "Erase All Data Done",
                                                      QStringLiteral("Port %1: Erase All Data Fail").arg(loader + 1)}));
    EXPECT_FALSE(platform::Owners().AnyHeld());
}

TEST_F(MaintenanceTest, CancelEndsTheEraseWaitAndTheWalk) {
    auto form = ReadyForm();
    GateClock gate;
    const platform::ScopedClock useGate(gate);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // As the dialog's Cancel button does.
        if (auto* progress = form->findChild<QProgressDialog*>("EngineeringActionProgress"); progress && gate.Waiting())
            emit progress->canceled();
    });
    timer.start(5);
    const pages::ScopedPromptRecorder answer(pages::PromptAnswer{false, QString("0")});
    form->EraseAllData_BtnClick();
    EXPECT_FALSE(gate.TimedOut());
    EXPECT_EQ(Messages(answer),
              std::vector<QString>{QStringLiteral("Port %1: Erase All Data cancelled").arg(PortOf("m1") + 1)});
    // The cancelled port works again at once: CFT loads GDP into it and opens the flash dialog.
    std::string error;
    ASSERT_TRUE(sim::WriteSyntheticImages(Home(), {}, error)) << error;
    const int m1 = PortOf("m1");
    EXPECT_FALSE(platform::PortStopRequested(m1));
    std::vector<int> opened;
    Dialogs().accessFlash = [&](QWidget*, int port) { opened.push_back(port); };
    StyleCFTBtn[static_cast<std::size_t>(m1)]->click();
    ResetDialogOpeners();
    EXPECT_EQ(opened, std::vector<int>{m1});
    EXPECT_EQ(Messages(answer).size(), 1u) << Messages(answer).back().toStdString();
}

// While the erase waits on its drive, the automatic start and the START button are refused:
// no command of theirs reaches the drive, and the automatic start presses START once the
// erase has ended.
TEST_F(MaintenanceTest, StartWaitsForTheEraseOfAllData) {
    auto form = ReadyForm();
    const int m1 = PortOf("m1");
    GateClock gate;
    const platform::ScopedClock useGate(gate);
    bool pressed = false;
    std::size_t commandsBefore = 0, commandsAfter = 0;
    int runDuringErase = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (pressed || !gate.Waiting())
            return;
        pressed = true;
        commandsBefore = scenario_->Drive("m1")->Transcript().size();
        gZQGlobal.bAutoExecute = 1;
        form->AutoTestTimerTimer();
        form->findChild<QAbstractButton*>("ExecuteButton")->click();
        runDuringErase = form->bRunInProgress;
        commandsAfter = scenario_->Drive("m1")->Transcript().size();
        gate.Open();
    });
    timer.start(5);
    const pages::ScopedPromptRecorder answer(pages::PromptAnswer{false, QString::number(m1 + 1)});
    form->EraseAllData_BtnClick();
    timer.stop();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(runDuringErase, 0);
    EXPECT_EQ(commandsAfter, commandsBefore);
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1); // it still waits to press START
    EXPECT_EQ(Messages(answer),
              (std::vector<QString>{QStringLiteral("START refused: Erase All Data is working on port %1").arg(m1 + 1),
                                    "Erase All Data Done"}));
    gZQGlobal.bAutoExecute = 0;
}

TEST_F(MaintenanceTest, DelPartitionWipesOnlyWhatTheCheckBoxAndTheDrivesAllow) {
    auto form = ReadyForm();
    sim::SimFixture& fx = scenario_->Fixture();
    auto* box = form->findChild<QCheckBox*>("Del_Partition_CB");
    ASSERT_NE(box, nullptr);
    const int m1 = PortOf("m1");
    struct Case {
        const char* name;
        bool ticked, noCheck;
        bool m1Wiped;
        std::vector<QString> messages;
    };
    const Case cases[] = {
        {"box cleared",
         false,
         false,
         false,
         {QStringLiteral("Please remove the #%1 SSD's disk partition (NTFS) before initialize the SSD.").arg(m1 + 1)}},
        {"partitions not checked", true, true, false, {}},
        {"box ticked", true, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // m1 and the loader drive carry an NTFS partition; m2 none.
        ASSERT_TRUE(fx.AddPartition("m1", 1, 2048, 4096, 0x07));
        ASSERT_TRUE(fx.AddPartition("m3", 1, 2048, 4096, 0x07));
        const std::vector<uint8_t> loaderMbr = scenario_->Drive("m3")->ReadSectors(0, 1);
        box->setChecked(c.ticked);
        AP_INIState.EnNoCheckPartition = c.noCheck ? 1 : 0;
        const int rereads = fx.LayoutRereads("m1");
        const int passes = form->DiscoveryPasses();
        const pages::ScopedPromptRecorder answer(pages::PromptAnswer{false, QString("0")});
        form->DelPartitionClick();
        ASSERT_FALSE(answer.Requests().empty());
        EXPECT_EQ(answer.Requests()[0].caption, "Select device to Del Partition");
        EXPECT_EQ(AP_INIState.EnDeleteVolumeBeforeMP, c.ticked ? 1 : 0);
        EXPECT_EQ(Messages(answer), c.messages);
        const std::vector<uint8_t> mbr = scenario_->Drive("m1")->ReadSectors(0, 8);
        EXPECT_EQ(std::all_of(mbr.begin(), mbr.end(), [](uint8_t b) { return b == 0; }), c.m1Wiped);
        EXPECT_EQ(fx.LayoutRereads("m1") - rereads, c.m1Wiped ? 1 : 0);
        EXPECT_EQ(scenario_->Drive("m3")->ReadSectors(0, 1), loaderMbr);
        // The ports are discovered again.
        EXPECT_TRUE(ProcessUntil([&] { return form->DiscoveryPasses() > passes && !form->PassInProgress(); }));
    }
}

TEST_F(MaintenanceTest, AssignPatternOpensTheDramTestDialog) {
    auto form = NewForm();
    int opened = 0;
    Dialogs().dramTest = [&](QWidget*) { ++opened; };
    form->findChild<QPushButton*>("RDTDramTestBn")->click();
    ResetDialogOpeners();
    EXPECT_EQ(opened, 1);
}

} // namespace

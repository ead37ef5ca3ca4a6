// The port worker on a simulated drive: entry refusals, strap check, GDP failure, the item
// frame after a failure, and the end of run's record and MES log.
#include "mprun/port_run_fields.h"
#include "mprun/port_worker.h"
#include "mprun/sort_result_worker.h"
#include "mprun/worker_registry.h"
#include "results/sort_results.h"
#include "zavuv/loader_fixture.h"
#include "zavuv/port_timing.h"
#include "zavuv/usb_topology_record.h"

#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using namespace loader_test;

class RecordingUi : public PortWorkerUi {
public:
    void Caption(int, const std::string& text) override { captions.push_back(text); }
    void Gauge(int, int position) override { gauges.push_back(position); }
    void Identifiers(int, const std::string& s, const std::string& w) override { ids = s + "/" + w; }
    void Message(int, const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> captions, messages;
    std::vector<int> gauges;
    std::string ids;
};

class PortWorkerTest : public LoaderTest {
protected:
    PortWorkerTest() {
        drive = GdpDrive();
        std::memset(gPortDevInfo, 0, sizeof gPortDevInfo);
        inputs = std::make_shared<RunInputs>();
        inputs->logPath = dir.path().string() + "/";
        inputs->mesLogRoot = dir.path();
    }
    void Tick(std::initializer_list<int> rows) {
        for (int r : rows) {
            AP_INIState.enTestItemIndex[r] = 1;
            inputs->ticked[static_cast<std::size_t>(r)] = true;
            ++inputs->tickedCount;
        }
    }
    PortRunContext Run(int entryState = 0) {
        PortRunContext ctx;
        ctx.port = kSata;
        ctx.settings = std::make_unique<AP_INIState_T>(AP_INIState);
        ctx.inputs = inputs;
        ctx.ui = &ui;
        ctx.executeStatus = entryState;
        ctx.burnedSerialNum = "SN0001";
        EXPECT_EQ(ExecuteThread(ctx), THREAD_EXIT_DONE);
        return ctx;
    }

    testsupport::TempDir dir;
    std::shared_ptr<sim::SimDrive> drive;
    std::shared_ptr<RunInputs> inputs;
    RecordingUi ui;
};

TEST_F(PortWorkerTest, EntryRefusalTouchesNoDriveAndKeepsItsState) {
    for (int state : {6, 7}) {
        const std::size_t before = drive->Transcript().size();
        std::filesystem::remove_all(dir / "MES_Log");
        const PortRunContext ctx = Run(state);
        EXPECT_EQ(drive->Transcript().size(), before);
        EXPECT_EQ(ctx.executeStatus, state);
        EXPECT_EQ(ctx.result, -1);
        EXPECT_EQ(ctx.gauge, 100);
        EXPECT_EQ(gPortDevInfo[kSata].nExecuteStatus, state);
        EXPECT_EQ(::PortResult(gPortDevInfo[kSata]), -1);
        // The MES log on every run, refused ones too.
        const auto logs = std::distance(std::filesystem::directory_iterator(dir / "MES_Log"), {});
        EXPECT_EQ(logs, 1);
    }
}

// The MES log's file and its flushes go out after the port lock is released: a redraw that
// takes the lock meanwhile does not wait for the disk.
TEST_F(PortWorkerTest, MesLogIsWrittenOutsideThePortLock) {
    WorkerRegistry registry;
    std::atomic<bool> asked{false};
    bool lockFree = false;
    std::future<void> redraw;
    platform::SetDebuggerSink([&](std::string_view line) {
        if (line.find("Save Nurb Log") == std::string_view::npos || asked.exchange(true))
            return;
        redraw = std::async(std::launch::async, [&] { registry.Read(kSata, [] {}); });
        lockFree = redraw.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    });
    PortRunContext ctx;
    ctx.port = kSata;
    ctx.settings = std::make_unique<AP_INIState_T>(AP_INIState);
    ctx.inputs = inputs;
    ctx.ui = &ui;
    ctx.executeStatus = 6; // refused before the run: straight to its end
    ctx.burnedSerialNum = "SN0001";
    ctx.registry = &registry;
    registry.Start(kSata, [&ctx](uint64_t generation) {
        ctx.generation = generation;
        ExecuteThread(ctx);
    });
    registry.JoinAll();
    platform::SetDebuggerSink({});
    if (redraw.valid())
        redraw.wait();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(registry.ExitCode(kSata), THREAD_EXIT_DONE);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "MES_Log"), {}), 1);
}

TEST_F(PortWorkerTest, StrapMismatchEndsWithStateFiveAndNoError) {
    AP_INIState.CheckGPIO = 1;
    drive->SetGpioStraps(0);
    AP_Flash.GPIO = 5;
    Tick({3});
    const PortRunContext ctx = Run();
    EXPECT_EQ(ctx.executeStatus, kStateStrapMismatch);
    EXPECT_EQ(ctx.errorCode, 0);
    EXPECT_EQ(ctx.itemStatus[3], 0); // no item ran
}

// A GDP load that fails ends the port before any item: with no row of its own when the drive
// still answers, with the time-out row when it answers nothing any more.
TEST_F(PortWorkerTest, GdpLoadFailureFailsThePortBeforeAnyItem) {
    struct Case {
        const char* name;
        sim::FaultMatchKind match;
        sim::FaultAction action;
        int errorCode;
    } cases[] = {{"program refused", sim::FaultMatchKind::VendorOpcode, sim::FaultAction::Fail, 0},
                 {"drive gone", sim::FaultMatchKind::Any, sim::FaultAction::ControlFail, 46}};
    for (const Case& c : cases) {
        drive->ClearFaults();
        sim::FaultRule r;
        r.match = c.match;
        r.code = 0x11; // the program's init block
        r.action = c.action;
        drive->AddFault(r);
        Tick({3});
        const PortRunContext ctx = Run();
        EXPECT_EQ(ctx.executeStatus, kStateFail) << c.name;
        EXPECT_EQ(ctx.errorCode, c.errorCode) << c.name;
        EXPECT_EQ(ctx.failItem, c.errorCode) << c.name;
        EXPECT_EQ(ctx.itemStatus[3], 0) << c.name;
        EXPECT_EQ(ctx.gauge, 100) << c.name;
    }
}

// Items after the first failure go 2 -> -1 without running and still step the gauge; the
// failed item's row is the port's error.
TEST_F(PortWorkerTest, ItemsAfterAFailureAreMarkedFailedWithoutRunning) {
    Tick({13, 41, 18}); // Check Tables (a GDP drive has no system firmware to ask: fails), Clear/Set SMART, Set Max LBA
    const PortRunContext ctx = Run();
    EXPECT_EQ(ctx.itemStatus[13], -1);
    EXPECT_EQ(ctx.itemStatus[41], -1);
    EXPECT_EQ(ctx.itemStatus[18], -1);
    EXPECT_EQ(ctx.errorCode, 13);
    EXPECT_EQ(PortFailItem(gPortDevInfo[kSata]), 13);
    EXPECT_EQ(ctx.executeStatus, kStateFail);
    EXPECT_EQ(std::count(ui.captions.begin(), ui.captions.end(), "Set Max LBA"), 0);
    EXPECT_TRUE(Logged("Check Tables fail port(4)"));
    // 15 after the temperature, then one step of 100 / 3 per item, then 100 at the end.
    EXPECT_EQ(ui.gauges, (std::vector<int>{15, 48, 81, 100, 100}));
}

// Download ticked brings Get Loader Block in; a drive without loader blocks fails it with 45
// and the run ends at once: Download keeps its status 0.
TEST_F(PortWorkerTest, LoaderBlockFailureEndsTheRunAtOnce) {
    Tick({10});
    const PortRunContext ctx = Run();
    EXPECT_EQ(ctx.errorCode, 45);
    EXPECT_EQ(ctx.itemStatus[10], 0);
    EXPECT_EQ(ctx.executeStatus, kStateFail);
    EXPECT_EQ(ctx.gauge, 100);
}

// A port's next drive starts from nothing of the previous drive, in a run's worker and in a
// sort-result worker alike: no swept delays in its GDP init block, no scan-result list, no
// block-unit scan (which a preformat with remap off would otherwise hand on to the system
// pages and the firmware parameter block).
TEST_F(PortWorkerTest, NextDriveGetsNoneOfThePreviousDrivesState) {
    for (int i = 0; i < 4; ++i)
        AP_FwSet.timing_setting_after_setfeature[1].dnphy_io_delay[i] = 0x00222200u;
    Tick({3});
    const struct {
        const char* worker;
        std::function<void()> run;
    } workers[] = {
        {"run worker", [this] { Run(); }},
        {"sort-result worker", [] { GetSortResultWorker(kSata, 1, nullptr, nullptr); }},
    };
    for (const auto& w : workers) {
        SCOPED_TRACE(w.worker);
        const uint32_t swept[4] = {0xAB0000CD, 0xAB0000CD, 0xAB0000CD, 0xAB0000CD};
        SetPortSweptIoDelay(kSata, swept);
        AP_Instance_T& inst = AP_Instance[kSata];
        inst.ScanResultList[0] = {0x66, 1, 1, 0, {1, 1, 1, 1, 1}, 0};
        inst.bVIDMap[1][1] = 0xFF;
        inst.wScanBlockUnit = 5;
        inst.TotalGoodBU = 900;
        inst.wHSPD_BLK_Qnty_Count = 77;
        inst.FixHSPD_BadBlkNum = 3;
        inst.wLogBlkUnit = 6;
        inst.wHSPDBound = 0x40;
        w.run();
        // The init block's flash parameter page: the default timing set's dnphy_io_delay words.
        const std::vector<uint8_t> init = drive->LastGdpInit();
        ASSERT_GE(init.size(), 512u);
        for (std::size_t i = 0; i < 4; ++i) {
            uint32_t word = 0;
            std::memcpy(&word, init.data() + 168 + 24 + 32 + 4 * i, 4);
            EXPECT_EQ(word, 0x00222200u);
        }
        EXPECT_EQ(inst.bSweptIoDelay, 0);
        EXPECT_EQ(inst.ScanResultList[0].bMarker, 0);
        EXPECT_EQ(inst.bVIDMap[1][1], 0);
        EXPECT_EQ(inst.wScanBlockUnit, 0);
        EXPECT_EQ(inst.TotalGoodBU, 0);
        EXPECT_EQ(inst.wHSPD_BLK_Qnty_Count, 0);
        EXPECT_EQ(inst.FixHSPD_BadBlkNum, 0);
        EXPECT_EQ(inst.wLogBlkUnit, 0);
        EXPECT_EQ(inst.wHSPDBound, 0);
    }
}

TEST_F(PortWorkerTest, ChipRevisionAndWwnHelpers) {
    const uint8_t a3[4] = {0x48, 0x54, 0x0E, 0x45}, other[4] = {1, 2, 3, 4};
    EXPECT_EQ(ChipRevision(a3), 3);
    EXPECT_EQ(ChipRevision(other), -1);
    const uint8_t wwn[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(WwnText(wwn), "23016745AB89EFCD");
    const uint8_t sn[6] = {'B', 'A', 'D', 'C', 0, 'E'};
    EXPECT_EQ(AtaString(sn, 6), "ABCDE");
    EXPECT_EQ(FirmwareVersionText("123456789ABCDEFGHI"), " (1.23.456.789.ABCDE.FG.HI)");
}

} // namespace

// A whole run over sixteen simulated drives, one worker each, and a run where the watchdog
// ends one worker: the others pass, the stopped port gets its MES log from the dispatcher.
#include "mprun/port_record_snapshot.h"
#include "mprun/port_run_fields.h"
#include "mprun/run_fixture.h"

namespace {

using namespace run_test;

TEST_F(RunTest, SixteenDrivesRunInParallelAndAllPass) {
    AttachDrives(16);
    Tick({3, 4});
    SlotSerials(16);
    ASSERT_TRUE(Start());
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(gPortDevInfo[p].nExecuteStatus, 1) << p;
        EXPECT_EQ(PortResult(gPortDevInfo[p]), 1) << p;
        EXPECT_EQ(registry.ExitCode(p), THREAD_EXIT_DONE) << p;
    }
    EXPECT_EQ(controller.LastPass(), 16);
    EXPECT_EQ(MesLogs().size(), 16u);
}

// The panel redraw against finishing workers: between the workers' notices the UI thread
// redraws (as a watchdog expiry does mid-run), reading copies of the records taken under the
// port locks and counting each finished result once, as the yield step does.
TEST_F(RunTest, RedrawBetweenFinishingWorkersCountsEachResultOnce) {
    AttachDrives(16);
    Tick({3, 4});
    int counted = 0, redraws = 0;
    const auto redraw = [&] {
        ++redraws;
        PortRecordSnapshot records = TakePortRecords(registry);
        for (int p = 0; p < 16; ++p) {
            PortDevInfo& rec = records.records[static_cast<std::size_t>(p)];
            if (PortResult(rec) == 1 || PortResult(rec) == -1) {
                ++counted;
                SetPortResult(rec, 0);
            }
        }
        PutBackPortRecords(registry, records);
    };
    request.plan.inputs = inputs;
    const int before = ends;
    controller.ExecuteButtonClick(request);
    ASSERT_TRUE(host.PumpUntil([&] {
        redraw();
        return ends > before;
    }));
    redraw();
    EXPECT_GT(redraws, 2);
    EXPECT_EQ(counted, 16);
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(PortResult(gPortDevInfo[p]), 0) << p;
        EXPECT_EQ(gPortDevInfo[p].nExecuteStatus, 1) << p; // the workers' own fields stay
    }
}

// Ends a chosen port's worker as soon as it arms its watchdog, as the expiry would.
class ExpiringWatchdog : public WatchdogSink {
public:
    ExpiringWatchdog(WorkerRegistry& r, int port) : registry(r), victim(port) {}
    void Arm(int port, uint64_t generation, uint32_t) override {
        if (port == victim)
            registry.Stop(port, generation, [port] { MarkWatchdogExpired(gPortDevInfo[port]); });
    }
    void Disarm(int, uint64_t) override {}
    WorkerRegistry& registry;
    int victim;
};

class WatchdogRunTest : public RunTest {
protected:
    ExpiringWatchdog watchdog{registry, 2};
    Dispatcher watched{host, registry, &watchdog, &ui, nullptr};
    RunController watchedController{window, host, watched};
};

TEST_F(WatchdogRunTest, WatchdogEndedPortGetsItsMesLogAfterTheJoin) {
    AttachDrives(8);
    Tick({3});
    SlotSerials(8);
    int ended = 0;
    watchedController.OnRunEnd([&] { ++ended; });
    request.plan.inputs = inputs;
    watchedController.ExecuteButtonClick(request);
    ASSERT_TRUE(host.PumpUntil([&] { return ended > 0; }));
    for (int p = 0; p < 8; ++p) {
        if (p == 2)
            continue;
        EXPECT_EQ(gPortDevInfo[p].nExecuteStatus, 1) << p;
    }
    EXPECT_EQ(registry.ExitCode(2), THREAD_EXIT_STOP);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, -1);
    EXPECT_EQ(gPortDevInfo[2].nErrorCode, kWatchdogErrorRow);
    const auto logs = MesLogs();
    EXPECT_EQ(logs.size(), 8u);
    // The run ticks no item that writes the serial: every record's NewSN is empty, and only the
    // watchdog's port failed.
    int failed = 0;
    for (const auto& [name, text] : logs) {
        EXPECT_NE(text.find("\r\nNewSN=\r\n"), std::string::npos) << name;
        failed += text.find("Result=Fail\r\n") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(failed, 1);
}

} // namespace

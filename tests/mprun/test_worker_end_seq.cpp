// A port's end for the automatic start's lot: the device events' number right after its worker's
// last command to its drive, before its gauge shows the end, or at its stop, whichever came first.
// An event after it (the operator's pull) comes after the port's work, whatever the worker still
// writes (its record, its MES log) before its thread ends.
#include "mprun/port_run_fields.h"
#include "run_fixture.h"
#include "support/numbered_events.h"

#include <atomic>
#include <future>

namespace {

using namespace run_test;

using Events = testsupport::NumberedEvents;

class WorkerEndSeqTest : public RunTest {
protected:
    WorkerEndSeqTest() { platform::SetUsbTopologySource(&events); }
    ~WorkerEndSeqTest() override { platform::SetUsbTopologySource(nullptr); }
    uint64_t EndOf(int port) const {
        for (const WorkedPort& w : dispatcher.Worked())
            if (w.port == port)
                return w.workerEndSeq;
        return 0;
    }
    Events events;
};

// The drive is pulled as its gauge shows the end (a device event at each step to 100, the last one
// the worker's own end): after its worker's last command, so after the port's work, though the
// worker still writes its record and MES log.
TEST_F(WorkerEndSeqTest, APullAsTheGaugeShowsTheEndComesAfterThePortsWork) {
    AttachDrives(1);
    Tick({3});
    ui.onGauge = [this](int, int position) {
        if (position >= 100)
            events.seq += 100;
    };
    ASSERT_TRUE(Start());
    ui.onGauge = nullptr;
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_GT(events.seq.load(), 100u);
    EXPECT_EQ(EndOf(0), events.seq - 100);
}

// The worker is stopped (its watchdog, STOP or its drive's removal) at event 100 and the drive is
// pulled (event 300) before the stopped worker has left: its end is its stop.
TEST_F(WorkerEndSeqTest, AStoppedWorkerEndsAtItsStop) {
    AttachDrives(1);
    Tick({3});
    std::promise<void> stopApplied;
    const std::shared_future<void> applied = stopApplied.get_future().share();
    std::atomic<bool> asked{false};
    ui.onCaption = [&](int port, const std::string&) {
        if (asked.exchange(true))
            return;
        host.Post([this, port, &stopApplied] {
            registry.Stop(port, registry.Generation(port), [this, port] {
                MarkStopped(gPortDevInfo[port]);
                events.seq = 300;
            });
            stopApplied.set_value();
            dispatcher.Poll();
        });
        applied.wait();
    };
    ASSERT_TRUE(Start());
    ui.onCaption = nullptr;
    EXPECT_EQ(registry.ExitCode(0), THREAD_EXIT_STOP);
    EXPECT_EQ(EndOf(0), 100u);
}

} // namespace

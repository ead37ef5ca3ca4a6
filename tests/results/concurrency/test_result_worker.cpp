// The result window's retrieval on its worker: closing the window mid-way stops the reads,
// joins the worker and leaves the port's stop flag clear. The worker under it, for the
// window's other reads, which give up when another stream holds the port.
#include "platform/stop.h"
#include "results/recording_view.h"
#include "results/result_drive_fixture.h"
#include "results/result_retrieval.h"
#include "support/temp_dir.h"

#include <future>
#include <thread>
#include <utility>

namespace {

using namespace result_test;

TEST_F(ResultDriveTest, ClosingMidRetrievalJoinsTheWorker) {
    UseGeometry({});
    AP_RDT_Param.EnECCInfo = 1;
    testsupport::TempDir dir;
    SortingResultModel model;
    RecordingView view;
    const sim::SimResultRun run = FixtureRun();
    ResultDrive(sim::ControllerMode::RdtSort, &run);
    ResultBlockTable table{};
    ScanResultBlocks(kSata, table);
    for (int c = 0; c < kResultChannels; ++c)
        for (int b = 0; b < kResultDieSlots; ++b)
            AP_RDT_Param.wRsltBlk[kSata][c][b] = table[c][b];
    std::promise<void> firstRow;
    bool signalled = false;
    view.onRow = [&] {
        if (!signalled) {
            signalled = true;
            firstRow.set_value();
        }
    };
    platform::PortDeviceMutex deviceLock;
    RetrievalWorker worker;
    worker.Start({kSata, true, dir.path()}, deviceLock, model, view);
    firstRow.get_future().wait();
    worker.Stop();
    EXPECT_FALSE(worker.Running());
    EXPECT_FALSE(platform::PortStopRequested(kSata));
    EXPECT_TRUE(deviceLock.try_lock());
    deviceLock.unlock();
    std::lock_guard l(view.mutex);
    EXPECT_EQ(view.finished.size(), 1u);
    EXPECT_TRUE(view.messages.empty()); // the stopped reads show nothing
    EXPECT_LT(view.memos[ResultMemo::TestResult_Memo].size(), 9u);
}

} // namespace

namespace {

// The window's drive work that gives up when another stream holds the port: it is told so at
// once on its thread, bound to the port, and a Stop raises and clears the port's flag.
TEST(PortWorkerTest, RefusingWorkIsToldTheLockIsHeldAndRunsBoundToItsPort) {
    constexpr uint8_t kPort = 5;
    platform::PortDeviceMutex deviceLock;
    PortWorker worker;
    std::promise<std::pair<bool, int>> told;
    {
        std::lock_guard other(deviceLock);
        worker.Start(kPort, deviceLock, PortWorker::LockWait::Refuse, [&](bool held) {
            told.set_value({held, platform::ThreadPort()});
        });
        EXPECT_EQ(told.get_future().get(), std::pair(false, int{kPort}));
        worker.Join();
    }
    // Holding the lock, the work waits for the stop flag, which Stop raises and clears again.
    std::promise<bool> started;
    worker.Start(kPort, deviceLock, PortWorker::LockWait::Refuse, [&](bool held) {
        started.set_value(held);
        while (!platform::ThreadStopRequested())
            std::this_thread::yield();
    });
    EXPECT_TRUE(started.get_future().get());
    EXPECT_TRUE(worker.Running());
    worker.Stop();
    EXPECT_FALSE(worker.Running());
    EXPECT_FALSE(platform::PortStopRequested(kPort));
    EXPECT_TRUE(deviceLock.try_lock());
    deviceLock.unlock();
}

} // namespace

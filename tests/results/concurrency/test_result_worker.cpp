// The result window's retrieval on its worker: closing the window mid-way stops the reads,
// joins the worker and leaves the port's stop flag clear.
#include "platform/stop.h"
#include "results/recording_view.h"
#include "results/result_drive_fixture.h"
#include "results/result_retrieval.h"
#include "support/temp_dir.h"

#include <future>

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
    std::mutex deviceLock;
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

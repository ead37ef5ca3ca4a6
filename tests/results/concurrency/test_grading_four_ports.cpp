// Four drives graded at once, one thread each, as the sort-result scan runs them: each port
// gets its own verdict, result-block row and summary; the shared thresholds hold one grader's.
#include "results/easy_sort.h"
#include "results/result_drive_fixture.h"
#include "results/sort_thresholds.h"

#include <thread>

namespace {

using namespace result_test;

// Ports 0, 1, 2 and 5 each get a bridge drive whose run differs by i: TBB count 100+i and
// maxBBPerPlane 50+i. Die 2 gets bResult 0x04 for i=1 (expected Fail), and die 6 gets block 0 for
// i=2 (expected ResultLess). Controller modes alternate between Gdp and RdtSort.
TEST_F(ResultDriveTest, FourPortsGradeAtOnce) {
    UseGeometry({});
    const uint8_t ports[4] = {0, 1, 2, 5};
    const SortVerdict expected[4] = {SortVerdict::Pass, SortVerdict::Fail, SortVerdict::ResultLess, SortVerdict::Pass};
    std::vector<std::shared_ptr<sim::SimDrive>> drives;
    for (int i = 0; i < 4; ++i) {
        sim::SimResultRun run = FixtureRun();
        run.markCounts[0] = 100u + static_cast<uint32_t>(i);
        run.maxBBPerPlane = static_cast<uint16_t>(50 + i);
        if (i == 1)
            run.dies[2].bResult = 0x04;
        if (i == 2)
            run.dies[6].block = 0;
        drives.push_back(BridgeResultDrive(ports[i], "g" + std::to_string(i),
                                           i % 2 == 0 ? sim::ControllerMode::Gdp : sim::ControllerMode::RdtSort, run));
    }
    SortVerdict got[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { got[i] = GetEasySortResult(ports[i]); });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i], expected[i]) << i;
        EXPECT_EQ(AP_Instance[ports[i]].dwRdtSummary[kRdtTBB], 100u + static_cast<uint32_t>(i)) << i;
        EXPECT_EQ(AP_RDT_Param.wRsltBlk[ports[i]][0][0], FixtureRun().dies[0].block) << i;
    }
    // The thresholds are shared, so after all four threads finish they hold whichever grader
    // stored last; the test checks only that the value is one of 50..53.
    const uint16_t last = LoadSortThresholds().maxBBPerPlane;
    EXPECT_TRUE(last >= 50 && last <= 53) << last;
}

} // namespace

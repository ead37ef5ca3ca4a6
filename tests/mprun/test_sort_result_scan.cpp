// The sort-result scan over simulated drives: every connected port gets a worker whatever
// its check box, each verdict comes from the grading of the drive's result pages (and is
// stored per port), and a wrong connection count refuses.
#include "mprun/sort_result_worker.h"
#include "run_fixture.h"

namespace {

using namespace run_test;

TEST_F(RunTest, SortResultScanGradesEveryConnectedDrive) {
    AttachDrives(3);
    request.selection.ticked[1] = false; // not consulted by the scan
    AP_RDT_Param.GDPGetResult = 1;
    // Drive 0 carries a passing run, drive 1 a failed die, drive 2 nothing.
    sim::SimResultRun run = sim::FixtureResultRun(drives[0]->Config().geometry);
    for (auto& d : run.dies)
        d.block = 40;
    ASSERT_TRUE(drives[0]->LoadResultRun(run));
    run.dies[1].bResult = 0x04;
    ASSERT_TRUE(drives[1]->LoadResultRun(run));
    AP_RDT_Param.bSortResult[3] = 0x55; // a port the scan does not take keeps its byte
    AP_Flash.wICBlock = 64;
    SortResultDispatcher scan(host, registry, nullptr, &ui);
    bool finished = false;
    std::vector<std::string> messages;
    ASSERT_TRUE(scan.Start(
        request.selection.connected, 0, [&](const std::string& m) { messages.push_back(m); },
        [&] { finished = true; }));
    ASSERT_TRUE(host.PumpUntil([&] { return finished; }));
    const uint8_t expected[3] = {0, 1, 3};
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(scan.Verdicts()[static_cast<std::size_t>(p)].load(), expected[p]) << p;
        EXPECT_EQ(AP_RDT_Param.bSortResult[p], expected[p]) << p;
    }
    EXPECT_EQ(scan.Verdicts()[3].load(), kSortVerdictNone);
    EXPECT_EQ(AP_RDT_Param.bSortResult[3], 0x55);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(bForceReloadGDP.load());
    // The workers are spaced 100 ms apart on the clock.
    EXPECT_EQ(std::count(host.delays.begin(), host.delays.end(), 100u), 3);

    EXPECT_FALSE(scan.Start(request.selection.connected, 2, [&](const std::string& m) { messages.push_back(m); }, {}));
    EXPECT_EQ(messages, (std::vector<std::string>{"Please Make sure the Connection devices Number!!"}));
}

TEST_F(RunTest, SortResultScanWithoutGdpGivesNoResult) {
    AttachDrives(1);
    AP_RDT_Param.GDPGetResult = 1;
    sim::FaultRule r;
    r.action = sim::FaultAction::ControlFail;
    drives[0]->AddFault(r);
    SortResultDispatcher scan(host, registry, nullptr, &ui);
    bool finished = false;
    ASSERT_TRUE(scan.Start(
        request.selection.connected, 0, [](const std::string&) {}, [&] { finished = true; }));
    ASSERT_TRUE(host.PumpUntil([&] { return finished; }));
    EXPECT_EQ(scan.Verdicts()[0].load(), kSortVerdictNoResult);
}

} // namespace

// The sort-result scan over simulated drives: every connected port gets a worker whatever
// its check box, each verdict comes from the grading, and a wrong connection count refuses.
#include "mprun/sort_result_worker.h"
#include "run_fixture.h"

namespace {

using namespace run_test;

TEST_F(RunTest, SortResultScanGradesEveryConnectedDrive) {
    AttachDrives(3);
    request.selection.ticked[1] = false; // not consulted by the scan
    AP_RDT_Param.GDPGetResult = 1;
    StubResults().sortVerdict = 1;
    SortResultDispatcher scan(host, registry, nullptr, &ui);
    bool finished = false;
    std::vector<std::string> messages;
    ASSERT_TRUE(scan.Start(
        request.selection.connected, 0, [&](const std::string& m) { messages.push_back(m); },
        [&] { finished = true; }));
    ASSERT_TRUE(host.PumpUntil([&] { return finished; }));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(scan.Verdicts()[static_cast<std::size_t>(p)].load(), 1) << p;
    EXPECT_EQ(scan.Verdicts()[3].load(), kSortVerdictNone);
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

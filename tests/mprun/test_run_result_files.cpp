// A run's end writes one daily-log line per port that got a worker, from its final record.
#include "mprun/run_result_files.h"
#include "run_fixture.h"
#include "support/temp_dir.h"

#include <fstream>
#include <sstream>

namespace {

using namespace run_test;

TEST_F(RunTest, EveryPortOfTheRunGetsItsDailyLogLine) {
    testsupport::TempDir logs;
    AttachDrives(3);
    Tick({3});
    AP_INIState.CheckGPIO = 1;
    AP_Flash.GPIO = 0;
    drives[1]->SetGpioStraps(0xFFFFFFFF); // port 2 fails its strap check
    mprun::DailyLogChoice daily = mprun::ChooseDailyLogToday(logs.path().string() + "/");
    mprun::SnReuseList reuse;
    RunResultFiles files(
        [&] {
            mprun::RunResultSettings s;
            s.logFolder = logs.path().string() + "/";
            s.programFolder = logs.path();
            s.itemColumns = {"Bus Interface Test"};
            s.connectedCount = 3;
            return s;
        },
        daily, reuse);
    Dispatcher withFiles{host, registry, nullptr, &ui, &files};
    RunController run{window, host, withFiles};
    int ended = 0;
    run.OnRunEnd([&] { ++ended; });
    request.plan.inputs = inputs;
    request.plan.runStartTime = "2026/12/12 10:00:00\t";
    run.ExecuteButtonClick(request);
    ASSERT_TRUE(host.PumpUntil([&] { return ended > 0; }));
    ASSERT_FALSE(files.Outcome().dailyLogPath.empty()) << files.Outcome().message;
    std::ifstream in(files.Outcome().dailyLogPath);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    int lines = 0;
    for (char c : log)
        lines += c == '\n';
    EXPECT_EQ(lines, 4) << log; // the header and one line per port
    EXPECT_NE(log.find("2026/12/12 10:00:00"), std::string::npos) << log;
    EXPECT_EQ(gPortDevInfo[1].nExecuteStatus, 5);
}

} // namespace

// A run's end writes one daily-log line per port that got a worker, from its final record.
#include "mprun/run_result_files.h"
#include "run_fixture.h"
#include "support/temp_dir.h"

#include <fstream>
#include <sstream>

namespace {

using namespace run_test;

class RunFilesTest : public RunTest {
protected:
    // A whole run whose end writes the result files into a log folder; the daily log's text.
    std::string RunWithFiles() {
        mprun::DailyLogChoice daily = mprun::ChooseDailyLogToday(logs.path().string() + "/");
        mprun::SnReuseList reuse;
        RunResultFiles files(
            [&] {
                mprun::RunResultSettings s;
                s.logFolder = logs.path().string() + "/";
                s.programFolder = logs.path();
                s.itemColumns = {"Bus Interface Test"};
                s.connectedCount = static_cast<int>(drives.size());
                return s;
            },
            daily, reuse);
        Dispatcher withFiles{host, registry, nullptr, &ui, &files};
        RunController run{window, host, withFiles};
        int ended = 0;
        run.OnRunEnd([&] { ++ended; });
        request.plan.inputs = inputs;
        run.ExecuteButtonClick(request);
        EXPECT_TRUE(host.PumpUntil([&] { return ended > 0; }));
        EXPECT_FALSE(files.Outcome().dailyLogPath.empty()) << files.Outcome().message;
        std::ifstream in(files.Outcome().dailyLogPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    testsupport::TempDir logs;
};

TEST_F(RunFilesTest, EveryPortOfTheRunGetsItsDailyLogLine) {
    AttachDrives(3);
    Tick({3});
    AP_INIState.CheckGPIO = 1;
    AP_Flash.GPIO = 0;
    drives[1]->SetGpioStraps(0xFFFFFFFF); // port 2 fails its strap check
    request.plan.runStartTime = "2026/12/12 10:00:00\t";
    const std::string log = RunWithFiles();
    int lines = 0;
    for (char c : log)
        lines += c == '\n';
    EXPECT_EQ(lines, 4) << log; // the header and one line per port
    EXPECT_NE(log.find("2026/12/12 10:00:00"), std::string::npos) << log;
    EXPECT_EQ(gPortDevInfo[1].nExecuteStatus, 5);
}

// The window fills the request before START locks it; the StartTime cell of the very first
// run is the stamp the lock made.
TEST_F(RunFilesTest, FirstRunCarriesTheStampOfTheLock) {
    AttachDrives(1);
    Tick({3});
    request.plan.runStartTime.clear();
    window.lockStamp = "2026/12/12 11:22:33\t";
    const std::string log = RunWithFiles();
    EXPECT_NE(log.find("\t000001\t2026/12/12 11:22:33\t"), std::string::npos) << log; // port 1
}

} // namespace

// A run's end writes one daily-log line per port that got a worker, from its final record.
#include "mprun/run_result_files.h"
#include "run_fixture.h"
#include "support/temp_dir.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using namespace run_test;

class RunFilesTest : public RunTest {
protected:
    // A whole run whose end writes the result files into a log folder; the daily log's text.
    // whileWaiting runs on the UI thread between the posted calls (the window's other events).
    std::string RunWithFiles(const std::function<void(Dispatcher&)>& whileWaiting = {}) {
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
        run.OnRunEnd([&] {
            ++ended;
            endedOnUiThread = std::this_thread::get_id() == uiThread;
        });
        request.plan.inputs = inputs;
        run.ExecuteButtonClick(request);
        EXPECT_TRUE(host.PumpUntil([&] {
            if (whileWaiting)
                whileWaiting(withFiles);
            return ended > 0;
        }));
        files.Join(); // a second write, had there been one, is in the file too
        EXPECT_FALSE(files.Outcome().dailyLogPath.empty()) << files.Outcome().message;
        std::ifstream in(files.Outcome().dailyLogPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    testsupport::TempDir logs;
    const std::thread::id uiThread = std::this_thread::get_id();
    int ended = 0;
    bool endedOnUiThread = false;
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

// The files are written off the UI thread; the run ends on the UI thread once they are whole,
// and a poll of the workers' ends meanwhile neither ends it nor writes the files again.
TEST_F(RunFilesTest, RunEndsOnceAfterItsFilesAreWritten) {
    AttachDrives(2);
    Tick({3});
    int polls = 0;
    const std::string log = RunWithFiles([&](Dispatcher& d) {
        if (d.Started().empty())
            return; // the workers are not started yet
        d.Poll();
        ++polls;
    });
    EXPECT_GT(polls, 0);
    int lines = 0;
    for (char c : log)
        lines += c == '\n';
    EXPECT_EQ(lines, 3) << log; // the header and one line per port, once
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(endedOnUiThread);
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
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

// A run's end writes one daily-log line per port that got a worker, from its final record.
#include "mprun/port_run_fields.h"
#include "mprun/run_result_files.h"
#include "mprun/yield_file.h"
#include "run_fixture.h"
#include "support/temp_dir.h"

#include <algorithm>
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
                s.copyImage = copyImage;
                return s;
            },
            daily, reuse);
        files.SetProgramRunner(
            [this](const std::string& program, const std::vector<std::string>&, const mprun::CopyImageControl&) {
                programs.push_back(std::filesystem::path(program).filename().string());
                return mprun::CopyImageRunEnd{};
            });
        Dispatcher withFiles{host, registry, nullptr, &ui, &files};
        RunController run{window, host, withFiles};
        ended = 0;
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
    bool copyImage = false;
    std::vector<std::string> programs; // the batch's outside programs, in order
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
    // Port 1's line; the EndTime cell follows the stamp's own tab at once.
    EXPECT_NE(log.find("\t000001\t2026/12/12 11:22:33\t2"), std::string::npos) << log;
}

// "Copy Image" ticked: the run's end runs the copy-image batch (it clears the old partition
// scripts first); unticked it leaves them.
TEST_F(RunFilesTest, CopyImageBatchRunsOnlyWhenItsItemIsTicked) {
    AttachDrives(1);
    Tick({3});
    for (const bool ticked : {false, true}) {
        copyImage = ticked;
        testsupport::WriteFile(logs / "cre.txt", "old");
        RunWithFiles();
        EXPECT_EQ(std::filesystem::exists(logs / "cre.txt"), !ticked) << ticked;
        EXPECT_TRUE(programs.empty() || programs.front() == "diskf.sh") << programs.front();
    }
}

// The run is counted as its files are written: DRVSSD.log counts it together with the daily
// log's lines, before the window's end of the run (a program killed in between keeps the two
// agreeing), and the end redraw finds no port result left to count again.
TEST_F(RunTest, YieldCountersAreSavedWithTheLinesBeforeTheWindowsEnd) {
    struct NeverRuns : RunHost {
        void Post(std::function<void()>) override {}
        void After(uint32_t, std::function<void()>) override {}
    } killedBeforeItsEnd;
    testsupport::TempDir logs;
    AP_INIState.totalCount = 5;
    AP_INIState.passCount = 4;
    const int32_t results[] = {1, -1, 0}; // passed, failed, ended by the watchdog
    for (int p = 0; p < 3; ++p)
        SetPortResult(gPortDevInfo[p], results[p]);
    mprun::DailyLogChoice daily;
    mprun::SnReuseList reuse;
    RunResultFiles files(
        [&] {
            mprun::RunResultSettings s;
            s.logFolder = logs.path();
            s.programFolder = logs.path();
            s.totalCount = AP_INIState.totalCount;
            s.passCount = AP_INIState.passCount;
            s.yieldFile = logs / "DRVSSD.log";
            return s;
        },
        daily, reuse);
    files.WriteRunResultsThen({0, 1, 2}, "2026/12/12 10:00:00\t", killedBeforeItsEnd,
                              [] { ADD_FAILURE() << "the window's end ran"; });
    EXPECT_EQ(AP_INIState.totalCount, 7u);
    EXPECT_EQ(AP_INIState.passCount, 5u);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(PortResult(gPortDevInfo[p]), 0) << p;
    files.Join();
    const mprun::YieldCounters saved = mprun::ReadYieldFile(logs / "DRVSSD.log");
    EXPECT_EQ(saved.totalCount, 7u);
    EXPECT_EQ(saved.passCount, 5u);
    const std::string log = testsupport::ReadFile(files.Outcome().dailyLogPath);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log; // the header and three lines
}

// The batch's programs run on their own thread: the UI thread goes on meanwhile, and the
// result files and the run's end follow the batch.
TEST_F(RunTest, CopyImageBatchRunsOffTheUiThreadAndTheRunEndsAfterIt) {
    struct BatchWriter : RunResultWriter {
        std::function<mprun::CopyImageOutcome(const mprun::CopyImageControl&)>
        CopyImageJob(const std::vector<int>& ports) override {
            jobPorts = ports;
            return [this](const mprun::CopyImageControl&) {
                batchThread = std::this_thread::get_id();
                running = true;
                started();
                std::unique_lock lock(mutex);
                cv.wait(lock, [this] { return release; });
                done = true;
                return mprun::CopyImageOutcome{};
            };
        }
        void WriteRunResults(const std::vector<int>&, const std::string&) override {
            writesAfterBatch += done ? 1 : 0;
            ++writes;
        }
        void Release() {
            {
                std::lock_guard lock(mutex);
                release = true;
            }
            cv.notify_all();
        }
        std::function<void()> started;
        std::vector<int> jobPorts;
        std::thread::id batchThread;
        std::atomic<bool> running{false}, done{false};
        int writes = 0, writesAfterBatch = 0;
        std::mutex mutex;
        std::condition_variable cv;
        bool release = false;
    } writer;
    writer.started = [this] { host.Post([] {}); }; // wakes the UI loop
    AttachDrives(2);
    Tick({3});
    Dispatcher withBatch{host, registry, nullptr, &ui, &writer};
    struct ReleaseAtEnd {
        BatchWriter& w;
        ~ReleaseAtEnd() { w.Release(); }
    } releaseAtEnd{writer};
    RunController run{window, host, withBatch};
    int ended = 0;
    run.OnRunEnd([&] { ++ended; });
    request.plan.inputs = inputs;
    run.ExecuteButtonClick(request);
    ASSERT_TRUE(host.PumpUntil([&] { return writer.running.load(); }));
    bool pumped = false;
    host.Post([&] { pumped = true; });
    ASSERT_TRUE(host.PumpUntil([&] { return pumped; })); // the UI thread is not held by the batch
    EXPECT_EQ(writer.writes, 0);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(run.RunInProgress());
    withBatch.Poll(); // a Stop click or an expiry meanwhile does not end the run twice
    writer.Release();
    ASSERT_TRUE(host.PumpUntil([&] { return ended > 0; }));
    EXPECT_NE(writer.batchThread, std::this_thread::get_id());
    EXPECT_EQ(writer.jobPorts, (std::vector<int>{0, 1}));
    EXPECT_EQ(writer.writes, 1);
    EXPECT_EQ(writer.writesAfterBatch, 1);
    EXPECT_EQ(ended, 1);
}

} // namespace

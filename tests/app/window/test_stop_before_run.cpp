// STOP pressed in the window while START still prepares its run, at 1 and at 16 drives: during
// the port queries and during the pause before the first worker. That START ends there: no
// worker starts, no drive gets a command after those under way, no serial number or WWN is
// issued (the counters in MPTOOL.ini as before), the yield stays, the window is back as after
// a refused START and the log says why. STOP between the start batches stops every port of
// the run, the ones not started yet too.
#include "holding_clock.h"
#include "mprun/dispatcher.h"
#include "mprun/port_run_fields.h"
#include "mprun/worker_registry.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "records/fixed_text.h"
#include "scenario_window_test.h"
#include "sim/sim_drive.h"
#include "sim/sim_images.h"
#include "support/loader_bridge_drives.h"

#include <QAbstractButton>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

// The counter lines of MPTOOL.ini (SerialNum=, UID=), in file order.
std::string CounterLines(const std::filesystem::path& ini) {
    std::string out;
    std::istringstream text(testsupport::ReadFile(ini));
    for (std::string line; std::getline(text, line);)
        if (line.rfind("SerialNum=", 0) == 0 || line.rfind("UID=", 0) == 0)
            out += line + "\n";
    return out;
}

class StopBeforeRunTest : public ScenarioWindowTest {
protected:
    static constexpr uint32_t kHeldIdentifyMs = 3600000;
    enum class At { Queries, Pause };
    // then (if any) goes on with the window once the stopped START is checked.
    void StopStart(int drives, At at, const std::function<void(TMainForm&)>& then = {});
    // The drives and their images; both counters advance in a run that downloads.
    void Station(int drives) {
        std::string error;
        Install(sim::LoadScenario(LoaderBridgeDrives(drives), error), error);
        ASSERT_TRUE(sim::WriteSyntheticImages(Home(), {}, error)) << error;
        std::string ini = testsupport::ReadFile(Home() / "MPTOOL.ini");
        const std::size_t autoInc = ini.find("UIDAutoInc=");
        ASSERT_NE(autoInc, std::string::npos);
        ini[autoInc + 11] = '1';
        testsupport::WriteFile(Home() / "MPTOOL.ini", ini);
    }

    HoldingClock clock_;
    platform::ScopedClock held_{clock_};
};

void StopBeforeRunTest::StopStart(int drives, At at, const std::function<void(TMainForm&)>& then) {
    ASSERT_NO_FATAL_FAILURE(Station(drives));
    auto form = ReadyForm();
    ASSERT_EQ(g_nChipConnectedNum, drives);
    const std::string counters = CounterLines(Home() / "MPTOOL.ini");
    const std::string serial(settings::FieldText(AP_INIState.SerialNum)), uid(settings::FieldText(AP_INIState.UID));
    const uint32_t total = AP_INIState.totalCount, passed = AP_INIState.passCount;
    const std::size_t prompts = prompts_.Texts().size();
    std::vector<std::string> portSerials;
    for (int d = 0; d < drives; ++d)
        portSerials.emplace_back(settings::FieldText(gPortDevInfo[d].sSerialNumber));
    std::vector<std::shared_ptr<sim::SimDrive>> all;
    for (int d = 0; d < drives; ++d) {
        all.push_back(scenario_->Drive("d" + std::to_string(d)));
        all.back()->ClearTranscript();
    }
    std::mutex mutex;
    bool paused = false, stoppedLine = false;
    platform::SetDebuggerSink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        paused = paused || line.find("Create threadParam[") != std::string_view::npos;
        stoppedLine = stoppedLine || line.find("START stopped before its run") != std::string_view::npos;
    });
    if (at == At::Queries) {
        sim::FaultRule identify; // each drive's IDENTIFY is under way until STOP
        identify.match = sim::FaultMatchKind::AtaCommand;
        identify.code = 0xEC;
        identify.action = sim::FaultAction::Delay;
        identify.delayMs = kHeldIdentifyMs;
        for (auto& d : all)
            d->AddFault(identify);
        clock_.Hold(kHeldIdentifyMs);
    } else {
        clock_.Hold(200u * static_cast<uint32_t>(drives)); // the dispatcher's pause
    }
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] {
        std::lock_guard lock(mutex);
        return clock_.Waiting() == (at == At::Queries ? drives : 1) && (at == At::Queries || paused);
    }));
    std::vector<std::size_t> sent;
    for (auto& d : all)
        sent.push_back(d->Transcript().size());
    form->findChild<QAbstractButton*>("StopSpeedButton")->click();
    clock_.Release(); // what STOP left running goes on
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
    platform::SetDebuggerSink({});
    for (auto& d : all)
        d->ClearFaults();

    EXPECT_TRUE(stoppedLine);
    EXPECT_TRUE(form->findChild<QWidget*>("ExecuteButton")->isEnabled());
    EXPECT_EQ(prompts_.Texts().size(), prompts);
    EXPECT_EQ(CounterLines(Home() / "MPTOOL.ini"), counters);
    EXPECT_EQ(settings::FieldText(AP_INIState.SerialNum), serial);
    EXPECT_EQ(settings::FieldText(AP_INIState.UID), uid);
    EXPECT_EQ(AP_INIState.totalCount, total);
    EXPECT_EQ(AP_INIState.passCount, passed);
    for (int d = 0; d < drives; ++d) {
        const auto transcript = all[static_cast<std::size_t>(d)]->Transcript();
        EXPECT_EQ(transcript.size(), sent[static_cast<std::size_t>(d)]) << "drive " << d;
        for (const sim::TranscriptEntry& e : transcript)
            EXPECT_NE(e.dir, platform::XferDir::Out) << "drive " << d;
        EXPECT_EQ(settings::FieldText(gPortDevInfo[d].sSerialNumber), portSerials[static_cast<std::size_t>(d)])
            << "port " << d;
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Home() / "log", ec))
        EXPECT_EQ(testsupport::ReadFile(e.path()).find("StartTime"), std::string::npos) << e.path(); // no run
    if (then)
        then(*form);
}

// Once the worker runs, STOP ends it as ever: exit code 777, the port failed and counted, the
// numbers it was given kept.
TEST_F(StopBeforeRunTest, StopAfterTheFirstWorkerStopsTheWorker) {
    std::string error;
    Install(sim::LoadScenario(LoaderBridgeDrives(1), error), error);
    ASSERT_TRUE(sim::WriteSyntheticImages(Home(), {}, error)) << error;
    auto form = ReadyForm();
    ASSERT_EQ(g_nChipConnectedNum, 1);
    // The panel's query of the idle drive after the pass asks IDENTIFY too: it ends first.
    ASSERT_TRUE(ProcessUntil([&] { return !form->ProbeRunning(0); }));
    const uint32_t total = AP_INIState.totalCount;
    sim::FaultRule identify; // START's query passes; the worker's IDENTIFY is under way until STOP
    identify.match = sim::FaultMatchKind::AtaCommand;
    identify.code = 0xEC;
    identify.action = sim::FaultAction::Delay;
    identify.delayMs = kHeldIdentifyMs;
    identify.skip = 1;
    scenario_->Drive("d0")->AddFault(identify);
    clock_.Hold(kHeldIdentifyMs);
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return clock_.Waiting() == 1; }));
    form->findChild<QAbstractButton*>("StopSpeedButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
    clock_.Release();
    scenario_->Drive("d0")->ClearFaults();
    EXPECT_EQ(form->RunWorkerRegistry().ExitCode(0), THREAD_EXIT_STOP);
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, -1);
    EXPECT_EQ(AP_INIState.totalCount, total + 1);
    EXPECT_EQ(settings::FieldText(gPortDevInfo[0].sSerialNumber), "YW_000000001");
}

// STOP between the start batches (after the first 16 of 20 workers were started, before the
// rest): every port of the run ends as one whose worker STOP ended before its first command
// (777, failed, counted, the same error and MES record), no drive gets a command after STOP,
// and the numbers the run assigned stay issued: the counters saved past them, and no result
// file names one as a drive's serial.
TEST_F(StopBeforeRunTest, StopBetweenTheStartBatchesStopsEveryPort) {
    constexpr int kDrives = 20;
    ASSERT_NO_FATAL_FAILURE(Station(kDrives));
    auto form = ReadyForm();
    ASSERT_EQ(g_nChipConnectedNum, kDrives);
    const std::string counters = CounterLines(Home() / "MPTOOL.ini");
    const uint32_t total = AP_INIState.totalCount;
    std::vector<std::shared_ptr<sim::SimDrive>> all;
    for (int d = 0; d < kDrives; ++d)
        all.push_back(scenario_->Drive("d" + std::to_string(d)));
    std::vector<std::size_t> sent; // each drive's commands when STOP was pressed
    std::size_t stoppedAt = 0;
    Dispatcher::SetBatchHookForTest([&](std::size_t from) {
        if (from == 0 || stoppedAt != 0)
            return;
        stoppedAt = from;
        for (auto& d : all)
            sent.push_back(d->Transcript().size());
        form->findChild<QAbstractButton*>("StopSpeedButton")->click();
    });
    struct Unhook {
        ~Unhook() { Dispatcher::SetBatchHookForTest({}); }
    } unhook;
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return stoppedAt != 0 && form->bRunInProgress == 0; }));
    ASSERT_EQ(stoppedAt, 16u);

    std::set<std::string> serials;
    for (int d = 0; d < kDrives; ++d) {
        const auto k = static_cast<std::size_t>(d);
        EXPECT_EQ(all[k]->Transcript().size(), sent[k]) << "drive " << d;
        EXPECT_EQ(form->RunWorkerRegistry().ExitCode(d), THREAD_EXIT_STOP) << "port " << d;
        EXPECT_EQ(gPortDevInfo[d].nExecuteStatus, -1) << "port " << d;
        EXPECT_EQ(PortFailItem(gPortDevInfo[d]), PortFailItem(gPortDevInfo[0])) << "port " << d;
        serials.insert(std::string(settings::FieldText(gPortDevInfo[d].sSerialNumber)));
    }
    EXPECT_EQ(AP_INIState.totalCount, total + kDrives);
    // Twenty numbers, each once, and the counters saved past them.
    EXPECT_EQ(serials.size(), static_cast<std::size_t>(kDrives));
    const std::string saved = CounterLines(Home() / "MPTOOL.ini");
    EXPECT_NE(saved, counters);
    EXPECT_NE(saved.find("SerialNum=" + std::string(settings::FieldText(AP_INIState.SerialNum)) + "\n"),
              std::string::npos);
    EXPECT_NE(saved.find("UID=" + std::string(settings::FieldText(AP_INIState.UID)) + "\n"), std::string::npos);
    // The daily log has a failed line for each port, the MES log a failed record with no new
    // serial and one error; neither names an assigned number.
    std::string daily;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Home() / "log", ec))
        if (std::string text = testsupport::ReadFile(e.path()); text.find("StartTime") != std::string::npos)
            daily = text;
    std::set<std::string> errors;
    int records = 0;
    for (const auto& e : std::filesystem::directory_iterator(Home() / "MES_Log", ec)) {
        const std::string text = testsupport::ReadFile(e.path());
        ++records;
        EXPECT_NE(text.find("NewSN=\r\nTime="), std::string::npos) << text;
        EXPECT_NE(text.find("Result=Fail\r\n"), std::string::npos) << text;
        const std::size_t at = text.find("ErrorDesc=");
        errors.insert(text.substr(at, text.find('\r', at) - at));
    }
    EXPECT_EQ(records, kDrives);
    EXPECT_EQ(errors.size(), 1u);
    for (const std::string& sn : serials)
        EXPECT_EQ(daily.find(sn), std::string::npos) << sn;
}

TEST_F(StopBeforeRunTest, OneDriveDuringThePortQueries) {
    StopStart(1, At::Queries);
}

TEST_F(StopBeforeRunTest, OneDriveDuringThePause) {
    StopStart(1, At::Pause);
}

// The numbers STOP gave back were never handed out, though the counter save before the pause
// raised the station's marks past them: the next START hands them out, and tells no counter
// below its mark (the marks stay ahead, as numbers skipped).
TEST_F(StopBeforeRunTest, TheNumbersGivenBackGoOutWithoutACounterNotice) {
    StopStart(1, At::Pause, [this](TMainForm& form) {
        const std::string serial(settings::FieldText(AP_INIState.SerialNum));
        EXPECT_NE(testsupport::ReadFile(Home() / "CounterMarks.txt").find("SN\t000000002\t"), std::string::npos);
        const std::size_t told = prompts_.Texts().size();
        form.findChild<QAbstractButton*>("ExecuteButton")->click();
        ASSERT_TRUE(ProcessUntil([&] { return form.bRunInProgress == 0; }));
        for (std::size_t i = told; i < prompts_.Texts().size(); ++i)
            EXPECT_FALSE(prompts_.Texts()[i].contains("counter")) << prompts_.Texts()[i].toStdString();
        EXPECT_EQ(settings::FieldText(gPortDevInfo[0].sSerialNumber), "YW_" + serial);
    });
}

TEST_F(StopBeforeRunTest, SixteenDrivesDuringThePortQueries) {
    StopStart(16, At::Queries);
}

TEST_F(StopBeforeRunTest, SixteenDrivesDuringThePause) {
    StopStart(16, At::Pause);
}

} // namespace

// The serial numbers of a run on simulated drives: the counters are saved before any drive
// gets a number, a refused save starts nothing, the numbers reach the port records when
// they are assigned, and an operator who answers the End SN box late does not end the run
// before every port has its worker.
#include "mprun/port_run_fields.h"
#include "records/fixed_text.h"
#include "run_fixture.h"
#include "zavuv/error_code_table.h"

#include <array>
#include <atomic>
#include <cstring>
#include <future>
#include <set>

namespace {

using namespace run_test;
using settings::FieldText;
using settings::StoreText;

class RunSerialTest : public RunTest {
protected:
    RunSerialTest() {
        NumberSerials();
        Tick({3});
    }
};

TEST_F(RunSerialTest, CountersAreSavedAsTheRunLeavesThemBeforeAnyWorkerStarts) {
    AttachDrives(3);
    std::string savedSN, savedUID;
    std::size_t startedAtSave = 99;
    window.saveCounters = [&] {
        savedSN = FieldText(AP_INIState.SerialNum);
        savedUID = FieldText(AP_INIState.UID);
        startedAtSave = dispatcher.Started().size();
        return true;
    };
    ASSERT_TRUE(Start());
    EXPECT_EQ(startedAtSave, 0u);
    EXPECT_EQ(savedSN, "000000004");
    EXPECT_EQ(savedUID, "000000003");
    EXPECT_EQ(FieldText(AP_INIState.SerialNum), "000000004");
    EXPECT_EQ(window.counterShows, 1);
    std::set<std::string> serials;
    for (int p = 0; p < 3; ++p)
        serials.insert(std::string(FieldText(gPortDevInfo[p].sSerialNumber)));
    EXPECT_EQ(serials, (std::set<std::string>{"YW_000000001", "YW_000000002", "YW_000000003"}));

    // A save that fails starts no worker and leaves the counters where they were.
    window = RecordingWindow{};
    window.saveCounters = [] { return false; };
    for (int p = 0; p < 3; ++p)
        gPortDevInfo[p].nExecuteStatus = 0;
    ASSERT_TRUE(Start());
    EXPECT_FALSE(controller.LastCompleted());
    EXPECT_EQ(window.restores, 1);
    EXPECT_EQ(FieldText(AP_INIState.SerialNum), "000000004");
    EXPECT_EQ(FieldText(AP_INIState.UID), "000000003");
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(gPortDevInfo[p].nExecuteStatus, 0) << p;

    // The next run goes on from the saved counters.
    window = RecordingWindow{};
    ASSERT_TRUE(Start());
    EXPECT_EQ(FieldText(gPortDevInfo[0].sSerialNumber), "YW_000000004");
    EXPECT_EQ(FieldText(AP_INIState.SerialNum), "000000007");
}

// Without auto increase every drive of a lot gets the counters' values, and the counters saved
// before the first worker are past them: the next lot gets the next values.
TEST_F(RunSerialTest, ALotWithoutAutoIncreaseSavesItsCountersPastTheValuesItWrites) {
    AttachDrives(3);
    AP_INIState.bSNAutoInc = 0;
    AP_INIState.bUIDAutoInc = 0;
    std::vector<std::string> saved;
    window.saveCounters = [&] {
        saved.push_back(std::string(FieldText(AP_INIState.SerialNum)) + " " + std::string(FieldText(AP_INIState.UID)));
        return true;
    };
    for (const char* lot : {"1", "2"}) {
        ASSERT_TRUE(Start());
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(FieldText(gPortDevInfo[p].sSerialNumber), std::string("YW_00000000") + lot) << p;
            EXPECT_EQ(FieldText(gPortDevInfo[p].sWWN), std::string("00000000") + std::to_string(*lot - '1')) << p;
        }
    }
    EXPECT_EQ(saved, (std::vector<std::string>{"000000002 000000001", "000000003 000000002"}));
}

// Ports ended by Stop while they run keep the serial number and WWN they were given. Each
// worker waits at its first caption until the UI thread's Stop has reached it: a worker that
// went on could end before the posted Stop ran (under load, about once in some hundred runs),
// and the Stop then found no run to end.
TEST_F(RunSerialTest, StoppedPortsKeepTheirNumbersInTheRecord) {
    AttachDrives(2);
    std::atomic<int> stopped{0};
    std::array<std::promise<void>, 2> stopApplied;
    const std::array<std::shared_future<void>, 2> applied = {stopApplied[0].get_future().share(),
                                                             stopApplied[1].get_future().share()};
    std::array<std::atomic<bool>, 2> asked{};
    ui.onCaption = [&](int port, const std::string&) {
        if (asked[static_cast<std::size_t>(port)].exchange(true))
            return;
        host.Post([this, port, &stopped, &stopApplied] {
            if (registry.Stop(port, registry.Generation(port), [port] { MarkStopped(gPortDevInfo[port]); }))
                ++stopped;
            stopApplied[static_cast<std::size_t>(port)].set_value();
            dispatcher.Poll();
        });
        applied[static_cast<std::size_t>(port)].wait();
    };
    ASSERT_TRUE(Start());
    ui.onCaption = nullptr;
    ASSERT_EQ(stopped.load(), 2);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(gPortDevInfo[p].nExecuteStatus, -1) << p;
        EXPECT_EQ(FieldText(gPortDevInfo[p].sSerialNumber), p == 0 ? "YW_000000001" : "YW_000000002");
        EXPECT_EQ(FieldText(gPortDevInfo[p].sWWN), p == 0 ? "000000000" : "000000001");
    }
    // Their MES logs come from the dispatcher after the join, as failed runs.
    const auto logs = MesLogs();
    ASSERT_EQ(logs.size(), 2u);
    for (const auto& [name, text] : logs)
        EXPECT_NE(text.find("Result=Fail\r\n"), std::string::npos) << name;
}

// Every port's run leaves one MES log, with the old serial number and station that discovery
// left in the port's instance record. These runs end at their loader check, before their
// Download: they wrote no serial, so NewSN is empty and the names end in "_" (a clash in the
// same second adds its number).
TEST_F(RunSerialTest, EveryPortRunLeavesItsMesLog) {
    AttachDrives(3);
    std::strcpy(AP_Instance[0].sOldSN, "OLD-1");
    AP_Instance[0].bNurbStation = 1;
    std::memset(AP_Instance[1].sOldSN, ' ', sizeof AP_Instance[1].sOldSN); // unterminated: no IDENTIFY
    AP_Instance[2].bNurbStation = 2;
    ASSERT_TRUE(Start());
    const auto logs = MesLogs();
    ASSERT_EQ(logs.size(), 3u);
    const auto text = [&logs](const std::string& oldSN) {
        for (const auto& [name, t] : logs)
            if (t.find("\r\nOldSN=" + oldSN + "\r\n") != std::string::npos)
                return t;
        return std::string("(none)");
    };
    for (const auto& [name, t] : logs) {
        EXPECT_TRUE(name.ends_with("_.slog") || name.find("_(") != std::string::npos) << name;
        EXPECT_NE(t.find("\r\nNewSN=\r\n"), std::string::npos) << name;
    }
    EXPECT_TRUE(text("OLD-1").starts_with("[LogData]\r\nBusType=SATA\r\nOldSN=OLD-1\r\nNewSN=\r\n"));
    // The run's verdict and error row as the port record has them.
    const PortDevInfo& rec = gPortDevInfo[0];
    const std::string verdict = PortResult(rec) == 1 ? "Result=Pass\r\n" : "Result=Fail\r\n";
    const std::string code = rec.nErrorCode == 0 ? "" : ErrorCodeTable[static_cast<std::size_t>(rec.nErrorCode)].code;
    EXPECT_NE(text("OLD-1").find(verdict + "ErrorDesc=" + code + "\r\nRDT Result=Pass\r\nStation=BurnInLomsi\r\n"),
              std::string::npos)
        << text("OLD-1");
    EXPECT_NE(text(std::string(22, ' ')), "(none)");
    EXPECT_TRUE(text("").ends_with("Station=AssemblyLomsi\r\n"));
}

// The End SN box opens inside the start loop; while the operator leaves it open, the worker
// already started ends. The run still ends once, after every port got its worker.
TEST_F(RunSerialTest, LateAnswerToTheEndSerialBoxKeepsEveryPortInTheRun) {
    AttachDrives(3);
    AP_INIState.bEndSN = 1;
    StoreText(AP_INIState.EndSerialNum, "000000002");
    window.onShow = [this](const std::string&) {
        registry.Join(0); // port 0's worker ends while the box is open
        bool pumped = false;
        host.Post([&pumped] { pumped = true; });
        ASSERT_TRUE(host.PumpUntil([&pumped] { return pumped; }));
    };
    std::size_t startedAtEnd = 0;
    controller.OnRunEnd([&] { startedAtEnd = dispatcher.Started().size(); });
    ASSERT_TRUE(Start());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(startedAtEnd, 3u);
    EXPECT_EQ(window.shown.size(), 2u);                // ports 2 and 3 reach the End SN
    EXPECT_EQ(registry.ExitCode(0), THREAD_EXIT_DONE); // its worker ran to its end
    EXPECT_EQ(gPortDevInfo[1].nExecuteStatus, 7);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 7);
    EXPECT_EQ(FieldText(AP_INIState.SerialNum), "000000002"); // the End SN itself never goes out
    EXPECT_TRUE(controller.LastCompleted());
}

// A counter with a character outside its base would turn it into "0" and count old numbers
// out again: START refuses before any drive gets a number.
TEST_F(RunSerialTest, CounterWithACharacterOutsideItsBaseRefusesStart) {
    AttachDrives(2);
    StoreText(AP_INIState.SerialNum, "0000O0001");
    ASSERT_TRUE(Start());
    EXPECT_FALSE(controller.LastCompleted());
    EXPECT_EQ(window.shown, std::vector<std::string>{"SN counter(0000O0001) holds a character outside 0-9!"});
    EXPECT_TRUE(dispatcher.Started().empty());
    EXPECT_EQ(FieldText(AP_INIState.SerialNum), "0000O0001");
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 0);
}

// The counter reaches its top value within the run: the ports after it are refused as at the
// End SN, and the counter stays at the top instead of wrapping to the first numbers.
TEST_F(RunSerialTest, RunWhoseNumbersWouldWrapRefusesThePortsPastTheTop) {
    AttachDrives(3);
    StoreText(AP_INIState.SerialNum, "999999998");
    ASSERT_TRUE(Start());
    EXPECT_EQ(FieldText(gPortDevInfo[0].sSerialNumber), "YW_999999998");
    EXPECT_EQ(window.shown, (std::vector<std::string>{"Load SN = last SN,Port(2)Err(999999999)",
                                                      "Load SN = last SN,Port(3)Err(999999999)"}));
    EXPECT_EQ(gPortDevInfo[1].nExecuteStatus, 7);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 7);
    EXPECT_EQ(FieldText(AP_INIState.SerialNum), "999999999");
    EXPECT_TRUE(controller.LastCompleted());
}

} // namespace

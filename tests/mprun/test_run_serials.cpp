// The serial numbers of a run on simulated drives: the counters are saved before any drive
// gets a number, a refused save starts nothing, the numbers reach the port records when
// they are assigned, and an operator who answers the End SN box late does not end the run
// before every port has its worker.
#include "mprun/port_run_fields.h"
#include "records/fixed_text.h"
#include "run_fixture.h"

#include <set>

namespace {

using namespace run_test;
using settings::FieldText;
using settings::StoreText;

class RunSerialTest : public RunTest {
protected:
    RunSerialTest() {
        StoreText(AP_INIState.SerialNum_String, "YW_#########");
        StoreText(AP_INIState.SerialNum, "000000001");
        StoreText(AP_INIState.UID, "000000000");
        AP_INIState.iSNLength = 12;
        AP_INIState.bSNAutoInc = 1;
        AP_INIState.bSNDecimal = 1;
        AP_INIState.bUIDAutoInc = 1;
        AP_INIState.bUIDDecimal = 1;
        // The counters advance for runs that download; the workers here run one short item.
        AP_INIState.enTestItemIndex[10] = 1;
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

// Ports ended by Stop while they run keep the serial number and WWN they were given.
TEST_F(RunSerialTest, StoppedPortsKeepTheirNumbersInTheRecord) {
    AttachDrives(2);
    std::atomic<int> stopped{0};
    ui.onCaption = [&](int port, const std::string&) {
        host.Post([this, port, &stopped] {
            if (registry.Stop(port, registry.Generation(port), [port] { MarkStopped(gPortDevInfo[port]); }))
                ++stopped;
            dispatcher.Poll();
        });
    };
    ASSERT_TRUE(Start());
    ui.onCaption = nullptr;
    ASSERT_EQ(stopped.load(), 2);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(gPortDevInfo[p].nExecuteStatus, -1) << p;
        EXPECT_EQ(FieldText(gPortDevInfo[p].sSerialNumber), p == 0 ? "YW_000000001" : "YW_000000002");
        EXPECT_EQ(FieldText(gPortDevInfo[p].sWWN), p == 0 ? "000000000" : "000000001");
    }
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

} // namespace

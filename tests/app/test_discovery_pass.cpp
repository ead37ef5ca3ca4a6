// Discovery passes on a simulated fixture: the device phase as the discovery thread runs it,
// with the records prepared as the UI thread does before it.
#include "app/discovery_pass.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "app/power_on_order.h"
#include "platform/clock.h"
#include "platform/mode_change_windows.h"
#include "platform/stop.h"
#include "records/ap_inistate.h"
#include "records/ap_rdt_param.h"
#include "sim/sim_scenario.h"
#include "zavuv/ap_instance.h"
#include "zavuv/gdp_program.h"
#include "zavuv/mode_control.h"
#include "zavuv/usb_topology_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Ten drives on one hub, each behind a known bridge, running their system firmware.
std::string TenDrives() {
    std::string s = "[root r]\nports = 10\n";
    for (int p = 1; p <= 10; ++p)
        s += "[drive d" + std::to_string(p) + "]\non = r:" + std::to_string(p) +
             "\nfront = sata-bridge\nbridge = 7\nmode = system\nserial = VD" + std::to_string(p) + "\n";
    return s;
}

class DiscoveryPassTest : public ::testing::Test {
protected:
    DiscoveryPassTest() {
        Reset();
        std::string error;
        scenario_ = sim::LoadScenario(TenDrives(), error);
        EXPECT_TRUE(scenario_) << error;
        installed_.emplace(scenario_->Fixture());
    }
    ~DiscoveryPassTest() override {
        installed_.reset();
        SetSortStatusQuery({});
        Reset();
    }
    static void Reset() {
        std::memset(gPortDevInfo, 0, sizeof gPortDevInfo);
        std::memset(gUSBPortDevInfo, 0, sizeof gUSBPortDevInfo);
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        std::memset(AP_INIState.PowerOnSeq_DevicePortNum, kPowerOnFree, sizeof AP_INIState.PowerOnSeq_DevicePortNum);
        AP_RDT_Param.RunSortingMode = 0;
        ResetApInstances();
        ResetMainGlobals();
        g_TotalPortCount = 0;
        g_nPortConnectedNum = 0;
        g_InitDome = 1;
    }
    // One pass as the window runs it: prepare, device phase, count stored.
    DiscoveryOutcome Pass(bool refresh = false) {
        PrepareDiscoveryPass(refresh);
        const DiscoveryOutcome out = RunDiscoveryDevicePhase();
        g_nPortConnectedNum = out.connected;
        return out;
    }
    sim::SimFixture& Fixture() { return scenario_->Fixture(); }
    int Hub() { return scenario_->Hub("r"); }

    platform::VirtualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    std::unique_ptr<sim::SimScenario> scenario_;
    std::optional<sim::ScopedSimFixture> installed_;
};

TEST_F(DiscoveryPassTest, PowerOnOrderFollowsThePluggingAndPacksOnRemoval) {
    AP_INIState.bEnPowerOnSeq = 1;
    AP_INIState.EnAutoAlignmentByPortMapping = 1;
    for (int p = 1; p <= 10; ++p)
        ASSERT_TRUE(Fixture().Unplug(Hub(), p));
    Pass();
    for (int p : {5, 2, 9}) {
        ASSERT_TRUE(Fixture().Plug(Hub(), p));
        Pass();
    }
    EXPECT_EQ(g_nPortConnectedNum, 3);
    EXPECT_EQ(AP_INIState.DevicePortNum[0], 5);
    EXPECT_EQ(AP_INIState.DevicePortNum[1], 2);
    EXPECT_EQ(AP_INIState.DevicePortNum[2], 9);
    ASSERT_TRUE(Fixture().Unplug(Hub(), 2));
    Pass();
    EXPECT_EQ(AP_INIState.DevicePortNum[0], 5);
    EXPECT_EQ(AP_INIState.DevicePortNum[1], 9);
    EXPECT_EQ(AP_INIState.DevicePortNum[2], 0);
}

TEST_F(DiscoveryPassTest, ReplugKeepsIdentifiersAndResultsRefreshForgetsThem) {
    Pass();
    ASSERT_EQ(g_nPortConnectedNum, 10);
    std::strcpy(gPortDevInfo[0].sSerialNumber, "SCANNED-0");
    gPortDevInfo[0].nExecuteStatus = -1;
    EXPECT_GT(gPortDevInfo[0].dwCapacityMB, 0u); // the capacity is read at binding
    ASSERT_TRUE(Fixture().Unplug(Hub(), 10));
    Pass();
    EXPECT_EQ(g_nPortConnectedNum, 9);
    EXPECT_STREQ(gPortDevInfo[0].sSerialNumber, "SCANNED-0");
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, -1);
    EXPECT_EQ(gPortDevInfo[9].nPortChipConnect, 0);
    Pass(true);
    EXPECT_STREQ(gPortDevInfo[0].sSerialNumber, "");
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 0);
    EXPECT_EQ(gPortDevInfo[0].nPortChipConnect, 1);
}

TEST_F(DiscoveryPassTest, RefusedVendorEnableLeavesThePortOutButReadsItsCapacity) {
    AP_INIState.bEnPowerOnSeq = 1;
    Pass();
    ASSERT_EQ(AP_INIState.PowerOnSeq_DevicePortNum[3], 3);
    sim::FaultRule refuse;
    refuse.match = sim::FaultMatchKind::AtaCommand;
    refuse.code = 0xEF; // SET FEATURES: the vendor command set stays closed
    scenario_->Drive("d4")->AddFault(refuse);
    Pass();
    EXPECT_EQ(gPortDevInfo[3].nPortChipConnect, 0);
    EXPECT_EQ(gPortDevInfo[3].nPortConnect, 0);
    EXPECT_GT(gPortDevInfo[3].dwCapacityMB, 0u);
    EXPECT_EQ(g_nPortConnectedNum, 9);
    EXPECT_EQ(AP_INIState.PowerOnSeq_DevicePortNum[3], 3); // keeps its place
}

TEST_F(DiscoveryPassTest, HubWalkFailingTenTimesGivesNoPort) {
    Fixture().FailQuery(Hub(), sim::HubQuery::NodeInformation, 0, 1000);
    const DiscoveryOutcome out = Pass();
    EXPECT_FALSE(out.walkClean);
    EXPECT_EQ(out.connected, 0);
    EXPECT_EQ(g_TotalPortCount, 100);
    EXPECT_FALSE(DecidePassEnd(false, true).startEnabled);
}

// SORT mode with the SATA-link sorting: a drive running its sorting firmware reports its
// state in its status block; the other drives are not asked.
TEST_F(DiscoveryPassTest, SortingStateFromTheStatusByte) {
    // The poll state follows: 3 keeps the SORT status poll (and its rescue) on.
    struct Case {
        uint8_t byte;
        int status;
        bool poll;
    } cases[] = {{1, 3, true}, {0, 3, true}, {8, 0, false}, {5, 4, false}};
    std::string error;
    auto rdt = sim::LoadScenario("[root r]\nports = 2\n[drive s]\non = r:1\nfront = sata-bridge\nbridge = 7\n"
                                 "mode = rdt\n[drive n]\non = r:2\nfront = sata-bridge\nbridge = 7\nmode = system\n",
                                 error);
    ASSERT_TRUE(rdt) << error;
    installed_.reset();
    sim::ScopedSimFixture installed(rdt->Fixture());
    AP_INIState.bToolMode = 1;
    AP_RDT_Param.RunSortingMode = 1;
    Pass(); // the drives are known to the station from here on
    for (const Case& c : cases) {
        rdt->Drive("s")->SetSortStatus(c.byte);
        gPortDevInfo[1].nExecuteStatus = 7;
        const DiscoveryOutcome out = Pass();
        EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, c.status) << int{c.byte};
        EXPECT_EQ(gPortDevInfo[0].nRDTState, c.status) << int{c.byte};
        EXPECT_EQ(gPortDevInfo[0].nRDTResult, c.byte);
        EXPECT_EQ(out.sortPoll, c.poll) << int{c.byte};
        EXPECT_EQ(gPortDevInfo[1].nExecuteStatus, 7); // not in its sorting firmware: not read
    }

    // Discovery has no watchdog: the status read runs bound to the port (its stop flag ends
    // every wait and poll) under an overall poll limit, so a drive that stays busy cannot hold
    // the pass.
    int boundPort = -2;
    uint32_t limit = 0;
    SetSortStatusQuery([&](uint8_t, uint8_t* buffer) {
        boundPort = platform::ThreadPort();
        limit = GdpPollLimitMs();
        buffer[4] = 1;
        return true;
    });
    EXPECT_TRUE(Pass().sortPoll);
    EXPECT_EQ(boundPort, 0);
    EXPECT_GT(limit, 0u);
    EXPECT_LE(limit, 60000u);
    EXPECT_EQ(platform::ThreadPort(), -1); // the binding ends with the read
    EXPECT_EQ(GdpPollLimitMs(), 0u);
}

TEST_F(DiscoveryPassTest, PassEndDecisions) {
    struct Case {
        int connected;
        uint8_t enAutoTest;
        uint8_t connectDevNum;
        bool autoTest;
        bool start;
    } cases[] = {
        {2, 2, 0, true, true},   {1, 2, 0, false, true}, {3, 2, 0, false, true},
        {3, 0, 4, false, false}, {4, 0, 4, false, true},
    };
    for (const Case& c : cases) {
        AP_INIState.EnAutoTest = c.enAutoTest;
        AP_INIState.ConnectDevNum = c.connectDevNum;
        g_nPortConnectedNum = c.connected;
        g_nChipConnectedNum = c.connected;
        const PassEnd e = DecidePassEnd(false, true);
        EXPECT_EQ(e.armAutoTest, c.autoTest) << c.connected;
        EXPECT_EQ(e.startEnabled, c.start) << c.connected;
    }
    // No port: the common bar-code window once, and the held count cleared.
    g_nPortConnectedNum = 0;
    AP_INIState.EnBarCode = 1;
    AP_INIState.BarCodeInputMode = 1;
    const PassEnd none = DecidePassEnd(false, true);
    EXPECT_EQ(none.promptKind, 1);
    EXPECT_TRUE(none.clearCountHeld);
    EXPECT_FALSE(none.startEnabled);
}

TEST_F(DiscoveryPassTest, SeqOrderedIdentityGivesEachPortItsSlotsAndReportsAFullTable) {
    Pass();
    AP_INIState.EnShowBarcodeInDeviceNumSequency = 1;
    for (int k = 0; k < kSeqSlotCount; ++k)
        AP_INIState.DevicePortNum[k] = static_cast<uint8_t>(k < 9 ? k + 1 : 100);
    std::vector<int> full;
    const std::vector<int> order = IdentityOrder([&full](int port) { full.push_back(port); });
    EXPECT_EQ(full, std::vector<int>{9});
    EXPECT_EQ(order.size(), 9u);

    // Prompts: mode 1 takes the common value, mode 0 asks, with its kind flagged open.
    AP_INIState.EnBarCode = 1;
    AP_INIState.BarCodeInputMode = 1;
    std::strcpy(gZQGlobal.CommonSN, "COMMON");
    int asked = 0;
    RunIdentityPrompts(0, [&asked](int, int) { ++asked; });
    EXPECT_STREQ(gPortDevInfo[0].sSerialNumber, "COMMON");
    AP_INIState.BarCodeInputMode = 0;
    RunIdentityPrompts(1, [&asked](int, int kind) {
        ++asked;
        EXPECT_EQ(gZQGlobal.BarcodePromptOpen[kind - 1], 1);
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(gZQGlobal.BarcodePromptOpen[0], 0);
}

} // namespace

namespace {

// A pass that finds another drive on a port (it reports another serial) takes with the drive
// before it the device box holding what its last run took for it, sent or not (that run failed
// before its serial went out); a box typed since for the next drive stays.
TEST_F(DiscoveryPassTest, AnotherDriveFoundTakesTheLastRunsBoxWithTheDriveBefore) {
    Pass();
    AP_Instance[2].sRunSN = "BOXC0003";
    AP_INIState.DevicePortNum[2] = 3;
    AP_INIState.DevicePortNum[5] = 3;
    std::strcpy(AP_INIState.sDeviceSerialNum[2], "BOXC0003");
    std::strcpy(AP_INIState.sDeviceSerialNum[5], "BOXC0004");
    sim::SimDriveConfig other;
    other.serial = "VD99";
    Fixture().ShelveDrive("other", other);
    ASSERT_TRUE(Fixture().Remove(Hub(), 3));
    ASSERT_TRUE(Fixture().Insert(Hub(), 3, "other"));
    ClearDeviceBoxesOfLeftDrives(Pass());
    EXPECT_STREQ(AP_INIState.sDeviceSerialNum[2], "");
    EXPECT_STREQ(AP_INIState.sDeviceSerialNum[5], "BOXC0004");
    EXPECT_EQ(AP_Instance[2].sRunSN, "");
}

TEST_F(DiscoveryPassTest, DriveReenumeratedAtTheOtherSpeedKeepsItsPortAndIdentifiers) {
    Pass();
    std::strcpy(gPortDevInfo[2].sSerialNumber, "SCANNED-3");
    const std::string before = gPortDevInfo[2].sDeviceInstanceId;
    ASSERT_TRUE(Fixture().Reenumerate(Hub(), 3));
    Pass();
    EXPECT_EQ(gPortDevInfo[2].nPortChipConnect, 1);
    EXPECT_STREQ(gPortDevInfo[2].sSerialNumber, "SCANNED-3");
    EXPECT_NE(before, gPortDevInfo[2].sDeviceInstanceId); // its instance id is renewed
    EXPECT_EQ(g_nPortConnectedNum, 10);
}

} // namespace

namespace {

// The drives jump (the simulated controller takes event 10 and stays where it is); the count
// ends as soon as every drive is back, else after seven counts 3 s apart.
TEST_F(DiscoveryPassTest, ForceIntoLoaderCountsUntilEveryDriveIsBack) {
    Pass();
    ASSERT_EQ(g_nPortConnectedNum, 10);
    std::array<bool, 128> ticked{};
    ticked[0] = ticked[4] = true;
    uint64_t start = clock_.NowMs();
    EXPECT_EQ(ForceZQSSDIntoLoaderMode(ticked), 10);
    EXPECT_LT(clock_.NowMs() - start, 3000u); // one count, no wait

    ASSERT_TRUE(Fixture().Unplug(Hub(), 5)); // a drive that does not come back
    start = clock_.NowMs();
    EXPECT_EQ(ForceZQSSDIntoLoaderMode(ticked), 9);
    EXPECT_GE(clock_.NowMs() - start, 6u * 3000u);
    EXPECT_EQ(g_nPortConnectedNum, 10); // left as it was
}

// The jumps wait for no drive, and nothing of theirs outlives the count: a drive taken out of a
// jumped port after it is the operator's, at once.
TEST_F(DiscoveryPassTest, ARemovalAfterTheForcedJumpsCountIsTheOperators) {
    Pass();
    platform::ForgetModeChangeWindows();
    std::array<bool, 128> ticked{};
    ticked[0] = ticked[4] = true;
    EXPECT_EQ(ForceZQSSDIntoLoaderMode(ticked), 10);
    for (int port : {0, 4}) {
        ASSERT_TRUE(Fixture().Unplug(Hub(), port + 1));
        EXPECT_EQ(platform::PlaceRemoval(port, platform::DeviceEventSeqnumNow()), platform::RemovalOwner::Operator)
            << "port " << port + 1;
    }
    platform::ForgetModeChangeWindows();
}

} // namespace

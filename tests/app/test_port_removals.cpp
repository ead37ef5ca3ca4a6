// A drive's removal from its port: which removals are the program's own doing, which port an
// event's device names, and what emptying a port whose drive left takes with it.
#include "app/discovery_pass.h"
#include "app/main_globals.h"
#include "app/port_removals.h"
#include "records/ap_inistate.h"
#include "zavuv/ap_instance.h"
#include "zavuv/usb_topology_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::Action;
using platform::Holder;

class PortRemovalsTest : public ::testing::Test {
protected:
    PortRemovalsTest() { Reset(); }
    ~PortRemovalsTest() override { Reset(); }
    static void Reset() {
        std::memset(gPortDevInfo, 0, sizeof gPortDevInfo);
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        ResetApInstances();
        ResetMainGlobals();
    }
};

// Own: an action that works on drives holds the port or the station. A run's hold of the
// station, a pass and the settings dialogs change no drive (a removal during the port's own
// worker is held for the pass after the run).
TEST_F(PortRemovalsTest, OwnRemovalsAreThoseOfWorkOnTheDrive) {
    struct Case {
        const char* name;
        std::vector<Holder> holders;
        bool own;
    } cases[] = {
        {"a run", {{Action::MpRun, true, {}}}, false},
        {"a jump to loader on the port", {{Action::JumpToLoader, false, {2}}}, true},
        {"an action on another port", {{Action::EraseSpi, false, {5}}}, false},
        {"flash auto-detection", {{Action::FlashAutoDetect, true, {}}}, true},
        {"K 3", {{Action::K3, false, {1, 2, 3}}}, true},
        {"a discovery pass", {{Action::DiscoveryPass, true, {}}}, false},
        {"the Options dialog", {{Action::Options, true, {}}}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::OwnRemoval(2, c.holders), c.own) << c.name;
}

// A removal held during a port's own worker, settled by the pass after the run: a run that
// passed, or a failed one whose drive still answers (the program's own re-enumeration), keeps
// everything; a failed one whose drive no longer answers forgets what was given or planned for
// that drive (record identifiers, slots, the serial read from it, what runs sent to it, the
// device box holding its serial) and keeps the run's result. A port already emptied is left.
TEST_F(PortRemovalsTest, ARemovalDuringItsOwnWorkerIsSettledByWhetherTheDriveStillAnswers) {
    struct Case {
        const char* name;
        int state;
        bool answers;
        bool forgotten;
    } cases[] = {
        {"passed", 1, false, false},
        {"failed, answers", -1, true, false},
        {"failed, gone", -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        PortDevInfo& rec = gPortDevInfo[2];
        rec.nPortChipConnect = 1;
        rec.nExecuteStatus = c.state;
        rec.nErrorCode = 1;
        std::strcpy(rec.sSerialNumber, "BOXC0003");
        std::strcpy(rec.sPPID, "PPID3");
        AP_Instance[2].path = "sim:ssd3";
        std::strcpy(AP_Instance[2].sOldSN, "VD1000000000000003");
        std::strcpy(gZQGlobal.PortSN[2], "BOXC0003");
        AP_INIState.DevicePortNum[2] = 3;
        std::strcpy(AP_INIState.sDeviceSerialNum[2], "BOXC0003");
        app::HoldRemovalDuringWorker(2);
        // A port a Refresh emptied meanwhile: nothing to settle, nothing asked of its drive.
        AP_Instance[5].path.clear();
        app::HoldRemovalDuringWorker(5);
        std::vector<int> asked;
        const std::vector<LeftDrive> left = app::SettleHeldRemovals([&](int port) {
            asked.push_back(port);
            return c.answers;
        });
        EXPECT_EQ(asked, c.state == 1 ? std::vector<int>{} : std::vector<int>{2});
        EXPECT_FALSE(app::RemovalHeld(2));
        EXPECT_FALSE(app::RemovalHeld(5));
        EXPECT_FALSE(app::RemovalRemembered(2));
        EXPECT_EQ(std::string(rec.sSerialNumber), c.forgotten ? "" : "BOXC0003");
        EXPECT_EQ(std::string(rec.sPPID), c.forgotten ? "" : "PPID3");
        EXPECT_EQ(std::string(gZQGlobal.PortSN[2]), c.forgotten ? "" : "BOXC0003");
        EXPECT_EQ(std::string(AP_Instance[2].sOldSN), c.forgotten ? "" : "VD1000000000000003");
        ASSERT_EQ(left.size(), c.forgotten ? 1u : 0u);
        if (c.forgotten) {
            ClearDeviceBoxesOf(left[0], AP_INIState.DevicePortNum);
            EXPECT_STREQ(AP_INIState.sDeviceSerialNum[2], "");
        }
        // The run's result stays on the panel.
        EXPECT_EQ(rec.nPortChipConnect, 1);
        EXPECT_EQ(rec.nExecuteStatus, c.state);
        EXPECT_EQ(rec.nErrorCode, 1);
    }
}

// START before a pass settled a held removal: the removal counts as the operator's.
TEST_F(PortRemovalsTest, AHeldRemovalNotSettledBeforeStartEmptiesThePort) {
    gPortDevInfo[2].nPortChipConnect = 1;
    std::strcpy(gZQGlobal.PortSN[2], "SCAN3");
    app::HoldRemovalDuringWorker(2);
    app::RememberHeldRemovals();
    EXPECT_FALSE(app::RemovalHeld(2));
    EXPECT_EQ(app::EmptyRemovedPorts(), std::vector<int>{2});
    EXPECT_EQ(gPortDevInfo[2].nPortChipConnect, 0);
    EXPECT_STREQ(gZQGlobal.PortSN[2], "");
}

TEST_F(PortRemovalsTest, TheEventsDeviceNameFindsItsPortInEitherCase) {
    std::strcpy(gPortDevInfo[4].sDeviceInstanceId, "2-1.3");
    std::strcpy(gPortDevInfo[5].sDeviceInstanceId, "2-1.3@peer");
    EXPECT_EQ(app::PortOfUsbDevice("2-1.3"), 4);
    EXPECT_EQ(app::PortOfUsbDevice("2-1.3@PEER"), 5);
    EXPECT_EQ(app::PortOfUsbDevice("2-1"), -1);
    EXPECT_EQ(app::PortOfUsbDevice(""), -1);
}

// The port is emptied once, as a port found empty: its record, the serial read from the drive,
// what runs sent to it, its slots, and the device box holding the serial sent to it. A box
// typed since for the next drive, and the slots of other ports, stay.
TEST_F(PortRemovalsTest, EmptyingAPortTakesWhatItsDriveWasGiven) {
    std::strcpy(gPortDevInfo[2].sSerialNumber, "BOXC0004");
    gPortDevInfo[2].nPortChipConnect = 1;
    std::strcpy(AP_Instance[2].sOldSN, "BOXC0003");
    AP_Instance[2].sSentSN = "BOXC0003";
    std::strcpy(gZQGlobal.PortSN[2], "SCAN3");
    std::strcpy(gZQGlobal.PortPPID[2], "PPID3");
    std::strcpy(gZQGlobal.PortSN[1], "SCAN2");
    AP_INIState.DevicePortNum[2] = 3;
    AP_INIState.DevicePortNum[5] = 3;
    std::strcpy(AP_INIState.sDeviceSerialNum[2], "BOXC0003");
    std::strcpy(AP_INIState.sDeviceSerialNum[5], "BOXC0004");

    EXPECT_FALSE(app::EmptyIfRemoved(2)); // nothing seen leaving
    EXPECT_EQ(gPortDevInfo[2].nPortChipConnect, 1);
    app::RememberRemoval(2);
    EXPECT_EQ(app::EmptyRemovedPorts(), std::vector<int>{2});
    EXPECT_FALSE(app::RemovalRemembered(2));
    EXPECT_EQ(gPortDevInfo[2].nPortChipConnect, 0);
    EXPECT_STREQ(gPortDevInfo[2].sSerialNumber, "");
    EXPECT_STREQ(AP_Instance[2].sOldSN, "");
    EXPECT_EQ(AP_Instance[2].sSentSN, "");
    EXPECT_STREQ(gZQGlobal.PortSN[2], "");
    EXPECT_STREQ(gZQGlobal.PortPPID[2], "");
    EXPECT_STREQ(AP_INIState.sDeviceSerialNum[2], "");
    EXPECT_STREQ(AP_INIState.sDeviceSerialNum[5], "BOXC0004");
    EXPECT_STREQ(gZQGlobal.PortSN[1], "SCAN2");
}

} // namespace

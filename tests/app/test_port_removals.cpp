// A drive's removal from its port: which removals are the program's own doing, which port an
// event's device names, and what emptying a port whose drive left takes with it.
#include "app/main_globals.h"
#include "app/port_removals.h"
#include "records/ap_inistate.h"
#include "zavuv/ap_instance.h"
#include "zavuv/usb_topology_record.h"

#include <gtest/gtest.h>

#include <cstring>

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

// Own: the port's worker runs, or an action that works on drives holds the port or the station.
// A run's hold of the station, a pass and the settings dialogs change no drive.
TEST_F(PortRemovalsTest, OwnRemovalsAreThoseOfWorkOnTheDrive) {
    struct Case {
        const char* name;
        bool workerRunning;
        std::vector<Holder> holders;
        bool own;
    } cases[] = {
        {"its worker runs", true, {{Action::MpRun, true, {}}}, true},
        {"its worker has ended, the run goes on", false, {{Action::MpRun, true, {}}}, false},
        {"a jump to loader on the port", false, {{Action::JumpToLoader, false, {2}}}, true},
        {"an action on another port", false, {{Action::EraseSpi, false, {5}}}, false},
        {"flash auto-detection", false, {{Action::FlashAutoDetect, true, {}}}, true},
        {"K 3", false, {{Action::K3, false, {1, 2, 3}}}, true},
        {"a discovery pass", false, {{Action::DiscoveryPass, true, {}}}, false},
        {"the Options dialog", false, {{Action::Options, true, {}}}, false},
        {"nothing", false, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::OwnRemoval(2, c.workerRunning, c.holders), c.own) << c.name;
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

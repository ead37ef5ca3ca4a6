// A drive's removal from its port: which port an event's device names, and what emptying a port
// whose drive left takes with it.
#include "app/discovery_pass.h"
#include "app/main_globals.h"
#include "app/port_removals.h"
#include "records/ap_inistate.h"
#include "sim/sim_fixture.h"
#include "zavuv/ap_instance.h"
#include "zavuv/usb_topology_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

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

// A drive pulled while its run worked on it: the port is emptied as a port found empty, and
// what that run was to give the drive (its box's serial, planned before any went out) leaves
// with it too; the run's result stays for the panel.
TEST_F(PortRemovalsTest, ADrivePulledDuringItsRunTakesWhatTheRunWasToGiveIt) {
    PortDevInfo& rec = gPortDevInfo[2];
    rec.nPortConnect = 1;
    rec.nPortChipConnect = 1;
    rec.nExecuteStatus = -1;
    rec.nErrorCode = 46;
    std::strcpy(rec.sSerialNumber, "BOXC0003");
    std::strcpy(rec.sPPID, "PPID3");
    std::strcpy(rec.sDevicePath, "sim:/dev/sg3");
    AP_Instance[2].path = "sim:/dev/sg3";
    std::strcpy(AP_Instance[2].sOldSN, "VD1000000000000003");
    std::strcpy(gZQGlobal.PortSN[2], "BOXC0003");
    AP_INIState.DevicePortNum[2] = 3;
    std::strcpy(AP_INIState.sDeviceSerialNum[2], "BOXC0003");
    app::RememberRemoval(2, LeftDrive{2, "BOXC0003", "", {}, {}});
    EXPECT_EQ(app::EmptyRemovedPorts(), std::vector<int>{2});
    EXPECT_FALSE(app::RemovalRemembered(2));
    EXPECT_EQ(rec.nPortChipConnect, 0);
    EXPECT_EQ(rec.nPortConnect, 0);
    EXPECT_STREQ(rec.sDevicePath, "");
    EXPECT_TRUE(AP_Instance[2].path.empty());
    EXPECT_STREQ(rec.sSerialNumber, "");
    EXPECT_STREQ(rec.sPPID, "");
    EXPECT_STREQ(gZQGlobal.PortSN[2], "");
    EXPECT_STREQ(AP_Instance[2].sOldSN, "");
    EXPECT_STREQ(AP_INIState.sDeviceSerialNum[2], "");
    // The run's result stays on the panel.
    EXPECT_EQ(rec.nExecuteStatus, -1);
    EXPECT_EQ(rec.nErrorCode, 46);
}

// The event's device finds its port by name in either case, and by its socket when it came back
// at the socket's other speed (or the record names that speed).
TEST_F(PortRemovalsTest, TheEventsDeviceNameFindsItsPortBySocket) {
    sim::SimBus bus;
    sim::SimFixture fixture(bus);
    sim::ScopedSimFixture installed(fixture);
    std::strcpy(gPortDevInfo[4].sDeviceInstanceId, "2-1.3");
    std::strcpy(gPortDevInfo[5].sDeviceInstanceId, "2-1.4@peer");
    EXPECT_EQ(app::PortOfUsbDevice("2-1.3"), 4);
    EXPECT_EQ(app::PortOfUsbDevice("2-1.3@PEER"), 4);
    EXPECT_EQ(app::PortOfUsbDevice("2-1.4"), 5);
    EXPECT_EQ(app::PortOfUsbDevice("2-1.4@peer"), 5);
    EXPECT_EQ(app::PortOfUsbDevice("2-1"), -1);
    EXPECT_EQ(app::PortOfUsbDevice(""), -1);
}

// The port is emptied once, as a port found empty: its record (the result of the drive that left
// included), the serial read from the drive,
// what runs sent to it, its slots, and the device boxes holding the serial sent to it and the WWN
// its last run took for it (sent or not). A box typed since for the next drive, and the slots of
// other ports, stay.
TEST_F(PortRemovalsTest, EmptyingAPortTakesWhatItsDriveWasGiven) {
    std::strcpy(gPortDevInfo[2].sSerialNumber, "BOXC0004");
    gPortDevInfo[2].nPortChipConnect = 1;
    gPortDevInfo[2].nExecuteStatus = 1; // the drive that left passed
    std::strcpy(AP_Instance[2].sOldSN, "BOXC0003");
    AP_Instance[2].sSentSN = "BOXC0003";
    std::strcpy(gZQGlobal.PortSN[2], "SCAN3");
    std::strcpy(gZQGlobal.PortPPID[2], "PPID3");
    std::strcpy(gZQGlobal.PortSN[1], "SCAN2");
    AP_INIState.DevicePortNum[2] = 3;
    AP_INIState.DevicePortNum[5] = 3;
    std::strcpy(AP_INIState.sDeviceSerialNum[2], "BOXC0003");
    std::strcpy(AP_INIState.sDeviceSerialNum[5], "BOXC0004");
    AP_Instance[2].sRunWWN = "AB0000033";
    std::strcpy(AP_INIState.sDeviceWWN[2], "AB0000033");
    std::strcpy(AP_INIState.sDeviceWWN[5], "AB0000034");

    EXPECT_FALSE(app::EmptyIfRemoved(2)); // nothing seen leaving
    EXPECT_EQ(gPortDevInfo[2].nPortChipConnect, 1);
    app::RememberRemoval(2);
    EXPECT_EQ(app::EmptyRemovedPorts(), std::vector<int>{2});
    EXPECT_FALSE(app::RemovalRemembered(2));
    EXPECT_EQ(gPortDevInfo[2].nPortChipConnect, 0);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 0); // never shown on the drive put in its place
    EXPECT_STREQ(gPortDevInfo[2].sSerialNumber, "");
    EXPECT_STREQ(AP_Instance[2].sOldSN, "");
    EXPECT_EQ(AP_Instance[2].sSentSN, "");
    EXPECT_STREQ(gZQGlobal.PortSN[2], "");
    EXPECT_STREQ(gZQGlobal.PortPPID[2], "");
    EXPECT_STREQ(AP_INIState.sDeviceSerialNum[2], "");
    EXPECT_STREQ(AP_INIState.sDeviceSerialNum[5], "BOXC0004");
    EXPECT_STREQ(AP_INIState.sDeviceWWN[2], "");
    EXPECT_STREQ(AP_INIState.sDeviceWWN[5], "AB0000034");
    EXPECT_EQ(AP_Instance[2].sRunWWN, "");
    EXPECT_STREQ(gZQGlobal.PortSN[1], "SCAN2");
}

// A removal the port never saw empties nothing; ForgetRemovals drops what was remembered.
TEST_F(PortRemovalsTest, ForgottenRemovalsEmptyNothing) {
    gPortDevInfo[1].nPortChipConnect = 1;
    app::RememberRemoval(1);
    app::ForgetRemovals();
    EXPECT_TRUE(app::EmptyRemovedPorts().empty());
    EXPECT_EQ(gPortDevInfo[1].nPortChipConnect, 1);
}

} // namespace

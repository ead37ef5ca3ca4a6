// The topology walk and the disk enumeration on kernel device trees: a fixture tree in a
// temporary folder, and the host's own /sys (read only; it may hold no USB disk).
#include "platform/debug_output.h"
#include "platform/disk_source.h"
#include "platform/linux/sysfs_disk_source.h"
#include "platform/linux/sysfs_usb_topology.h"
#include "platform/usb_topology_source.h"
#include "records/ap_inistate.h"
#include "support/sysfs_tree_builder.h"
#include "support/temp_dir.h"
#include "zavuv/disk_enum.h"
#include "zavuv/usb_topology.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

class SysfsWalkTest : public ::testing::Test {
protected:
    SysfsWalkTest() {
        platform::SetDebuggerSink([](std::string_view) {});
        AP_INIState.wDisableDozLog = 0;
        std::memset(gUSBPortDevInfo, 0, sizeof gUSBPortDevInfo);
    }
    ~SysfsWalkTest() override {
        platform::SetUsbTopologySource(nullptr);
        platform::SetDiskSource(nullptr);
        platform::SetDebuggerSink({});
        std::memset(gUSBPortDevInfo, 0, sizeof gUSBPortDevInfo);
    }
    // Each walk starts from an empty table, as port discovery clears it.
    int Walk() {
        std::memset(gUSBPortDevInfo, 0, sizeof gUSBPortDevInfo);
        return SetupDi_DisplayUSB();
    }
    std::string InstanceOf(int number) { return gUSBPortDevInfo[number - 1].sDeviceInstanceId; }

    testsupport::TempDir dir;
    testsupport::SysfsTreeBuilder t{dir.path()};
};

// Four sockets, each a USB 2 port of usb1 joined to a USB 3 port of usb2; a USB 3 hub on
// socket 2 shows as a USB 2 hub (1-2) and a USB 3 hub (2-2) joined port by port.
TEST_F(SysfsWalkTest, SocketsKeepTheirNumbersWhateverSpeedADriveTakes) {
    t.RootHub(1, 4, 480);
    t.RootHub(2, 4, 5000);
    for (int p = 1; p <= 4; ++p)
        t.Peer("usb1", p, "usb2", p);
    t.UsbDevice("usb1", 2, 480, " 2.10", 4);
    t.UsbDevice("usb2", 2, 5000, " 3.20", 4);
    for (int p = 1; p <= 4; ++p)
        t.Peer("1-2", p, "2-2", p);
    t.UsbDevice("2-2", 1, 5000, " 3.20");  // USB 3 drive on hub port 1
    t.UsbDevice("1-2", 3, 480, " 2.10");   // USB 2 drive on hub port 3
    t.UsbDevice("usb2", 4, 5000, " 3.20"); // USB 3 drive on socket 4
    platform::sysfs::SysfsUsbTopology usb(t.Roots());
    platform::SetUsbTopologySource(&usb);

    EXPECT_EQ(Walk(), 7); // 1, hub 2-5, 6, 7: the same as the single-speed example
    EXPECT_EQ(InstanceOf(2), "2-2.1");
    EXPECT_EQ(InstanceOf(4), "1-2.3");
    EXPECT_EQ(InstanceOf(7), "2-4");
    // Each port's socket, a drive on it or not, as the device there is named at either speed.
    EXPECT_EQ(std::vector<std::string>(g_USBPortSocket.begin(), g_USBPortSocket.begin() + 7),
              (std::vector<std::string>{"1-1", "1-2.1", "1-2.2", "1-2.3", "1-2.4", "1-3", "1-4"}));
    EXPECT_EQ(usb.SocketOf("2-2.1"), g_USBPortSocket[1]);
    EXPECT_EQ(usb.SocketOf("2-4"), g_USBPortSocket[6]);

    // The drive on socket 4 comes back at USB 2 speed: same number; the walk is repeatable.
    t.RemoveUsbDevice("2-4");
    t.UsbDevice("usb1", 4, 480, " 2.10");
    EXPECT_EQ(Walk(), 7);
    EXPECT_EQ(InstanceOf(7), "1-4");
    EXPECT_EQ(gUSBEnumStatus, 0xFF);
}

// An xHCI controller carries its USB 2 and USB 3 root hubs on one PCI function, and
// /sys/bus/usb/devices lists the hub and device interfaces ("1-0:1.0", "2-3:1.0") beside
// the devices. The pair walks as one set of sockets, the interfaces as nothing, and a
// second controller follows.
TEST_F(SysfsWalkTest, XhciRootHubsOnOneFunctionWalkAsOneSetOfSockets) {
    t.RootHub(1, 4, 480, "0000:00:14.0");
    t.RootHub(2, 4, 5000, "0000:00:14.0");
    for (int p = 1; p <= 4; ++p)
        t.Peer("usb1", p, "usb2", p);
    t.RootHub(3, 2, 480);
    t.UsbDevice("usb1", 1, 480, " 2.10");
    t.UsbDevice("usb2", 3, 5000, " 3.20");
    t.UsbDevice("usb3", 2, 480, " 2.00");
    t.Disk("sdb", 8, 16, "2-3", "sg1", 0);
    ASSERT_TRUE(std::filesystem::exists(t.Roots().sys / "bus/usb/devices/2-0:1.0"));
    ASSERT_TRUE(std::filesystem::exists(t.Roots().sys / "bus/usb/devices/2-3:1.0"));
    platform::sysfs::SysfsUsbTopology usb(t.Roots());
    platform::sysfs::SysfsDiskSource disks(t.Roots());
    platform::SetUsbTopologySource(&usb);
    platform::SetDiskSource(&disks);

    EXPECT_EQ(Walk(), 6);
    EXPECT_EQ(gUSBEnumStatus, 0xFF);
    EXPECT_EQ(InstanceOf(1), "1-1");
    EXPECT_EQ(InstanceOf(3), "2-3");
    EXPECT_EQ(InstanceOf(6), "3-2");
    for (int n : {2, 4, 5})
        EXPECT_EQ(gUSBPortDevInfo[n - 1].nPortConnect, 0) << n;

    std::vector<DevInfoRecord> table(kDevInfoCount);
    int count = kDevInfoCount;
    ASSERT_EQ(EnumDiskDevInfo(table.data(), &count), 1);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(table[0].sParentId, "2-3"); // the device, not its interface
}

TEST_F(SysfsWalkTest, DiskBindsToTheExactUsbDeviceAboveIt) {
    t.RootHub(1, 12, 480);
    t.UsbDevice("usb1", 1, 480);
    t.UsbDevice("usb1", 10, 480); // "1-10" starts with "1-1"
    t.Disk("sda", 8, 0, "", "sg0", 2);
    t.Disk("sdb", 8, 16, "1-10", "sg1", 0);
    t.Disk("sdc", 8, 32, "1-1", "sg2", 0);
    t.Disk("sdd", 8, 48, "", "", 0); // a SATA disk that is not the host's
    t.NvmeDisk("nvme0n1");
    t.Mount("8:2", "/", "ext4", "/dev/sda2");
    platform::sysfs::SysfsDiskSource disks(t.Roots());
    platform::SetDiskSource(&disks);

    std::vector<DevInfoRecord> table(kDevInfoCount);
    int count = kDevInfoCount;
    ASSERT_EQ(EnumDiskDevInfo(table.data(), &count), 1);
    ASSERT_EQ(count, 3); // the host's sda and the NVMe disk are left out
    EXPECT_EQ(std::string(table[0].Detail.DevicePath), (t.Roots().dev / "sg1").string());
    EXPECT_STREQ(table[0].sParentId, "1-10");
    EXPECT_EQ(std::string(table[1].Detail.DevicePath), (t.Roots().dev / "sg2").string());
    EXPECT_STREQ(table[1].sParentId, "1-1");
    EXPECT_EQ(std::string(table[2].Detail.DevicePath), (t.Roots().dev / "sdd").string());
    EXPECT_STREQ(table[2].sParentId, "");
    EXPECT_EQ(table[1].hDevInst, (8u << 20) | 32u);
}

// The host's own device tree: the walk and the enumeration run without error. Nothing is
// written and no device is opened.
TEST_F(SysfsWalkTest, HostTreeWalksWithoutError) {
    const int total = SetupDi_DisplayUSB();
    EXPECT_GE(total, 0);
    EXPECT_EQ(g_TotalUSBPortCount, total);
    std::vector<DevInfoRecord> table(kDevInfoCount);
    int count = kDevInfoCount;
    EnumDiskDevInfo(table.data(), &count);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, kDevInfoCount);
}

} // namespace

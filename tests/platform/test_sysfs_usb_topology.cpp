#include "platform/linux/sysfs_usb_topology.h"
#include "platform/port_socket.h"
#include "support/sysfs_tree_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using platform::UsbConnectionInformation;
using platform::sysfs::SysfsUsbTopology;

class SysfsUsbTest : public ::testing::Test {
protected:
    // usb1 (USB 2, 4 ports) and usb2 (USB 3, 4 ports) share their sockets crosswise
    // (usb1 port p <-> usb2 port 5-p); usb2 has no peer for nothing. usb3 is a USB 3 root
    // hub without a USB 2 peer, usb4 a USB 1.1 root hub.
    void SetUp() override {
        t.RootHub(1, 4, 480);
        t.RootHub(2, 4, 5000);
        for (int p = 1; p <= 4; ++p)
            t.Peer("usb1", p, "usb2", 5 - p);
        t.RootHub(3, 2, 5000);
        t.RootHub(4, 2, 12);
    }
    testsupport::TempDir dir;
    testsupport::SysfsTreeBuilder t{dir.path()};
};

TEST_F(SysfsUsbTest, RootHubsInBusOrderPeeredUsb3HubJoinsItsPartner) {
    t.UsbDevice("usb1", 3, 480, " 2.00", 4); // an external hub, listed after the root hubs
    SysfsUsbTopology usb(t.Roots());
    std::vector<std::string> paths;
    ASSERT_TRUE(usb.ListHubInterfaces(paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"usb1#root_hub20", "usb3#root_hub30", "usb4#root_hub", "1-3#hub"}));
}

TEST_F(SysfsUsbTest, SocketShowsTheDeviceOnEitherSide) {
    t.UsbDevice("usb2", 4, 5000, " 3.20"); // USB 3 side of socket 1 (usb1 port 1)
    t.UsbDevice("usb1", 2, 12, " 1.10");   // a USB 1.1 device on socket 2
    SysfsUsbTopology usb(t.Roots());
    const int hub = usb.OpenHub("usb1#root_hub20");
    ASSERT_GT(hub, 0);
    platform::UsbNodeInformation info;
    ASSERT_TRUE(usb.NodeInformation(hub, info));
    EXPECT_EQ(info.numberOfPorts, 4);

    UsbConnectionInformation c;
    ASSERT_TRUE(usb.NodeConnectionInformation(hub, 1, c));
    EXPECT_EQ(c.connectionStatus, platform::kUsbDeviceConnected);
    EXPECT_EQ(c.bcdUSB[0], 0x20);
    EXPECT_EQ(c.bcdUSB[1], 0x03);
    EXPECT_EQ(c.idVendor, 0xABCD);
    std::string key, id;
    ASSERT_TRUE(usb.NodeConnectionDriverKeyName(hub, 1, key));
    EXPECT_EQ(key, "2-4");
    ASSERT_TRUE(usb.FindDeviceInstanceByDriverKey(key, id));
    EXPECT_EQ(id, "2-4");

    ASSERT_TRUE(usb.NodeConnectionInformation(hub, 2, c));
    EXPECT_EQ(c.bcdUSB[0], 0x10);
    EXPECT_EQ(c.bcdUSB[1], 0x01);
    ASSERT_TRUE(usb.NodeConnectionInformation(hub, 3, c));
    EXPECT_EQ(c.connectionStatus, platform::kUsbNoDeviceConnected);
    EXPECT_FALSE(usb.NodeConnectionName(hub, 3, key));
    EXPECT_FALSE(usb.NodeConnectionInformation(hub, 5, c));
    usb.CloseHub(hub);
    EXPECT_FALSE(usb.NodeInformation(hub, info));
}

TEST_F(SysfsUsbTest, GonePortFolderFailsTheQuery) {
    SysfsUsbTopology usb(t.Roots());
    const int hub = usb.OpenHub("usb3#root_hub30");
    ASSERT_GT(hub, 0);
    t.RemovePort("usb3", 2);
    UsbConnectionInformation c;
    EXPECT_TRUE(usb.NodeConnectionInformation(hub, 1, c));
    EXPECT_FALSE(usb.NodeConnectionInformation(hub, 2, c));
    EXPECT_NE(usb.LastError(), 0);
    usb.CloseHub(hub);
}

// A device is found on its port whatever speed it enumerated at: a USB 3 device is named by its
// socket's USB 2 side, also once it is gone (its hub's port is asked); a device on a socket
// without a USB 2 side, or a name that is no device's, keeps its own name.
TEST_F(SysfsUsbTest, ADeviceIsNamedByItsSocketWhateverItsSpeed) {
    t.UsbDevice("usb2", 4, 5000, " 3.20");
    const std::string hub2 = t.UsbDevice("usb1", 3, 480, " 2.00", 4);
    const std::string hub3 = t.UsbDevice("usb2", 2, 5000, " 3.00", 4); // the same external hub's USB 3 side
    t.Peer(hub2, 1, hub3, 1);
    SysfsUsbTopology usb(t.Roots());
    const struct {
        const char* device;
        const char* socket;
    } cases[] = {{"2-4", "1-1"}, {"1-1", "1-1"}, {"2-2.1", "1-3.1"},     {"1-3.1", "1-3.1"}, {"2-2.2", "2-2.2"},
                 {"3-1", "3-1"}, {"2-3", "1-2"}, {"../usb1", "../usb1"}, {"usb2", "usb2"},   {"2-9", "2-9"}};
    for (const auto& c : cases)
        EXPECT_EQ(usb.SocketOf(c.device), c.socket) << c.device;
}

// Every port of a hub the walk opens is named as a device on it is, a device there or not: by
// its USB 2 side, or by its own name where it has none.
TEST_F(SysfsUsbTest, EverySocketOfAHubIsNamedAsTheDeviceOnIt) {
    const std::string hub2 = t.UsbDevice("usb1", 3, 480, " 2.00", 4);
    const std::string hub3 = t.UsbDevice("usb2", 2, 5000, " 3.00", 4);
    t.Peer(hub2, 1, hub3, 1);
    SysfsUsbTopology usb(t.Roots());
    const struct {
        const char* hub;
        uint32_t port;
        const char* socket;
        const char* usb3Device; // a device on the socket's USB 3 side ("": none)
    } cases[] = {{"usb1#root_hub20", 1, "1-1", "2-4"}, {"usb1#root_hub20", 4, "1-4", "2-1"},
                 {"1-3#hub", 1, "1-3.1", "2-2.1"},     {"1-3#hub", 2, "1-3.2", ""},
                 {"1-3#hub", 5, "2-2.2", "2-2.2"},     {"usb3#root_hub30", 2, "3-2", "3-2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hub) + " port " + std::to_string(c.port));
        const int hub = usb.OpenHub(c.hub);
        ASSERT_GT(hub, 0);
        std::string socket;
        EXPECT_TRUE(usb.NodeSocketName(hub, c.port, socket));
        EXPECT_EQ(socket, c.socket);
        if (*c.usb3Device != '\0') {
            EXPECT_EQ(usb.SocketOf(c.usb3Device), socket);
        }
        EXPECT_FALSE(usb.NodeSocketName(hub, 9, socket));
        usb.CloseHub(hub);
    }
}

// A device's socket, once read from the hub's speed and its port's peer link, is kept: the check
// a command makes reads no sysfs for it again (here the tree is gone and the answer stays) until
// the topology changes (a walk of the hubs drops it). An answer that rests on a hub missing for the
// moment is not kept: the hub's USB 3 side appears and the next look finds the socket.
TEST_F(SysfsUsbTest, ASocketReadOnceIsKeptUntilTheTopologyChanges) {
    t.UsbDevice("usb2", 4, 5000, " 3.20");
    const std::string hub2 = t.UsbDevice("usb1", 3, 480, " 2.00", 4);
    SysfsUsbTopology usb(t.Roots());
    EXPECT_EQ(usb.SocketOf("2-2.1"), "2-2.1"); // the hub's USB 3 side is not there yet
    const std::string hub3 = t.UsbDevice("usb2", 2, 5000, " 3.00", 4);
    t.Peer(hub2, 1, hub3, 1);
    EXPECT_EQ(usb.SocketOf("2-2.1"), "1-3.1");
    EXPECT_EQ(usb.SocketOf("2-4"), "1-1");

    const std::filesystem::path devices = t.Roots().sys / "bus" / "usb" / "devices";
    std::filesystem::rename(devices, devices.parent_path() / "away");
    EXPECT_EQ(usb.SocketOf("2-4"), "1-1");
    EXPECT_TRUE(platform::DeviceInSocket("2-2.1", "1-3.1", usb));
    std::vector<std::string> paths;
    ASSERT_TRUE(usb.ListHubInterfaces(paths));
    EXPECT_EQ(usb.SocketOf("2-4"), "2-4");
    EXPECT_FALSE(platform::DeviceInSocket("2-2.1", "1-3.1", usb));
}

// A node sits in a port's socket when its nearest USB device is the socket's, compared as whole
// names: "5-1" is neither "5-1.3" (a drive behind a hub in that socket) nor "5-10"; a USB 3
// device sits in the socket of its USB 2 peer, by its sg node or its block node; a SATA disk and a
// number that names no device now sit in none.
TEST_F(SysfsUsbTest, ANodeSitsInASocketByItsNearestUsbDeviceWhole) {
    t.RootHub(5, 12, 480);
    t.UsbDevice("usb5", 1, 480, " 2.00", 4);
    t.UsbDevice("5-1", 3, 480);
    t.UsbDevice("usb5", 10, 480);
    t.UsbDevice("usb2", 4, 5000, " 3.20"); // USB 3 side of socket 1-1
    t.Disk("sda", 8, 0, "", "sg0", 0);
    t.Disk("sdb", 8, 16, "5-1.3", "sg1", 0);
    t.Disk("sdc", 8, 32, "5-10", "sg2", 0);
    t.Disk("sdd", 8, 48, "2-4", "sg3", 0);
    SysfsUsbTopology usb(t.Roots());
    const struct {
        bool block;
        unsigned major, minor;
        const char* device;
        const char* socket;
        bool in;
    } cases[] = {
        {false, 21, 1, "5-1.3", "5-1.3", true}, {false, 21, 1, "5-1.3", "5-1", false},
        {false, 21, 2, "5-10", "5-1", false},   {false, 21, 2, "5-10", "5-10", true},
        {false, 21, 3, "2-4", "1-1", true},     {true, 8, 48, "2-4", "1-1", true},
        {true, 8, 16, "5-1.3", "1-1", false},   {false, 21, 0, "", "1-1", false},
        {false, 21, 9, "", "1-1", false},
    };
    for (const auto& c : cases) {
        const std::string device = platform::sysfs::UsbDeviceOfNode(t.Roots(), c.block, c.major, c.minor);
        EXPECT_EQ(device, c.device) << c.major << ":" << c.minor;
        EXPECT_EQ(platform::DeviceInSocket(device, c.socket, usb), c.in)
            << c.major << ":" << c.minor << " " << c.socket;
    }
    // The number of a device that left names it no more.
    t.RemoveUsbDevice("5-10");
    EXPECT_EQ(platform::sysfs::UsbDeviceOfNode(t.Roots(), false, 21, 2), "");
}

TEST_F(SysfsUsbTest, TheEventSequenceNumberIsTheKernels) {
    SysfsUsbTopology usb(t.Roots());
    EXPECT_EQ(usb.DeviceEventSeqnum(), 0u); // not readable
    std::filesystem::create_directories(t.Roots().sys / "kernel");
    std::ofstream(t.Roots().sys / "kernel" / "uevent_seqnum") << "48213\n";
    EXPECT_EQ(usb.DeviceEventSeqnum(), 48213u);
}

TEST(SysfsUsb, NoUsbSubsystemMeansNoHubs) {
    testsupport::TempDir empty;
    platform::sysfs::Roots roots;
    roots.sys = empty.path();
    SysfsUsbTopology usb(roots);
    std::vector<std::string> paths{"stale"};
    EXPECT_TRUE(usb.ListHubInterfaces(paths));
    EXPECT_TRUE(paths.empty());
}

TEST_F(SysfsUsbTest, NamesFromOutsideCannotLeaveTheTree) {
    SysfsUsbTopology usb(t.Roots());
    EXPECT_LT(usb.OpenHub("../../etc#root_hub20"), 0);
    std::string id;
    EXPECT_FALSE(usb.FindDeviceInstanceByDriverKey("../usb1", id));
}

} // namespace

/*
 * Runs the USB hub walk, SetupDi_DisplayUSB, against a simulated hub tree built through fx. Ports
 * are numbered depth-first, and a hub's own port gives its number to the hub's downstream ports.
 * The walk writes gUSBPortDevInfo (port number n at index n - 1), g_USBPortSocket,
 * g_TotalUSBPortCount and gUSBEnumStatus, and its log lines are counted with Count. The tests
 * cover retried and abandoned hub queries, USB 1.1 devices, more ports than the table holds, the
 * log detail bit, driver-key lookup and unplugging.
 */
#include "test_disk_enum_fixture.h"

#include "zavuv/log.h"
#include "zavuv/usb_topology.h"

namespace {

using sim::HubQuery;

class UsbTopologyTest : public DiscoveryTest {};

// Port numbers start at 1, so number n is read from entry n - 1.
std::string InstanceOf(int number) {
    return gUSBPortDevInfo[number - 1].sDeviceInstanceId;
}
// A port counts as connected only when nPortConnect is exactly 1.
bool Connected(int number) {
    return gUSBPortDevInfo[number - 1].nPortConnect == 1;
}

// A root hub with four ports and a four-port hub on its port 2 numbers 1, 2-5, 6, 7.
TEST_F(UsbTopologyTest, ExternalHubPortsTakeTheHubsPlace) {
    const int root = fx.AddRootHub(4);
    const int hub = fx.AddHub(root, 2, 4);
    fx.PlaceDrive(root, 1, "a");
    fx.PlaceDrive(hub, 1, "b");
    fx.PlaceDrive(hub, 4, "c");
    fx.PlaceDrive(root, 4, "d");

    // Root port 1 is number 1, the hub's four ports are 2 to 5, root port 3 is 6 and root port 4
    // is 7, giving 7 in total.
    EXPECT_EQ(SetupDi_DisplayUSB(), 7);
    EXPECT_EQ(g_TotalUSBPortCount, 7);
    EXPECT_EQ(InstanceOf(1), "1-1");
    EXPECT_EQ(InstanceOf(2), "1-2.1");
    EXPECT_EQ(InstanceOf(5), "1-2.4");
    EXPECT_EQ(InstanceOf(7), "1-4");
    for (int n : {1, 2, 5, 7})
        EXPECT_TRUE(Connected(n)) << n;
    for (int n : {3, 4, 6})
        EXPECT_FALSE(Connected(n)) << n;
    // Every port's socket, a device on it or not; none past the last port.
    EXPECT_EQ(std::vector<std::string>(g_USBPortSocket.begin(), g_USBPortSocket.begin() + 8),
              (std::vector<std::string>{"1-1", "1-2.1", "1-2.2", "1-2.3", "1-2.4", "1-3", "1-4", ""}));
    EXPECT_STRNE(gUSBPortDevInfo[0].sDriverKey, "");
    // 0xFF is the status after a walk in which every loop completed.
    EXPECT_EQ(gUSBEnumStatus, 0xFF);
    EXPECT_EQ(fx.OpenHubCount(), 0); // no hub handle outlives the walk
    EXPECT_EQ(Count("Total USB Port Count 7 [E]"), 1);
}

TEST_F(UsbTopologyTest, NestedHubsAndSeveralRootHubsNumberDepthFirst) {
    const int r1 = fx.AddRootHub(2);
    const int h1 = fx.AddHub(r1, 1, 2);
    const int h2 = fx.AddHub(h1, 2, 3);
    // The USB 1.1 root hub adds no port numbers, so r3's ports follow r1's as 6 and 7 with the
    // instance prefix 3.
    fx.AddRootHub(2, sim::RootHubKind::Usb11); // not walked
    const int r3 = fx.AddRootHub(2, sim::RootHubKind::Usb3);
    fx.PlaceDrive(h2, 3, "deep");
    fx.PlaceDrive(r3, 1, "usb3");
    // r1: h1 port 1 (1), h2 ports (2-4), r1 port 2 (5); r3: 6, 7.
    EXPECT_EQ(SetupDi_DisplayUSB(), 7);
    // h1 port 1 is number 1 and h2's ports 1 to 3 are numbers 2 to 4, so h2 port 3 is number 4.
    EXPECT_EQ(InstanceOf(4), "1-1.2.3");
    EXPECT_EQ(InstanceOf(6), "3-1");
}

TEST_F(UsbTopologyTest, Usb11DeviceLeavesItsPortUnconnected) {
    const int root = fx.AddRootHub(2);
    // A USB 1.1 device still takes a port number but leaves its port unconnected. The plain device
    // added on port 2 with its flag set does the same.
    fx.PlaceDrive(root, 1, "old", {}, /*usb11=*/true);
    fx.AddDevice(root, 2, true);
    EXPECT_EQ(SetupDi_DisplayUSB(), 2);
    EXPECT_FALSE(Connected(1));
    EXPECT_FALSE(Connected(2));
    EXPECT_EQ(Count("Port 1 : No device connected  is USB1.1"), 1);
}

// A connection query that fails twice abandons the rest of that hub only.
TEST_F(UsbTopologyTest, FailedConnectionQueryAbandonsOnlyThatHub) {
    const int root = fx.AddRootHub(4);
    const int hub = fx.AddHub(root, 2, 4);
    fx.PlaceDrive(hub, 4, "lost");
    fx.PlaceDrive(root, 3, "kept");
    fx.FailQuery(hub, HubQuery::ConnectionInformation, 2, 2);
    const uint64_t before = clock.NowMs();

    // Hub ports 1 and 2 take numbers 2 and 3; the hub is left there; root port 3 is 4.
    EXPECT_EQ(SetupDi_DisplayUSB(), 5);
    EXPECT_EQ(InstanceOf(4), "1-3");
    EXPECT_TRUE(Connected(4));
    EXPECT_EQ(Count(" *** ERROR *** Node connection information not returned"), 1);
    EXPECT_EQ(Count("1 *** WARM *** *** WARM"), 1);
    // The retries wait on the test clock, 500 ms in all for this failure, so no real time passes.
    EXPECT_EQ(clock.NowMs() - before, 500u);
    EXPECT_EQ(gUSBEnumStatus, 0xFF); // the root hub's loop completed after the failure
    EXPECT_EQ(fx.OpenHubCount(), 0);
}

TEST_F(UsbTopologyTest, FailureInTheLastLoopLeavesTheFailureCount) {
    const int root = fx.AddRootHub(2);
    fx.FailQuery(root, HubQuery::ConnectionInformation, 2, 2);
    // The status counts failures from wherever it stands, and only a completed loop sets it back
    // to 0xFF. One failure in the only loop takes 0xFF to 0x00 as an 8-bit value, and nothing
    // follows to reset it.
    gUSBEnumStatus = 0xFF; // wraps
    SetupDi_DisplayUSB();
    EXPECT_EQ(gUSBEnumStatus, 0x00);
}

TEST_F(UsbTopologyTest, OneFailedTryIsRescannedAndKeepsTheDevice) {
    const int root = fx.AddRootHub(2);
    const int hub = fx.AddHub(root, 1, 2);
    fx.PlaceDrive(hub, 2, "d");
    fx.FailQuery(hub, HubQuery::ConnectionName, 2, 1);
    fx.FailQuery(root, HubQuery::ConnectionName, 1, 1);
    fx.FailQuery(hub, HubQuery::NodeInformation, 0, 1);
    // Each single failure is retried and logs one warning, and the walk still numbers hub ports 1
    // and 2 and root port 2 as 1 to 3.
    EXPECT_EQ(SetupDi_DisplayUSB(), 3);
    EXPECT_EQ(InstanceOf(2), "1-1.2");
    EXPECT_EQ(Count("2 *** WARM"), 1);
    EXPECT_EQ(Count("3 *** WARM"), 1);
    EXPECT_EQ(Count("4 *** WARM"), 1);
}

TEST_F(UsbTopologyTest, HubWithoutNodeInformationIsLeftOut) {
    const int root = fx.AddRootHub(3);
    const int hub = fx.AddHub(root, 1, 4);
    fx.PlaceDrive(root, 3, "after");
    fx.FailQuery(hub, HubQuery::NodeInformation, 0, 2);
    // The hub's port keeps number 1 (the failure comes before the hub's own port gives
    // its number up); the walk of the root hub ends there, as with any failed hub query.
    EXPECT_EQ(SetupDi_DisplayUSB(), 1);
    EXPECT_EQ(Count(" *** ERROR *** Node information not returned"), 1);
    // One failed hub query leaves the count at 1.
    EXPECT_EQ(gUSBEnumStatus, 1);
    EXPECT_EQ(fx.OpenHubCount(), 0);
}

TEST_F(UsbTopologyTest, DetailBitSilencesTraceLinesOnly) {
    const int root = fx.AddRootHub(2);
    fx.PlaceDrive(root, 1, "d");
    // The detail bit silences the trace lines, while the summary and connection lines still
    // appear.
    AP_INIState.wDisableDozLog = kDozLogDetail;
    SetupDi_DisplayUSB();
    EXPECT_EQ(Count("Check pDetail->DevicePath"), 0);
    EXPECT_EQ(Count("bcdUSB[0]"), 0);
    EXPECT_EQ(Count("CONECTION NAME"), 0);
    EXPECT_EQ(Count("[S]"), 1);
    EXPECT_EQ(Count("I/O device connected"), 1);
    EXPECT_EQ(Count("Port(1) Connect is True"), 1);

    // The captured lines are cleared, so the counts below come only from the second walk.
    lines.clear();
    AP_INIState.wDisableDozLog = 0x1E; // the default keeps them
    SetupDi_DisplayUSB();
    EXPECT_EQ(Count("Check pDetail->DevicePath[0] bResult(1) , sim1#root_hub20"), 1);
    EXPECT_EQ(Count("CONECTION NAME: 1-1"), 1);
}

TEST_F(UsbTopologyTest, PortsBeyondTheTableAreCountedNotWritten) {
    // The total counts all 200 ports. Number 128 is the last entry checked to be written, since
    // the table entries stop there.
    const int root = fx.AddRootHub(200);
    fx.PlaceDrive(root, 128, "last");
    fx.PlaceDrive(root, 129, "beyond");
    EXPECT_EQ(SetupDi_DisplayUSB(), 200);
    EXPECT_EQ(InstanceOf(128), "1-128");
}

TEST_F(UsbTopologyTest, DriverKeyLookupIgnoresCase) {
    const int root = fx.AddRootHub(1);
    fx.PlaceDrive(root, 1, "d");
    SetupDi_DisplayUSB();
    // The key is lowercased before the lookup to show that the match ignores case. An unknown key
    // gives nullopt.
    std::string key = gUSBPortDevInfo[0].sDriverKey;
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(FindDeviceInstanceByDriverKey(key), std::optional<std::string>("1-1"));
    EXPECT_EQ(FindDeviceInstanceByDriverKey("nothing"), std::nullopt);
}

TEST_F(UsbTopologyTest, UnpluggedDriveIsNoLongerConnected) {
    const int root = fx.AddRootHub(2);
    const int hub = fx.AddHub(root, 2, 2);
    fx.PlaceDrive(hub, 1, "d");
    SetupDi_DisplayUSB();
    EXPECT_TRUE(Connected(2));
    // The walk does not clear the table itself, so the connected flag from the first walk would
    // remain without this reset.
    std::memset(gUSBPortDevInfo, 0, sizeof gUSBPortDevInfo);
    fx.Unplug(root, 2);
    EXPECT_EQ(SetupDi_DisplayUSB(), 2);
    EXPECT_FALSE(Connected(2));
}

} // namespace

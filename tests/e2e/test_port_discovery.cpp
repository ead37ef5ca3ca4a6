// Port discovery on simulated fixtures and on a fake sysfs of the host: what each port binds,
// and why a device found is not used.
#include "app/port_discovery.h"
#include "app/unused_disks.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/disk_source.h"
#include "platform/linux/sysfs_disk_source.h"
#include "platform/linux/sysfs_usb_topology.h"
#include "platform/usb_topology_source.h"
#include "records/switches.h"
#include "settings/flash_test_fixture.h"
#include "sim/sim_scenario.h"
#include "support/sysfs_tree_builder.h"
#include "support/temp_dir.h"
#include "zavuv/ap_instance.h"
#include "zavuv/usb_topology_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void ResetProgramState() {
    ResetFlashSettingsState();
    SataBusMode = 0;
    gWorkingSataBusMode = 2;
    gBridgeModeFlag = 0;
    EnNoCheckBridge = 0;
    DumpDBG = 0;
    DumpDebugFile = 0;
}

// The debug log lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        platform::SetDebuggerSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            text_ += line;
        });
    }
    ~LogCapture() { platform::SetDebuggerSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    bool Has(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return text_.find(line) != std::string::npos;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// Discovery on a scenario of its own, without the settings load.
class PortDiscoveryTest : public ::testing::Test {
protected:
    PortDiscoveryTest() {
        ResetProgramState();
        SataBusMode = 2;
        std::memset(gPortDevInfo, 0, sizeof gPortDevInfo);
        ResetApInstances();
    }
    ~PortDiscoveryTest() override {
        ResetProgramState();
        std::memset(gPortDevInfo, 0, sizeof gPortDevInfo);
        ResetApInstances();
    }
    std::unique_ptr<sim::SimScenario> Load(const std::string& text) {
        std::string error;
        auto s = sim::LoadScenario(text, error);
        EXPECT_TRUE(s) << error;
        return s;
    }

    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    LogCapture log;
};

// The command path and bus mode that each bridge type gives a freshly bound port.
TEST_F(PortDiscoveryTest, SataUsbSwitchFollowsTheBridgeType) {
    struct Case {
        const char* front;
        int bridge;
        uint8_t usbPathBefore;
        uint8_t usbPath;
        uint8_t busMode; // [Setting] SataBusMode and its working copy afterwards (2 before)
        const char* logLine;
    } cases[] = {
        // Binding sets bUSBPath to 1 first: the bridge query is a SCSI INQUIRY, sent only on bridge paths.
        {"sata-bridge", 7, 1, 0, 2, "SATA PATH\r\n"},  {"sata-bridge", 4, 1, 0, 2, "SATA PATH\r\n"},
        {"sata-bridge", 13, 1, 0, 2, "SATA PATH\r\n"}, {"sata-bridge", 1, 1, 0, 1, "SATA PATH\r\n"},
        {"sata-bridge", 14, 1, 0, 1, "SATA PATH\r\n"}, {"vendor-bridge", 10, 1, 1, 2, "USB PATH\r\n"},
        {"sata-bridge", 0, 1, 1, 2, nullptr},          {"sata-bridge", 0, 0, 0, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bridge " << c.bridge << ", bUSBPath before " << int{c.usbPathBefore});
        auto s = Load(std::string("[root r]\nports = 1\n[drive d]\non = r:1\nfront = ") + c.front +
                      "\nbridge = " + std::to_string(c.bridge) + "\n");
        ASSERT_TRUE(s);
        sim::ScopedSimFixture installed(s->Fixture());
        SataBusMode = 2;
        gWorkingSataBusMode = 2;
        gBridgeModeFlag = 0;
        AP_Instance[0].path = "sim:d";
        AP_Instance[0].bUSBPath = c.usbPathBefore;
        LogCapture caseLog;
        SataUsbSwitch(0);
        EXPECT_EQ(AP_Instance[0].bUSBPath, c.usbPath);
        EXPECT_EQ(SataBusMode.load(), c.busMode);
        EXPECT_EQ(gWorkingSataBusMode.load(), c.busMode);
        EXPECT_EQ(gBridgeModeFlag.load(), c.busMode == 1 ? 1 : 0);
        EXPECT_EQ(caseLog.Has("SATA PATH\r\n"), c.logLine != nullptr && *c.logLine == 'S');
        EXPECT_EQ(caseLog.Has("USB PATH\r\n"), c.logLine != nullptr && *c.logLine == 'U');
    }
}

// A port whose device instance id could not be read binds nothing: a disk on no USB device
// (a host SATA disk, whose parent id is empty too) is never taken for it.
TEST_F(PortDiscoveryTest, PortWithoutInstanceIdBindsNoDisk) {
    auto s = Load("[root r]\nports = 1\n[drive usb]\non = r:1\n[drive hostsata]\non = sata\n");
    ASSERT_TRUE(s);
    sim::ScopedSimFixture installed(s->Fixture());
    s->Fixture().FailQuery(s->Hub("r"), sim::HubQuery::DriverKey, 1, 1);

    std::vector<DevInfoRecord> devInfo(kDevInfoCount);
    EXPECT_EQ(GetZQChipConnectedNum(devInfo), 0);
    EXPECT_EQ(gUSBPortDevInfo[0].nPortConnect, 1);
    EXPECT_STREQ(gUSBPortDevInfo[0].sDeviceInstanceId, "");
    EXPECT_EQ(AP_Instance[0].path, "");
    EXPECT_EQ(gPortDevInfo[0].nChipType, 0);
    for (const DevInfoRecord& d : devInfo)
        EXPECT_EQ(d.bBound, 0u) << d.Detail.DevicePath;
}

// Volumes the system presents for a disk, with one disk holding the host's root file system.
class HostDiskVolumes : public platform::VolumeOps {
public:
    HostDiskVolumes(platform::VolumeOps& inner, std::string hostDisk) : inner_(inner), host_(std::move(hostDisk)) {}
    bool ListVolumes(const std::string& diskPath, std::vector<platform::VolumeInfo>& out) override {
        if (diskPath != host_)
            return inner_.ListVolumes(diskPath, out);
        platform::VolumeInfo root;
        root.name = "/";
        root.node = "/dev/host1";
        root.mountPoint = "/";
        root.diskPath = diskPath;
        root.partitionNumber = 1;
        root.kind = platform::VolumeKind::Fixed;
        root.hostVolume = true;
        out = {root};
        return true;
    }
    platform::VolumeInfo ResolveVolume(const std::string& name) override { return inner_.ResolveVolume(name); }
    bool Dismount(const platform::VolumeInfo&, int& lastError) override {
        lastError = EPERM;
        return false;
    }
    platform::LayoutResult DeleteDriveLayout(const std::string&, int& lastError) override {
        lastError = EPERM;
        return platform::LayoutResult::OpenFailed;
    }

private:
    platform::VolumeOps& inner_;
    std::string host_;
};

// A disk that holds the host's own file system is dropped from its port before anything is
// sent to it beyond the bridge query; one that the fixture keeps out of the disk list as the
// host's is named in the log all the same; another disk's volumes go into its port's record.
TEST_F(PortDiscoveryTest, SystemDiskIsDroppedAndVolumesAreRead) {
    auto s = Load("[root r]\nports = 3\n[drive sys]\non = r:1\n[drive data]\non = r:2\n[drive boot]\non = r:3\n");
    ASSERT_TRUE(s);
    sim::ScopedSimFixture installed(s->Fixture());
    ASSERT_TRUE(s->Fixture().AddPartition("data", 1, 2048, 4096));
    ASSERT_TRUE(s->Fixture().Mount("data", 1, "/media/data"));
    ASSERT_TRUE(s->Fixture().AddPartition("boot", 1, 2048, 4096));
    ASSERT_TRUE(s->Fixture().Mount("boot", 1, "/boot"));
    s->Fixture().SetHostDisk("boot");
    HostDiskVolumes volumes(s->Fixture(), "sim:sys");
    platform::SetVolumeOps(&volumes);

    std::vector<DevInfoRecord> devInfo(kDevInfoCount);
    EXPECT_EQ(GetZQChipConnectedNum(devInfo), 1);
    platform::SetVolumeOps(&s->Fixture());

    EXPECT_TRUE(log.Has("Remove System Disk:/ from tool!\n"));
    EXPECT_TRUE(log.Has("Remove System Disk:/boot from tool!\n"));
    EXPECT_EQ(gPortDevInfo[2].nPortConnect, 0);
    EXPECT_EQ(gPortDevInfo[0].nChipType, 0);
    EXPECT_EQ(gPortDevInfo[0].nPortConnect, 0);
    EXPECT_EQ(AP_Instance[0].path, "");
    EXPECT_EQ(gPortDevInfo[1].nPortChipConnect, 1);
    EXPECT_STREQ(gPortDevInfo[1].sVolumes[0], "/media/data");
    EXPECT_STREQ(gPortDevInfo[1].sVolumes[1], "");
    EXPECT_TRUE(log.Has("######### - Port 1 is Disk:/media/data\n"));
}

// Without a scenario the program walks the host. On a host whose own disk hangs on USB,
// with a foreign USB stick and a disk behind a USB 1.1 hub, nothing is bound, the host disk
// is never opened, and each port line says why it was skipped.
TEST_F(PortDiscoveryTest, HostModeBindsNothingOfTheHost) {
    testsupport::TempDir sysDir;
    testsupport::SysfsTreeBuilder t(sysDir.path());
    t.RootHub(1, 3, 480);
    t.UsbDevice("usb1", 1, 480);
    t.UsbDevice("usb1", 2, 480);
    t.UsbDevice("usb1", 3, 12, " 1.10", 2); // a USB 1.1 hub: the walk takes its port as empty
    t.UsbDevice("1-3", 1, 12, " 2.00");
    t.Disk("sda", 8, 0, "1-1", "sg0", 1, "ATA", "HostDisk", 4096);
    t.Disk("sdb", 8, 16, "1-2", "sg1", 1, "SIM", "Stick", 4096);
    t.Disk("sdc", 8, 32, "1-3.1", "sg2", 0, "SIM", "Slow", 4096);
    t.Mount("8:1", "/", "ext4", "/dev/sda1");
    const std::string before = testsupport::ReadFile(t.Roots().dev / "sda");
    platform::sysfs::SysfsUsbTopology usb(t.Roots());
    platform::sysfs::SysfsDiskSource disks(t.Roots());
    platform::SetUsbTopologySource(&usb);
    platform::SetDiskSource(&disks);
    LogCapture log;
    std::vector<DevInfoRecord> devInfo(kDevInfoCount);
    const int connected = GetZQChipConnectedNum(devInfo);
    const bool walkClean = LastUSBWalkClean();
    std::string output;
    for (const std::string& l : app::UnusedDeviceLines(devInfo))
        output += l + "\n";
    auto Printed = [&output](const std::string& text) { return output.find(text) != std::string::npos; };
    platform::SetUsbTopologySource(nullptr);
    platform::SetDiskSource(nullptr);

    SCOPED_TRACE(output);
    EXPECT_TRUE(walkClean);
    EXPECT_EQ(g_TotalPortCount, 3);
    EXPECT_EQ(connected, 0);
    EXPECT_FALSE(Printed("sda"));
    EXPECT_FALSE(Printed("sg0"));
    EXPECT_TRUE(Printed("Port(1): a system disk (/), not used\n"));
    EXPECT_TRUE(log.Has("Remove System Disk:/ from tool!\n"));
    EXPECT_TRUE(Printed("Port(2): " + (t.Roots().dev / "sg1").string() + " behind an unknown bridge, not used\n"));
    EXPECT_TRUE(Printed("Disk " + (t.Roots().dev / "sg2").string() + ": behind a USB 1.1 hub, not used\n"));
    EXPECT_EQ(testsupport::ReadFile(t.Roots().dev / "sda"), before);
}

} // namespace

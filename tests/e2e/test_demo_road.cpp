// The whole program road on the sample program folder: the demo scenario, a scenario with
// injected faults, a scenario that does not load, and the host mode on a fake sysfs.
#include "app/port_discovery.h"
#include "app/port_identity.h"
#include "app/road.h"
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
using app::RoadResult;

fs::path SampleDir() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "sample";
}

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

class RoadTest : public ::testing::Test {
protected:
    RoadTest() {
        fs::copy(SampleDir(), dir.path(), fs::copy_options::recursive);
        ResetProgramState();
    }
    ~RoadTest() override { ResetProgramState(); }

    RoadResult Run(const fs::path& scenario, std::vector<std::string> args = {"AutoExecuteQuit"}) {
        output.str("");
        return app::RunRoad(app::RoadOptions{scenario, std::move(args)}, output);
    }
    bool Printed(const std::string& text) const { return output.str().find(text) != std::string::npos; }

    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work{dir.path()};
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    std::ostringstream output;
};

TEST_F(RoadTest, DemoScenarioBindsAndIdentifiesEveryBridgePort) {
    const RoadResult r = Run(dir / "sim" / "demo.scenario");
    SCOPED_TRACE(output.str());
    EXPECT_EQ(r.exitCode, app::kRoadOk);
    EXPECT_TRUE(r.autoExecuteQuit);
    EXPECT_TRUE(r.walkClean);
    EXPECT_EQ(r.totalPorts, 5); // four hub ports and the root hub's free port

    struct Want {
        int port;
        const char* path;
        int chip;
        const char* model;
        const char* serial;
        uint64_t mb;
    } want[] = {
        {0, "sim:ssd1", 7, "Generi Loader SATA Device", "VD1000000000000001", 1024},
        {1, "sim:ssd2", 1, "Generi Loader SATA Device", "VD1000000000000002", 1024},
        {2, "sim:ssd3", 13, "Dravo SSD 256GB", "VD1000000000000003", 500118192 >> 11},
    };
    ASSERT_EQ(r.ports.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const app::RoadPort& p = r.ports[i];
        const Want& w = want[i];
        EXPECT_EQ(p.port, w.port);
        EXPECT_EQ(p.devicePath, w.path);
        EXPECT_EQ(p.chipType, w.chip);
        EXPECT_FALSE(p.usbPath);
        EXPECT_TRUE(p.connected);
        EXPECT_TRUE(p.identified);
        EXPECT_EQ(p.failure, "");
        EXPECT_EQ(p.identity.model, w.model);
        EXPECT_EQ(p.identity.serial, w.serial);
        EXPECT_EQ(p.identity.CapacityMB(), w.mb);
        // The port's records as discovery left them.
        EXPECT_EQ(AP_Instance[w.port].path, w.path);
        EXPECT_EQ(AP_Instance[w.port].bUSBPath, 0);
        EXPECT_EQ(AP_Instance[w.port].bATAPath, 0);
        EXPECT_EQ(gPortDevInfo[w.port].nPortChipConnect, 1);
        EXPECT_EQ(gPortDevInfo[w.port].dwCapacityMB, w.mb);
    }
    EXPECT_EQ(r.ports[2].identity.firmware, "VOR10");
    EXPECT_EQ(g_nChipConnectedNum, 3);
    // The keyboard takes a port number but no disk; the host SATA disk hangs on no USB port.
    EXPECT_TRUE(Printed("Port(4): a USB device that is no disk\n"));
    EXPECT_EQ(gPortDevInfo[3].nPortChipConnect, 0);
    EXPECT_EQ(r.unboundDisks, std::vector<std::string>{"sim:sata1"});
    // The type 1 bridge forces the tunnel's bus mode.
    EXPECT_EQ(SataBusMode.load(), 1); // the sample's setting is 2
    EXPECT_EQ(gWorkingSataBusMode.load(), 1);
    EXPECT_EQ(gBridgeModeFlag.load(), 1);
    // Settings as loaded from the sample folder, and the files the run names.
    EXPECT_TRUE(Printed("part WBG (WBGT512A1), parameter INI Para_WBG.ini\n"));
    EXPECT_TRUE(fs::is_regular_file(dir / "MPS.txt"));
    EXPECT_TRUE(Printed("settings layout " + (dir / "MPS.txt").string()));
    EXPECT_FALSE(Printed("debug log"));
    EXPECT_TRUE(Printed("Result: 3 of 3 ports identified\n"));
}

TEST_F(RoadTest, FaultyDrivesFailTheirPortsAndTheRunGoesOn) {
    testsupport::WriteFile(dir / "faults.scenario", R"(
[root usb1]
ports = 6
[drive good]
on = usb1:1
bridge = 7
# Answers the two bridge queries and the vendor-command enable, then leaves the bus.
[drive vanishing]
on = usb1:2
bridge = 4
vanish-after = 3
[drive deaf]
on = usb1:3
bridge = 14
fault = fail ata 0xEC
[drive closed]
on = usb1:4
bridge = 8
fault = fail ata 0xEF
[drive foreign]
on = usb1:5
bridge = 0
# Takes vendor blocks as SCSI commands: nothing to enable, no IDENTIFY, not a failure.
[drive old]
on = usb1:6
front = vendor-bridge
)");
    LogCapture log;
    const RoadResult r = Run(dir / "faults.scenario", {});
    SCOPED_TRACE(output.str());
    EXPECT_EQ(r.exitCode, app::kRoadPortFailed);
    EXPECT_FALSE(r.autoExecuteQuit);

    ASSERT_EQ(r.ports.size(), 5u);
    EXPECT_EQ(r.ports[0].devicePath, "sim:good");
    EXPECT_TRUE(r.ports[0].identified);
    EXPECT_EQ(r.ports[0].identity.model, "Generi Loader SATA Device");
    struct Failed {
        const char* path;
        int chip;
        bool connected;
        const char* failure;
    } failed[] = {
        {"sim:vanishing", 4, true, "FAILED(Identify)"},
        {"sim:deaf", 14, true, "FAILED(Identify)"},
        {"sim:closed", 8, false, "FAILED(Enable VendorCmd)"},
    };
    for (std::size_t i = 0; i < std::size(failed); ++i) {
        const app::RoadPort& p = r.ports[i + 1];
        EXPECT_EQ(p.devicePath, failed[i].path);
        EXPECT_EQ(p.chipType, failed[i].chip);
        EXPECT_EQ(p.connected, failed[i].connected);
        EXPECT_FALSE(p.identified);
        EXPECT_EQ(p.failure, failed[i].failure);
        EXPECT_TRUE(Printed("Port(" + std::to_string(p.port + 1) + "): chip " + std::to_string(p.chipType) +
                            ", SATA path, " + p.devicePath + ": " + p.failure + "\n"));
    }
    // A refused enable leaves the port neither present nor connected.
    EXPECT_EQ(gPortDevInfo[3].nPortConnect, 0);
    EXPECT_TRUE(log.Has("######### - [Port4] VP_EnableVendorCmd fail!\n"));
    EXPECT_EQ(g_nChipConnectedNum, 4);
    const app::RoadPort& old = r.ports[4];
    EXPECT_EQ(old.port, 5);
    EXPECT_EQ(old.chipType, 10);
    EXPECT_TRUE(old.usbPath);
    EXPECT_TRUE(old.connected);
    EXPECT_FALSE(old.identified);
    EXPECT_EQ(old.failure, "");
    EXPECT_EQ(AP_Instance[5].bUSBPath, 1);
    EXPECT_TRUE(Printed("Port(6): chip 10, USB path, sim:old: connected, no IDENTIFY on a bridge path\n"));
    // A bridge nobody knows: its port is cleared and never used.
    EXPECT_TRUE(Printed("Port(5): sim:foreign behind an unknown bridge, not used\n"));
    EXPECT_EQ(AP_Instance[4].path, "");
    EXPECT_EQ(gPortDevInfo[4].nChipType, 0);
    EXPECT_EQ(gPortDevInfo[4].nPortConnect, 0);
    EXPECT_TRUE(log.Has("PortChipConnect USB Port 5  is ZQCHIP_UNKNOWN  \n"));
    EXPECT_EQ(SataBusMode.load(), 1); // type 14
    EXPECT_EQ(gWorkingSataBusMode.load(), 1);
    EXPECT_TRUE(Printed("Result: 1 of 5 ports identified\n"));
}

TEST_F(RoadTest, StartFailuresEndTheProgramWithTheirMessage) {
    testsupport::WriteFile(dir / "bad.scenario", "[root usb1]\nports = many\n");
    RoadResult r = Run(dir / "bad.scenario");
    EXPECT_EQ(r.exitCode, app::kRoadStartFailed);
    EXPECT_TRUE(Printed("Simulated fixture: " + (dir / "bad.scenario").string() +
                        ": line 2: ports must be a number from 1 to 64, not 'many'\n"))
        << output.str();

    r = Run(dir / "missing.scenario");
    EXPECT_EQ(r.exitCode, app::kRoadStartFailed);
    EXPECT_TRUE(Printed("cannot be read")) << output.str();

    const std::string settingsBefore = testsupport::ReadFile(dir / "MPTOOL.ini");
    fs::remove(dir / "TMC.ini");
    r = Run(dir / "sim" / "demo.scenario");
    EXPECT_EQ(r.exitCode, app::kRoadStartFailed);
    EXPECT_TRUE(Printed("Error: Please make sure the file \"TMC.ini\" exist!\n")) << output.str();
    EXPECT_TRUE(r.ports.empty());
    EXPECT_FALSE(fs::exists(dir / "MPS.txt"));
    EXPECT_EQ(testsupport::ReadFile(dir / "MPTOOL.ini"), settingsBefore); // nothing saved
}

TEST_F(RoadTest, MissingMpToolIniGoesOnWithDefaults) {
    fs::remove(dir / "MPTOOL.ini");
    const RoadResult r = Run(dir / "sim" / "demo.scenario");
    SCOPED_TRACE(output.str());
    EXPECT_EQ(r.exitCode, app::kRoadOk);
    EXPECT_TRUE(Printed("Error: The " + (dir / "MPTOOL.ini").string() +
                        " file cann't be found, and the application will create the default file!\n"));
    EXPECT_TRUE(Printed("Settings: MPTOOL.ini (not found), flash list Flash.ini"));
    EXPECT_EQ(r.ports.size(), 3u);
}

TEST_F(RoadTest, DebugLogIsNamedWhenDumpDbgIsSet) {
    std::string ini = testsupport::ReadFile(dir / "MPTOOL.ini");
    ini.replace(ini.find("DumpDBG=0"), 9, "DumpDBG=1");
    testsupport::WriteFile(dir / "MPTOOL.ini", ini);
    const RoadResult r = Run(dir / "sim" / "demo.scenario");
    EXPECT_EQ(r.exitCode, app::kRoadOk);
    EXPECT_TRUE(Printed("debug log " + (fs::current_path() / "DebugViewLog.txt").string() + "\n")) << output.str();
    EXPECT_TRUE(fs::is_regular_file(dir / "DebugViewLog.txt"));
}

// Without a scenario the program walks the host. On a host whose own disk hangs on USB,
// with a foreign USB stick and a disk behind a USB 1.1 hub, nothing is bound, the host disk
// is never opened, and each port line says why it was skipped.
TEST_F(RoadTest, HostModeBindsNothingOfTheHost) {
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
    const RoadResult r = Run({});
    platform::SetUsbTopologySource(nullptr);
    platform::SetDiskSource(nullptr);

    SCOPED_TRACE(output.str());
    EXPECT_EQ(r.exitCode, app::kRoadOk);
    EXPECT_TRUE(r.walkClean);
    EXPECT_EQ(r.totalPorts, 3);
    EXPECT_TRUE(r.ports.empty());
    EXPECT_FALSE(Printed("sda"));
    EXPECT_FALSE(Printed("sg0"));
    EXPECT_TRUE(Printed("Port(1): a system disk (/), not used\n"));
    EXPECT_TRUE(log.Has("Remove System Disk:/ from tool!\n"));
    EXPECT_TRUE(Printed("Port(2): " + (t.Roots().dev / "sg1").string() + " behind an unknown bridge, not used\n"));
    EXPECT_TRUE(Printed("Disk " + (t.Roots().dev / "sg2").string() + ": behind a USB 1.1 hub, not used\n"));
    EXPECT_EQ(testsupport::ReadFile(t.Roots().dev / "sda"), before);
}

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

TEST(PortIdentity, DecodeTrimsTextAndTakesThe48BitCount) {
    std::array<uint8_t, 512> id{};
    auto put = [&](std::size_t byte, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            id[byte + (i ^ 1)] = static_cast<uint8_t>(text[i]);
    };
    put(20, "   SER1\x01                ");
    put(46, "FW1");
    put(54, "Model X");
    id[120] = 0xFF; // words 60-61: 0x0FFFFFFF
    id[121] = 0xFF;
    id[122] = 0xFF;
    id[123] = 0x0F;
    id[200] = 0x00; // words 100-102: 0x0001'0000'0000
    id[204] = 0x01;
    id[206] = 0x77; // word 103 is not part of the count
    const PortIdentity p = DecodeIdentify(id);
    EXPECT_EQ(p.serial, "SER1?");
    EXPECT_EQ(p.firmware, "FW1"); // cut at the NUL after it
    EXPECT_EQ(p.model, "Model X");
    EXPECT_EQ(p.sectors, 0x100000000ull);
    EXPECT_EQ(p.CapacityMB(), 0x100000000ull >> 11);

    id[123] = 0x00; // a 28-bit count
    EXPECT_EQ(DecodeIdentify(id).sectors, 0x00FFFFFFu);
}

} // namespace

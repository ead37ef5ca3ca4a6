#include "platform/disk_source.h"
#include "platform/usb_topology_source.h"
#include "platform/volume_ops.h"
#include "sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::DeviceChangeEvent;

TEST(SimFixture, InstallReplacesTheHostUntilUninstalled) {
    sim::SimBus bus;
    {
        sim::SimFixture fx(bus);
        sim::ScopedSimFixture installed(fx);
        EXPECT_EQ(&platform::CurrentUsbTopology(), static_cast<platform::UsbTopologySource*>(&fx));
        EXPECT_EQ(&platform::CurrentDiskSource(), static_cast<platform::DiskSource*>(&fx));
        EXPECT_EQ(&platform::CurrentVolumeOps(), static_cast<platform::VolumeOps*>(&fx));
        EXPECT_EQ(platform::SimBackend(), static_cast<platform::DeviceBackend*>(&fx));
    }
    EXPECT_EQ(platform::SimBackend(), nullptr);
    EXPECT_NE(&platform::CurrentUsbTopology(), nullptr); // the host's sysfs again
}

TEST(SimFixture, UnplugAndPlugRaiseEventsForEverythingBelow) {
    sim::SimBus bus;
    sim::SimFixture fx(bus);
    const int root = fx.AddRootHub(2);
    const int hub = fx.AddHub(root, 1, 2);
    auto drive = fx.PlaceDrive(hub, 2, "d");
    std::vector<DeviceChangeEvent> events;
    const int id = fx.Subscribe([&](const DeviceChangeEvent& e) { events.push_back(e); });

    ASSERT_TRUE(fx.Unplug(root, 1));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, DeviceChangeEvent::Kind::Removal);
    EXPECT_EQ(events[0].instanceId, "1-1.2");
    EXPECT_EQ(events[0].devicePath, "sim:d");
    EXPECT_EQ(events[1].instanceId, "1-1");
    EXPECT_FALSE(drive->Present());
    EXPECT_EQ(fx.DeviceNameOf(hub, 2), "");
    EXPECT_FALSE(fx.Unplug(root, 1));

    events.clear();
    ASSERT_TRUE(fx.Plug(root, 1));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, DeviceChangeEvent::Kind::Arrival);
    EXPECT_EQ(events[0].instanceId, "1-1"); // the hub first
    EXPECT_EQ(events[1].instanceId, "1-1.2");
    EXPECT_TRUE(drive->Present());

    fx.Unsubscribe(id);
    events.clear();
    fx.Unplug(hub, 2);
    EXPECT_TRUE(events.empty());
}

// An operator swaps drives: the one on a port goes onto the cart, another from the cart takes
// the port. Each change is raised for the socket's device name; the disk list shows the drive
// the port holds now.
TEST(SimFixture, RemoveAndInsertSwapTheDriveOnAPort) {
    sim::SimBus bus;
    sim::SimFixture fx(bus);
    const int root = fx.AddRootHub(2);
    auto first = fx.PlaceDrive(root, 1, "first");
    auto spare = fx.ShelveDrive("spare");
    ASSERT_NE(spare, nullptr);
    EXPECT_FALSE(spare->Present());              // on the cart: no power
    EXPECT_EQ(fx.ShelveDrive("first"), nullptr); // the name is taken
    EXPECT_FALSE(fx.Insert(root, 1, "spare"));   // the port is taken
    std::vector<DeviceChangeEvent> events;
    fx.Subscribe([&](const DeviceChangeEvent& e) { events.push_back(e); });

    ASSERT_TRUE(fx.Remove(root, 1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, DeviceChangeEvent::Kind::Removal);
    EXPECT_EQ(events[0].instanceId, "1-1");
    EXPECT_EQ(events[0].devicePath, "sim:first");
    EXPECT_FALSE(first->Present());
    EXPECT_FALSE(fx.Remove(root, 1)); // nothing there any more

    ASSERT_TRUE(fx.Insert(root, 1, "spare"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, DeviceChangeEvent::Kind::Arrival);
    EXPECT_EQ(events[1].instanceId, "1-1"); // the socket's name, as before
    EXPECT_EQ(events[1].devicePath, "sim:spare");
    EXPECT_TRUE(spare->Present());
    std::vector<platform::DiskInterface> disks;
    ASSERT_TRUE(fx.ListDiskInterfaces(disks));
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].devicePath, "sim:spare");
    EXPECT_FALSE(fx.Insert(root, 2, "spare")); // no longer on the cart

    // The drive taken out can go into another port; an unplugged drive is taken out silently.
    ASSERT_TRUE(fx.Insert(root, 2, "first"));
    ASSERT_TRUE(fx.Unplug(root, 2));
    events.clear();
    ASSERT_TRUE(fx.Remove(root, 2));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(fx.Plug(root, 2));
}

// A drive in the diagnostic program (it lives in the controller's RAM) that loses its power comes
// back in what its flash holds: a blank drive in its loader, a drive with firmware in that
// firmware. One that keeps its power (a re-enumeration, a port the host disables, a hub reset
// that leaves its ports powered) stays in GDP with its RAM.
TEST(SimFixture, APowerCycleBootsFromFlashAReenumerationKeepsTheMode) {
    using sim::ControllerMode;
    using Detach = sim::SimFixture::Detach;
    const struct {
        const char* event;
        bool powerLost;
    } events[] = {{"unplug", true},          {"hub unplugged", true},  {"taken out, put back", true},
                  {"re-enumeration", false}, {"port disabled", false}, {"hub ports disabled", false}};
    for (const ControllerMode placed : {ControllerMode::Loader, ControllerMode::SystemFw})
        for (const auto& e : events) {
            SCOPED_TRACE(std::string(sim::ModeName(placed)) + ", " + e.event);
            sim::SimBus bus;
            sim::SimFixture fx(bus);
            const int root = fx.AddRootHub(2);
            const int hub = fx.AddHub(root, 1, 2);
            sim::SimDriveConfig cfg;
            cfg.mode = placed;
            auto drive = fx.PlaceDrive(hub, 2, "d", cfg);
            // The host loaded its program and jumped into it.
            const std::vector<uint8_t> program(64, 0x47);
            drive->WriteRam(0x1000, program);
            drive->SetMode(ControllerMode::Gdp);
            drive->SetVendorTunnel(true);
            const std::string what = e.event;
            if (what == "unplug") {
                ASSERT_TRUE(fx.Unplug(hub, 2));
                EXPECT_FALSE(drive->Present());
                ASSERT_TRUE(fx.Plug(hub, 2));
            } else if (what == "hub unplugged") {
                ASSERT_TRUE(fx.Unplug(root, 1));
                ASSERT_TRUE(fx.Plug(root, 1));
            } else if (what == "taken out, put back") {
                ASSERT_TRUE(fx.Remove(hub, 2));
                ASSERT_TRUE(fx.Insert(hub, 2, "d"));
            } else if (what == "re-enumeration") {
                ASSERT_TRUE(fx.Reenumerate(hub, 2));
            } else if (what == "port disabled") {
                ASSERT_TRUE(fx.Unplug(hub, 2, Detach::PowerKept));
                EXPECT_FALSE(drive->Present());
                ASSERT_TRUE(fx.Plug(hub, 2));
            } else {
                ASSERT_TRUE(fx.Unplug(root, 1, Detach::PowerKept));
                ASSERT_TRUE(fx.Plug(root, 1));
            }
            EXPECT_TRUE(drive->Present());
            EXPECT_EQ(drive->Mode(), e.powerLost ? placed : ControllerMode::Gdp);
            EXPECT_EQ(drive->VendorTunnelEnabled(), !e.powerLost);
            EXPECT_EQ(drive->ReadRam(0x1000, 64), e.powerLost ? std::vector<uint8_t>(64, 0) : program);
        }
}

TEST(SimFixture, PortsAreCheckedWhenBuilding) {
    sim::SimBus bus;
    sim::SimFixture fx(bus);
    const int root = fx.AddRootHub(2);
    EXPECT_NE(fx.PlaceDrive(root, 1, "a"), nullptr);
    EXPECT_EQ(fx.PlaceDrive(root, 1, "b"), nullptr); // taken
    EXPECT_EQ(fx.PlaceDrive(root, 3, "c"), nullptr); // no such port
    EXPECT_EQ(fx.AddHub(7, 1, 4), -1);
    EXPECT_EQ(fx.PlaceCurrentBoard(root, 2, "a"), nullptr); // name in use
}

TEST(SimFixture, BoardAnswersOnItsPathDrivesOnTheBus) {
    sim::SimBus bus;
    sim::SimFixture fx(bus);
    const int root = fx.AddRootHub(2);
    fx.PlaceCurrentBoard(root, 1, "board");
    fx.PlaceDrive(root, 2, "drive");

    platform::ScsiRequest inquiry;
    uint8_t data[36] = {};
    inquiry.cdb = {0x12, 0, 0, 0, 36};
    inquiry.cdbLen = 6;
    inquiry.dir = platform::XferDir::In;
    inquiry.data = data;
    inquiry.dataLen = sizeof data;
    ASSERT_EQ(fx.Scsi("sim:board", inquiry), platform::IoStatus::Ok);
    EXPECT_EQ(std::memcmp(data + 8, "ALIENTEK", 8), 0);
    ASSERT_EQ(fx.Scsi("sim:drive", inquiry), platform::IoStatus::Ok);
    EXPECT_NE(std::memcmp(data + 8, "ALIENTEK", 8), 0);

    platform::ScsiRequest unknown;
    unknown.cdb = {0xC2};
    unknown.cdbLen = 12;
    ASSERT_EQ(fx.Scsi("sim:board", unknown), platform::IoStatus::Ok);
    EXPECT_EQ(unknown.scsiStatus, 2);

    fx.Unplug(root, 1);
    EXPECT_EQ(fx.Scsi("sim:board", inquiry), platform::IoStatus::OpenFailed);
}

TEST(SimFixture, PartitionsComeFromTheMbrAndBadEntriesAreIgnored) {
    sim::SimBus bus;
    sim::SimFixture fx(bus);
    const int root = fx.AddRootHub(1);
    auto drive = fx.PlaceDrive(root, 1, "d");
    ASSERT_TRUE(fx.AddPartition("d", 2, 2048, 1000));
    EXPECT_FALSE(fx.AddPartition("d", 5, 2048, 1000));
    EXPECT_FALSE(fx.AddPartition("d", 1, 2048, drive->Config().userSectors));

    // An entry reaching past the end of the disk (written behind the fixture's back).
    std::vector<uint8_t> mbr = drive->ReadSectors(0, 1);
    const uint32_t huge = 0xFFFFFF00u;
    mbr[446 + 4] = 0x83;
    std::memcpy(&mbr[446 + 8], &huge, 4);
    std::memcpy(&mbr[446 + 12], &huge, 4);
    drive->WriteSectors(0, mbr);

    std::vector<platform::VolumeInfo> volumes;
    ASSERT_TRUE(fx.ListVolumes("sim:d", volumes));
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].node, "sim:dp2");
    EXPECT_EQ(volumes[0].partitionNumber, 2u);
    EXPECT_EQ(volumes[0].kind, platform::VolumeKind::Removable);
}

} // namespace

// The fixture as the host's naming and events see its drives: device paths numbered as the
// kernel numbers its nodes, drives that re-enumerate at their own mode changes and resets, removals read late,
// and every event numbered as the kernel numbers its events.
#include "platform/disk_source.h"
#include "sim/sim_fixture.h"
#include "sim/sim_scenario.h"
#include "sim_test_support.h"

#include <gtest/gtest.h>

using namespace simtest;
using platform::DeviceChangeEvent;

namespace {

class FixtureEventsTest : public ::testing::Test {
protected:
    FixtureEventsTest() {
        root_ = fx_.AddRootHub(2);
        first_ = fx_.PlaceDrive(root_, 1, "first", Config());
        fx_.ShelveDrive("spare", Config());
        fx_.Subscribe([this](const DeviceChangeEvent& e) { events_.push_back(e); });
    }
    static sim::SimDriveConfig Config() {
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::SystemFw;
        return cfg;
    }
    // The events since the last look, as "R 1-1 #4" / "A 1-1@peer #5".
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        for (const auto& e : events_)
            out.push_back(std::string(e.kind == DeviceChangeEvent::Kind::Removal ? "R " : "A ") + e.instanceId + " #" +
                          std::to_string(e.seqnum));
        events_.clear();
        return out;
    }
    static Reply Reset(const std::string& path) { return Send(path, {0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }

    platform::VirtualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    sim::SimBus bus_;
    sim::SimFixture fx_{bus_};
    sim::ScopedSimFixture installed_{fx_};
    int root_ = 0;
    std::shared_ptr<sim::SimDrive> first_;
    std::vector<DeviceChangeEvent> events_;
};

// Numbered paths as the kernel gives them: the host's own disk first at the first look, then the
// others in the order placed; a freed number goes to the next disk that arrives, in any socket;
// a drive that left is not reached through its old node; a number stays taken while a request
// holds its node, so a drive back before its request ends gets another. Events carry the node,
// the node tells its USB device, and a device at the socket's other speed is named by its socket.
TEST_F(FixtureEventsTest, NodesAreNumberedAsTheKernelNumbersThem) {
    fx_.PlaceDrive(root_, 2, "second", Config());
    fx_.AddSataDisk("system", Config());
    fx_.SetHostDisk("system");
    fx_.SetHostEvents({true, 0u, false});
    fx_.Mount("second", 0, "/media/op/SECOND");
    EXPECT_EQ(fx_.DiskPathOf(root_, 1), "sim:/dev/sg1");
    EXPECT_EQ(fx_.DiskPathOf(root_, 2), "sim:/dev/sg2");
    std::vector<platform::DiskInterface> disks;
    ASSERT_TRUE(fx_.ListDiskInterfaces(disks));
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].devicePath, "sim:/dev/sg1");
    EXPECT_EQ(AtaTextOf(Identify("sim:/dev/sg1").data, 20, 20), "SIM00000000000000001");
    EXPECT_EQ(fx_.UsbDeviceOf("sim:/dev/sg2"), "1-2");
    EXPECT_EQ(fx_.UsbDeviceOf("sim:/dev/sg0"), ""); // the host's SATA disk
    std::vector<platform::VolumeInfo> volumes;
    ASSERT_TRUE(fx_.ListVolumes("sim:/dev/sg2", volumes));
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].node, "sim:/dev/sdc");
    platform::StorageDeviceNumber number;
    ASSERT_EQ(fx_.DeviceNumber("sim:/dev/sg2", number), IoStatus::Ok);
    EXPECT_EQ(number.DeviceNumber, (8u << 20) | 32u);

    // The first drive leaves: its number goes to the spare put into the other socket's place.
    ASSERT_TRUE(fx_.Remove(root_, 1));
    EXPECT_EQ(Identify("sim:/dev/sg1").io, IoStatus::OpenFailed);
    ASSERT_TRUE(fx_.Remove(root_, 2));
    ASSERT_TRUE(fx_.Insert(root_, 2, "spare"));
    EXPECT_EQ(fx_.DiskPathOf(root_, 2), "sim:/dev/sg1");
    const std::size_t before = bus_.Find("spare")->Transcript().size();
    EXPECT_TRUE(Identify("sim:/dev/sg1").Good());
    EXPECT_EQ(bus_.Find("spare")->Transcript().size(), before + 1);
    EXPECT_EQ(fx_.UsbDeviceOf("sim:/dev/sg1"), "1-2");
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_EQ(events_[0].devicePath, "sim:/dev/sg1");
    EXPECT_EQ(events_[2].devicePath, "sim:/dev/sg1");
    EXPECT_EQ(fx_.DeviceEventSeqnum(), events_[2].seqnum);

    // A drive back at once from its reset, while the reset's request still holds its node, gets
    // the next free number; its old one is free once the request ended.
    fx_.SetHostEvents({true, 0u, false});
    ASSERT_TRUE(fx_.Insert(root_, 1, "first"));
    EXPECT_EQ(fx_.DiskPathOf(root_, 1), "sim:/dev/sg2");
    EXPECT_TRUE(Reset("sim:/dev/sg2").Good());
    EXPECT_EQ(fx_.DiskPathOf(root_, 1), "sim:/dev/sg3");
    EXPECT_EQ(fx_.OpenNodeCount(), 0);
    ASSERT_TRUE(fx_.Remove(root_, 2));
    ASSERT_TRUE(fx_.Insert(root_, 2, "second"));
    EXPECT_EQ(fx_.DiskPathOf(root_, 2), "sim:/dev/sg1");
    EXPECT_EQ(fx_.SocketOf("1-1@peer"), "1-1");
    EXPECT_EQ(fx_.SocketOf("1-1"), "1-1");
}

// A drive re-enumerates at its own mode change: its removal as the request ends, requests that
// do not open while it is away, its arrival at the other speed at the first look once the delay
// has passed (0: at once). Read late, the removal reaches the host after the arrival, once the
// drive answered a request again, still numbered before it. Without the option it stays on the
// bus.
TEST_F(FixtureEventsTest, AModeChangeReenumeratesTheDrive) {
    const struct {
        const char* name;
        std::optional<uint32_t> ms;
        bool late;
        std::vector<std::string> atTheReset, afterARequest, back;
    } cases[] = {
        {"off", std::nullopt, false, {}, {}, {}},
        {"300 ms", 300, false, {"R 1-1 #1"}, {}, {"A 1-1@peer #2"}},
        {"at once", 0, false, {"R 1-1 #1", "A 1-1@peer #2"}, {}, {}},
        {"read late", 0, true, {"A 1-1@peer #2"}, {"R 1-1 #1"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBus bus;
        sim::SimFixture fx(bus);
        const int root = fx.AddRootHub(1);
        fx.PlaceDrive(root, 1, "d", Config());
        fx.SetHostEvents({false, c.ms, c.late});
        std::vector<DeviceChangeEvent> seen;
        fx.Subscribe([&](const DeviceChangeEvent& e) { seen.push_back(e); });
        sim::ScopedSimFixture installed(fx);
        const auto events = [&] {
            std::vector<std::string> out;
            for (const auto& e : seen)
                out.push_back(std::string(e.kind == DeviceChangeEvent::Kind::Removal ? "R " : "A ") + e.instanceId +
                              " #" + std::to_string(e.seqnum));
            seen.clear();
            return out;
        };
        EXPECT_TRUE(Reset("sim:d").Good());
        EXPECT_EQ(events(), c.atTheReset);
        const bool away = c.ms.value_or(0) > 0;
        clock_.Advance(299);
        EXPECT_EQ(Identify("sim:d").io, away ? IoStatus::OpenFailed : IoStatus::Ok);
        EXPECT_EQ(fx.DeviceNameOf(root, 1), away ? "" : (c.ms ? "1-1@peer" : "1-1"));
        EXPECT_EQ(events(), c.afterARequest);
        clock_.Advance(1);
        std::vector<platform::DiskInterface> disks;
        ASSERT_TRUE(fx.ListDiskInterfaces(disks)); // a look at the bus
        EXPECT_EQ(disks.size(), 1u);
        EXPECT_EQ(events(), c.back);
        EXPECT_TRUE(Identify("sim:d").Good());
        EXPECT_TRUE(events().empty());
    }
}

// A drive taken out while the removal of its re-enumeration is still held back: that removal
// comes first, then the drive's own.
TEST_F(FixtureEventsTest, ARemovalHeldBackComesBeforeTheDrivesTakingOut) {
    fx_.SetHostEvents({false, 0, true});
    EXPECT_TRUE(Reset("sim:first").Good());
    EXPECT_EQ(Events(), std::vector<std::string>{"A 1-1@peer #2"});
    ASSERT_TRUE(fx_.Remove(root_, 1));
    EXPECT_EQ(Events(), (std::vector<std::string>{"R 1-1 #1", "R 1-1@peer #3"}));
}

// The [host] section of a scenario sets the fixture's naming and events.
TEST(FixtureHostSection, ScenarioKeysSetTheHostsNamingAndEvents) {
    const std::string drive = "[root r]\nports = 1\n[drive d]\non = r:1\nmode = system\n";
    std::string error;
    auto s = sim::LoadScenario("[host h]\npaths = number\nreenumerate = 250\nlate-removal = yes\n" + drive, error);
    ASSERT_NE(s, nullptr) << error;
    EXPECT_EQ(s->Fixture().DiskPathOf(s->Hub("r"), 1), "sim:/dev/sg0");
    auto plain = sim::LoadScenario(drive, error);
    ASSERT_NE(plain, nullptr) << error;
    EXPECT_EQ(plain->Fixture().DiskPathOf(plain->Hub("r"), 1), "sim:d");
    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"[host h]\npaths = sg\n", "line 2: paths must be drive or number"},
        {"[host h]\nreenumerate = 60001\n", "line 2: reenumerate"},
        {"[host h]\n[host g]\n", "line 2: a second [host] section"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(sim::LoadScenario(r.text, error), nullptr) << r.text;
        EXPECT_EQ(error.rfind(r.error, 0), 0u) << error;
    }
}

} // namespace

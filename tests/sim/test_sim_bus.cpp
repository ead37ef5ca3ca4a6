// The bus: "sim:" paths, drives coming and going at run time, and several ports in parallel.
#include "sim_test_support.h"

#include <atomic>
#include <thread>

using namespace simtest;

namespace {

// Bare fixture: each test attaches its own drives to the shared bus.
class BusTest : public SimTest {};

TEST_F(BusTest, PathsMapToDrives) {
    // No drive named "none" is attached, so the open fails before any command.
    EXPECT_EQ(Identify("sim:none").io, IoStatus::OpenFailed);
    auto d = bus.Attach("x", {});
    EXPECT_EQ(bus.Find("x"), d);
    EXPECT_EQ(sim::SimBus::PathOf("x"), "sim:x");
    EXPECT_TRUE(Identify("sim:x").Good());
    platform::StorageDeviceNumber n;
    ASSERT_EQ(platform::GetStorageDeviceNumber("sim:x", n), IoStatus::Ok);
    EXPECT_EQ(n.DeviceType, 7u);
    EXPECT_TRUE(bus.Detach("x"));
    // The name is already gone, so a second detach returns false.
    EXPECT_FALSE(bus.Detach("x"));
    EXPECT_EQ(Identify("sim:x").io, IoStatus::OpenFailed);
}

TEST_F(BusTest, WithoutABackendSimPathsFailToOpen) {
    bus.Attach("x", {});
    // With the backend cleared, sim: paths do not reach the bus although "x" is attached; the
    // backend is restored afterwards.
    platform::SetSimBackend(nullptr);
    EXPECT_EQ(Identify("sim:x").io, IoStatus::OpenFailed);
    platform::SetSimBackend(&bus);
}

TEST_F(BusTest, PortsRunInParallelWhileDrivesComeAndGo) {
    constexpr int kPorts = 6;
    for (int i = 0; i < kPorts; ++i) {
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::Gdp;
        cfg.vendorTunnelEnabled = true;
        // One busy poll follows each program start.
        cfg.programBusyPolls = 1;
        bus.Attach("p" + std::to_string(i), cfg);
    }
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < kPorts; ++i) {
        workers.emplace_back([&, i] {
            const std::string path = "sim:p" + std::to_string(i);
            for (int k = 0; k < 200; ++k) {
                // The first status query after the start answers busy, but its echo byte is still
                // 0xE5, which is all the next check reads.
                if (!Tunnel(path, CommandSector(0x02), XferDir::In, 1).Good())
                    ++failures;
                if (Tunnel(path, CommandSector(0x00), XferDir::In, 1).data[0] != 0xE5)
                    ++failures;
            }
        });
    }
    // Meanwhile another drive is plugged in and out.
    std::thread plug([&] {
        // The loop runs until every worker is joined, so attach and detach race with all the
        // ports' traffic.
        for (int k = 0; !stop; ++k) {
            bus.Attach("hot", {});
            (void)Identify("sim:hot");
            bus.Detach("hot");
        }
    });
    for (auto& w : workers)
        w.join();
    stop = true;
    plug.join();
    EXPECT_EQ(failures.load(), 0);
    // Each "hot" pass ends with a detach, so only the six ports remain.
    EXPECT_EQ(bus.Names().size(), static_cast<size_t>(kPorts));
    for (int i = 0; i < kPorts; ++i)
        EXPECT_EQ(bus.Find("p" + std::to_string(i))->RequestCount(), 800u);
}

} // namespace

/*
 * Fixture for the device-operation tests: it attaches simulated drives to fixed ports, installs a
 * virtual clock and the simulated bus for the test's lifetime, and gathers debug output into a
 * line list guarded by a mutex. The constructor resets the global records before it sets the
 * timeouts and geometry, then installs the log sink. The destructor removes the sink, clears both
 * ports' stop flags and resets the records again, so no test sees another's settings. Count and
 * Commands read back what the log and a drive's transcript hold.
 */
#pragma once
// A SATA-tunnel drive (port 3) and a bridge-path drive (port 4) on a simulated bus, the
// virtual clock, a captured debug log and clean settings records: the ground of the
// device-operation tests.
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/stop.h"
#include "records/records.h"
#include "sim/sim_bus.h"
#include "support/temp_dir.h"
#include "zavuv/ap_instance.h"
#include "zavuv/port_buffers.h"
#include "zavuv/rdt_pattern_page.h"
#include "zavuv/side_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace devops_test {

constexpr uint8_t kSata = 3;
constexpr uint8_t kBridge = 4;

// Zeroes the shared settings records and the instance table, sets the working SATA bus mode back
// to 2 and drops any K1 settings or MP tool INI page text; both the constructor and the destructor
// call it.
inline void ResetRecords() {
    ResetApInstances();
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(&AP_RDT_Param, 0, sizeof AP_RDT_Param);
    std::memset(&AP_FlashSet, 0, sizeof AP_FlashSet);
    std::memset(&AP_Flash, 0, sizeof AP_Flash);
    std::memset(&AP_FwSet, 0, sizeof AP_FwSet);
    std::memset(&AP_Param, 0, sizeof AP_Param);
    std::memset(IdentiyData, 0, sizeof IdentiyData);
    gWorkingSataBusMode = 2;
    DumpDebugFile = 0;
    SetK1SettingsText(std::nullopt);
    SetMPToolIniPageText(std::nullopt);
}

class DevOpsTest : public ::testing::Test {
protected:
    DevOpsTest() {
        ResetRecords();
        AP_INIState.SCSICMDTOValue = 33;
        AP_INIState.wDelay = 100;
        // Two channels of 32-sector pages (16 KB).
        AP_FlashSet.ucChannel = 2;
        AP_Flash.ucSectorPerPage = 32;
        // Appends take logMutex because output can come from port worker threads; onLog runs while
        // the lock is held, so a hook that calls Count or Logged would deadlock on this
        // non-recursive mutex.
        platform::SetDebuggerSink([this](std::string_view s) {
            std::lock_guard lock(logMutex);
            log.emplace_back(s);
            if (onLog)
                onLog(s);
        });
    }
    ~DevOpsTest() override {
        platform::SetDebuggerSink({});
        platform::ClearPortStop(kSata);
        platform::ClearPortStop(kBridge);
        ResetRecords();
    }

    // The front end is forced whatever cfg says, and bUSBPath 0 marks the tunnel path where
    // AttachBridge sets 1; attaching again replaces `sata`.
    std::shared_ptr<sim::SimDrive> AttachSata(sim::SimDriveConfig cfg = {}) {
        cfg.front = sim::FrontEnd::SataBridge;
        sata = bus.Attach("sata", cfg);
        AP_Instance[kSata].path = sim::SimBus::PathOf("sata");
        AP_Instance[kSata].bUSBPath = 0;
        return sata;
    }
    std::shared_ptr<sim::SimDrive> AttachBridge(sim::SimDriveConfig cfg = {}) {
        cfg.front = sim::FrontEnd::VendorBridge;
        bridge = bus.Attach("bridge", cfg);
        AP_Instance[kBridge].path = sim::SimBus::PathOf("bridge");
        AP_Instance[kBridge].bUSBPath = 1;
        return bridge;
    }
    // A drive of the port kind running `mode` with its vendor tunnel open.
    std::shared_ptr<sim::SimDrive> Drive(uint8_t port, sim::ControllerMode mode) {
        sim::SimDriveConfig cfg;
        cfg.mode = mode;
        cfg.vendorTunnelEnabled = true;
        return port == kSata ? AttachSata(cfg) : AttachBridge(cfg);
    }

    // Counts matching lines, not occurrences: a line holding the text twice adds one.
    int Count(const std::string& text) const {
        std::lock_guard lock(logMutex);
        int n = 0;
        for (const auto& line : log)
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }
    bool Logged(const std::string& text) const { return Count(text) > 0; }

    // Vendor commands of an opcode that reached the drive (one per command, not per phase).
    static int Commands(const sim::SimDrive& d, uint8_t opcode) {
        int n = 0;
        // Entries without an LBA always count; entries with one count only when its low byte is
        // 0xFF, so LBA 0x12FF counts and 0x1200 does not.
        for (const auto& e : d.Transcript())
            if (e.hasVendor && e.vendorOpcode == opcode && (!e.hasLba || (e.lba & 0xFF) == 0xFF))
                ++n;
        return n;
    }

    // Declaration order matters: each scope is built after, and destroyed before, the clock or bus
    // it installs.
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    sim::SimBus bus;
    sim::ScopedSimBus scoped{bus};
    std::shared_ptr<sim::SimDrive> sata;
    std::shared_ptr<sim::SimDrive> bridge;
    mutable std::mutex logMutex;
    std::vector<std::string> log;
    std::function<void(std::string_view)> onLog;
};

} // namespace devops_test

#pragma once
// A simulated drive that carries an earlier burn-in's results, and the host's flash settings
// and die map that match it: 4 channels x 2 CEs, 16 KB pages, 2 planes, the identity map and
// one result block per die, unless a test chooses another geometry.
#include "sim/sim_result_run.h"
#include "zavuv/loader_fixture.h"

#include <cstring>

namespace result_test {

using namespace loader_test;

struct ResultGeometry {
    uint8_t channels = 4, ces = 2, luns = 1, planes = 2;
    uint16_t pageKB = 16;
    uint16_t pages = 64; // pages per block
};

class ResultDriveTest : public LoaderTest {
protected:
    // The host's settings for the geometry: flash set, page map, identity die map.
    void UseGeometry(const ResultGeometry& g) {
        geo = g;
        AP_FlashSet.ucChannel = g.channels;
        AP_FlashSet.ucBank = g.ces;
        AP_FlashSet.ucDiePerCE = g.luns;
        AP_FlashSet.ucPlanes = g.planes;
        AP_FlashSet.wBlocks = static_cast<uint16_t>(kBlocks * g.luns);
        AP_Flash.wICBlock = static_cast<uint16_t>(kBlocks * g.luns);
        AP_Flash.ucSectorPerPage = static_cast<uint8_t>(g.pageKB * 2);
        AP_Flash.wPagesNum = g.pages;
        for (int i = 0; i < kPageMapEntries; ++i)
            wPageMap[i] = static_cast<uint16_t>(i);
        std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
        for (int c = 0; c < g.channels; ++c)
            for (int ce = 0; ce < g.ces; ++ce)
                for (int lun = 0; lun < g.luns; ++lun)
                    AP_INIState.b_die_2_cech_GDP[(ce * g.luns + lun) * 4 + c] =
                        static_cast<uint8_t>(c | ce << 2 | lun << 5);
    }
    sim::SimGeometry SimGeometryOf() const {
        sim::SimGeometry s;
        s.channels = geo.channels;
        s.cePerChannel = geo.ces;
        s.lunPerCe = geo.luns;
        s.planes = geo.planes;
        s.blocks = kBlocks;
        s.pageSizeKB = geo.pageKB;
        s.pages = geo.pages;
        return s;
    }
    // A drive on the SATA port in the given mode; without a run it carries no results. Its flash
    // holds `flashFirmware`, what it starts after a restart out of GDP.
    std::shared_ptr<sim::SimDrive> ResultDrive(sim::ControllerMode mode, const sim::SimResultRun* run,
                                               sim::ControllerMode flashFirmware = sim::ControllerMode::SystemFw) {
        return ResultDriveOn(kSata, mode, run, flashFirmware);
    }
    // The same drive on the SATA port or on the bridge-path port (kBridge).
    std::shared_ptr<sim::SimDrive> ResultDriveOn(uint8_t port, sim::ControllerMode mode, const sim::SimResultRun* run,
                                                 sim::ControllerMode flashFirmware = sim::ControllerMode::SystemFw) {
        sim::SimDriveConfig cfg;
        cfg.mode = mode;
        cfg.flashFirmware = flashFirmware;
        cfg.vendorTunnelEnabled = true;
        cfg.factoryBadPerMille = 0;
        cfg.geometry = SimGeometryOf();
        auto d = port == kBridge ? AttachBridge(cfg) : AttachSata(cfg);
        if (run != nullptr) {
            EXPECT_TRUE(d->LoadResultRun(*run));
        }
        return d;
    }
    sim::SimResultRun FixtureRun() const { return sim::FixtureResultRun(SimGeometryOf()); }
    // A drive behind a SATA bridge on its own port (several ports at once), carrying a run.
    std::shared_ptr<sim::SimDrive> BridgeResultDrive(uint8_t port, const std::string& name, sim::ControllerMode mode,
                                                     const sim::SimResultRun& run) {
        sim::SimDriveConfig cfg;
        cfg.mode = mode;
        cfg.vendorTunnelEnabled = true;
        cfg.factoryBadPerMille = 0;
        cfg.geometry = SimGeometryOf();
        cfg.front = sim::FrontEnd::SataBridge;
        auto d = bus.Attach(name, cfg);
        AP_Instance[port].path = sim::SimBus::PathOf(name);
        AP_Instance[port].bUSBPath = 0;
        EXPECT_TRUE(d->LoadResultRun(run));
        return d;
    }

    static constexpr uint16_t kBlocks = 64;
    ResultGeometry geo;
};

} // namespace result_test

#pragma once
// The supply-current check's ground: two channels of one CE, blocks 4 up to the end block
// checked, the current-measurement board on a root hub beside the drives a test places.
#include "records/records.h"
#include "test_disk_enum_fixture.h"
#include "zavuv/check_power.h"

#include <cstring>
#include <memory>
#include <string>

class CheckPowerFixture : public DiscoveryTest {
protected:
    explicit CheckPowerFixture(uint16_t endBlock) {
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        AP_FlashSet.ucChannel = 2;
        AP_FlashSet.ucBank = 1;
        AP_FlashSet.ucDiePerCE = 1;
        AP_Flash.ucSectorPerPage = 32;
        AP_INIState.SCSICMDTOValue = 33;
        AP_INIState.wCP_AssignBLK = 4;
        AP_INIState.wCP_AssignEndBLK = endBlock;
        board = fx.PlaceCurrentBoard(root, 4, "board", "ALIENTEK");
    }
    ~CheckPowerFixture() override { std::memset(&AP_INIState, 0, sizeof AP_INIState); }

    // A drive in the diagnostic program on root-hub port slot, reached by port.
    std::shared_ptr<sim::SimDrive> Place(int slot, uint8_t port, const std::string& name) {
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::Gdp;
        cfg.vendorTunnelEnabled = true;
        cfg.factoryBadPerMille = 0;
        auto d = fx.PlaceDrive(root, slot, name, cfg);
        AP_Instance[port].path = "sim:" + name;
        return d;
    }

    const int root = fx.AddRootHub(4);
    std::shared_ptr<sim::SimCurrentBoard> board;
};

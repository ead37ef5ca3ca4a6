#pragma once
// A hub of three drives in GDP mode with system firmware in their flash: two behind SATA
// bridges (ports 1 and 3), which carry the ATA commands and every vendor command, and one
// behind the vendor bridge (type 10, port 2), whose path carries neither the ATA commands nor
// the vendor commands whose header only a SATA port carries.
#include "drive_swap_fixture.h"

class BridgeHubTest : public DriveSwapTest {
protected:
    static constexpr const char* kDrives[3] = {"d0", "d1", "d2"};

    BridgeHubTest() {
        std::string s = "[flash wbg]\nchannels = 2\nce = 2\nluns = 1\nplanes = 2\nblocks = 1980\npages = 2304\n"
                        "page-kb = 16\nendurance = 3000\nid = 0xA5 0x3C 0x98 0xB3 0x76 0xE2\n"
                        "[root usb1]\nports = 1\nkind = usb2\n[hub h1]\non = usb1:1\nports = 4\n";
        const char* fronts[3] = {"sata-bridge\nbridge = 7", "vendor-bridge", "sata-bridge\nbridge = 7"};
        for (int d = 0; d < 3; ++d)
            s += "[drive d" + std::to_string(d) + "]\non = h1:" + std::to_string(d + 1) + "\nfront = " + fronts[d] +
                 "\nmode = gdp\nflash-firmware = system\nflash = wbg\nbad-per-mille = 0\nsectors = 500118192\n"
                 "serial = VD40000000000000" +
                 std::to_string(d + 1) + "\nseed = " + std::to_string(d + 1) + "\n";
        UseScenario(s, "h1");
        host_ = {true, 0u, false};
    }
};

#pragma once
// A scenario of many drives for runs over whole hubs: the sample settings' NAND part on 2
// channels of 2 CEs without factory bad blocks (every port can pass), drives in loader mode
// behind USB bridges, 16 to a hub.
#include <algorithm>
#include <string>

inline std::string LoaderBridgeDrives(int drives) {
    const int hubs = std::max(1, (drives + 15) / 16);
    std::string s = "[flash wbg]\nchannels = 2\nce = 2\nluns = 1\nplanes = 2\nblocks = 1980\npages = 2304\n"
                    "page-kb = 16\nendurance = 3000\nid = 0xA5 0x3C 0x98 0xB3 0x76 0xE2\n"
                    "[root usb1]\nports = " +
                    std::to_string(hubs) + "\nkind = usb2\n";
    for (int h = 1; h <= hubs; ++h)
        s += "[hub h" + std::to_string(h) + "]\non = usb1:" + std::to_string(h) + "\nports = 16\n";
    for (int d = 0; d < drives; ++d)
        s += "[drive d" + std::to_string(d) + "]\non = h" + std::to_string(d / 16 + 1) + ":" +
             std::to_string(d % 16 + 1) +
             "\nfront = sata-bridge\nbridge = 7\nmode = loader\nflash = wbg\nbad-per-mille = 0\nseed = " +
             std::to_string(d + 1) + "\n";
    return s;
}

// The same drives each in its GDP program with its system firmware in flash (the drives of a
// Copy Image run: a jump brings each into that firmware).
inline std::string SystemFirmwareBridgeDrives(int drives) {
    std::string s = LoaderBridgeDrives(drives);
    for (std::size_t at = s.find("mode = loader\n"); at != std::string::npos; at = s.find("mode = loader\n", at))
        s.replace(at, 14, "mode = gdp\nflash-firmware = system\nmodel = Dravo SSD 256GB\n");
    return s;
}

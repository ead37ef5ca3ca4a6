#pragma once
// Expected bytes of the ATA PASS-THROUGH(12) block that carries one vendor-tunnel transfer in
// each SATA transfer mode (0 PIO sector commands, 1 vendor PIO, 2 vendor UDMA). Written out
// here, apart from the library's own builder, so that tests check the wire independently.
#include <cstdint>
#include <vector>

namespace testsupport {

inline std::vector<uint8_t> TunnelCdb(bool write, uint8_t mode, uint8_t sectors, uint8_t lbaLow) {
    const uint8_t proto = write ? (mode == 2 ? 0x16 : 0x0A) : (mode == 2 ? 0x14 : 0x08);
    const uint8_t cmd = write ? (mode == 2   ? 0x88
                                 : mode == 1 ? 0x8F
                                             : 0x30)
                              : (mode == 2   ? 0x86
                                 : mode == 1 ? 0x8A
                                             : 0x20);
    return {0xA1, proto, static_cast<uint8_t>(write ? 0x06 : 0x0E), 0, sectors, lbaLow, 0x34, 0x12, 0xE0, cmd, 0, 0};
}

} // namespace testsupport

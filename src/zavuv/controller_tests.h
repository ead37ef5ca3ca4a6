#pragma once
// The controller's own test items: the bus interface test (the two controller test
// buffers) and the DRAM test (set-up sector, then the DRAM diagnostic).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The DRAM set-up sector built from the settings; false (sector untouched) when
// bDRAM_DM_RATIO is 0, which leaves the clock ratio undefined.
inline constexpr std::size_t kDramSetupSize = 512;
bool BuildDramSetupSector(std::array<uint8_t, kDramSetupSize>& sector);

// buffer: the 32 KB test-buffer image.
bool VP_PROC_BusInterfaceTest(uint8_t port, std::span<uint8_t> buffer);
// buffer: one sector for the diagnostic's reply; *out is set to 0.
bool VP_PROC_DramInterfaceTest(uint8_t port, uint8_t* buffer, uint8_t* out);

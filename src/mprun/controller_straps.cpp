/*
 * Reads the controller's strap pins into one packed value and matches its id bytes against the
 * known revisions.
 */
#include "mprun/controller_straps.h"

#include "zavuv/page_ops.h"

#include <cstring>

StrapPins ReadStrapPins(uint8_t port) {
    StrapPins s;
    s.gpio6 = VA_GetGPIO(port, 6) != 0;
    s.gpio7 = VA_GetGPIO(port, 7) != 0;
    s.gpio15 = VA_GetGPIO(port, 15) != 0;
    s.gpio16 = VA_GetGPIO(port, 16) != 0;
    // Example: GPIO16 and GPIO7 high give 8 + 2 = 10.
    s.value = s.gpio16 << 3 | s.gpio15 << 2 | s.gpio7 << 1 | s.gpio6;
    return s;
}

int ChipRevision(const uint8_t id[4]) {
    static constexpr uint8_t kIds[4][4] = {
        {0xFC, 0x05, 0xCA, 0x80}, {0x40, 0x2C, 0x3F, 0x55}, {0x85, 0x96, 0xCA, 0x75}, {0x48, 0x54, 0x0E, 0x45}};
    // The revision is the index of the first row equal to id.
    for (int r = 0; r < 4; ++r)
        if (std::memcmp(id, kIds[r], 4) == 0)
            return r;
    return -1;
}

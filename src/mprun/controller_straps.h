#pragma once
// What the controller tells of itself before any firmware runs: its four strap pins and the
// chip revision its id bytes name. The run's controller checks and the flash detection read
// them alike.
#include <cstdint>

// The controller's four strap pins and their value GPIO16 x 8 + GPIO15 x 4 + GPIO7 x 2 + GPIO6
// (a pin is 1 when its read answers non-zero).
struct StrapPins {
    uint8_t gpio16 = 0, gpio15 = 0, gpio7 = 0, gpio6 = 0;
    int value = 0;
};
StrapPins ReadStrapPins(uint8_t port);
// The revision that the four id bytes name, or -1 for an unknown chip.
int ChipRevision(const uint8_t id[4]);

#pragma once
// Setting the drive's maximum address through the system firmware.
#include <cstdint>

// count: the new number of user sectors (low and high 32 bits). The 48-bit commands are used
// when the count does not fit below 0x0FFFFFFF. True when both ATA commands succeeded; a count
// of 0 is refused.
bool VP_SetNativeMaxAddress(uint8_t port, uint8_t* buffer, uint32_t countLow, uint32_t countHigh);

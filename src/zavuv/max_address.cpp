#include "zavuv/max_address.h"

#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/std_cmd.h"

bool VP_SetNativeMaxAddress(uint8_t port, uint8_t* buffer, uint32_t countLow, uint32_t countHigh) {
    VP_JumpToSystem(port, buffer); // the commands below tell whether the drive listens
    const uint64_t count = (static_cast<uint64_t>(countHigh) << 32) | countLow;
    if (count == 0) {
        // No last address follows from an empty drive: count - 1 would wrap to the top.
        LogPrint("Port(%d) VP_SetNativeMaxAddress: a count of 0 sectors is refused\n", port + 1);
        return false;
    }
    const uint64_t maxLba = count - 1;
    if (countHigh != 0 || countLow > 0x0FFFFFFE) {
        if (VC_STD_ReadNativeMaxExt(port) != 1)
            return false;
        return VC_STD_SetMaxAddressExt(port, static_cast<uint32_t>(maxLba), static_cast<uint16_t>(maxLba >> 32)) == 1;
    }
    if (VC_STD_ReadNativeMax(port) != 1)
        return false;
    return VC_STD_SetMaxAddress(port, maxLba) == 1;
}

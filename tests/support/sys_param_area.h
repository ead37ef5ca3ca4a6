#pragma once
// The system parameter area of a system firmware's RAM image as a download of the settings in
// force leaves it: geometry record, the FWDPD fields the unpack reads (switches, extended
// blocks, bank set), the model text and the loader map naming blocks 0 and 1 of (channel,
// bank). Empty when the geometry does not pack.
#include "flashtables/sysfw_table_checks.h"
#include "records/records.h"
#include "zavuv/fwdpd_block.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

inline std::vector<uint8_t> SysParamArea(const char* model, uint8_t channel = 0, uint8_t bank = 0) {
    std::vector<uint8_t> area(4096, 0);
    if (!PackSysPageGeometry(area))
        return {};
    uint8_t* k = area.data() + kFwDpdOffset;
    uint32_t f0 = 0, f1 = 0;
    for (int i = 0; i < 32; ++i)
        if (const uint8_t* sw = FlashFunctionSwitch(i); sw && *sw)
            f0 |= 1u << i;
    for (int i = 0; i < 12; ++i)
        if (const uint8_t* sw = FlashFunctionSwitch(32 + i); sw && *sw)
            f1 |= 1u << i;
    std::memcpy(k + 148, &f0, 4);
    std::memcpy(k + 152, &f1, 4);
    std::memcpy(k + 100, &AP_Flash.wExtendBlock, 2);
    std::memcpy(k + 16, AP_INIState.FwBankSet, 8);
    std::memcpy(area.data() + kSysRamModelOffset, model, std::min<std::size_t>(std::strlen(model), 6));
    area[kSysRamLdrBlkOffset + channel * 8u + bank] = 0x03;
    return area;
}

} // namespace testsupport

// Arbitrary serial-number, WWN, OUI, vendor and custom-word texts into the IDENTIFY image of
// a head page: never a write outside the 512 bytes of the image.
#include "records/records.h"
#include "zavuv/identify_ops.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(IdentiyData, 0, sizeof IdentiyData);
    const uint8_t flags = data[0];
    AP_INIState.bToolMode = flags & 1;
    AP_INIState.enWWN = (flags >> 1) & 1;
    AP_INIState.EnVendorSpecific = (flags >> 2) & 1;
    AP_INIState.bSNInherit = AP_INIState.bInheritIdentify = (flags >> 3) & 1;
    // The rest is split into the texts at byte 0xFF.
    std::vector<std::string> parts(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i] ? data[i] : 'x');
    }
    parts.resize(6);
    std::strncpy(AP_INIState.OUI, parts[2].c_str(), sizeof AP_INIState.OUI);
    std::strncpy(AP_INIState.VendorSpecific, parts[3].c_str(), sizeof AP_INIState.VendorSpecific);
    std::strncpy(AP_INIState.ModelNum, parts[4].c_str(), sizeof AP_INIState.ModelNum);
    std::strncpy(IdentiyData[data[1]], parts[5].c_str(), sizeof IdentiyData[0]);
    // The page ends right after the image; the guard bytes around it must stay.
    const size_t at = AP_INIState.bToolMode ? 60 : 96;
    std::vector<uint8_t> page(at + 512 + 8, 0xA5);
    VA_WriteIdentifyData(3, std::span<uint8_t>(page).first(at + 512), true, parts[0].c_str(), parts[1].c_str());
    for (size_t i = at + 512; i < page.size(); ++i)
        if (page[i] != 0xA5)
            __builtin_trap();
    return 0;
}

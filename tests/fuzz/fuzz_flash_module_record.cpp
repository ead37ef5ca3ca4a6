// The flash-module record and the parameter page as a drive may answer them: decoding,
// matching against a small flash list, the derived settings and the summary.
#include "mprun/flash_auto_detect.h"
#include "mprun/flash_module_record.h"

#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    char part[21];
    PartNumberFromParamPage(bytes, part);
    FlashModuleRecord rec;
    std::string error;
    if (!ParseFlashModuleRecord(bytes, rec, error))
        return 0;
    static FlashRecord list[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(list[i].FlashID, data + 128 + 7 * i, 6);
        list[i].ucDiePerCE = data[i];
        std::snprintf(list[i].FlashFullName, sizeof list[i].FlashFullName, "PART%d", i);
    }
    const int starts[2] = {0, 2};
    const FlashMatch m = MatchFlashModule(rec, list, 3, starts, 2);
    static AP_INIState_T ini;
    ApplyFlashModuleSettings(rec, m, ini);
    (void)FlashDetectSummary(part, rec);
    (void)DefaultFlashCandidate();
    return 0;
}

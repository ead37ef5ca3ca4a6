/*
 * Maps the interface combo's items to flash interface codes and settles the NAND timing set.
 * SelectTimingSet sets Set_Timingmode and checks that TMC.ini has the section for it and the
 * current timing-interface code. It then re-reads the timing sets and checks for the command BIN,
 * whose path is built from the short name's first four characters, ucNandmem and the timing set's
 * NPU. If either check fails it falls back to set 0.
 */
#include "settings/flash_timing.h"

#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/notifier.h"
#include "settings/tmc_dram.h"
#include "zavuv/ini_engine.h"
#include "zavuv/log.h"

#include <array>
#include <cstdio>
#include <system_error>

using settings::FieldText;

namespace {

// Item i stands for code kItemCodes[i]: item 2 is code 3 and item 6 is code 7, while codes 2, 4, 5
// and 6 have no item.
constexpr std::array<int, kFlashInterfaceItems> kItemCodes = {0, 1, 3, 8, 9, 10, 7};

std::string NandKey() {
    return std::string(FieldText(AP_INIState.FlashUniName).substr(0, 4));
}

bool FileExists(const std::filesystem::path& p) {
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    return std::filesystem::is_regular_file(p, ec);
}

void FallBackToTimingSet0() {
    AP_FwSet.Set_Timingmode = 0;
    ReadTimingSection();
}

} // namespace

int InterfaceItemFromRecords() {
    for (std::size_t i = 0; i < kItemCodes.size(); ++i) {
        if (kItemCodes[i] == AP_Flash.ucInterface) {
            return static_cast<int>(i);
        }
    }
    AP_Flash.ucInterface = 0;
    AP_FwSet.ucInterface = 0;
    return 0;
}

std::optional<int> InterfaceOfItem(int item) {
    if (item < 0 || item >= kFlashInterfaceItems) {
        return std::nullopt;
    }
    return kItemCodes[static_cast<std::size_t>(item)];
}

bool ApplyInterfaceItem(int item) {
    const std::optional<int> code = InterfaceOfItem(item);
    if (!code) {
        return false;
    }
    AP_Flash.ucInterface = static_cast<uint8_t>(*code);
    AP_FwSet.ucInterface = static_cast<uint8_t>(*code);
    AP_FwSet.ucInterfaceMode = static_cast<uint8_t>(*code);
    return true;
}

bool TMCSectionExists(int timingMode, int interfaceMode) {
    return IniFindSection(TMCSectionName(timingMode, interfaceMode).c_str(), "TMC.ini");
}

std::string CommandBinFolderPart() {
    char part[32];
    // With ucNandmem 5 and NPU 12 this gives "005_12\".
    std::snprintf(part, sizeof part, "%03d_%d\\", AP_Flash.ucNandmem, AP_FwSet.timing_setting_after_setfeature[0].NPU);
    return part;
}

std::filesystem::path CommandBinPath() {
    const std::string key = NandKey();
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%s_%03d_", key.c_str(), AP_Flash.ucNandmem);
    return platform::ResolvePath("BIN\\" + key + "\\" + CommandBinFolderPart() + prefix +
                                 std::string(FieldText(AP_INIState.DEFAULTCmd)));
}

void ReadTimingSection() {
    ReadTMCIni(platform::ResolvePath("TMC.ini").string());
}

int SelectTimingSet(int item) {
    // A negative item, meaning no selection, becomes set 0.
    AP_FwSet.Set_Timingmode = static_cast<uint8_t>(item < 0 ? 0 : item);
    const std::string section = TMCSectionName(AP_FwSet.Set_Timingmode, AP_FwSet.ucInterfaceMode);
    if (TMCSectionExists(AP_FwSet.Set_Timingmode, AP_FwSet.ucInterfaceMode)) {
        LogPrint("[%s] is exist!!! \n", section.c_str());
    } else {
        settings::ShowMessage("[" + section + "] is not exist! Please check TMC setting, Reset to 0");
        AP_FwSet.Set_Timingmode = 0;
    }
    // The BIN check runs after this re-read, so its folder part uses the NPU in force after the
    // set just chosen is read.
    ReadTimingSection();
    if (!FileExists(CommandBinPath())) {
        settings::NotifyError("The \"" + CommandBinFolderPart() + "\" file cann't be found!\n");
        // The fallback does not check the BIN again, so set 0 stays in force even when its BIN is
        // missing too.
        FallBackToTimingSet0();
    }
    return AP_FwSet.Set_Timingmode;
}

#pragma once
// The MP-tool INI keys whose values the settings reader takes as paths (a file or folder the
// program reads or writes). The reader checks each of its path keys against this list when
// it is compiled, so a new path key cannot be missed by the check of a settings text that
// comes from a drive.
#include <filesystem>
#include <string>
#include <string_view>

namespace settings {

struct IniPathKey {
    const char* section;
    const char* key;
};

inline constexpr IniPathKey kIniPathKeys[] = {
    {"Setting", "CustIniFilePath"},   {"TestItems", "CopyImagePath"}, {"DeviceSetting", "ExtParaFile"},
    {"FlashSetting", "ExtFlashFile"}, {"FlashSetting", "LDPCFile1"},  {"FlashSetting", "LDPCFile2"},
    {"FlashSetting", "DEFAULTCmd"},   {"FlashSetting", "DEFAULTOp"},  {"FlashSetting", "BESTCmd"},
    {"FlashSetting", "BESTOp"},       {"FlashSetting", "SDRCmdTAL"},  {"FlashSetting", "DDRCmdTAL"},
    {"FlashSetting", "OpTAL"},        {"RDT", "DRAMPatinRoot"},       {"RDT", "RdtLogPath"},
    {"Sorting", "RdtLogPath"},
};

constexpr bool IsIniPathKey(std::string_view section, std::string_view key) {
    for (const IniPathKey& k : kIniPathKeys)
        if (section == k.section && key == k.key)
            return true;
    return false;
}

// The value the settings in force hold for a listed key ("" for one not listed).
std::string CurrentIniPathValue(const IniPathKey& key);

// True when the path a value names (as the reader resolves it: relative names under the
// program folder) lies inside the program folder; ".." that leaves it, and absolute paths
// elsewhere, do not.
bool IniPathInsideProgramFolder(std::string_view value, const std::filesystem::path& programDir);

} // namespace settings

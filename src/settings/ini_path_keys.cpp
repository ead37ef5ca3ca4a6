/*
 * Reads the path values of the listed INI keys from the settings in force, and tests whether a
 * path stays inside the program folder by comparing normalised path text.
 */
#include "settings/ini_path_keys.h"

#include "platform/paths.h"
#include "records/records.h"

#include <cstring>

namespace settings {

namespace {

// Stops at the first NUL or after N bytes, so a field filled to its end without a NUL still gives
// all N characters.
template <std::size_t N> std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}
template <std::size_t N> std::string Text(const uint8_t (&field)[N]) {
    const auto* p = reinterpret_cast<const char*>(field);
    return std::string(p, strnlen(p, N));
}

} // namespace

// Matches on the key alone, so both [RDT] and [Sorting] RdtLogPath give AP_RDT_Param.RdtLogPath.
std::string CurrentIniPathValue(const IniPathKey& k) {
    const std::string_view key = k.key;
    const AP_INIState_T& s = AP_INIState;
    if (key == "CustIniFilePath")
        return Text(s.CustIniFilePath);
    if (key == "CopyImagePath")
        return Text(s.CopyImagePath);
    if (key == "ExtParaFile")
        return Text(s.ExtParaFile);
    if (key == "ExtFlashFile")
        return Text(s.ExtFlashFile);
    if (key == "LDPCFile1")
        return Text(s.LDPCFile1);
    if (key == "LDPCFile2")
        return Text(s.LDPCFile2);
    if (key == "DEFAULTCmd")
        return Text(s.DEFAULTCmd);
    if (key == "DEFAULTOp")
        return Text(s.DEFAULTOp);
    if (key == "BESTCmd")
        return Text(s.BESTCmd);
    if (key == "BESTOp")
        return Text(s.BESTOp);
    if (key == "SDRCmdTAL")
        return Text(s.SDRCmdTAL);
    if (key == "DDRCmdTAL")
        return Text(s.DDRCmdTAL);
    if (key == "OpTAL")
        return Text(s.OpTAL);
    if (key == "DRAMPatinRoot")
        return Text(s.ucDRAMPatinRoot);
    if (key == "RdtLogPath")
        return Text(AP_RDT_Param.RdtLogPath);
    return {};
}

bool IniPathInsideProgramFolder(std::string_view value, const std::filesystem::path& programDir) {
    const std::filesystem::path root = programDir.lexically_normal();
    const std::filesystem::path full = platform::ResolvePath(value, programDir).lexically_normal();
    const std::filesystem::path rel = full.lexically_relative(root);
    // lexically_relative gives an empty path when the root names differ, as for a path on another
    // drive, so such a path counts as outside. The folder itself gives "." and counts as inside,
    // while "..\x" starts with ".." and does not.
    if (rel.empty())
        return false;
    return *rel.begin() != "..";
}

} // namespace settings

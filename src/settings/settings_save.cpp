#include "settings/settings_save.h"

#include "platform/paths.h"
#include "records/records.h"
#include "settings/mptool_ini.h"
#include "settings/notifier.h"
#include "zavuv/ini_engine.h"
#include "zavuv/log.h"

namespace settings {

std::filesystem::path ResolveSettingsPath(std::string_view path) {
    return platform::ResolvePath(path);
}

bool SaveSettingsToIni(std::string_view path) {
    const std::string resolved = ResolveSettingsPath(path).string();
    return SaveMPToolIni(resolved.c_str());
}

bool SaveIniTextToPath(std::string_view path) {
    const std::string resolved = ResolveSettingsPath(path).string();
    if (IniSaveMain(resolved.c_str()) == 1)
        return true;
    LogPrint("######### - Save Ini fail: %s\n", resolved.c_str());
    NotifyError("The file " + resolved + " could not be saved; the file on disk was left as it was!\n");
    return false;
}

bool WriteBackEngineText(std::string_view path) {
    const std::string text = IniGetRewriteText();
    if (text.empty() || text.front() == '\0')
        return true;
    return SaveIniTextToPath(path);
}

std::optional<std::string> ParaIniNameUnderRoot(const std::filesystem::path& root,
                                                const std::filesystem::path& chosen) {
    const std::filesystem::path rel = chosen.lexically_normal().lexically_relative(root.lexically_normal());
    if (rel.empty() || rel.is_absolute() || *rel.begin() == ".." || rel == ".")
        return std::nullopt;
    std::string name;
    for (const auto& part : rel) {
        if (!name.empty())
            name += '\\';
        name += part.string();
    }
    if (name.empty() || name.size() >= sizeof AP_INIState.ExtParaFile)
        return std::nullopt;
    return name;
}

} // namespace settings

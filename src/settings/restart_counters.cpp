#include "settings/restart_counters.h"

#include "records/fixed_text.h"
#include "settings/mptool_ini.h"
#include "settings/serial_mask.h"
#include "zavuv/ini_engine.h"
#include "zavuv/str_printf.h"

#include <array>
#include <optional>

namespace settings {

namespace {

struct LoadedCounters {
    std::string serialNum;
    std::string uid;
};

// What the readers take from text, on a staging copy; nothing when they refuse it.
std::optional<LoadedCounters> CountersOf(const std::string& text) {
    const std::string kept = IniGetMainText();
    IniRestoreMainText(text);
    auto staged = MPToolIniRecords::FromGlobals();
    const bool ok = ReadMPToolIniSections(*staged);
    IniRestoreMainText(kept);
    if (!ok)
        return std::nullopt;
    return LoadedCounters{std::string(FieldText(staged->ini.SerialNum)), std::string(FieldText(staged->ini.UID))};
}

// text with section/key set to value, through the engine's own setter; the engine's texts
// are put back.
std::string WithKey(const std::string& text, const char* section, const char* key, std::string_view value) {
    const std::string main = IniGetMainText();
    const std::string rewrite = IniGetRewriteText();
    IniRestoreMainText(text);
    IniSetString(section, key, std::string(value).c_str());
    std::string out = IniGetMainText();
    IniRestoreMainText(main);
    IniSetRewriteText(rewrite);
    return out;
}

} // namespace

KeptCounters KeepStationCounters(const std::string& text, std::string_view stationSN, std::string_view stationUID) {
    KeptCounters out{text, {}};
    std::optional<LoadedCounters> loaded = CountersOf(text);
    if (!loaded)
        return out;
    struct Counter {
        const char* name;
        const char* key;
        std::string LoadedCounters::*field;
        std::string_view station;
        // The sections its reader may take it from, in the order they are tried: [FwSetting]
        // UID takes over from [DeviceSetting] when the text's [FwSetting] EnWWN is 0.
        std::array<const char*, 2> sections;
    };
    const std::array<Counter, 2> counters = {{
        {"SN", "SerialNum", &LoadedCounters::serialNum, stationSN, {"DeviceSetting", nullptr}},
        {"UID (WWN)", "UID", &LoadedCounters::uid, stationUID, {"DeviceSetting", "FwSetting"}},
    }};
    for (const Counter& c : counters) {
        const std::string before = (*loaded).*c.field;
        if (CompareCounters(before, c.station) >= 0)
            continue;
        for (const char* section : c.sections) {
            if (section == nullptr)
                break;
            out.text = WithKey(out.text, section, c.key, c.station);
            loaded = CountersOf(out.text);
            if (!loaded || CompareCounters((*loaded).*c.field, c.station) >= 0)
                break;
        }
        out.lines.push_back(StrPrintf("the drive's settings hold the %s counter %s, below the station's %s: the "
                                      "station's counter stays",
                                      c.name, before.c_str(), std::string(c.station).c_str()));
        if (!loaded)
            break; // refused now, the mended text is refused at its load too: nothing moves back
    }
    return out;
}

} // namespace settings

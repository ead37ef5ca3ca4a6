/*
 * Builds a short form of the MP-tool settings text that keeps only what its readers need.
 * ReadNoting swaps the text in as the main INI text, runs the readers into a staging copy while
 * recording each lookup, and then restores the previous text. LeanMPToolIniText writes [Setting]
 * first, then the sections and keys that lookups marked as differing, with values copied as
 * written, plus window settings that are not at their defaults. The two page functions choose
 * between the whole text, the lean text and nothing.
 */
#include "settings/lean_mptool_ini.h"

#include "settings/mptool_ini.h"
#include "settings/profile_ini.h"
#include "zavuv/ini_engine.h"
#include "zavuv/log.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace settings {

namespace {

struct LeanSection {
    std::string name;
    std::vector<std::string> keys; // in the order the readers first looked them up
};

// Appends the section when it is new, so sections come out in first-seen order. The returned
// reference points into the vector and must be used before the next append.
LeanSection& SectionOf(std::vector<LeanSection>& sections, const std::string& name) {
    const auto it =
        std::find_if(sections.begin(), sections.end(), [&](const LeanSection& s) { return s.name == name; });
    if (it != sections.end())
        return *it;
    return sections.emplace_back(LeanSection{name, {}});
}

void Keep(std::vector<LeanSection>& sections, const std::string& section, const std::string& key) {
    LeanSection& s = SectionOf(sections, section);
    if (std::find(s.keys.begin(), s.keys.end(), key) == s.keys.end())
        s.keys.push_back(key);
}

// A value the profile reader gives back as it is: blanks at either end, or a pair of quotes
// around it, would be lost without quotes of its own.
std::string ProfileValueText(const std::string& v) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const bool edges = !v.empty() && (blank(v.front()) || blank(v.back()));
    const bool quoted = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
    // Example: a value with a leading blank is written inside quotes, a value already inside
    // quotes gets one more pair, and ab is written bare.
    return edges || quoted ? "\"" + v + "\"" : v;
}

// Runs the MP-tool INI's readers over text on a staging copy, noting every lookup.
bool ReadNoting(const std::string& text, std::vector<IniLookup>& lookups, std::string& error) {
    const std::string kept = IniGetMainText();
    IniRestoreMainText(text);
    IniRecordMainLookups(&lookups);
    // The readers fill a staging copy made from the globals, so the records in force are left as
    // they were.
    auto staged = MPToolIniRecords::FromGlobals();
    const bool ok = ReadMPToolIniSections(*staged);
    IniRecordMainLookups(nullptr);
    IniRestoreMainText(kept);
    error = staged->error;
    return ok;
}

} // namespace

std::optional<std::string> LeanMPToolIniText(const std::string& text, std::string* error) {
    std::vector<IniLookup> lookups;
    std::string refusal;
    if (!ReadNoting(text, lookups, refusal)) {
        if (error != nullptr)
            *error = refusal;
        return std::nullopt;
    }
    std::vector<LeanSection> sections;
    // [Setting] is created first, so it always leads the lean text even when no lookup touched it.
    SectionOf(sections, "Setting");
    for (const IniLookup& l : lookups) {
        if (l.kind == IniLookup::Kind::Section) {
            if (l.differs) // a section the readers found stays, keys or not
                SectionOf(sections, l.section);
        } else if (l.differs) {
            Keep(sections, l.section, l.key);
        }
    }
    // FlashUniName is kept whenever the text holds it, whether or not a lookup marked it.
    if (IniTextValue(text, "FlashSetting", "FlashUniName"))
        Keep(sections, "FlashSetting", "FlashUniName");

    const ProfileIni profile(std::filesystem::path(), text);
    std::string lean;
    for (const LeanSection& s : sections) {
        lean += "[" + s.name + "]\r\n";
        for (const std::string& key : s.keys)
            if (const std::optional<std::string> value = IniTextValue(text, s.name, key))
                lean += key + "=" + *value + "\r\n";
        if (s.name != "Setting")
            continue;
        // Window keys go only under [Setting], and only when their profile reading differs from
        // the key's default.
        for (const WindowSettingKey& k : kWindowSettingKeys)
            if (const std::string value = profile.ReadString("Setting", k.key, k.def); value != k.def)
                lean += std::string(k.key) + "=" + ProfileValueText(value) + "\r\n";
    }
    return lean;
}

std::string K1SettingsPageText() {
    const std::string text = IniGetMainText();
    std::string error;
    if (std::optional<std::string> lean = LeanMPToolIniText(text, &error))
        return std::move(*lean);
    LogPrint("######### - The settings have no lean form (%s): the K 1 page holds them whole\n", error.c_str());
    return text;
}

std::string MPToolIniPageText(std::size_t room) {
    std::string text = IniGetMainText();
    // Only a text shorter than room is kept whole. Example: with room 4096, a 5000-byte text whose
    // lean form is 1200 bytes keeps the lean form, and if the lean form is 4096 bytes or more the
    // page gets an empty text.
    if (text.size() < room)
        return text;
    std::string error;
    std::optional<std::string> lean = LeanMPToolIniText(text, &error);
    if (lean && lean->size() < room) {
        LogPrint("######### - The settings text of %zu bytes does not fit page 52's %zu bytes: it keeps their lean "
                 "text of %zu bytes\n",
                 text.size(), room, lean->size());
        return std::move(*lean);
    }
    LogPrint("######### - The settings text of %zu bytes fits page 52's %zu bytes neither whole nor lean (%s): the "
             "page keeps no settings\n",
             text.size(), room, lean ? (std::to_string(lean->size()) + " bytes").c_str() : error.c_str());
    return {};
}

} // namespace settings

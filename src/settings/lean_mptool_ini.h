#pragma once
// The settings as a lean MP-tool INI: only the keys whose value differs from what the reader
// takes when the key is missing, so that loading the lean text gives the same settings records
// as loading the whole file (the K 1 settings page holds it: the whole file no longer fits).
//
// What a missing key gives is not listed here: the MP-tool INI's own readers are run over the
// text on a staging copy while the INI engine notes every lookup (its default and whether the
// text gave something else), so every key they read is covered, and a key read with a default
// that its value equals is left out. The [Setting] keys the window reads through the profile
// reader are added by the same rule. [Setting] and [FlashSetting] FlashUniName are always
// there (K 2 checks them).
#include <cstddef>
#include <optional>
#include <string>

namespace settings {

// A [Setting] key the window reads through the profile reader, and what a missing key gives.
struct WindowSettingKey {
    const char* key;
    const char* def;
};
inline constexpr WindowSettingKey kWindowSettingKeys[] = {{"LogPath", "log"},
                                                          {"BackGroundText", ""},
                                                          {"BackGroundTextColor", "clWindowText"},
                                                          {"BackGroundColor", "clWindow"},
                                                          {"CustomTitle", "N/A"}};

// The lean text of the settings text given (lines end with CR LF); nothing, with the reader's
// refusal in error, when the readers refuse the text. The engine's main text is put back.
std::optional<std::string> LeanMPToolIniText(const std::string& text, std::string* error = nullptr);

// What the K 1 settings page holds for the engine's main text (the settings last loaded or
// saved): its lean text; the text itself (logged) when the readers refuse it.
std::string K1SettingsPageText();

// What page 52 of an MP download keeps for the engine's main text, room bytes for the text and
// its end: the text itself when it fits, else its lean text (as K 1 keeps it; both load the same
// settings) when that fits, else "" (logged): the page never keeps a cut text.
std::string MPToolIniPageText(std::size_t room);

} // namespace settings

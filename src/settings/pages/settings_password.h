#pragma once
// The settings password: a salted PBKDF2-SHA256 hash, never the password itself. The hash in
// force is [Station] SettingsPasswordHash of the station file Station.ini in the program
// folder (a file that stays with the station; MPTOOL.ini can be replaced by a drive's copy);
// without it, a built-in default hash. Stored form: "pbkdf2-sha256$<iterations>$<salt in
// hex>$<hash in hex>".
#include "platform/whole_file.h"
#include "settings/station_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace settings::pages {

using settings::kStationIniName;
inline constexpr int kSettingsPasswordIterations = 100000;

// The stored form for password with this salt (bytes) and iteration count.
std::string MakeSettingsPasswordHash(std::string_view password, std::string_view salt,
                                     int iterations = kSettingsPasswordIterations);

// True when password matches the stored form (compared in constant time); false for a
// malformed stored form.
bool VerifySettingsPassword(std::string_view password, std::string_view stored);

struct SettingsPasswordSource {
    std::string hash;
    bool isDefault = true;
    std::string problem; // the station file cannot be read: no password unlocks the settings
};
// The hash in force: Station.ini's, else (no file, or no hash in it) the built-in default;
// none when Station.ini is there but cannot be read.
SettingsPasswordSource SettingsPasswordInForce();

// Verifies against the hash in force; false whatever the password while Station.ini cannot be
// read.
bool CheckSettingsPassword(std::string_view password);

// At start-up: one log line while the built-in default is in force; when Station.ini cannot be
// read, one message to the operator naming the file and the reason, and what stays refused.
void LogSettingsPasswordSource();

// Sets [Station] SettingsPasswordHash of the station file to the hash of password with a
// fresh random salt, keeping the file's other lines. The file is saved whole, readable by its
// owner only (0600), and given to owner when one is named. False when it could not be
// written, or when the name holds a link or anything but a regular file, or a file that cannot
// be read (left as it was; why says which when it is given).
bool WriteStationPasswordHash(const std::filesystem::path& stationIni, std::string_view password,
                              std::string* why = nullptr, std::optional<platform::FileOwner> owner = std::nullopt);

} // namespace settings::pages

#pragma once
// The settings password: a salted PBKDF2-SHA256 hash, never the password itself. The hash in
// force is [Station] SettingsPasswordHash of the station file Station.ini in the program
// folder (a file that stays with the station; MPTOOL.ini can be replaced by a drive's copy);
// without it, a built-in default hash. Stored form: "pbkdf2-sha256$<iterations>$<salt in
// hex>$<hash in hex>".
#include <filesystem>
#include <string>
#include <string_view>

namespace settings::pages {

inline constexpr const char* kStationIniName = "Station.ini";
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
};
// The hash in force: Station.ini's, else the built-in default.
SettingsPasswordSource SettingsPasswordInForce();

// Verifies against the hash in force.
bool CheckSettingsPassword(std::string_view password);

// One log line at start-up while the built-in default is in force.
void LogSettingsPasswordSource();

// Sets [Station] SettingsPasswordHash of the station file to the hash of password with a
// fresh random salt, keeping the file's other lines. The file is saved whole and readable by
// its owner only (0600). False when it could not be written, or when the name holds a link or
// anything but a regular file, or a file that cannot be read (left as it was; why says which
// when it is given).
bool WriteStationPasswordHash(const std::filesystem::path& stationIni, std::string_view password,
                              std::string* why = nullptr);

} // namespace settings::pages

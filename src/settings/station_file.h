#pragma once
// The station file Station.ini of the program folder: the settings that stay with the station
// and never travel with MPTOOL.ini (the settings password's hash, the MES client, the MES log
// root). Only a file that is not there means "the built-in defaults": one that is there but
// cannot be read (its access bits, a link, a folder or a pipe in its place, too large, lines
// ending in lone CRs) fails
// closed, so that the settings stay locked and the MES steps refuse rather than run on
// defaults the site did not choose.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace settings {

inline constexpr const char* kStationIniName = "Station.ini";
// Far above any station file; a larger one is not read (and not taken as one).
inline constexpr std::size_t kStationFileMaxBytes = 1024 * 1024;

struct StationFile {
    enum class State { Absent, Read, Unreadable };
    State state = State::Absent;
    std::filesystem::path path;
    std::string text; // Read: the file's text
    std::string why;  // Unreadable: the reason ("Permission denied", "it is not a regular file")

    bool Unreadable() const { return state == State::Unreadable; }
    // "The station file <path> cannot be read (<why>)".
    std::string Problem() const;
    // [Station] key of the file's text; empty when absent, unset or unreadable.
    std::string Value(std::string_view key) const;
};

// Reads file without following a link and without blocking (a pipe in its place is refused).
// A UTF-8 byte-order mark at its start is not part of the text.
StationFile ReadStationFile(const std::filesystem::path& file);
// Station.ini of the program folder.
StationFile ReadStationFile();

} // namespace settings

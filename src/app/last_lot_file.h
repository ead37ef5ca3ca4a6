#pragma once
// The last lot a run had, kept in a station file of its own in the program folder, so that a
// restart knows the drives a run worked on and the automatic start does not run them again.
//
// The file is a text the program writes whole (new file, flush, rename): a "[LastLot]" header,
// then one "[Port]" section per port of the lot with its keys, one a line ("key=value"): "Port"
// (1-based), "Socket", "Written" (the serial the run wrote, none: absent) and "Before" (a serial
// its drive reported before the run; one line each). Bytes outside the printable ASCII range,
// '%' and '=' are written as "%XX". Keys the reader does not know are skipped; lines starting
// with ';' or '#' are comments; lines end in CR LF (LF alone reads the same). A port's end is
// not kept: the reader takes the program's start as every port's end.
#include "app/lot_changes.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr char kLastLotFile[] = "LastLot.ini";
// Far more than 128 ports with their serials.
inline constexpr std::size_t kLastLotMaxBytes = 1u << 20;

std::string LastLotText(const std::vector<LotPort>& lot);
// The lot of a file's text; nothing (why names the line) when a line is neither a section, a
// comment nor a key, a port is out of 1..128 or twice, or the header is missing.
std::optional<std::vector<LotPort>> ParseLastLot(std::string_view text, std::string& why);

// Saves the lot whole at file (a link there is replaced, never followed); false with why.
bool WriteLastLot(const std::filesystem::path& file, const std::vector<LotPort>& lot, std::string& why);

struct LastLotRead {
    std::optional<std::vector<LotPort>> lot; // the lot read (each port's endSeq 0)
    // When the file was not used: what the operator is told (the file set aside under a name of
    // its own, or left where it could not be moved). Empty: read, or no file.
    std::string told;
};
// Reads the program folder's file: a regular file of at most kLastLotMaxBytes, never through a
// link. Anything else at its name (a link, a FIFO, a folder, a file over the bound or one that
// is no lot) is set aside and told.
LastLotRead ReadLastLot(const std::filesystem::path& file);

} // namespace app

#pragma once
// The last lot a run had, kept in a station file of its own in the program folder, so that a
// restart knows the drives a run worked on and the automatic start does not run them again.
//
// The file is a text the program writes whole (new file, flush, rename): a "[LastLot]" header
// with "Ended" (0: the lot was kept at its START and its end was never recorded, so its drives
// may carry serials the file does not hold; 1: written again at the run's end; absent, as an
// earlier build wrote it: ended), then one "[Port]" section per port of the lot with its keys,
// one a line ("key=value"): "Port" (1-based), "Socket", "Written" (the serial the run wrote,
// none: absent) or, in a lot not ended, "Planned" (the serial START planned for the drive: it
// may have reached it or not), and "Before" (a serial its drive reported before the run; one
// line each). Bytes outside the printable ASCII range, '%' and '=' are written as "%XX". Keys
// the reader does not know are skipped; lines starting with ';' or '#' are comments; lines end
// in CR LF (LF alone reads the same). A port's end is not kept: the reader takes the program's
// start as every port's end.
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

// ended: the run's end wrote it (else START, before the lot's first command to a drive).
std::string LastLotText(const std::vector<LotPort>& lot, bool ended = true);
// The lot of a file's text; nothing (why names the line) when a line is neither a section, a
// comment nor a key, a port is out of 1..128 or twice, "Ended" is neither 0 nor 1, or the header
// is missing. ended (when given): whether the lot's end was recorded.
std::optional<std::vector<LotPort>> ParseLastLot(std::string_view text, std::string& why, bool* ended = nullptr);

// Saves the lot whole at file (a link there is replaced, never followed); false with why.
bool WriteLastLot(const std::filesystem::path& file, const std::vector<LotPort>& lot, std::string& why,
                  bool ended = true);

// Moves whatever stands at the file's name aside as it is, under a name of its own beside it (a
// link is renamed, never followed), as the reader does with one that is no lot: its new name, an
// empty path when nothing stood there, nothing when it could not be moved.
std::optional<std::filesystem::path> SetLastLotAside(const std::filesystem::path& file);

struct LastLotRead {
    std::optional<std::vector<LotPort>> lot; // the lot read (each port's endSeq 0)
    bool ended = true;                       // its end was recorded (or an earlier build wrote it)
    // When the file was not used: what the operator is told (the file set aside under a name of
    // its own, or left where it could not be moved). Empty: read, or no file.
    std::string told;
};
// Reads the program folder's file: a regular file of at most kLastLotMaxBytes, never through a
// link. Anything else at its name (a link, a FIFO, a folder, a file over the bound or one that
// is no lot) is set aside and told.
LastLotRead ReadLastLot(const std::filesystem::path& file);

} // namespace app

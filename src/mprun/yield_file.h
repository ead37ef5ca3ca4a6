#pragma once
// DRVSSD.log: the yield counters, an INI file in the log folder.
//   [TestRecord] TotalTestCount = drives tested, NumberOfPass = drives passed
// It is read as the station's own files are: without waiting, a regular file of its own (not
// a link) of at most 4 MiB. Anything else in its place is not used and never written over.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mprun {

inline constexpr char kYieldFileName[] = "DRVSSD.log";

struct YieldCounters {
    uint32_t totalCount = 0;
    uint32_t passCount = 0;
};

// A missing file or key reads as 0. A file that is there but is not used (a link, a FIFO, a
// device, a folder, over 4 MiB, unreadable, or damaged: a NUL byte in it, lines ending in lone
// CRs, a counter key whose value is not a decimal count, or NumberOfPass above TotalTestCount) reads as 0 too; refusal
// (when given) then says why, as a message goes on after the file's name.
YieldCounters ReadYieldFile(const std::filesystem::path& file, std::string* refusal = nullptr);
// The file's text with the counters (its other lines kept); nothing, with refusal (when given)
// set, when the file is there but is not used.
std::optional<std::string> YieldFileText(const std::filesystem::path& file, const YieldCounters& counters,
                                         std::string* refusal = nullptr);
// False when the file could not be written (or is there and not used).
bool WriteYieldFile(const std::filesystem::path& file, const YieldCounters& counters);
// Reset: 0 / 0 written as WriteYieldFile writes them, except that a damaged file (a regular
// file of its own that holds no counters to go on from) is written whole from nothing. A link,
// FIFO, device, folder or larger file stays as it is: false.
bool ResetYieldFile(const std::filesystem::path& file);

} // namespace mprun

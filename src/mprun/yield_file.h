#pragma once
// DRVSSD.log: the yield counters, an INI file in the log folder.
//   [TestRecord] TotalTestCount = drives tested, NumberOfPass = drives passed
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mprun {

struct YieldCounters {
    uint32_t totalCount = 0;
    uint32_t passCount = 0;
};

// A missing file or key, or a value that is no number, reads as 0.
YieldCounters ReadYieldFile(const std::filesystem::path& file);
// The file's text with the counters (its other lines kept); nothing when the file is there but
// cannot be read.
std::optional<std::string> YieldFileText(const std::filesystem::path& file, const YieldCounters& counters);
// False when the file could not be written.
bool WriteYieldFile(const std::filesystem::path& file, const YieldCounters& counters);

} // namespace mprun

#pragma once
// DRVSSD.log: the yield counters, an INI file in the log folder.
//   [TestRecord] TotalTestCount = drives tested, NumberOfPass = drives passed
#include <cstdint>
#include <filesystem>

namespace app {

struct YieldCounters {
    uint32_t totalCount = 0;
    uint32_t passCount = 0;
};

// A missing file or key, or a value that is no number, reads as 0.
YieldCounters ReadYieldFile(const std::filesystem::path& file);
// False when the file could not be written.
bool WriteYieldFile(const std::filesystem::path& file, const YieldCounters& counters);

} // namespace app

#pragma once
// What a [drive] section of a scenario file says about the controller's inputs and the data
// an earlier production left on the drive (see sim_scenario.h): chip id, status list, WWN
// and the pages laid down in NAND before the run.
#include "sim/sim_drive.h"
#include "sim/sim_scenario_text.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim::scenario {

// "chip-id = B0 B1 B2 B3".
std::array<uint8_t, 4> ParseChipId(const Entry& e);
// "sort-status = STATE ...": 0..255 or none each.
std::vector<std::optional<uint8_t>> ParseSortStatus(const Entry& e);
// "wwn = 16 hex digits": the eight bytes as a page holds them (four little-endian words,
// the first word from the first four digits).
std::array<uint8_t, 8> ParseWwn(const Entry& e);

enum class PageContent : uint8_t { SysTable, RdtTable, SortingResult, Fill };

struct PagePlan {
    NandAddr addr;
    PageContent content = PageContent::Fill;
    uint8_t fill = 0;
    int line = 0;
};

// "page = CH:BANK:BLOCK:PAGE CONTENT", checked against the drive's geometry.
PagePlan ParsePage(const Entry& e, const SimGeometry& g);
// The bytes of a planned page (one page of the geometry) for a drive of this configuration.
std::vector<uint8_t> BuildPage(const PagePlan& plan, const SimDriveConfig& cfg, const std::array<uint8_t, 8>& wwn);

} // namespace sim::scenario

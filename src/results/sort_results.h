#pragma once
// The result-block scan that the MP run calls (CheckSortingResult). The grading and the RDT
// mark reader live in easy_sort.h and rdt_mark_result.h, the MES station log in
// mes_station_log.h, the save-all of a port's results in save_all_sort_result.h.
#include <array>
#include <cstdint>

inline constexpr int kResultChannels = 4;
inline constexpr int kResultDieSlots = 16;
using ResultBlockTable = std::array<std::array<uint16_t, kResultDieSlots>, kResultChannels>;

// One result-block scan of the drive (GDP running): the table of block numbers per channel
// and die slot, 0 = none. False when the scan or its read-back fails.
bool CheckSortingResult(uint8_t port, ResultBlockTable& table);
// The scan itself, without CheckSortingResult's log line; a failed scan leaves the table zero.
bool ScanResultBlocks(uint8_t port, ResultBlockTable& table);

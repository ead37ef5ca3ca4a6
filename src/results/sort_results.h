#pragma once
// The sorting-result services that the MP run calls. CheckSortingResult reads the drive's
// result-block table; the grading and the RDT mark reader live in easy_sort.h and
// rdt_mark_result.h. The save-all, the MES station log and the SORT status check are still
// stand-ins: each logs its call and answers what StubResults() holds (tests set it).
#include <array>
#include <atomic>
#include <cstdint>

inline constexpr int kResultChannels = 4;
inline constexpr int kResultDieSlots = 16;
using ResultBlockTable = std::array<std::array<uint16_t, kResultDieSlots>, kResultChannels>;

// One result-block scan of the drive (GDP running): the table of block numbers per channel
// and die slot, 0 = none. False when the scan or its read-back fails.
bool CheckSortingResult(uint8_t port, ResultBlockTable& table);
// The scan itself, without CheckSortingResult's log line; a failed scan leaves the table zero.
bool ScanResultBlocks(uint8_t port, ResultBlockTable& table);

// Saves a port's sorting result.
bool SaveAllSortResult(uint8_t port);

struct ResultsStub {};
ResultsStub& StubResults();

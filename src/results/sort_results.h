#pragma once
// The sorting-result services that the MP run calls. CheckSortingResult reads the drive's
// result-block table; the others are stand-ins until the sorting-results side lands: each
// logs its call and answers what StubResults() holds (tests set it); so does the SORT status
// check.
#include <array>
#include <atomic>
#include <cstdint>

inline constexpr int kResultChannels = 4;
inline constexpr int kResultDieSlots = 16;
using ResultBlockTable = std::array<std::array<uint16_t, kResultDieSlots>, kResultChannels>;

// One result-block scan of the drive (GDP running): the table of block numbers per channel
// and die slot, 0 = none. False when the scan or its read-back fails.
bool CheckSortingResult(uint8_t port, ResultBlockTable& table);

// The RDT mark of one result block: 1 good, else the failure code (up to 103).
int VP_GetRDTMarkResult(uint8_t port, uint8_t* markBuffer, int channel, int dieSlot, uint16_t block);
// The grading verdict of a port's sorting result (0xFF none yet, 3 no result).
uint8_t GetEasySortResult(uint8_t port);
// Saves a port's sorting result; the MES station log of a port's run.
bool SaveAllSortResult(uint8_t port);
bool SaveNurbLog(uint8_t port);

// One SORT status check of the ticked connected ports (the SORT Status command and its 40 s
// timer): true while a port is still sorting, so that the timer goes on.
bool SortStatusCheck();

struct ResultsStub {
    std::atomic<int> rdtMarkAnswer{1};
    std::atomic<bool> stillSorting{false}; // SortStatusCheck's answer
    std::atomic<int> sortStatusChecks{0};
    std::atomic<uint8_t> sortVerdict{1};
    std::atomic<int> mesLogs{0}; // SaveNurbLog calls seen
    std::array<std::atomic<int>, 128> mesLogsByPort{};
};
ResultsStub& StubResults();

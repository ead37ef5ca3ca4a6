#pragma once
// The verdict byte of one result block as an error-table row: 1 = passed, 75 when the pages
// cannot be read or carry no mark, else the row of the first failure bit (103 for a run that
// did not finish, a row past the table's end).
#include <cstdint>
#include <span>

inline constexpr int kRdtMarkReadFail = 75;
inline constexpr int kRdtMarkNotFinished = 103;

// buffer: at least (channel slot + 1) x page size bytes.
int VP_GetRDTMarkResult(uint8_t port, std::span<uint8_t> buffer, int channel, int dieSlot, uint16_t block);
// The row for a FlashTestResult byte (1 when no tested bit is set).
int RdtMarkRow(uint8_t flashTestResult);

#pragma once
// The easy grading of a drive after a sorting or burn-in run: the result-block scan, then per
// die the bad-block table, the mark page and the whole-info page; the port's summary fields,
// its row of the result-block table and the shared thresholds are left for the window.
#include <cstdint>

enum class SortVerdict : uint8_t { Pass = 0, Fail = 1, ResultLess = 2, NoResult = 3, Warning = 4 };

// The verdict a port's stored byte holds: its low four bits, 0..4; anything else is none.
inline bool VerdictOf(uint8_t stored, SortVerdict& verdict) {
    const uint8_t v = stored & 0x0F;
    if (v > 4)
        return false;
    verdict = static_cast<SortVerdict>(v);
    return true;
}

// Grades the drive on port (0-based); the port runs the GDP program or the burn-in firmware.
SortVerdict GetEasySortResult(uint8_t port);

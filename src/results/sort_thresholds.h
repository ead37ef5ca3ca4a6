#pragma once
// The eight sorting thresholds of AP_RDT_Param that every result reader replaces with the
// values of the whole-info page it read. Several graders store them at once: each field is
// stored and loaded whole (relaxed atomic access), and the last writer wins. A grading judges
// against its own page's values, never these.
#include "results/result_pages.h"

#include <cstdint>

struct SortThresholds {
    uint16_t maxBBPerPlane = 0;       // wRdtMaxBadBlockPerPlane
    uint16_t maxBBPerDie = 0;         // wRdtMaxBadBlockPerDie
    uint16_t maxReadFailPerPlane = 0; // wRdtMaxReadFailBlock
    uint16_t maxPFPerPlane = 0;       // wRdtPgFailPerPlane
    uint16_t maxEFPerPlane = 0;       // wRdtEraseFailPerPlane
    uint16_t maxBBPerDrive = 0;       // wRDTBadperDrive
    uint16_t maxPFPerDrive = 0;       // ProgramBadperDrive
    uint16_t maxEFPerDrive = 0;       // EraseBadperDrive
};

SortThresholds ThresholdsOf(const RdtWholeInfo& page);
void StoreSortThresholds(const SortThresholds& t);
SortThresholds LoadSortThresholds();

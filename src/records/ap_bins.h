#pragma once
// AP_Bins: the firmware code bins of a download. In-memory only.
#include <cstdint>

inline constexpr int kMaxBins = 16;

struct AP_Bins_T {
    uint8_t ucNum;                // number of firmware code bins
    char sBinPath[kMaxBins][260]; // their paths
    uint32_t dwBinSizeKB[kMaxBins];
};
extern AP_Bins_T AP_Bins;

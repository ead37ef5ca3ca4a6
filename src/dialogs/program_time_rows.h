#pragma once
// The program time viewer's rows without the window: one per measured (non-zero) time of a
// port, bank by bank and inside each bank channel by channel, with its verdict against the
// program-time threshold.
#include "zavuv/ap_instance.h"

#include <cstdint>
#include <string>
#include <vector>

struct ProgramTimeRow {
    int no = 0; // 1, 2, ...
    int ch = 0;
    int bk = 0;
    uint32_t time = 0;   // microseconds
    std::string verdict; // "Warning" above the threshold, else "--"
};

// The rows of the first sample of table over channels x banks (capped at 4 x 8).
std::vector<ProgramTimeRow> ProgramTimeRows(const TimingTable& table, int channels, int banks, uint32_t threshold);

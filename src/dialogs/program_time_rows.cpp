/*
 * Turns a timing table into program time rows with no widget involved, skipping unmeasured (zero)
 * times.
 */
#include "dialogs/program_time_rows.h"

#include <algorithm>

std::vector<ProgramTimeRow> ProgramTimeRows(const TimingTable& table, int channels, int banks, uint32_t threshold) {
    std::vector<ProgramTimeRow> rows;
    // The view lists four channels and eight banks at most.
    channels = std::clamp(channels, 0, std::min(kTimingChannels, 4));
    banks = std::clamp(banks, 0, std::min(kTimingBanks, 8));
    for (int bk = 0; bk < banks; ++bk)
        for (int ch = 0; ch < channels; ++ch) {
            const auto t = static_cast<uint32_t>(table[ch][bk][0]);
            if (t == 0)
                continue;
            // Rows are numbered in the order they are kept, so skipped zeros leave no gaps. With
            // threshold 500, a time of 500 gives "--" and 501 gives "Warning".
            rows.push_back({static_cast<int>(rows.size()) + 1, ch, bk, t, t > threshold ? "Warning" : "--"});
        }
    return rows;
}

/*
 * Maps a logical channel and CE to the physical code built from bBank_Ch_Remap and to that code's
 * index in b_die_2_cech_GDP; out-of-range input gets none.
 */
#include "zavuv/loader_coordinates.h"

std::optional<DieLocation> LocateChannelCe(const AP_INIState_T& s, uint8_t channel, uint8_t ce) {
    if (channel >= 4 || ce >= 8)
        return std::nullopt;
    const uint8_t d = s.bBank_Ch_Remap[channel][ce];
    if (d == 0xFF)
        return std::nullopt;
    DieLocation loc;
    // A remap byte of 0x21 gives 1 x 4 | 2 = 6.
    loc.phChCe = static_cast<uint8_t>(((d & 0x0F) * 4) | (d >> 4));
    int found = -1;
    for (int k = 0; k < 64; ++k)
        if (s.b_die_2_cech_GDP[k] == loc.phChCe)
            found = k;
    if (found < 0)
        return std::nullopt;
    loc.writeCe = static_cast<uint8_t>(found >> 2);
    loc.writeCh = static_cast<uint8_t>(found & 3);
    return loc;
}

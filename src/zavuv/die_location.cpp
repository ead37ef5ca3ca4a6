/*
 * Finds where a logical channel/bank slot is written by looking up its byte in the INI state's
 * remap table and then the key's position in the die map.
 */
#include "zavuv/die_location.h"

#include "records/ap_inistate.h"

bool SlotInUse(const AP_INIState_T& s, int ch, int bank) {
    // An out-of-range index counts as an unused slot, which also keeps the lookup inside the 4 x 8
    // table.
    if (ch < 0 || ch >= 4 || bank < 0 || bank >= 8)
        return false;
    return s.bBank_Ch_Remap[ch][bank] != 0xFF;
}

std::optional<DieLocation> SlotWriteLocation(const AP_INIState_T& s, int ch, int bank) {
    if (!SlotInUse(s, ch, bank))
        return std::nullopt;
    const uint8_t d = s.bBank_Ch_Remap[ch][bank];
    // For example, d 0x21 gives key 1 x 4 + 2 = 6. If 6 last appears at position 9, the write
    // channel is 9 mod 4 = 1 and the write CE is 9 / 4 = 2.
    const auto key = static_cast<uint8_t>((d & 0x0F) * 4 + (d >> 4));
    int found = -1;
    // The scan continues past a match, so the last position wins.
    for (int p = 0; p < 64; ++p)
        if (s.b_die_2_cech_GDP[p] == key)
            found = p;
    if (found < 0)
        return std::nullopt;
    return DieLocation{d, static_cast<uint8_t>(found % 4), static_cast<uint8_t>(found / 4)};
}

/*
 * Reads which CE positions answered from a flash module record, tests a geometry position against
 * them, and formats one flash-ID reply as a memo line.
 */
#include "dialogs/flash_id_rows.h"

#include "zavuv/str_printf.h"

AnsweringCEs AnsweringFromModuleRecord(std::span<const uint8_t> record) {
    AnsweringCEs a;
    if (record.size() < 128)
        return a;
    a.known = true;
    // Pairs start at byte 64, and i + 1 < 128 keeps each channel byte inside the record, so at
    // most 32 pairs are read.
    for (std::size_t i = 64; i + 1 < 128; i += 2) {
        const uint8_t bank = record[i], channel = record[i + 1];
        if (bank == 0xFF)
            break;
        if (bank < 8 && channel < 4)
            a.at[bank][channel] = true;
    }
    return a;
}

bool PositionFailed(const AnsweringCEs& a, int bank, int channel, int channels, int banks) {
    return a.known && bank >= 0 && bank < banks && bank < 8 && channel >= 0 && channel < channels && channel < 4 &&
           !a.at[static_cast<std::size_t>(bank)][static_cast<std::size_t>(channel)];
}

std::string FlashIdMemoLine(int bank, std::span<const uint8_t> r) {
    // Bytes past the end of a short reply print as 0x00.
    auto b = [&](std::size_t i) { return i < r.size() ? r[i] : 0; };
    return StrPrintf("CE%d: 0x%02X,0x%02X,0x%02X,0x%02X,0x%02X,0x%02X", bank, b(0), b(1), b(2), b(3), b(4), b(5));
}

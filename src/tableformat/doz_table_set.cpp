/*
 * Gives bounded access to the DozTableSet buffers: one 16 KB window per table slot, the 4 x 16 u16
 * default-ratio array at the start of pDefRatio, and the two early counts kept after it.
 */
#include "tableformat/doz_table_set.h"

#include <cstring>

std::span<uint8_t> DozTableSet::Slot(std::size_t slot) {
    if (slot >= kDozTableSlots)
        return {};
    return std::span<uint8_t>(pTablePages).subspan(slot * kDozTableSlotSize, kDozTableSlotSize);
}

uint16_t DozTableSet::DefRatio(int channel, int slot) const {
    if (channel < 0 || channel >= 4 || slot < 0 || slot >= 16)
        return 0;
    uint16_t v;
    // memcpy avoids an unaligned read and gives host byte order; for example, channel 2, slot 5 is
    // index 37, at bytes 74..75.
    std::memcpy(&v, pDefRatio.data() + 2 * std::size_t(channel * 16 + slot), sizeof v);
    return v;
}

void DozTableSet::SetDefRatio(int channel, int slot, uint16_t value) {
    if (channel < 0 || channel >= 4 || slot < 0 || slot >= 16)
        return;
    std::memcpy(pDefRatio.data() + 2 * std::size_t(channel * 16 + slot), &value, sizeof value);
}

void DozTableSet::SetEarlyCounts(uint16_t sbuBad, uint32_t planeBad) {
    std::memcpy(pDefRatio.data() + kDefRatioEarlySbuBad, &sbuBad, sizeof sbuBad);
    std::memcpy(pDefRatio.data() + kDefRatioEarlyPlaneBad, &planeBad, sizeof planeBad);
}

/*
 * Clears SortingResultModel's counters and ECC tables, derives its result mode from its RDT and
 * GDP flags, and finds a die's tile record in DieTileTable by channel and bank.
 */
#include "results/sorting_result_model.h"

#include <cstring>

// Reset assigns a default-constructed model and then clears the counters, so they end zeroed
// whatever their defaults are.
void SortingResultModel::Reset() {
    *this = SortingResultModel{};
    ClearCounters();
}

void SortingResultModel::ClearCounters() {
    std::memset(DieBBCount, 0, sizeof DieBBCount);
    std::memset(DieFactoryBBCount, 0, sizeof DieFactoryBBCount);
    std::memset(AllBBCount, 0, sizeof AllBBCount);
    std::memset(FactoryBBCount, 0, sizeof FactoryBBCount);
    std::memset(ErrorTypeCount, 0, sizeof ErrorTypeCount);
    for (auto& t : ECCErrBitTable)
        t.fill(kEccNoData);
    for (auto& h : ECCErrBitHistogram)
        h.fill(0);
    ECCMaxErrBit = ECCMinErrBit = 0;
    ECCModeErrBit = 0;
}

ResultMode SortingResultModel::Mode() const {
    // RDT takes precedence when both flags are set.
    return bIsRDTMode != 0 ? ResultMode::Rdt : bIsGDPMode != 0 ? ResultMode::Gdp : ResultMode::Neither;
}

DieTileRecord* SortingResultModel::TileRecord(const ResultSlot& slot) {
    // The index is ucTotalCH times bank plus ch; for example, 4 channels, bank 2, ch 1 give 9. An
    // invalid slot or an index past the table gives null.
    const std::size_t at = static_cast<std::size_t>(ucTotalCH) * slot.bank + slot.ch;
    return slot.valid && at < DieTileTable.size() ? &DieTileTable[at] : nullptr;
}

const DieTileRecord* SortingResultModel::TileRecord(uint8_t slotCh, uint8_t slotBank) const {
    const std::size_t at = static_cast<std::size_t>(ucTotalCH) * slotBank + slotCh;
    // This form also rejects a channel of 4 or more or a bank of 16 or more before checking the
    // table bound.
    return slotCh < kResultChannels && slotBank < kResultDieSlots && at < DieTileTable.size() ? &DieTileTable[at]
                                                                                              : nullptr;
}

/*
 * Turns the die map into present dies and each die into its result slot; the highest UI bank from
 * MaxUiBank must be passed alike to SlotOf and HasSlotCollision so both pick the same RDT slots.
 */
#include "results/die_slots.h"

#include "zavuv/str_printf.h"

#include <algorithm>
#include <set>

std::string DieName(const DiePosition& die) {
    return StrPrintf("CH%d BK%d LUN%d", die.ucUICH, die.ucUIBK, die.ucUIDie);
}

DiePosition PositionOf(uint8_t c, uint8_t d, uint8_t mapByte) {
    DiePosition p;
    p.c = c;
    p.d = d;
    p.mapByte = mapByte;
    p.ucUICH = mapByte & 3;
    p.ucUIBK = (mapByte >> 2) & 7;
    p.ucUIDie = (mapByte >> 5) & 3;
    return p;
}

std::vector<DiePosition> EnumerateDies(std::span<const uint8_t> dieMap, int channels, int ces, int diePerCe) {
    std::vector<DiePosition> dies;
    // A die-per-CE below 1 counts as 1, and a negative CE count as 0.
    const int perChannel = std::max(ces, 0) * std::max(diePerCe, 1);
    for (int c = 0; c < channels && c < 4; ++c)
        for (int d = 0; d < perChannel; ++d) {
            // Die 2 of channel 1 reads entry 2 x 4 + 1 = 9.
            const std::size_t at = static_cast<std::size_t>(d) * 4 + static_cast<std::size_t>(c);
            if (at >= dieMap.size() || dieMap[at] == 0xFF)
                continue;
            dies.push_back(PositionOf(static_cast<uint8_t>(c), static_cast<uint8_t>(d), dieMap[at]));
        }
    return dies;
}

uint8_t MaxUiBank(std::span<const DiePosition> dies) {
    uint8_t m = 0;
    for (const auto& d : dies)
        m = std::max(m, d.ucUIBK);
    return m;
}

ResultSlot SlotOf(const DiePosition& die, ResultMode mode, uint8_t maxTagBK) {
    int ch = die.c, bank = die.d;
    if (mode == ResultMode::Rdt) {
        ch = die.mapByte & 3;
        // With maxTagBK 3, a LUN 0 die of bank 2 takes slot bank 2, and a die of any other LUN in
        // bank 2 takes 6.
        bank = die.ucUIDie != 0 ? die.ucUIBK + maxTagBK + 1 : die.ucUIBK;
    }
    ResultSlot s;
    s.valid = ch < kResultChannels && bank < kResultDieSlots;
    s.ch = static_cast<uint8_t>(ch);
    // Clamped only to fit the byte; valid already says whether the bank is inside the table.
    s.bank = static_cast<uint8_t>(std::min(bank, 255));
    return s;
}

uint16_t SlotBlock(const ResultBlockTable& table, const ResultSlot& slot) {
    return slot.valid ? table[slot.ch][slot.bank] : 0;
}

bool HasSlotCollision(std::span<const DiePosition> dies, ResultMode mode, uint8_t maxTagBK) {
    std::set<std::pair<int, int>> seen;
    for (const auto& d : dies) {
        const ResultSlot s = SlotOf(d, mode, maxTagBK);
        // Invalid slots are skipped, so dies outside the table never count as colliding.
        if (s.valid && !seen.insert({s.ch, s.bank}).second)
            return true;
    }
    return false;
}

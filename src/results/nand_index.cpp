/*
 * Keeps up to four operator texts in fixed NUL-ended slots, which are written and read by slot
 * number.
 */
#include "results/nand_index.h"

#include <algorithm>

std::array<std::array<char, 6>, kNandIndexSlots> g_NandIndex{};

void StoreNandIndex(int slot, std::u32string_view text) {
    if (slot < 0 || slot >= kNandIndexSlots)
        return;
    auto& out = g_NandIndex[static_cast<std::size_t>(slot)];
    // Clearing first drops a longer earlier text, and bytes 4 and 5 always stay NUL.
    out.fill('\0');
    const std::size_t n = std::min(text.size(), kNandIndexChars);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
}

std::string NandIndexText(int slot) {
    if (slot < 0 || slot >= kNandIndexSlots)
        return {};
    const auto& s = g_NandIndex[static_cast<std::size_t>(slot)];
    return std::string(s.data(), std::find(s.begin(), s.end(), '\0'));
}

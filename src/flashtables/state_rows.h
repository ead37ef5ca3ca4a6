#pragma once
// The plane cells of one die in a super block unit, four bytes side by side: the passes look
// for the few cells they can act on a die at a time instead of a cell at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tableformat/vector_info.h"

// The high bit of each plane's byte in a die's row of cells.
inline uint32_t PlaneBits(const TableGeometry& geo) {
    return geo.ucPlanes >= kTablePlanes ? 0x80808080u : 0x80808080u & ((1u << (8 * geo.ucPlanes)) - 1u);
}

// True when a plane cell of the row holds code. A byte equal to code is a zero byte of
// row ^ code; the borrow of the zero-byte test runs upwards only, so it marks no byte below
// the first real one and the plane bits are read exactly.
inline bool RowHolds(const uint8_t (&row)[kTablePlanes], uint32_t planeBits, uint8_t code) {
    uint32_t w = 0;
    std::memcpy(&w, row, sizeof w);
    const uint32_t x = w ^ (0x01010101u * code);
    return ((x - 0x01010101u) & ~x & planeBits) != 0;
}

// Calls fn(c, s, p) for every present cell of e, channel-major, skipping the dies whose row
// holds none of the codes. A cell's step may change that cell and cells of other entries,
// never another cell of its own row, so a row without those codes has nothing to act on.
template <typename Fn>
void ForEachCellHolding(const TableGeometry& geo, const SuperBlockBadInfo& e, std::initializer_list<uint8_t> codes,
                        Fn&& fn) {
    const int channels = std::min<int>(geo.ucChannel, kTableChannels);
    const int banks = geo.Banks();
    const uint32_t bits = PlaneBits(geo);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < banks; ++s) {
            if (geo.dieMap[c + 4 * s] == 0xFF)
                continue;
            bool holds = false;
            for (uint8_t code : codes)
                holds = holds || RowHolds(e.bState[c][s], bits, code);
            if (!holds)
                continue;
            for (int p = 0; p < geo.ucPlanes; ++p)
                fn(c, s, p);
        }
}

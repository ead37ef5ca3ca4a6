#pragma once
// Work records and page buffers for the generator, check and process tests.
#include <cstdint>
#include <vector>

#include "flashtables/table_generators.h"
#include "tableformat/table_test_geometry.h"

inline _VectorInfo MakeTableWork(const TableGeometry& geo) {
    _VectorInfo vi;
    vi.geo = geo;
    vi.set.wDisableDozLog = 0x07; // no trace lines
    vi.set.bLunNumCount = 1;
    return vi;
}

// The per-channel pages of one kind in one buffer, channel c at c x page size (the form the
// parsers read).
inline std::vector<uint8_t> JoinChannelPages(const TableWorkPages& pages, int first, const TableGeometry& geo) {
    std::vector<uint8_t> out;
    for (int c = 0; c < geo.ucChannel; ++c) {
        std::vector<uint8_t> page = pages[first + c];
        page.resize(geo.PageSize(), 0);
        out.insert(out.end(), page.begin(), page.end());
    }
    return out;
}

inline SuperBlockBadInfo MakeSbu(uint16_t bu, uint16_t badCount) {
    SuperBlockBadInfo e{};
    e.wBlockUnit = bu;
    e.wBadCount = badCount;
    for (auto& c : e.bState)
        for (auto& s : c)
            for (auto& p : s)
                p = kPlaneGood;
    return e;
}

inline std::vector<uint16_t> PageWords(const std::vector<uint8_t>& page, std::size_t from, std::size_t count) {
    std::vector<uint16_t> w;
    for (std::size_t i = 0; i < count; ++i)
        w.push_back(static_cast<uint16_t>(page[from + 2 * i] | page[from + 2 * i + 1] << 8));
    return w;
}

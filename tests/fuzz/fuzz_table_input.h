#pragma once
// Shared input of the table-page fuzz targets: a fuzzed geometry (channels, CEs, dies,
// planes, small pages so that walks reach the page end), then the page buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "tableformat/table_signature.h"
#include "tableformat/vector_info.h"

inline void QuietTableFuzz() {
    static const bool quiet = [] {
        platform::SetDebuggerSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
}

inline void FuzzTableWork(FuzzedDataProvider& in, _VectorInfo& vi) {
    TableGeometry& g = vi.geo;
    g.ucChannel = in.ConsumeIntegralInRange<uint8_t>(0, 4);
    g.ucDiePerCE = in.ConsumeIntegralInRange<uint8_t>(1, 4);
    g.ucBank = in.ConsumeIntegralInRange<uint8_t>(0, static_cast<uint8_t>(16 / g.ucDiePerCE));
    const uint8_t planes[] = {1, 2, 4};
    g.ucPlanes = planes[in.ConsumeIntegralInRange<int>(0, 2)];
    g.ucSectorPerPage = in.ConsumeIntegralInRange<uint8_t>(0, 4);
    g.wBlocks = in.ConsumeIntegral<uint16_t>();
    g.wExtendBlock = in.ConsumeIntegral<uint16_t>();
    g.wDieOffset = in.ConsumeIntegral<uint16_t>();
    g.bSuperDie = g.ucDiePerCE > 1 && in.ConsumeBool();
    for (uint8_t& b : g.dieMap)
        b = in.ConsumeBool() ? 0xFF : in.ConsumeIntegral<uint8_t>();
    vi.set.bEnPartialGood = in.ConsumeBool();
    vi.set.wDisableDozLog = in.ConsumeBool() ? 0x01 : 0;
}

// Gives most pages (those whose first byte is odd) the signature, so that the walks run.
inline void SignSomePages(std::vector<uint8_t>& pages, std::size_t pageSize, const TableSignature& sig) {
    if (pageSize < 16)
        return;
    for (std::size_t off = 0; off + pageSize <= pages.size(); off += pageSize)
        if (pages[off] & 1)
            std::memcpy(&pages[off], sig.bytes, 16);
}

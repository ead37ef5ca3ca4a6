// Arbitrary bytes as stored later-bad pages (any record count), normal and super-die form,
// translated through a few remap entries: no crash, no access outside the buffers.
#include "flashtables/table_parsers.h"
#include "fuzz_table_input.h"
#include "tableformat/table_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTableFuzz();
    FuzzedDataProvider in(data, size);
    _VectorInfo vi;
    FuzzTableWork(in, vi);
    for (int i = in.ConsumeIntegralInRange<int>(0, 8); i > 0; --i) {
        const int c = in.ConsumeIntegralInRange<int>(0, 3);
        const int s = in.ConsumeIntegralInRange<int>(0, 15);
        const int p = in.ConsumeIntegralInRange<int>(0, 3);
        const RmpRecord r{in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegral<uint16_t>(),
                          static_cast<uint8_t>(c << 6 | s), static_cast<uint8_t>(p)};
        vi.RmpVec[c][s][p].push_back(r);
        vi.VRmpVec[c][s].push_back(r);
    }
    std::vector<BadBlockRec> list(in.ConsumeIntegralInRange<std::size_t>(1, 64), 0);
    std::vector<uint8_t> pages = in.ConsumeRemainingBytes<uint8_t>();
    SignSomePages(pages, vi.geo.PageSize(), kLaterBadSignature);
    const int appended =
        vi.geo.bSuperDie ? ParseLaterBadTableSuperDie(pages, list, vi) : ParseLaterBadTable(0, pages, list, vi);
    if (appended < 0 || std::size_t(appended) >= list.size() || list.back() != 0)
        __builtin_trap();
    return 0;
}

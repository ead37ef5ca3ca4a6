// Arbitrary bytes as stored defect pages, normal and super-die form: no crash, no access
// outside the buffers, and the inherited list keeps its terminating zero.
#include "flashtables/table_parsers.h"
#include "fuzz_table_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTableFuzz();
    FuzzedDataProvider in(data, size);
    _VectorInfo vi;
    FuzzTableWork(in, vi);
    std::vector<BadBlockRec> list(in.ConsumeIntegralInRange<std::size_t>(1, 64), 0);
    std::vector<uint8_t> pages = in.ConsumeRemainingBytes<uint8_t>();
    SignSomePages(pages, vi.geo.PageSize(), *TableSignatureOf(kTableDefect));
    int written = 0;
    if (vi.geo.bSuperDie) {
        written = ParseDefectBadTable(0, pages, list, vi);
    } else {
        uint16_t badPlanes = 0;
        written = ParseEarlyBadTable(0, pages, list, vi, badPlanes);
    }
    if (written < 0 || std::size_t(written) >= list.size() || list.back() != 0)
        __builtin_trap();
    return 0;
}

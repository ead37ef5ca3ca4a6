// Arbitrary bytes as stored remap and virtual-remap pages, normal and super-die form, then
// the later-bad search over what was parsed: no crash, no access outside the buffers.
#include "flashtables/table_parsers.h"
#include "fuzz_table_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTableFuzz();
    FuzzedDataProvider in(data, size);
    _VectorInfo vi;
    FuzzTableWork(in, vi);
    const bool virtualFirst = in.ConsumeBool();
    std::vector<uint8_t> pages = in.ConsumeRemainingBytes<uint8_t>();
    SignSomePages(pages, vi.geo.PageSize(), *TableSignatureOf(virtualFirst ? kTableVirtRemap : kTableRemap));
    if (vi.geo.bSuperDie) {
        ParseExistRemapTableSuperDie(0, pages, vi);
        ParseExistVirtRemapTableSuperDie(pages, vi);
    } else {
        ParseExistRemapTable(pages, vi);
        ParseExistVirtRemapTable(pages, vi);
    }
    std::vector<BadBlockRec> list(64, 0);
    ParseLaterBadInRemapTable(0, vi, list);
    if (list.back() != 0)
        __builtin_trap();
    return 0;
}

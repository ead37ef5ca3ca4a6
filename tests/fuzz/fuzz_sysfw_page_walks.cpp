// Arbitrary bytes as the defect, remap, virtual-remap and early pages a drive's system
// firmware gave back, walked by the cross-check on a fuzzed geometry, then its checks: no
// crash, no access outside the pages or the work record.
#include "flashtables/utility_vector_info.h"
#include "fuzz_table_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTableFuzz();
    FuzzedDataProvider in(data, size);
    _UtilityVectorInfo u;
    u.geo.ucChannel = in.ConsumeIntegralInRange<uint8_t>(0, 4);
    u.geo.banks = in.ConsumeIntegralInRange<uint8_t>(0, 16);
    u.geo.ucPlanes = in.ConsumeIntegralInRange<uint8_t>(1, 4);
    u.geo.wBlocks = in.ConsumeIntegral<uint16_t>();
    const uint16_t threshold = in.ConsumeIntegral<uint8_t>();
    const int channel = in.ConsumeIntegralInRange<int>(0, 3);
    const std::size_t pageSize = in.ConsumeIntegralInRange<std::size_t>(0, 512);
    std::vector<uint8_t> pages[4];
    for (auto& p : pages)
        p = in.ConsumeBytes<uint8_t>(pageSize);
    WalkUtilDefectPage(u, channel, pages[0]);
    BuildSbuFromDefect(u);
    SortSbuByUnit(u);
    WalkUtilRemapPage(u, channel, pages[1]);
    WalkUtilVirtRemapPage(u, channel, pages[2]);
    WalkUtilEarlyPage(u, pages[3]);
    RecountSbuBad(u);
    for (std::size_t i = 1; i < u.SBUInfo.size(); ++i)
        if (u.SBUInfo[i - 1].wBlockUnit >= u.SBUInfo[i].wBlockUnit)
            __builtin_trap();
    CheckUtilEarlySync(u, threshold, true);
    CheckUtilReservedBlocks(u, channel, pages[1]);
    return 0;
}

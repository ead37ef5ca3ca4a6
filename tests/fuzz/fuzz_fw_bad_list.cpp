// Arbitrary bytes as the firmware's bad-block list of a die, taken into the cross-check's
// work record on a fuzzed geometry: no crash, records only in channels and banks that exist.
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
    const int bank = in.ConsumeIntegralInRange<int>(0, 15);
    std::vector<uint8_t> list = in.ConsumeRemainingBytes<uint8_t>();
    if (list.size() > kFwBadListBytes)
        list.resize(kFwBadListBytes);
    uint16_t stated = 0;
    const std::vector<FwBadRecord> records = ReadFwBadList(list, &stated);
    if (records.size() > stated || (list.size() >= 4 && 4 + 12 * records.size() > list.size()))
        __builtin_trap();
    FwBadCounts counts{};
    AddFwBadDie(u, bank, records, counts, false);
    for (int c = 0; c < 4; ++c)
        for (int b = 0; b < 16; ++b)
            if (!u.DefVec[c][b].empty() && (c >= u.geo.ucChannel || b != bank))
                __builtin_trap();
    BuildSbuFromDefect(u);
    RecountSbuBad(u);
    return 0;
}

// Arbitrary bytes as result pages of a die: every page decoder and walk must stay inside the
// bytes it was given, whatever counts, tags and end marks the bytes hold.
#include "results/die_slots.h"
#include "results/result_walks.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Plane counts from zero to five include zero and values past the usual 1, 2 or 4, so decoders
    // that loop or divide by planes meet those edges.
    const int planes = in.ConsumeIntegralInRange<int>(0, 5);
    const uint32_t totalBlocks = in.ConsumeIntegralInRange<uint32_t>(0, 20000);
    const uint8_t tagCH = in.ConsumeIntegral<uint8_t>();
    const uint8_t tagBK = in.ConsumeIntegral<uint8_t>();
    const std::size_t bitmap = in.ConsumeBool() ? kFactoryBitmapBytes : kFactoryBitmapBytesBic4;
    // The claimed length can run far past the page, so the walks must bound themselves by the
    // bytes actually given, not by this claim.
    const std::size_t claimed = in.ConsumeIntegralInRange<std::size_t>(0, 70000);
    const int banks = in.ConsumeIntegralInRange<int>(0, 16);
    // The die map takes up to 64 bytes and is shorter when the input runs out first.
    std::vector<uint8_t> dieMap = in.ConsumeBytes<uint8_t>(64);
    const std::vector<uint8_t> page = in.ConsumeRemainingBytes<uint8_t>();

    (void)WalkBBTable(page, totalBlocks);
    (void)BBTableEntries(page, 0xFFFF);
    // The walked list feeds the mark-tag check and the record lookup below, so they run only on
    // entries the walk accepted.
    const auto list = WalkDieInfo(page);
    if (auto m = DecodeMarkPage(page))
        (void)MarkTagsValid(*m, list.size());
    (void)DieRecordOf(list, tagBK);
    (void)DecodeWholeInfo(page);
    (void)EndPageFinished(page);
    (void)WalkFactoryBitmap(page, claimed, tagCH, tagBK, bitmap, planes);
    (void)DecodeEccTable(page, totalBlocks);
    const auto raws = WalkErrorRecords(page, claimed);
    (void)DieErrorRecords(raws, tagBK, tagCH, banks, planes);
    // Only the die map is fuzzed here; the other counts stay fixed.
    const auto dies = EnumerateDies(dieMap, 4, 8, 4);
    const uint8_t m = MaxUiBank(dies);
    ResultBlockTable table{};
    for (const auto& d : dies) {
        (void)SlotBlock(table, SlotOf(d, ResultMode::Rdt, m));
        (void)SlotBlock(table, SlotOf(d, ResultMode::Gdp, m));
    }
    return 0;
}

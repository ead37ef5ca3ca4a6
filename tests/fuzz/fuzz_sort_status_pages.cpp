// Arbitrary bytes as a sorting drive's status pages 0-5: the status, the die-info list and
// the factory bitmap must be decoded inside the bytes given, whatever geometry the settings
// name and whatever the pages hold.
#include "results/result_walks.h"
#include "results/sort_status_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    SortStatusOptions o;
    o.channels = in.ConsumeIntegralInRange<int>(0, 4);
    o.ces = in.ConsumeIntegralInRange<int>(0, 16);
    o.diePerCe = in.ConsumeIntegralInRange<int>(0, 4);
    o.planes = in.ConsumeIntegralInRange<int>(0, 5);
    o.bitmapBytes = in.ConsumeBool() ? 784 : 1000;
    const std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(0, 4096);
    std::vector<uint8_t> status = in.ConsumeBytes<uint8_t>(8);
    std::vector<uint8_t> list = in.ConsumeBytes<uint8_t>(piece);
    const std::vector<uint8_t> bitmap = in.ConsumeRemainingBytes<uint8_t>();

    SortStatusRecord r;
    r.read = true;
    r.tagged = status.size() >= 5 && status[0] == 'S' && status[1] == 'O' && status[2] == 'R' && status[3] == 'T';
    r.status = status.size() >= 5 ? status[4] : 0;
    PortDevInfo rec{};
    rec.nRDTState = 3;
    int unreadable = 0;
    (void)ApplySortStatus(r, rec, unreadable);
    (void)WalkDieInfo(list);
    const int dies = o.ces * (o.diePerCe > 0 ? o.diePerCe : 1);
    for (int c = 0; c < o.channels; ++c)
        for (int d = 0; d < dies; ++d)
            (void)FactoryDieLines(bitmap, c, d, o);
    return 0;
}

// Arbitrary bytes as the previous die map of a drive's MP setting page and as an inherited
// list, with a fuzzed current map and die counts. The translation must never index past
// either map or the list, nor divide by zero.
#include "flashtables/bb_inheritance.h"
#include "platform/debug_output.h"
#include "records/ap_flash.h"
#include "records/ap_inistate.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetDebuggerSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    FuzzedDataProvider in(data, size);
    AP_FlashSet.ucDiePerCE = in.ConsumeIntegralInRange<uint8_t>(0, 4);
    AP_FlashSet.ucBank = in.ConsumeIntegralInRange<uint8_t>(0, 8);
    AP_FlashSet.ucChannel = in.ConsumeIntegralInRange<uint8_t>(0, 4);
    AP_FlashSet.ucPlanes = in.PickValueInArray<uint8_t>({1, 2, 4});
    AP_INIState.bLunNumCount = in.ConsumeIntegral<uint8_t>();
    for (auto& row : AP_INIState.bBank_Ch_Remap)
        for (auto& b : row)
            b = in.ConsumeIntegral<uint8_t>();
    uint8_t previous[32];
    for (auto& b : previous)
        b = in.ConsumeIntegral<uint8_t>();
    std::vector<BadBlockRec> list(in.ConsumeIntegralInRange<size_t>(1, 64), 0);
    for (auto& e : list)
        e = in.ConsumeIntegral<uint32_t>();
    TranslateDieNumber(list, previous);
    return 0;
}

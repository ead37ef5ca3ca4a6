// Arbitrary bytes as a drive's error-log buffer (count byte, then records), with fuzzed
// geometry settings and scan-result list. The decoder must never crash, overrun or divide
// by zero, whatever the indexes and counts in the records say.
#include "platform/debug_output.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/gdp_error_log.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetDebuggerSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    FuzzedDataProvider in(data, size);
    AP_INIState.bEnPartialGood = in.ConsumeIntegral<uint8_t>() & 1;
    AP_INIState.DefRatio = in.ConsumeIntegral<uint16_t>();
    AP_FlashSet.ucChannel = in.ConsumeIntegral<uint8_t>();
    AP_FlashSet.ucBank = in.ConsumeIntegral<uint8_t>();
    AP_FlashSet.ucDiePerCE = in.ConsumeIntegral<uint8_t>();
    AP_Flash.wBlockPerDiePlane = in.ConsumeIntegral<uint16_t>();

    std::vector<ScanResultEntry> scans(in.ConsumeIntegralInRange<size_t>(0, 80));
    for (ScanResultEntry& e : scans) {
        e.bMarker = in.ConsumeBool() ? 0x55 : (in.ConsumeBool() ? 0x66 : in.ConsumeIntegral<uint8_t>());
        e.bChannel = in.ConsumeIntegral<uint8_t>();
        e.bBank = in.ConsumeIntegral<uint8_t>();
        e.bThird = in.ConsumeIntegral<uint8_t>();
    }
    const int count = in.ConsumeIntegralInRange<int>(-2, 300);
    const std::vector<uint8_t> records = in.ConsumeRemainingBytes<uint8_t>();

    std::string text;
    int code = -1;
    ParseGDPErrorLog(count, records, text, &code, scans);
    if (code != -1 && (code < 0 || code > 102)) {
        __builtin_trap();
    }
    return 0;
}

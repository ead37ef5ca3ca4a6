// Arbitrary bytes as an RDT result page (bad-block table or ECC information), with fuzzed
// geometry, loader blocks, result block and list position. The parsers must never read
// past the page, write past the list or its terminating zero, or divide by zero.
#include "flashtables/rdt_result_parser.h"
#include "platform/debug_output.h"
#include "records/ap_rdt_param.h"
#include "zavuv/ap_instance.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetDebuggerSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    FuzzedDataProvider in(data, size);
    _VectorInfo vi;
    vi.geo.ucChannel = in.ConsumeIntegralInRange<uint8_t>(1, 4);
    vi.geo.ucBank = in.ConsumeIntegralInRange<uint8_t>(1, 8);
    vi.geo.ucDiePerCE = in.ConsumeIntegralInRange<uint8_t>(1, 2);
    vi.geo.ucPlanes = in.PickValueInArray<uint8_t>({1, 2, 4});
    vi.geo.wBlocks = in.ConsumeIntegral<uint16_t>();
    vi.geo.wExtendBlock = in.ConsumeIntegral<uint16_t>();
    vi.set.wDisableDozLog = in.ConsumeIntegral<uint8_t>();
    const int port = in.ConsumeIntegralInRange<int>(0, kApPortCount - 1);
    AP_Instance_T& inst = AP_Instance[port];
    inst.wLoaderBlock[0] = in.ConsumeIntegral<uint16_t>();
    inst.wLoaderBlock[1] = in.ConsumeIntegral<uint16_t>();
    inst.bInheritRslt = in.ConsumeBool();
    inst.bSortRsltChecked = in.ConsumeBool();
    inst.wRDTRsltBlock = in.ConsumeIntegral<uint16_t>();
    AP_RDT_Param.SetRefineLDPCTh = in.ConsumeIntegral<uint8_t>();
    const int ch = in.ConsumeIntegralInRange<int>(0, 3);
    const int bk = in.ConsumeIntegralInRange<int>(0, 15);
    const uint16_t blk = in.ConsumeIntegral<uint16_t>();
    const bool ecc = in.ConsumeBool();
    std::vector<BadBlockRec> list(in.ConsumeIntegralInRange<size_t>(1, 64), 0);
    const size_t pos = in.ConsumeIntegralInRange<size_t>(0, list.size() + 2);
    std::vector<uint8_t> page = in.ConsumeRemainingBytes<uint8_t>();
    // Most inputs should carry the text, so that the entries are reached.
    if (page.size() >= 8 && (page[0] & 1)) {
        if (ecc)
            std::memcpy(page.data(), "SORT_ECC", 8);
        else
            page[0] = page[1] = 'B';
    }
    uint16_t count = 0;
    if (ecc)
        ParseRDTEccInfoPage(port, ch, bk, blk, page, list, pos, count, vi);
    else
        ParseRDTBadBlockPage(port, ch, bk, blk, page, list, pos, count, vi);
    if (list.back() != 0 || (count > 0 && pos + count >= list.size()))
        __builtin_trap();
    return 0;
}

// Arbitrary bytes as a system parameter area read back from a drive and as a loader info page:
// the unpack steps must stay inside the area and the records they fill.
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/fwdpd_block.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::memset(&AP_FlashSet, 0, sizeof AP_FlashSet);
    std::memset(&AP_Flash, 0, sizeof AP_Flash);
    std::memset(&AP_FwSet, 0, sizeof AP_FwSet);
    const std::vector<uint8_t> area(data, data + size);
    AP_Instance_T& inst = AP_Instance[0];
    UnpackSysParamPage(inst, area);
    PickLoaderBlocks(inst, area);
    IsLoaderBlockSignature(area);
    UnpackSysPageWordTable(area);
    return 0;
}

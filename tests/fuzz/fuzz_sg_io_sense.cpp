// Sense data as a device returns it: the ATA status decoder must never read past it.
#include "platform/linux/sg_io_encode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A copy of exactly the input size, so that any overread is caught.
    std::vector<uint8_t> sense(data, data + size);
    platform::AtaTaskFile current{};
    platform::AtaTaskFile previous{};
    platform::linuxio::DecodeAtaStatusReturn(sense.data(), sense.size(), current, previous);
    return 0;
}

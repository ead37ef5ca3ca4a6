// Sense data as a device returns it: the ATA status decoders must never read past it.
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
    // The same bytes as the sense of a finished request, with the first byte as its SCSI status.
    if (size > 0) {
        std::vector<uint8_t> rest(data + 1, data + size);
        platform::AtaRequest req;
        platform::linuxio::DecodeAtaResult(data[0], rest.data(), rest.size(), req);
    }
    return 0;
}

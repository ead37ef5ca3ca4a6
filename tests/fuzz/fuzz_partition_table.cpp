// A drive's first blocks as its SCSI node returns them: the partition-table reader must follow
// any MBR, extended chain or GPT without reading past a block or looping for ever.
#include "platform/partition_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the block size; the rest is the disk from LBA 0, zeros after it.
    const uint32_t blockSize = (data[0] & 1) ? 4096 : 512;
    const std::vector<uint8_t> disk(data + 1, data + size);
    const uint64_t diskBlocks = (data[0] & 2) ? 1ull << 40 : 4096;
    const platform::BlockReader read = [&](uint64_t lba, uint32_t count, std::vector<uint8_t>& out) {
        if (lba >= diskBlocks || count > diskBlocks - lba || count > 256)
            return false;
        out.assign(static_cast<std::size_t>(count) * blockSize, 0);
        const uint64_t from = lba * blockSize;
        if (from < disk.size())
            std::memcpy(out.data(), disk.data() + from,
                        static_cast<std::size_t>(std::min<uint64_t>(out.size(), disk.size() - from)));
        return true;
    };
    platform::ReadPartitionTable(read, blockSize, (data[0] & 4) ? diskBlocks * blockSize / 512 : 0);
    return 0;
}

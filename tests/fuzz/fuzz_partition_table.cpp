// A drive's first blocks as its SCSI node returns them: the partition-table reader must follow
// any MBR, extended chain or GPT without reading past a block or looping for ever, and never
// asks one read for more than the disk's transfer limit (bits 4-5 of the first byte pick it).
// With bit 3 of the first byte the GPT's checksums are set before the read, so the entries are
// reached.
#include "platform/crc32.h"
#include "platform/partition_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Sets the checksums of a GPT header at LBA 1 as a partitioning tool would, so that the
// fuzzer reaches the entries behind them: the entry array's (as far as the input holds it),
// then the header's.
void SealGpt(std::vector<uint8_t>& disk, uint32_t blockSize) {
    const std::size_t h = blockSize;
    if (disk.size() < h + blockSize)
        return;
    const uint32_t headerSize = Le32(disk, h + 12);
    if (headerSize < 92 || headerSize > blockSize)
        return;
    const uint64_t entriesAt = (static_cast<uint64_t>(Le32(disk, h + 76)) << 32 | Le32(disk, h + 72)) * blockSize;
    const uint64_t arrayBytes = uint64_t{Le32(disk, h + 80)} * Le32(disk, h + 84);
    if (entriesAt < disk.size() && arrayBytes <= disk.size() - entriesAt)
        Put32(disk, h + 88,
              platform::Crc32(
                  std::span(disk).subspan(static_cast<std::size_t>(entriesAt), static_cast<std::size_t>(arrayBytes))));
    Put32(disk, h + 16, 0);
    Put32(disk, h + 16, platform::Crc32(std::span(disk).subspan(h, headerSize)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the block size; the rest is the disk from LBA 0, zeros after it.
    const uint32_t blockSize = (data[0] & 1) ? 4096 : 512;
    std::vector<uint8_t> disk(data + 1, data + size);
    const uint64_t diskBlocks = (data[0] & 2) ? 1ull << 40 : 4096;
    if (data[0] & 8)
        SealGpt(disk, blockSize);
    constexpr uint32_t kLimits[] = {platform::kDefaultMaxReadBytes, 512, 120 * 1024, 1 << 20};
    const uint32_t maxReadBytes = kLimits[(data[0] >> 4) & 3];
    const platform::BlockReader read = [&](uint64_t lba, uint32_t count, std::vector<uint8_t>& out) {
        if (uint64_t{count} * blockSize > std::max(maxReadBytes, blockSize))
            __builtin_trap(); // more than one transfer of the disk
        if (lba >= diskBlocks || count > diskBlocks - lba)
            return false;
        out.assign(static_cast<std::size_t>(count) * blockSize, 0);
        const uint64_t from = lba * blockSize;
        if (from < disk.size())
            std::memcpy(out.data(), disk.data() + from,
                        static_cast<std::size_t>(std::min<uint64_t>(out.size(), disk.size() - from)));
        return true;
    };
    platform::ReadPartitionTable(read, blockSize, (data[0] & 4) ? diskBlocks * blockSize / 512 : 0, maxReadBytes);
    return 0;
}

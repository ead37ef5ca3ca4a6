/*
 * Lays out the first blocks of a GPT disk in memory, with little-endian field writers. Build sets
 * out the MBR, the header and the entries and then calls Seal, which sets the entries' checksum
 * before the header's, because the header checksum covers that field.
 */
#include "support/gpt_disk.h"

#include "platform/crc32.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace testsupport {

void GptDisk::Put32(std::size_t at, uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void GptDisk::Put64(std::size_t at, uint64_t v) {
    Put32(at, static_cast<uint32_t>(v));
    Put32(at + 4, static_cast<uint32_t>(v >> 32));
}

void GptDisk::Build(const std::vector<uint64_t>& firstLbas) {
    const std::size_t arrayBytes = std::size_t{entries} * 128;
    // The entry array is rounded up to whole blocks. With 128 entries of 128 bytes and blocks of
    // 512, that is 32 blocks, so 1024+16384 = 17408 bytes.
    bytes.assign(EntriesAt() + (arrayBytes + blockSize - 1) / blockSize * blockSize, 0);
    // Protective MBR: one 0xEE entry from LBA 1 over the whole disk.
    bytes[446 + 4] = 0xEE;
    Put32(446 + 8, 1);
    // The field holds 32 bits, so the count is clamped. With 1<<20 blocks it is 1048575.
    Put32(446 + 12, static_cast<uint32_t>(std::min<uint64_t>(diskBlocks - 1, 0xFFFFFFFF)));
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
    const std::size_t h = HeaderAt();
    std::memcpy(&bytes[h], "EFI PART", 8);
    Put32(h + 8, 0x00010000);
    Put32(h + 12, 92);
    Put64(h + 24, 1);
    Put64(h + 32, diskBlocks - 1);
    // With the defaults the first usable LBA is 2+32 = 34 and the last is 1048576-2-32 = 1048542.
    Put64(h + 40, 2 + arrayBytes / blockSize);
    Put64(h + 48, diskBlocks - 2 - arrayBytes / blockSize);
    Put64(h + 72, 2);
    Put32(h + 80, entries);
    Put32(h + 84, 128);
    for (std::size_t i = 0; i < firstLbas.size() && i < entries; ++i) {
        if (firstLbas[i] == 0)
            continue;
        const std::size_t e = EntriesAt() + i * 128;
        bytes[e] = 0xAF; // a type GUID that is not zero
        Put64(e + 32, firstLbas[i]);
        Put64(e + 40, firstLbas[i] + 99);
    }
    Seal();
}

void GptDisk::Seal() {
    const std::size_t h = HeaderAt();
    Put32(h + 88, platform::Crc32(std::span(bytes).subspan(EntriesAt(), std::size_t{entries} * 128)));
    // The header checksum field must be zero while the header's own checksum is computed. Its
    // length comes from the header size field, 92, capped at one block.
    Put32(h + 16, 0);
    uint32_t size = 0;
    std::memcpy(&size, &bytes[h + 12], 4);
    Put32(h + 16, platform::Crc32(std::span(bytes).subspan(h, std::min<std::size_t>(size, blockSize))));
}

} // namespace testsupport

#pragma once
// The first blocks of a GPT disk as a partitioning tool writes them, for tests of the
// partition-table reader: the protective MBR at LBA 0, the header at LBA 1 and the entry
// array from LBA 2, both checksums set.
#include <cstdint>
#include <vector>

namespace testsupport {

struct GptDisk {
    uint32_t blockSize = 512;
    uint64_t diskBlocks = 1 << 20;
    uint32_t entries = 128;     // entries of 128 bytes in the array
    std::vector<uint8_t> bytes; // from LBA 0: MBR, header, entry array

    // Entry i describes a partition of 100 blocks from firstLbas[i] (0: the entry is unused).
    void Build(const std::vector<uint64_t>& firstLbas);
    // Sets the entry array's checksum and then the header's again, after a change.
    void Seal();
    void Put32(std::size_t at, uint32_t v);
    void Put64(std::size_t at, uint64_t v);
    std::size_t HeaderAt() const { return blockSize; }
    std::size_t EntriesAt() const { return 2 * std::size_t{blockSize}; }
};

} // namespace testsupport

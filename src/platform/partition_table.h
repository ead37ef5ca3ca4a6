#pragma once
// The partitions a disk's own table describes, read from its first blocks as the kernel's
// MBR and GPT readers see them: the four MBR slots with the logical partitions of an
// extended one (numbered from 5), or the entries of the GPT that a protective MBR points to.
// Other labels (BSD, Solaris and the like inside an MBR slot) are not looked into.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

struct PartitionExtent {
    uint32_t number = 0; // as the kernel numbers it (sdb1 = 1)
    uint64_t start = 0;  // in 512-byte sectors, as sysfs gives it
    bool operator==(const PartitionExtent&) const = default;
};

// Reads `count` logical blocks from `lba` into out (count x block size bytes); false when
// the read failed or moved fewer bytes.
using BlockReader = std::function<bool(uint64_t lba, uint32_t count, std::vector<uint8_t>& out)>;

// What one read may move when the disk's queue does not say (its max_sectors_kb).
inline constexpr uint32_t kDefaultMaxReadBytes = 64 * 1024;

// The partitions of the table in ascending number; empty for a disk without a table (no
// boot signature, a file system's boot sector). diskSectors (512-byte sectors, 0 when not
// known) drops what starts past the disk's end, as the kernel does. A GPT is checked as the
// kernel checks it, checksums included: a primary header or entry array that fails, or an
// entry array that runs past the disk's last block, is no table (empty; the backup copy is
// not taken), and an entry that ends before it starts is no partition. No read asks for more
// than maxReadBytes (at least one block): the GPT entry array is read in pieces. nullopt when
// a block could not be read or the table cannot be followed (an extended chain that cannot be
// read, a GPT entry array larger than 1 MiB).
std::optional<std::vector<PartitionExtent>> ReadPartitionTable(const BlockReader& read, uint32_t blockSize,
                                                               uint64_t diskSectors = 0,
                                                               uint32_t maxReadBytes = kDefaultMaxReadBytes);

} // namespace platform

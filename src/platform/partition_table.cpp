#include "platform/partition_table.h"

#include "platform/crc32.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kMbrSlots = 446;
constexpr std::size_t kMbrSlotBytes = 16;
constexpr uint8_t kGptProtective = 0xEE;
constexpr std::size_t kGptEntryBytes = 128;
constexpr uint32_t kGptHeaderBytes = 92;
constexpr uint64_t kMaxEntryArrayBytes = 1 << 20; // what the reader holds at once
constexpr uint32_t kGptEntriesLooked = 255;       // the kernel's partition count, less the disk itself
constexpr uint32_t kFirstLogical = 5;
constexpr uint32_t kMaxLogical = 251;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p) {
    return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

struct MbrSlot {
    uint8_t boot = 0;
    uint8_t type = 0;
    uint64_t start = 0;   // sectors of 512 bytes, relative to the block that holds the slot
    uint64_t sectors = 0; // the same unit
};

// Slot i (0-3) of a 512-byte table sector; MBR counts are in logical blocks.
MbrSlot SlotAt(const uint8_t* sector, int i, uint64_t scale) {
    const uint8_t* e = sector + kMbrSlots + kMbrSlotBytes * static_cast<std::size_t>(i);
    return {e[0], e[4], Le32(e + 8) * scale, Le32(e + 12) * scale};
}

bool HasBootSignature(const uint8_t* sector) {
    return sector[510] == 0x55 && sector[511] == 0xAA;
}

bool IsExtended(uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

class TableReader {
public:
    TableReader(const BlockReader& read, uint32_t blockSize, uint64_t diskSectors, uint32_t maxReadBytes)
        : read_(read), blockSize_(blockSize), scale_(blockSize / kSector), diskSectors_(diskSectors),
          blocksPerRead_(std::max<uint32_t>(1, maxReadBytes / blockSize)) {}

    std::optional<std::vector<PartitionExtent>> Read() {
        std::vector<uint8_t> mbr;
        if (!ReadSector(0, mbr))
            return std::nullopt;
        if (!HasBootSignature(mbr.data()))
            return out_;
        for (int i = 0; i < 4; ++i) {
            const MbrSlot s = SlotAt(mbr.data(), i, scale_);
            if (s.type == kGptProtective && s.start == scale_) // a protective entry that points at LBA 1
                return Gpt() ? std::optional(out_) : std::nullopt;
        }
        for (int i = 0; i < 4; ++i) {
            const MbrSlot s = SlotAt(mbr.data(), i, scale_);
            if (s.boot != 0 && s.boot != 0x80)
                return out_; // a file system's boot sector, no table
            if (s.type == kGptProtective)
                return out_; // a GPT disk whose protective entry is not followed
        }
        for (int i = 0; i < 4; ++i) {
            const MbrSlot s = SlotAt(mbr.data(), i, scale_);
            if (s.sectors == 0)
                continue;
            Put(static_cast<uint32_t>(i + 1), s.start);
            if (IsExtended(s.type) && !Logicals(s.start, s.sectors))
                return std::nullopt;
        }
        std::sort(out_.begin(), out_.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
        return out_;
    }

private:
    // The 512-byte sector at `sector` (in 512-byte units).
    bool ReadSector(uint64_t sector, std::vector<uint8_t>& out) {
        std::vector<uint8_t> block;
        if (!read_(sector / scale_, 1, block) || block.size() < blockSize_)
            return false;
        const std::size_t at = static_cast<std::size_t>(sector % scale_) * kSector;
        out.assign(block.begin() + static_cast<std::ptrdiff_t>(at),
                   block.begin() + static_cast<std::ptrdiff_t>(at + kSector));
        return true;
    }

    // `count` blocks from `lba` in reads of at most blocksPerRead_ blocks.
    bool ReadBlocks(uint64_t lba, uint32_t count, std::vector<uint8_t>& out) {
        out.clear();
        out.reserve(static_cast<std::size_t>(count) * blockSize_);
        std::vector<uint8_t> piece;
        for (uint32_t done = 0; done < count;) {
            const uint32_t n = std::min(count - done, blocksPerRead_);
            if (!read_(lba + done, n, piece) || piece.size() < static_cast<std::size_t>(n) * blockSize_)
                return false;
            out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n) * blockSize_);
            done += n;
        }
        return true;
    }

    void Put(uint32_t number, uint64_t start) {
        if (diskSectors_ == 0 || start < diskSectors_)
            out_.push_back({number, start});
    }

    // The chain of extended boot records: each names its logical partitions (relative to
    // itself) and the next record (relative to the extended partition).
    bool Logicals(uint64_t first, uint64_t firstSize) {
        uint64_t here = first;
        uint64_t hereSize = firstSize;
        uint32_t next = kFirstLogical;
        for (uint32_t loops = 0; loops < kMaxLogical && next < kFirstLogical + kMaxLogical; ++loops) {
            std::vector<uint8_t> ebr;
            if (!ReadSector(here, ebr))
                return false;
            if (!HasBootSignature(ebr.data()))
                return true;
            for (int i = 0; i < 4; ++i) {
                const MbrSlot s = SlotAt(ebr.data(), i, scale_);
                if (s.sectors == 0 || IsExtended(s.type))
                    continue;
                // The third and fourth slots count only when they lie inside the chain.
                const uint64_t at = here + s.start;
                if (i >= 2 && (s.start + s.sectors > hereSize || at < first || at + s.sectors > first + firstSize))
                    continue;
                Put(next++, at);
            }
            int link = 0;
            while (link < 4 && !(SlotAt(ebr.data(), link, scale_).sectors != 0 &&
                                 IsExtended(SlotAt(ebr.data(), link, scale_).type)))
                ++link;
            if (link == 4)
                return true;
            const MbrSlot s = SlotAt(ebr.data(), link, scale_);
            here = first + s.start;
            hereSize = s.sectors;
        }
        return true;
    }

    // The primary GPT as the kernel takes it: "EFI PART", a header size from 92 bytes to the
    // block, the header's checksum (over its size, the checksum field as zero), its own LBA
    // 1, the usable range inside the disk and in order, 128-byte entries, and the checksum of
    // the whole entry array. A primary that fails any of them is no table, and the kernel
    // does not turn to the backup then: it holds no partitions (its MBR reader leaves a disk
    // with a protective entry alone). False only when a block could not be read, or the
    // entry array is larger than 1 MiB.
    bool Gpt() {
        std::vector<uint8_t> header;
        if (!read_(1, 1, header) || header.size() < blockSize_)
            return false;
        const uint32_t headerSize = Le32(&header[12]);
        if (std::memcmp(header.data(), "EFI PART", 8) != 0 || headerSize < kGptHeaderBytes || headerSize > blockSize_)
            return true;
        std::vector<uint8_t> summed(header.begin(), header.begin() + headerSize);
        std::fill_n(summed.begin() + 16, 4, uint8_t{0});
        if (Crc32(summed) != Le32(&header[16]) || Le64(&header[24]) != 1)
            return true;
        const uint64_t lastLba = diskSectors_ / scale_ - 1;
        const uint64_t firstUsable = Le64(&header[40]);
        const uint64_t lastUsable = Le64(&header[48]);
        if ((diskSectors_ != 0 && (firstUsable > lastLba || lastUsable > lastLba)) || lastUsable < firstUsable ||
            Le32(&header[84]) != kGptEntryBytes)
            return true;
        const uint64_t entriesLba = Le64(&header[72]);
        const uint64_t arrayBytes = uint64_t{Le32(&header[80])} * kGptEntryBytes;
        const uint64_t blocks = (arrayBytes + blockSize_ - 1) / blockSize_;
        if (arrayBytes == 0 || (diskSectors_ != 0 && (entriesLba > lastLba || blocks - 1 > lastLba - entriesLba)))
            return true; // the kernel reads no entries, or not all of them: no table
        if (arrayBytes > kMaxEntryArrayBytes)
            return false;
        std::vector<uint8_t> entries;
        if (!ReadBlocks(entriesLba, static_cast<uint32_t>(blocks), entries) || entries.size() < arrayBytes)
            return false;
        if (Crc32(std::span(entries).first(static_cast<std::size_t>(arrayBytes))) != Le32(&header[88]))
            return true;
        const uint32_t count = std::min(Le32(&header[80]), kGptEntriesLooked);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = &entries[i * kGptEntryBytes];
            if (std::all_of(e, e + 16, [](uint8_t b) { return b == 0; }))
                continue;
            if (diskSectors_ != 0 && (Le64(e + 32) > lastLba || Le64(e + 40) > lastLba))
                continue;
            if (Le64(e + 40) < Le64(e + 32))
                continue; // ends before it starts: the kernel makes no partition of it
            out_.push_back({i + 1, Le64(e + 32) * scale_});
        }
        return true;
    }

    const BlockReader& read_;
    uint32_t blockSize_;
    uint64_t scale_;
    uint64_t diskSectors_;
    uint32_t blocksPerRead_;
    std::vector<PartitionExtent> out_;
};

} // namespace

std::optional<std::vector<PartitionExtent>> ReadPartitionTable(const BlockReader& read, uint32_t blockSize,
                                                               uint64_t diskSectors, uint32_t maxReadBytes) {
    if (blockSize < kSector || blockSize % kSector != 0 || blockSize > 65536)
        return std::nullopt;
    return TableReader(read, blockSize, diskSectors, maxReadBytes).Read();
}

} // namespace platform

/*
 * Tells a drive's partition scheme and looks for an NTFS data partition by reading raw sectors 0,
 * 1 and 2 and, for GPT, a partition's first sector. Every read goes through ReadSector, which
 * zeroes its buffer first, so a failed read never leaves old bytes to be matched.
 */
#include "zavuv/partition_probe.h"

#include "zavuv/log.h"
#include "zavuv/std_cmd.h"

#include <array>
#include <cstring>

namespace {

using Sector = std::array<uint8_t, 512>;

bool ReadSector(uint8_t port, uint32_t lba, Sector& s) {
    s.fill(0);
    // Only a return of exactly one sector counts as success.
    return VC_STD_ReadDMA(port, s.data(), 1, lba) == 1;
}

bool IsGptHeader(const Sector& s) {
    return std::memcmp(s.data(), "EFI PART", 8) == 0;
}

bool HasBootSignature(const Sector& s) {
    return s[510] == 0x55 && s[511] == 0xAA;
}

// Basic-data partition type {EBD0A0A2-B9E5-4433-87C0-68B6B72699C7} as stored on disk.
constexpr uint8_t kBasicDataGuid[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                        0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr std::size_t kGptEntryBytes = 128;
constexpr int kGptEntriesLooked = 3;
// The type byte of each of the four 16-byte MBR entries, which start at byte 446.
constexpr std::size_t kMbrTypeOffsets[4] = {450, 466, 482, 498};

} // namespace

int VP_GetPartitionTableType(uint8_t port) {
    Sector s;
    // GPT is tested first because a GPT disk's sector 0 also carries the 0x55AA signature.
    if (ReadSector(port, 1, s) && IsGptHeader(s)) {
        LogPrint("######### - Find GUID Partition Table!\n");
        return kPartitionGpt;
    }
    if (ReadSector(port, 0, s) && HasBootSignature(s)) {
        LogPrint("######### - Find MBR Partition Table!\n");
        return kPartitionMbr;
    }
    return kPartitionNone;
}

int VP_HasNTFSDataPartition(uint8_t port) {
    Sector s;
    if (ReadSector(port, 0, s) && HasBootSignature(s))
        for (std::size_t at : kMbrTypeOffsets)
            if (s[at] == 7)
                return 1;
    if (!ReadSector(port, 1, s) || !IsGptHeader(s))
        return 0;
    LogPrint("######### - Find GUID Partition Table!\n");
    Sector entries;
    // The entries are read from LBA 2. With 128-byte entries this sector holds four, of which only
    // the first three are looked at.
    if (!ReadSector(port, 2, entries))
        return 0;
    for (int i = 0; i < kGptEntriesLooked; ++i) {
        const uint8_t* e = entries.data() + i * kGptEntryBytes;
        if (std::memcmp(e, kBasicDataGuid, sizeof kBasicDataGuid) != 0)
            continue;
        uint32_t start = 0;
        // The first four bytes of the starting-LBA field at byte 32 of the entry, in host byte
        // order.
        std::memcpy(&start, e + 32, sizeof start);
        LogPrint("######### - [%d] Find MicroSoft basic data partition!\n", i);
        LogPrint("######### - [%d] Starting LBA is %u\n", i, start);
        Sector boot;
        // An NTFS boot sector carries "NTFS" at byte 3.
        if (ReadSector(port, start, boot) && std::memcmp(boot.data() + 3, "NTFS", 4) == 0) {
            LogPrint("######### - [%d] Find NTFS partition!\n", i);
            return 1;
        }
    }
    return 0;
}

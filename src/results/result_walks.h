#pragma once
// The walks over decoded result pages: the bad-block table, the die-info list, a die's
// factory bitmap, its ECC table and its RDT error records. Every walk stops at the end of the
// bytes it was given; none trusts a count from the drive beyond them.
#include "results/result_pages.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Bad-block table: entries 1..BBNum. overflow: BBNum above the die's block count (the table
// is not walked). An entry past the end of the page ends the walk.
struct BBTableWalk {
    bool signature = false;
    bool overflow = false;
    uint16_t bbNum = 0;
    std::vector<BBTableEntry> entries;
};
// The entries of a table page, at most `limit` of them.
std::vector<BBTableEntry> BBTableEntries(std::span<const uint8_t> page, uint16_t limit);
// The full walk; totalBlocks = wRDTTotalBlock. Without "BB" nothing is walked.
BBTableWalk WalkBBTable(std::span<const uint8_t> page, uint32_t totalBlocks);

// Die-info records from byte 0 until 0xEE in byte 0, 1 or 2; at most 128, never past the page.
std::vector<SortingDieInfoRecord> WalkDieInfo(std::span<const uint8_t> page);
// The die's record (number ucTagDie), empty outside the list.
std::optional<SortingDieInfoRecord> DieRecordOf(std::span<const SortingDieInfoRecord> list, uint8_t tagDie);

// Factory bitmap size S: 1000 for a "BIC4" flash of kind 3, else 784.
std::size_t FactoryBitmapSize(std::string_view flashUniName, uint8_t flashKind);
struct FactoryWalk {
    bool inRange = false; // the die's bitmap lies inside the bytes collected
    std::vector<BBTableEntry> units;
    int badPlanes = 0;
};
// Units of the die's bitmap at t x 16 x S + b x S; planes 1, 2 or 4 (others give no units).
FactoryWalk WalkFactoryBitmap(std::span<const uint8_t> collected, std::size_t bytesCollected, uint8_t tagCH,
                              uint8_t tagBK, std::size_t bitmapBytes, int planes);

// ECC table of one die.
struct EccTable {
    bool signature = false;
    std::vector<uint8_t> values; // max error bits per block, blocks below MAX_BLKNUM inside the page
    bool blocksOverMax = false;  // blocks from MAX_BLKNUM up were skipped
    std::array<uint16_t, 256> histogram{};
    uint32_t total = 0;
    uint8_t lowest = 0;       // lowest non-zero value with a count (0: none)
    uint8_t mostFrequent = 0; // the lowest value with the largest count
    uint16_t mostFrequentCount = 0;
    uint8_t highest = 0;
};
EccTable DecodeEccTable(std::span<const uint8_t> page, uint32_t totalBlocks);

// Raw error records of a run: until 0xAA in byte 0 or 7, the end of the bytes collected, or
// 255 records.
std::vector<RawErrorRecord> WalkErrorRecords(std::span<const uint8_t> collected, std::size_t bytesCollected);
// The die's records (chip bank = tagBK, channel = tagCH), decoded; badPlanesByType[t] adds
// each record's bad planes to its error type (types 0..10; others are not counted).
struct DieErrors {
    std::vector<RDT_error_record> records;
    std::vector<uint8_t> slc; // per record: SLC mode (not kept in the decoded record)
    std::array<int, 11> badPlanesByType{};
};
DieErrors DieErrorRecords(std::span<const RawErrorRecord> raws, uint8_t tagBK, uint8_t tagCH, int bankCount,
                          int planes);

#pragma once
// The work record of the firmware-side cross-check: the firmware's bad-block list, the stored
// defect, remap, virtual-remap and early pages read back from a drive, collected into
// defect arrays, super-block bad info and an early list, then checked against each other.
// Every walk over a page read from a drive ends at the page end and takes bank and plane
// values only below 16 and 4.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tableformat/table_records.h"

// The geometry the cross-check runs with (the port's own copy of the drive's records).
struct UtilGeometry {
    uint8_t ucChannel = 0; // channels, at most 4
    uint8_t banks = 0;     // die slots per channel, at most 16
    uint8_t ucPlanes = 1;  // planes per die, 1 to 4
    uint16_t wBlocks = 0;  // blocks per die slot (units = wBlocks / planes)
    uint16_t Units() const { return static_cast<uint16_t>(ucPlanes ? wBlocks / ucPlanes : 0); }
};

struct _UtilityVectorInfo {
    std::vector<DozDefRecord> DefVec[4][16];
    std::vector<SuperBlockBadInfo> SBUInfo;
    std::vector<uint16_t> EarlyList; // UtilityEarlyBadInfo: units in insertion order, no duplicates
    UtilGeometry geo;
};

void AddUtilDefect(_UtilityVectorInfo& u, int channel, int bank, uint16_t unit, uint8_t bitmap);
void AddEarlyUnit(_UtilityVectorInfo& u, uint16_t unit);
bool InEarlyList(const _UtilityVectorInfo& u, uint16_t unit);
void BuildSbuFromDefect(_UtilityVectorInfo& u);
void SortSbuByUnit(_UtilityVectorInfo& u);
void SetSbuState(_UtilityVectorInfo& u, int channel, int bank, int plane, uint16_t unit, uint8_t value);
void RecountSbuBad(_UtilityVectorInfo& u);
void ClearUtilityVectors(_UtilityVectorInfo& u);
// 1 when DefVec[channel][bank] holds a record of the unit with the plane's bit clear.
int IsUtilDefectPlaneBad(const _UtilityVectorInfo& u, int channel, int bank, int plane, uint16_t unit);

// The firmware's bad-block list of one die: u16 count, u16 unused, 12-byte records
// {u16 unit, u16 cause, u64 mask}.
inline constexpr std::size_t kFwBadListSectors = 64;
inline constexpr std::size_t kFwBadListBytes = kFwBadListSectors * 512;
struct FwBadRecord {
    uint16_t unit;
    uint8_t cause; // low byte of the cause field
    uint64_t mask;
};
// The records of a list; a count larger than the list holds is cut to what it holds.
// statedCount (may be null) receives the count as the drive gave it.
std::vector<FwBadRecord> ReadFwBadList(std::span<const uint8_t> list, uint16_t* statedCount = nullptr);

// Counters of the causes: cause 6 EF, 5 and 7 PF, 4 and 8 UNC, 3 ECC.
struct FwBadCounts {
    uint32_t unused;
    uint32_t EF;
    uint32_t PF;
    uint32_t UNC;
    uint32_t ECC;
};
static_assert(sizeof(FwBadCounts) == 20 && offsetof(FwBadCounts, EF) == 4 && offsetof(FwBadCounts, ECC) == 16);
void CountFwBadCause(FwBadCounts& counts, uint8_t cause);
// The records of die slot bank's list: units up to 4096 become defect records of every channel
// whose mask bit (channel + channels x bank) is set, each counted by its cause. entryLines
// logs one line per record.
void AddFwBadDie(_UtilityVectorInfo& u, int bank, const std::vector<FwBadRecord>& records, FwBadCounts& counts,
                 bool entryLines);

// The page walks, one channel's page each.
// Defect page: every bad-block entry into DefVec[channel][bank] with its plane bitmap.
void WalkUtilDefectPage(_UtilityVectorInfo& u, int channel, std::span<const uint8_t> page);
// Remap page: DB cells become 2 (bad in the defect table) or 10, GB cells 5.
void WalkUtilRemapPage(_UtilityVectorInfo& u, int channel, std::span<const uint8_t> page);
// Virtual-remap page, applied the way the remap page is: the replaced cell becomes 4, the
// replacement cell 6.
void WalkUtilVirtRemapPage(_UtilityVectorInfo& u, int channel, std::span<const uint8_t> page);
// Early page: every listed unit into the early list.
void WalkUtilEarlyPage(_UtilityVectorInfo& u, std::span<const uint8_t> page);

// Early-sync check: every SBU whose bad count is above threshold is in the early list.
// quiet silences the per-unit lines.
bool CheckUtilEarlySync(const _UtilityVectorInfo& u, uint16_t threshold, bool quiet);
// Reserved-block check over one channel's remap page: every spare's GB is in the early list
// (spares on extended block units, which the early table never lists, are accepted).
bool CheckUtilReservedBlocks(const _UtilityVectorInfo& u, int channel, std::span<const uint8_t> page);

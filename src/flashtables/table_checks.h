#pragma once
// Capacity, ratio and amount checks of a remap process. Failed checks leave 32-byte error
// records (GdpErrorLog layout) in the port's command buffer: byte 0 the count, record i at
// 1 + 32 x i.
#include <atomic>
#include <cstdint>
#include <span>

#include "tableformat/doz_table_set.h"
#include "tableformat/vector_info.h"

// The early-ratio criterion of the last check (every port stores the same value).
extern std::atomic<uint16_t> u16Criteria;

// The error records one process writes into its command buffer.
class TableErrorRecords {
public:
    explicit TableErrorRecords(std::span<uint8_t> buffer) : buffer_(buffer) {}
    // Appends a record after those of this process; false when the buffer has no room.
    bool Append(const uint8_t (&record)[32]);
    // Makes the given record the only one.
    void Replace(const uint8_t (&record)[32]);
    int count() const { return count_; }

private:
    std::span<uint8_t> buffer_;
    int count_ = 0;
};

// The bad SBU count and bad cells (above the partial threshold); stores the port's
// DefectBBCount and dwModuleBad, and with figures the early counts at byte 256 of pDefRatio.
void CalcDefectRatio(int port, DozTableSet* figures, _VectorInfo& vi);
// wDefRatio of every present die: SBUs in which a plane of the die is still bad.
void CountDefectPerDie(int port, DozTableSet& tables, _VectorInfo& vi);
// 1 when the early SBU bad count is within the criterion (die records do not fail it).
int CheckEarlyRatio(int port, DozTableSet& tables, TableErrorRecords& records, _VectorInfo& vi);
// Partial-good mode: 1 when the usable blocks and the usable SLC units both exceed the need.
int CheckCapacity(int port, TableErrorRecords& records, _VectorInfo& vi);
// 1 when every channel's remap and virtual-remap page fits its page and the entries stay
// within 8192; otherwise one remap-amount record (bId 9) is appended, with the first reason.
int CheckRemapAmount(TableErrorRecords& records, const RemapCounts& counts, _VectorInfo& vi);
// The remap-amount record alone, with its reason (a page that a generator could not build).
void AppendRemapAmountRecord(TableErrorRecords& records, const TableRefusalNote& why);

#pragma once
// Super-block state of a work record: the defect vectors, SBUInfo and ExtSBUInfo built from
// a merged list, the state setters and recounts the passes use, the sorts and lookups.
#include <cstdint>
#include <span>

#include "tableformat/vector_info.h"

// DefVec (normal units) and ExtDefVec (extended units) from the list, ascending by unit and
// in list order within a unit. Entries of slot 16 or above, or of a unit at or beyond the
// die's total unit count, are dropped.
void FillDefectVectors(std::span<const BadBlockRec> list, _VectorInfo& vi);
// SBUInfo: one entry per unit with a bad plane in some present die, ascending by unit.
void InitSBUInfo(_VectorInfo& vi);
// ExtSBUInfo: one entry per extended unit, bad or not, ascending by unit.
void InitExtSBUInfo(_VectorInfo& vi);
// The code into the first entry with that unit; nothing when there is none.
void SetSBUState(int channel, int slot, int plane, uint16_t bu, uint8_t code, _VectorInfo& vi);
void SetExtSBUState(int channel, int slot, int plane, uint16_t bu, uint8_t code, _VectorInfo& vi);
// Recounts the bad cells (codes 0, 5, 6, 7) of every entry of SBUInfo, then of ExtSBUInfo.
void RecountSBUBadInfo(_VectorInfo& vi);
// Recounts one entry (the same rule).
void RecountSBUEntry(SuperBlockBadInfo& e, const TableGeometry& geo);

// The recount rule with the cells it looks at (planes of the present dies, by LUN) laid
// out once, for the many recounts of one work record.
class BadCellCounter {
public:
    BadCellCounter() = default; // counts nothing
    explicit BadCellCounter(const TableGeometry& geo);
    void Recount(SuperBlockBadInfo& e) const;

private:
    static constexpr std::size_t kCells = sizeof(SuperBlockBadInfo::bState);
    uint8_t present_[kCells] = {}; // 1 for a cell of a present die and plane
    uint8_t lun0_[kCells] = {};    // 1 where a present cell counts toward wBadCountL0
    bool superDie_ = false;
};

// Stable sorts (equal keys keep their order).
void SortSBUByBadCount(_VectorInfo& vi);
void SortSBUByBlockUnit(_VectorInfo& vi);
void SortRemapVectors(_VectorInfo& vi);
void SortVirtRemapVectors(_VectorInfo& vi);
void SortReserveVectors(_VectorInfo& vi);
// n 16-bit values, smallest first; equal values keep their order.
void SortU16Ascending(uint16_t* values, std::size_t n);
// GB of the first RmpVec[channel][slot][plane] entry with that DB and plane; 0 when none.
uint16_t FindRemapGB(int channel, int slot, int plane, uint16_t bu, const _VectorInfo& vi);
// GB of the first VRmpVec[channel][slot] entry whose DB is the block; 0 when none.
uint16_t FindVirtRemapGB(int channel, int slot, uint16_t block, const _VectorInfo& vi);

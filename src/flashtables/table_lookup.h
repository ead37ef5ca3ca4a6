#pragma once
// Lookups and edits on a work record's vectors used by the parsers of stored tables and by
// the revert of unused remaps, and the merge of one record into an inherited list.
#include <cstdint>
#include <span>

#include "tableformat/vector_info.h"

// Merges a record into a zero-terminated list: an entry of the same unit and channel/bank
// byte takes the AND of both low nibbles (a plane bad in either stays bad) and the new
// record's flag nibble (result 0); otherwise the record is appended (result 1). A full
// list drops the record (result -1).
int MergeBadBlockRec(std::span<BadBlockRec> list, BadBlockRec rec);
// DB of the first RmpVec[channel][bank][plane] record whose GB is the unit and whose plane
// matches; 0 when none.
uint16_t FindRemapDB(int channel, int bank, int plane, uint16_t unit, const _VectorInfo& vi);
// 1 when DefVec[channel][bank] holds a record of the unit with the plane's bit clear.
int IsDefectPlaneBad(int channel, int bank, int plane, uint16_t unit, const _VectorInfo& vi);
// Erase the first matching record, keeping the order of the others; true when one went.
bool RemoveRemapEntry(int channel, int bank, int plane, uint16_t db, _VectorInfo& vi);
bool RemoveVirtRemapEntry(int channel, int bank, int plane, uint16_t unit, _VectorInfo& vi);

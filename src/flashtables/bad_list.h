#pragma once
// Operations on a zero-terminated bad-block list held in a caller's buffer. The span is the
// whole buffer: entries are counted up to the first zero word, and the list always keeps
// its terminating zero inside the buffer (a buffer without one is read as if its last word
// were the zero, and that word is cleared).
#include <cstdint>
#include <span>

#include "tableformat/table_geometry.h"
#include "tableformat/table_records.h"

// Entries before the terminating zero (at most list.size() - 1).
std::size_t BadListCount(std::span<BadBlockRec> list);
// Appends an entry when there is room for it and the terminating zero; false when full.
bool BadListAppend(std::span<BadBlockRec> list, BadBlockRec rec);

// Removes duplicates and folds entries that differ only in the plane byte (the bad planes
// of both; a mark bit survives only where both carry it).
void MergeBadList(std::span<BadBlockRec> list);
// Removes every entry of one die (channel << 6 | slot).
void RemoveChBankBadList(std::span<BadBlockRec> list, uint8_t chBank);
// Removes the entries of dies of the previous die map (32 bytes, channel i >> 3, CE i & 7)
// that the current map (bBank_Ch_Remap) no longer has; with more than one die per CE also
// their LUN 1 slots (CE + lun1SlotOffset).
void RemoveAbsentDieBadLists(std::span<BadBlockRec> list, const uint8_t (&previousMap)[32], int lun1SlotOffset,
                             const TableGeometry& geo, const TableSettings& set);
// Makes every plane of every present die carry at least PerPlaneBad bad blocks by marking
// blocks at the top of the die (never BU 3 or below); stops appending when the buffer is full.
void TopUpPerPlaneBad(std::span<BadBlockRec> list, const TableGeometry& geo, const TableSettings& set);
// Marks the port's RDT result block (block number) bad in the list: clears its plane bit
// in the first entry of its unit (result 0), or appends an entry of channel 0, slot 0
// (result 1; 0 when the buffer is full).
int MarkResultBlockBad(std::span<BadBlockRec> list, uint16_t resultBlock, const TableGeometry& geo);

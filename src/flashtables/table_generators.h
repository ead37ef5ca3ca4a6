#pragma once
// The table-page generators: the work record of one remap process turned into the
// firmware's defect, remap, early, virtual-remap, system and partial-good pages.
//
// No generator writes past its page or writes a data value that a reader would take for a
// tag: such a page is a failure (result 0) with an operator line in the table log and the
// debug log, and the caller builds no tables from it. Super-die pages store the second die
// of a CE through the one LUN-1 rule of the table format; a value that would not read back
// as its own die is a failure too.
#include <array>
#include <cstdint>
#include <vector>

#include "tableformat/vector_info.h"

// The page buffers of one process: 0-3 defect, 4-7 remap, 8-11 early, 12-15 system, 16-19
// virtual remap (channel 0-3), 20 the four partial-good pages (page i at i x page size).
inline constexpr int kWorkDefect = 0;
inline constexpr int kWorkRemap = 4;
inline constexpr int kWorkEarly = 8;
inline constexpr int kWorkSystem = 12;
inline constexpr int kWorkVirtRemap = 16;
inline constexpr int kWorkPartialGood = 20;
inline constexpr int kPartialGoodPages = 4;
using TableWorkPages = std::array<std::vector<uint8_t>, 21>;

// Each returns 1 when its pages were built whole, 0 otherwise.
int GenDefectTable(int port, _VectorInfo& vi, TableWorkPages& pages);
int GenDefectTableSuperDie(int port, _VectorInfo& vi, TableWorkPages& pages);
// remapEnable: the flash's RemapEnable; off, the pages carry headers and spares only.
int GenRemapTable(int port, RemapCounts& counts, _VectorInfo& vi, TableWorkPages& pages, bool remapEnable);
int GenRemapTableSuperDie(int port, RemapCounts& counts, _VectorInfo& vi, TableWorkPages& pages, bool remapEnable);
int GenVirtualRemapTable(int port, RemapCounts& counts, _VectorInfo& vi, TableWorkPages& pages);
int GenVirtualRemapTableSuperDie(int port, RemapCounts& counts, _VectorInfo& vi, TableWorkPages& pages);
int GenEarlyTable(int port, _VectorInfo& vi, TableWorkPages& pages);
int GenEarlyTableV2(int port, _VectorInfo& vi, TableWorkPages& pages);
int GenEarlyTableSuperDie(int port, _VectorInfo& vi, TableWorkPages& pages);
// hspdBound: the port's wHSPD_BLK_Qnty_Count, stored at byte 28 of every system page.
int GenSystemTable(int port, _VectorInfo& vi, TableWorkPages& pages, uint16_t hspdBound);
// With partial good off the four pages stay zero.
int GenPartialGoodTable(int port, _VectorInfo& vi, TableWorkPages& pages);

// Partial-good records one page holds with their bitmaps (440 on a 16 KB page).
int PartialGoodRecordsPerPage(uint32_t pageSize);
// Entry and header counts of a channel's remap and virtual-remap pages, for the amount check.
int RemapPageHeaderEntries(const TableGeometry& geo, int channel);
int VirtRemapPageHeaderEntries(const TableGeometry& geo, int channel);

#pragma once
// The remap passes: cell by cell over SBUInfo in its current order, each admitted bad plane
// gets a donor plane, an extended block or a virtual replacement whose entry must fit the
// firmware's remap hash.
#include <cstdint>

#include "flashtables/remap_hash.h"
#include "tableformat/table_scan_info.h"
#include "tableformat/vector_info.h"

void RemapNormalPass(_VectorInfo& vi, RemapHashCounters& counters);
void RemapPartialPass(_VectorInfo& vi, RemapHashCounters& counters);
void RemapExtendPass(_VectorInfo& vi, RemapHashCounters& counters);
void VirtRemapExtendPass(_VectorInfo& vi, RemapHashCounters& counters);
// Repairs only units above lowerBound (wHSPD_BLK_Qnty_Count) with donors not below it.
void VirtRemapPass(_VectorInfo& vi, RemapHashCounters& counters, uint16_t lowerBound);
// Gives back the replacements of SBUs that stay bad anyway; their donors become free again.
void RevertNoUseRemap(_VectorInfo& vi);
// The fixed-SLC and firmware region at the bottom of the die: fills scan (wScanBlockUnit is
// left as it was when the scan never reaches the quantity).
void ScanBlockUnit(const _VectorInfo& vi, TableScanInfo& scan);

#pragma once
// RemapProcess: a drive's bad-block list turned into its complete, verified set of table
// pages in the port's DozTableSet, with the table log and block-state maps.
#include <cstdint>
#include <span>

#include "tableformat/doz_table_set.h"
#include "tableformat/vector_info.h"

// cmdBuf: the port's command buffer holding the zero-terminated bad-block list; after a
// failed check it holds the error records (byte 0 their count). Returns 1 when the pages
// are ready to be written, 0 otherwise; a failure that wrote no error record leaves byte 0
// of the buffer 0. Settings and geometry come from the calling thread's settings record.
// workOut, when given, receives a copy of the work record as the pages were built from it
// (for checks of the pages against it); the call's own record is freed either way.
uint8_t RemapProcess(int port, std::span<uint8_t> cmdBuf, DozTableSet& tables, _VectorInfo* workOut = nullptr);

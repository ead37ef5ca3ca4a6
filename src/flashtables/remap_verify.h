#pragma once
// Re-reads a channel's generated remap and virtual-remap pages and proves every replacement
// block inside its die and used once. The usage counters cover the blocks of a die with its
// extended blocks; second-die values are told by the table format's LUN-1 rule.
#include "flashtables/table_generators.h"

// 1 no fault, 0 a replacement beyond the die or used twice (each fault logged).
int VerifyRemapTable(int port, int channel, const TableWorkPages& pages, _VectorInfo& vi);
int VerifyVirtRemapTable(int port, int channel, const TableWorkPages& pages, _VectorInfo& vi);

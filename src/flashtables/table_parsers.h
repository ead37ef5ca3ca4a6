#pragma once
// Parsers of the table pages an earlier run left in a drive's loader blocks. The pages of
// all channels come in one buffer, channel c's page at c x page size; a channel whose page
// is not wholly inside the buffer is not read.
//
// Everything read from a page is bounded: a walk ends at the page end when no end tag
// comes, a later-bad count is cut to the records the page holds, and list writes stop
// when the list is full (its last word stays the terminating zero). Entries before the
// first bank header (remap pages: before the first plane header) have no die and are
// skipped. A bank, CE or plane value of a page that does not fit the work record (bank 16
// or above, plane 4 or above) makes the whole page rejected: nothing of it is kept and a
// failure line is logged; the other channels' pages are still read.
#include <cstdint>
#include <span>

#include "tableformat/vector_info.h"

void ParseExistRemapTable(std::span<const uint8_t> pages, _VectorInfo& vi);
void ParseExistRemapTableSuperDie(int port, std::span<const uint8_t> pages, _VectorInfo& vi);
void ParseExistVirtRemapTable(std::span<const uint8_t> pages, _VectorInfo& vi);
void ParseExistVirtRemapTableSuperDie(std::span<const uint8_t> pages, _VectorInfo& vi);
// Stored defect pages into the list (flag 0x20) and DefVec; counts the bad planes into
// badPlanes. Returns the list entries written.
int ParseEarlyBadTable(int port, std::span<const uint8_t> pages, std::span<BadBlockRec> list, _VectorInfo& vi,
                       uint16_t& badPlanes);
int ParseDefectBadTable(int port, std::span<const uint8_t> pages, std::span<BadBlockRec> list, _VectorInfo& vi);
// Later-bad blocks found in the parsed remap and virtual-remap vectors; returns appends.
int ParseLaterBadInRemapTable(int port, _VectorInfo& vi, std::span<BadBlockRec> list);
// Stored later-bad pages, translated through the parsed remaps; returns appends.
int ParseLaterBadTable(int port, std::span<const uint8_t> pages, std::span<BadBlockRec> list, _VectorInfo& vi);
int ParseLaterBadTableSuperDie(std::span<const uint8_t> pages, std::span<BadBlockRec> list, _VectorInfo& vi);

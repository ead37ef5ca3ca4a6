#pragma once
// Bad blocks that RDT or sorting firmware found, carried from one result page into the
// inherited bad-block list. Entries carry the flag 0x20 and the channel and bank of the
// result block; the result block itself is listed bad, and the planes of the port's loader
// blocks never are.
//
// Bounds: an entry count (or block count) that runs past the page is cut to what the page
// holds, with a debug line; entries are written from pos while they fit before the list's
// last word, which stays the terminating zero. count is written only for a matching page.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tableformat/vector_info.h"

// Page 0 of a result block ("BB" page). True when the page is one.
bool ParseRDTBadBlockPage(int port, int ch, int bk, uint16_t blk, std::span<const uint8_t> page,
                          std::span<BadBlockRec> list, std::size_t pos, uint16_t& count, _VectorInfo& vi);
// The ECC-information page ("SORT_ECC"): a block whose error-bit count is above [RDT]
// SetRefineLDPCTh is bad. True when the page is one.
bool ParseRDTEccInfoPage(int port, int ch, int bk, uint16_t blk, std::span<const uint8_t> page,
                         std::span<BadBlockRec> list, std::size_t pos, uint16_t& count, _VectorInfo& vi);

#pragma once
// Flash helpers over the chosen part's geometry: the compact geometry record, the
// block/page shift code, block units, the 8-letter flash code name and the pair-page maps
// of the diagnostic program.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "records/records.h"

inline constexpr int kPairPageEntries = 128;

// Fills the compact geometry group at the head of out (wICBlock, wBlockPerDiePlane,
// wPagesNum, ucDieNum, ucSectorPerPage, FwBankSet) from set and AP_INIState.FwBankSet.
// Blocks per die and plane = wBlocks / ucPlanes (only when it is 2 or 4) / ucDiePerCE.
// A die count of 0 is refused (logged, false): that field is then 0, the rest is filled.
bool FillFlashGeometry(const AP_FlashSet_T& set, AP_Flash_T& out);

// log2 = number of halvings until value is 1; exact = value is a power of two.
// 0 has no logarithm: refused (logged, false).
bool Log2Exact(std::uint32_t value, int& log2, bool& exact);

// The shift code byte: (block shift & 7) * 16 + (page shift & 7), from the geometry record
// (compact group of AP_Flash, its die offset) and set. Empty (and logged) when the geometry
// has no dies, no blocks per die or no pages per block.
std::optional<std::uint8_t> CalcBlockShift(const AP_FlashSet_T& set, const AP_Flash_T& geometry);

// Block divided by 2 when ucPlanes is 2, by 4 when it is 4, else unchanged.
std::uint32_t BlockToBlockUnit(std::uint32_t block, const AP_FlashSet_T& set);

// Writes the flash code name of the chosen part into characters 0-7 of name (the
// terminator is the caller's), from AP_FlashSet, AP_Flash, AP_FwSet (NPU of timing set 0)
// and AP_INIState; a character whose rule matches nothing keeps what name held. Then sets
// AP_INIState.enSupport2T. False (nothing written) when name has fewer than 8 characters.
bool BuildFlashCodeName(std::span<char> name);

// Pair-page map 1 (entry i = 2i), map 2 (0, then 2i - 1) or map 0 (identity) for any other id.
const std::array<std::uint16_t, kPairPageEntries>& PairPageMap(int pairPageId);

// Copies the 256 bytes (little-endian 16-bit entries) of PairPageMap(pairPageId) into
// destination, logging a non-zero id first. False when destination is shorter than 256.
bool UpdatePairPageGDP(std::span<std::uint8_t> destination, int pairPageId);

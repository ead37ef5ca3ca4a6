#pragma once
// The hex views of the flash access tool: a header row, then one row per 16 bytes with the
// offset, 16 hex cells, an empty column and the 16 bytes as characters.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int kHexViewColumns = 34;

// Row 0 is the header, then one row per started 16 bytes, each kHexViewColumns cells wide.
std::vector<std::vector<std::string>> HexViewCells(std::span<const uint8_t> data);

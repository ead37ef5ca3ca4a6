#pragma once
// The two result pages that RDT and sorting firmware leave in a die's result block, as far
// as the table engine reads them: the byte offsets of their fields. The result viewers use
// the same offsets.
#include <cstddef>
#include <cstdint>

// SortingBBTablePage: page 0 of a result block.
inline constexpr std::size_t kSortBBTextOffset = 0;  // "BB"
inline constexpr std::size_t kSortBBCountOffset = 2; // u16 entry count n
inline constexpr std::size_t kSortBBEntryOffset = 4; // n entries of kSortBBEntrySize
inline constexpr std::size_t kSortBBEntrySize = 4;   // u16 block unit, plane mask, unused
inline constexpr std::size_t kSortBBEntryUnit = 0;   // u16
inline constexpr std::size_t kSortBBEntryPlanes = 2; // bit p set = plane p bad
inline constexpr char kSortBBText[2] = {'B', 'B'};

// SortingEccInfoPage: the highest error-bit count of every block of one die.
inline constexpr std::size_t kSortEccTextOffset = 0;    // "SORT_ECC"
inline constexpr std::size_t kSortEccChannelOffset = 8; // channel of the die (logged only)
inline constexpr std::size_t kSortEccBankOffset = 9;    // bank of the die (logged only)
inline constexpr std::size_t kSortEccBlockOffset = 16;  // one byte per physical block
inline constexpr char kSortEccText[8] = {'S', 'O', 'R', 'T', '_', 'E', 'C', 'C'};

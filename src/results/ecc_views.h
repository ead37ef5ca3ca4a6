#pragma once
// The ECC views of the result window as data: the per-block and histogram grids' texts, the
// colour rules of their cells, the block counters and the compare-table loader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

inline constexpr int kEccGridColumns = 17;
inline constexpr std::size_t kEccTableEntries = 8192;

// Per-block grid (ECC and compare grids) of a table of n entries: (n + 16) div 16 + 1 rows
// (n + 16 in 16 bits); the histogram grid: (n + 16) div 16 rows.
int EccGridRowCount(int n);
int HistogramRowCount(int n);
// The text of cell (row, col) of a per-block grid over an 8192-entry table; entries past the
// table stay empty.
std::string EccGridCell(std::span<const uint8_t> table, int n, int row, int col);
std::string HistogramCell(std::span<const uint16_t> histogram, int n, int row, int col);

enum class CellLook : uint8_t { Normal, WhiteOnRed, BlackOnYellow, SilverOnSilver };
// ECC cell: above the threshold white on red, 250 black on yellow; a text that is not a
// number has no colour rule.
CellLook EccCellLook(const std::string& text, uint8_t errorBitTh);
// Histogram cell: an empty bucket disappears (silver on silver).
CellLook HistogramCellLook(const std::string& text);
// Compare cells: white on red in both grids when the two values (bytes) differ by more than
// the range (a byte).
CellLook CompareCellLook(const std::string& a, const std::string& b, const std::string& range);

// "Set(>)", "Set(<)", "Set(=)": the memo line for the value e (8-bit) over a histogram.
enum class EccCounter : uint8_t { Greater, Less, Equal };
std::string EccCounterLine(EccCounter kind, uint8_t e, std::span<const uint16_t, 256> histogram, uint32_t totalBlocks);
// An edit's number as an 8-bit value; empty and the framework's message when not a number.
std::optional<uint8_t> EditByte(const std::string& text, std::string* error);

// Loads a compare table: the path is kept in pathBuffer (refused when longer than it), at
// most min(totalBlocks, 8192) bytes are read, the rest of the table is 0.
enum class CompareLoad : uint8_t { Loaded, PathTooLong, CannotOpen };
CompareLoad LoadCompareTable(const std::filesystem::path& file, uint32_t totalBlocks,
                             std::array<uint8_t, kEccTableEntries>& table, std::span<char> pathBuffer);

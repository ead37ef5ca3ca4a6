#include "dialogs/hex_view.h"

#include "zavuv/str_printf.h"

std::vector<std::vector<std::string>> HexViewCells(std::span<const uint8_t> data) {
    // A header row and one row per started 16 bytes ((length + 16) / 16 for whole rows).
    const std::size_t rows = (data.size() + 15) / 16 + 1;
    std::vector<std::vector<std::string>> cells(rows, std::vector<std::string>(kHexViewColumns));
    cells[0][0] = "Offset (h)";
    for (int i = 0; i < 16; ++i) {
        cells[0][static_cast<std::size_t>(1 + i)] = StrPrintf("%02X", i);
        cells[0][static_cast<std::size_t>(18 + i)] = std::to_string(i);
    }
    for (std::size_t r = 1; r < rows; ++r)
        cells[r][0] = StrPrintf("0x%06X", static_cast<unsigned>((r - 1) * 16));
    for (std::size_t i = 0; i < data.size(); ++i) {
        auto& row = cells[i / 16 + 1];
        const uint8_t b = data[i];
        row[i % 16 + 1] = StrPrintf("%02X", b);
        // Control characters would not show; they read as dots.
        row[i % 16 + 18] = std::string(1, b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
    }
    return cells;
}

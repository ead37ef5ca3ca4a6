/*
 * Turns per-block ECC tables and 256-bucket histograms into grid texts, cell colours and memo
 * lines, and loads a compare table from a raw file. Row 0 and column 0 of both grids are headers,
 * so data cell (row, col) is entry 16 x (row - 1) + col - 1. The colour rules parse a cell's text
 * back into a number.
 */
#include "results/ecc_views.h"

#include "zavuv/convert.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>
#include <fstream>

// The sum is cut to 16 bits before dividing, and the added one is the header row: n = 100 gives
// 116 / 16 = 7 data rows, 8 rows in all.
int EccGridRowCount(int n) {
    return static_cast<uint16_t>(n + 16) / 16 + 1;
}

// The header row is inside this count: n = 256 gives 17 rows, the header and 16 data rows.
int HistogramRowCount(int n) {
    return (n + 16) / 16;
}

// Cell (2, 3) is entry 18, under offset 0x000010; an index past the span or past 8192 gives an
// empty text.
std::string EccGridCell(std::span<const uint8_t> table, int n, int row, int col) {
    if (row == 0 && col == 0)
        return "Offset (h)";
    if (row == 0)
        return StrPrintf("%X", col - 1);
    if (col == 0)
        return StrPrintf("0x%06X", 16 * (row - 1));
    if (row >= EccGridRowCount(n))
        return {};
    const std::size_t at = static_cast<std::size_t>(16 * (row - 1) + col - 1);
    return at < table.size() && at < kEccTableEntries ? std::to_string(table[at]) : std::string();
}

std::string HistogramCell(std::span<const uint16_t> h, int n, int row, int col) {
    if (row == 0 && col == 0)
        return "(h)";
    if (row == 0)
        return StrPrintf("%X", col - 1);
    if (col == 0)
        return StrPrintf("%02X", 16 * (row - 1));
    if (row >= HistogramRowCount(n))
        return {};
    const std::size_t at = static_cast<std::size_t>(16 * (row - 1) + col - 1);
    return at < h.size() ? std::to_string(h[at]) : std::string();
}

namespace {

std::optional<uint8_t> Byte(const std::string& text) {
    const auto v = StrToInt(text);
    if (!v.ok)
        return std::nullopt;
    return static_cast<uint8_t>(v.value);
}

} // namespace

// 250 is tested before the threshold, so it stays yellow even above it.
CellLook EccCellLook(const std::string& text, uint8_t th) {
    const auto v = Byte(text);
    if (!v)
        return CellLook::Normal;
    if (*v == 250)
        return CellLook::BlackOnYellow;
    return *v > th ? CellLook::WhiteOnRed : CellLook::Normal;
}

CellLook HistogramCellLook(const std::string& text) {
    const auto v = StrToInt(text);
    return v.ok && v.value == 0 ? CellLook::SilverOnSilver : CellLook::Normal;
}

// The bytes promote to int, so testing both orders checks the absolute difference: 10 and 25 with
// range 10 turn red.
CellLook CompareCellLook(const std::string& a, const std::string& b, const std::string& range) {
    const auto va = Byte(a), vb = Byte(b), d = Byte(range);
    if (!va || !vb || !d)
        return CellLook::Normal;
    return *va - *vb > *d || *vb - *va > *d ? CellLook::WhiteOnRed : CellLook::Normal;
}

// e = 255 with Greater, or e = 0 with Less, gives an empty range and a count of 0.
std::string EccCounterLine(EccCounter kind, uint8_t e, std::span<const uint16_t, 256> h, uint32_t totalBlocks) {
    uint16_t count = 0;
    int from = e, to = e;
    if (kind == EccCounter::Greater)
        from = e + 1, to = 255;
    else if (kind == EccCounter::Less)
        from = 0, to = e - 1;
    for (int v = from; v <= to; ++v)
        count = static_cast<uint16_t>(count + h[static_cast<std::size_t>(v)]);
    // The share is an integer quotient: 500 of 1000 blocks give 50, shown as "50.00000%".
    const double share = totalBlocks == 0 ? 0.0 : static_cast<double>(count * 100u / totalBlocks);
    // Five decimals of an integer quotient: always ".00000", whatever the locale.
    const std::string shareText = std::to_string(static_cast<long>(share)) + ".00000";
    const char* lead = kind == EccCounter::Greater ? "Greater then"
                       : kind == EccCounter::Less  ? "Less then"
                                                   : "Equal to";
    return std::string(lead) + StrPrintf(" Error Bit(0x%02X) have %d block, ", e, count) + shareText + "%  \n";
}

std::optional<uint8_t> EditByte(const std::string& text, std::string* error) {
    const auto v = StrToInt(text);
    if (!v.ok) {
        if (error != nullptr)
            *error = v.error;
        return std::nullopt;
    }
    return static_cast<uint8_t>(v.value);
}

CompareLoad LoadCompareTable(const std::filesystem::path& file, uint32_t totalBlocks,
                             std::array<uint8_t, kEccTableEntries>& table, std::span<char> pathBuffer) {
    const std::string path = file.string();
    // This check runs before anything changes, so a refused path leaves the table and the buffer
    // untouched; one byte is kept for the NUL.
    if (path.size() + 1 > pathBuffer.size())
        return CompareLoad::PathTooLong;
    table.fill(0);
    std::fill(pathBuffer.begin(), pathBuffer.end(), '\0');
    std::memcpy(pathBuffer.data(), path.data(), path.size());
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        LogPrint("######### - Can't open Raw!\n");
        return CompareLoad::CannotOpen;
    }
    const std::size_t n = std::min<std::size_t>(totalBlocks, kEccTableEntries);
    // A short file still gives Loaded, and the bytes it lacks stay 0.
    in.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(n));
    return CompareLoad::Loaded;
}

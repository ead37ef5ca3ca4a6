// The ECC views' grids, colour rules, counters and compare loader.
#include "platform/whole_file.h"
#include "results/ecc_views.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Entries from 2048 up hold 250, so any cell that reads past the die's 2048 entries shows "250".
TEST(EccViews, GridTextsAndRowCounts) {
    std::vector<uint8_t> table(kEccTableEntries, 250);
    for (int i = 0; i < 2048; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i % 7);
    // Row r starts at entry (r - 1) * 16, and columns 1 to 16 are entries 0 to 15 of that row. Row
    // 129 thus starts at entry 2048 (0x800), one row past the die's data. Cell (1, 3) is entry 2,
    // and 2 % 7 gives "2".
    EXPECT_EQ(EccGridRowCount(2048), 130); // 129 data rows
    EXPECT_EQ(EccGridCell(table, 2048, 0, 0), "Offset (h)");
    EXPECT_EQ(EccGridCell(table, 2048, 0, 16), "F");
    EXPECT_EQ(EccGridCell(table, 2048, 1, 0), "0x000000");
    EXPECT_EQ(EccGridCell(table, 2048, 129, 0), "0x000800");
    EXPECT_EQ(EccGridCell(table, 2048, 129, 1), "250"); // entry 2048, past the die
    EXPECT_EQ(EccGridCell(table, 2048, 1, 3), "2");
    EXPECT_EQ(EccGridCell(table, 2048, 130, 1), "");
    // A full table: no entry past 8192 is read.
    EXPECT_EQ(EccGridRowCount(8192), 514);
    EXPECT_EQ(EccGridCell(table, 8192, 513, 1), "");
    EXPECT_EQ(EccGridCell(table, 8192, 512, 16), "250");
    // The histogram grid has 16 rows of 16 bins under a header, and row r is labelled with bin (r
    // - 1) * 16 in hex. Row 3 is labelled "20", and its column 2 is bin 0x21, which holds 256.
    std::vector<uint16_t> h(256, 0);
    h[0x21] = 256;
    EXPECT_EQ(HistogramRowCount(256), 17);
    EXPECT_EQ(HistogramCell(h, 256, 0, 0), "(h)");
    EXPECT_EQ(HistogramCell(h, 256, 3, 0), "20");
    EXPECT_EQ(HistogramCell(h, 256, 3, 2), "256");
}

// With a limit of 100, "101" turns red and "100" does not, so only values above the limit are
// marked. Text that is not a number stays Normal.
TEST(EccViews, CellColourRules) {
    struct Case {
        const char* text;
        CellLook look;
    } cases[] = {{"101", CellLook::WhiteOnRed}, {"100", CellLook::Normal}, {"250", CellLook::BlackOnYellow},
                 {"x", CellLook::Normal},       {"", CellLook::Normal},    {"356", CellLook::Normal}}; // 356: 100
    for (const Case& c : cases)
        EXPECT_EQ(EccCellLook(c.text, 100), c.look) << c.text;
    EXPECT_EQ(HistogramCellLook("0"), CellLook::SilverOnSilver);
    EXPECT_EQ(HistogramCellLook("256"), CellLook::Normal);
    // A compare cell is red only when the second value exceeds the first by more than the delta:
    // 14 - 10 = 4 > 3. A first value that is higher, or a delta that is not a number, stays
    // Normal.
    EXPECT_EQ(CompareCellLook("10", "10", "3"), CellLook::Normal);
    EXPECT_EQ(CompareCellLook("13", "10", "3"), CellLook::Normal);
    EXPECT_EQ(CompareCellLook("10", "14", "3"), CellLook::WhiteOnRed);
    EXPECT_EQ(CompareCellLook("10", "14", "x"), CellLook::Normal);
}

// Greater and Less are strict. The 3 blocks in bin 255 and the 10 in bin 0 are not counted by
// Greater 255 and Less 0.
TEST(EccViews, CountersOverTheHistogram) {
    std::array<uint16_t, 256> h{};
    h[0] = 10;
    h[44] = 7;
    h[255] = 3;
    EXPECT_EQ(EccCounterLine(EccCounter::Greater, 255, h, 1000),
              "Greater then Error Bit(0xFF) have 0 block, 0.00000%  \n");
    EXPECT_EQ(EccCounterLine(EccCounter::Less, 0, h, 1000), "Less then Error Bit(0x00) have 0 block, 0.00000%  \n");
    std::string error;
    // EditByte accepts 300 and yields 0x2C (300 - 256 = 44), which selects bin 44 holding 7 of 100
    // blocks.
    const auto e = EditByte("300", &error);
    ASSERT_TRUE(e);
    EXPECT_EQ(EccCounterLine(EccCounter::Equal, *e, h, 100), "Equal to Error Bit(0x2C) have 7 block, 7.00000%  \n");
    // Greater than 0 counts 7 + 3 = 10 blocks. A total of 0 prints 0.00000% instead of dividing by
    // zero.
    EXPECT_EQ(EccCounterLine(EccCounter::Greater, 0, h, 0), "Greater then Error Bit(0x00) have 10 block, 0.00000%  \n");
    EXPECT_FALSE(EditByte("abc", &error));
    EXPECT_EQ(error, "'abc' is not a valid integer value");
}

// The file has 100 bytes of 7 and the table starts filled with 9. Each load writes at most the
// die's block count from the file and zeroes the rest of the table.
TEST(EccViews, CompareLoaderReadsAtMostTheDiesBlocks) {
    testsupport::TempDir dir;
    ASSERT_TRUE(platform::WriteFileWhole(dir / "t.raw", std::string(100, '\7')));
    std::array<uint8_t, kEccTableEntries> table{};
    table.fill(9);
    char path[260];
    // With 64 blocks only entries 0 to 63 take the file's bytes, and the 9s beyond them become 0.
    EXPECT_EQ(LoadCompareTable(dir / "t.raw", 64, table, path), CompareLoad::Loaded);
    EXPECT_EQ(table[63], 7);
    EXPECT_EQ(table[64], 0);
    EXPECT_EQ(std::string(path), (dir / "t.raw").string());
    EXPECT_EQ(LoadCompareTable(dir / "t.raw", 200, table, path), CompareLoad::Loaded);
    EXPECT_EQ(table[99], 7);
    EXPECT_EQ(table[100], 0); // a short file leaves the rest at 0
    EXPECT_EQ(LoadCompareTable(dir / "none.raw", 64, table, path), CompareLoad::CannotOpen);
    // The 300-character name cannot fit the 260-byte path buffer. The buffer keeps the path from
    // the failed open above.
    EXPECT_EQ(LoadCompareTable(dir / std::string(300, 'a'), 64, table, path), CompareLoad::PathTooLong);
    EXPECT_EQ(std::string(path), (dir / "none.raw").string());
}

} // namespace

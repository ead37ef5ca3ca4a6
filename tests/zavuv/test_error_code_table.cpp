#include "zavuv/error_code_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

std::string Field(const char* field, std::size_t width) {
    return std::string(field, strnlen(field, width));
}

TEST(ErrorCodeTable, LayoutIsPacked86ByteRows) {
    EXPECT_EQ(sizeof(ErrorCodeEntry), 86u);
    EXPECT_EQ(offsetof(ErrorCodeEntry, code), 2u);
    EXPECT_EQ(offsetof(ErrorCodeEntry, failureText), 6u);
    EXPECT_EQ(offsetof(ErrorCodeEntry, testItemName), 38u);
    EXPECT_EQ(offsetof(ErrorCodeEntry, logColumn), 70u);
    EXPECT_EQ(sizeof(ErrorCodeTable), 103u * 86u);
}

TEST(ErrorCodeTable, SampledRowsReadAsTheFixedList) {
    const struct {
        int row;
        const char* code;
        const char* failure;
        const char* item;
        const char* column;
    } rows[] = {
        {0, "", "No Error", "", ""},
        {1, "M00", "Flash Module Fail", "Flash Module Test", "Module\t"},
        {9, "C00", "Pre-Format Fail", "Preformat", "P_F\t"},
        {13, "J00", "Check Tables Fail", "Check Tables", "Check Table\t"},
        {14, "S01", "SortingSATALine Fail", "Sorting SATA Link", ""},
        {15, "S02", "Check RDT FW Fail", "Check RDT FW", ""},
        {29, "E02", "Partial R/W Fail", "R/W Test (Partial)", "PRWTest\t"},
        {34, "J00", "QC Check Tables Fail", "QC Check Tables", "QC Check Table\t"},
        {41, "Q15", "Clear SMART Fail", "Clear/Set SMART", "ClrSMART\t"},
        {43, "Q17", "Partition Fail", "Check Partition", "Partition\t"},
        {44, "", "", "", ""},
        {45, "K00", "Loader Block Fail", "", ""},
        {46, "T00", "Timeout", "", ""},
        {51, "C01", "", "", ""},
        {53, "C03", "Over defect ratio", "", ""},
        {69, "B11", "", "", ""},
        {70, "B12", "Dram 1 Test Fail", "Dram 1 Test", ""},
        {78, "P07", "ECC Fail Happen Fail(RDT)", "ECC Fail Happen", ""},
        {85, "P20", "RDT Get Defect Fail", "Read RDT Defect table", ""},
        {94, "M01", "Check Pair-Page fail", "Check Pair-Page", ""},
        {95, "M03", "Check Pair-Page fail", "Check Pair-Page", ""},
        {99, "P30", "Don't ReInherit Sorting", "ReInherit Sorting", ""},
        {102, "P33", "Dram Fail", "Dram Fail", ""},
    };
    for (const auto& r : rows) {
        const ErrorCodeEntry& e = ErrorCodeTable[r.row];
        EXPECT_EQ(Field(e.code, 4), r.code) << r.row;
        EXPECT_EQ(Field(e.failureText, 32), r.failure) << r.row;
        EXPECT_EQ(Field(e.testItemName, 32), r.item) << r.row;
        EXPECT_EQ(Field(e.logColumn, 16), r.column) << r.row;
    }
}

TEST(ErrorCodeTable, EveryRowKeepsTheTableRules) {
    int sharedJ00 = 0;
    for (int i = 0; i < kErrorCodeCount; ++i) {
        const ErrorCodeEntry& e = ErrorCodeTable[i];
        EXPECT_EQ(e.index, i);
        const std::string code = Field(e.code, 4);
        sharedJ00 += code == "J00";
        if (i != 0 && i != 44) {
            ASSERT_EQ(code.size(), 3u) << i;
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(code[0])) && std::isdigit(code[1]) &&
                        std::isdigit(code[2]))
                << i;
        }
        const bool named = (i >= 1 && i <= 43) || (i >= 70 && i <= 102);
        EXPECT_EQ(Field(e.testItemName, 32).empty(), !named) << i;
        const std::string column = Field(e.logColumn, 16);
        const bool hasColumn = i >= 1 && i <= 43 && i != 14 && i != 15;
        EXPECT_EQ(!column.empty(), hasColumn) << i;
        if (hasColumn) {
            EXPECT_EQ(column.back(), '\t') << i;
        }
        // NUL-padded: nothing after the text's end.
        const char* fields[] = {e.code, e.failureText, e.testItemName, e.logColumn};
        const std::size_t widths[] = {4, 32, 32, 16};
        for (int f = 0; f < 4; ++f) {
            const std::size_t len = strnlen(fields[f], widths[f]);
            ASSERT_LT(len, widths[f]) << i;
            EXPECT_TRUE(std::all_of(fields[f] + len, fields[f] + widths[f], [](char c) { return c == 0; })) << i;
        }
    }
    EXPECT_EQ(sharedJ00, 2);
}

} // namespace

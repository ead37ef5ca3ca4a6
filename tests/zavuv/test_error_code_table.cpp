/*
 * Checks the error-code table three ways: its packed layout of 103 rows of 86 bytes, each row
 * against a golden text file in the source tree, and rules every row must keep. Field turns a
 * fixed NUL-padded array into a string without needing a terminator.
 */
#include "support/source_tree.h"
#include "zavuv/error_code_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// strnlen stops at width, so a field filled to its last byte still gives at most width characters.
std::string Field(const char* field, std::size_t width) {
    return std::string(field, strnlen(field, width));
}

// The index takes bytes 0 and 1, then come the code (4), failure text (32), test-item name (32)
// and log column (16): 2 + 4 + 32 + 32 + 16 = 86.
TEST(ErrorCodeTable, LayoutIsPacked86ByteRows) {
    EXPECT_EQ(sizeof(ErrorCodeEntry), 86u);
    EXPECT_EQ(offsetof(ErrorCodeEntry, code), 2u);
    EXPECT_EQ(offsetof(ErrorCodeEntry, failureText), 6u);
    EXPECT_EQ(offsetof(ErrorCodeEntry, testItemName), 38u);
    EXPECT_EQ(offsetof(ErrorCodeEntry, logColumn), 70u);
    EXPECT_EQ(sizeof(ErrorCodeTable), 103u * 86u);
}

// The golden copy holds every row as published, kept apart from the table in the code: one
// line per row, "index|code|failure text|test-item name|log column", the column without
// its trailing tab.
std::vector<std::vector<std::string>> GoldenRows() {
    std::ifstream in(testsupport::SourceRoot() / "tests" / "zavuv" / "golden" / "error_code_table.txt");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        // The line is split at every bar, so a field that contains one would add a field and fail
        // the five-field check.
        for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
            fields.push_back(line.substr(start, bar - start));
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

TEST(ErrorCodeTable, EveryRowEqualsTheGoldenCopy) {
    const auto golden = GoldenRows();
    ASSERT_EQ(golden.size(), static_cast<std::size_t>(kErrorCodeCount));
    for (std::size_t i = 0; i < golden.size(); ++i) {
        const auto& g = golden[i];
        ASSERT_EQ(g.size(), 5u) << "golden line of row " << i;
        ASSERT_EQ(g[0], std::to_string(i));
        const ErrorCodeEntry& e = ErrorCodeTable[i];
        EXPECT_EQ(e.index, i);
        EXPECT_EQ(Field(e.code, 4), g[1]) << i;
        EXPECT_EQ(Field(e.failureText, 32), g[2]) << i;
        EXPECT_EQ(Field(e.testItemName, 32), g[3]) << i;
        // The table keeps a trailing tab on each non-empty log column, which the golden file
        // leaves out.
        EXPECT_EQ(Field(e.logColumn, 16), g[4].empty() ? "" : g[4] + "\t") << i;
    }
}

TEST(ErrorCodeTable, EveryRowKeepsTheTableRules) {
    int sharedJ00 = 0;
    for (int i = 0; i < kErrorCodeCount; ++i) {
        const ErrorCodeEntry& e = ErrorCodeTable[i];
        EXPECT_EQ(e.index, i);
        const std::string code = Field(e.code, 4);
        sharedJ00 += code == "J00";
        // Rows 0 and 44 are exempt from the letter-and-two-digits code form.
        if (i != 0 && i != 44) {
            ASSERT_EQ(code.size(), 3u) << i;
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(code[0])) && std::isdigit(code[1]) &&
                        std::isdigit(code[2]))
                << i;
        }
        // Test-item names exist only in rows 1 to 43 and 70 to 102; log columns exist only in rows
        // 1 to 43, apart from 14 and 15.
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
            // Keeping the length below width means each field holds at least one NUL.
            ASSERT_LT(len, widths[f]) << i;
            EXPECT_TRUE(std::all_of(fields[f] + len, fields[f] + widths[f], [](char c) { return c == 0; })) << i;
        }
    }
    // Exactly two rows share code J00.
    EXPECT_EQ(sharedJ00, 2);
}

} // namespace

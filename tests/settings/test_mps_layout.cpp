// MPS.txt, the published layout of AP_INIState.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "settings/mps_layout.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> SplitCrlf(const std::string& text, bool& allCrlf) {
    std::vector<std::string> lines;
    allCrlf = true;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            allCrlf = false;
            lines.push_back(text.substr(start));
            break;
        }
        if (lf == start || text[lf - 1] != '\r')
            allCrlf = false;
        lines.push_back(text.substr(start, lf - start - (lf > start && text[lf - 1] == '\r' ? 1 : 0)));
        start = lf + 1;
    }
    return lines;
}

std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line)
            return i;
    return lines.size();
}

TEST(MPSLayout, FileMatchesTheRecordLineForLine) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work(dir.path());
    WriteMPSLayout();
    bool crlf = false;
    const auto lines = SplitCrlf(testsupport::ReadFile(dir / "MPS.txt"), crlf);
    EXPECT_TRUE(crlf);
    ASSERT_EQ(lines.size(), 531u);
    EXPECT_EQ(lines.front(), "0 totalCount");
    EXPECT_EQ(lines[1], "4 passCount");
    EXPECT_EQ(lines[lines.size() - 2], "11684 EnKeepRDTWWN");
    EXPECT_EQ(lines.back(), "11703 END");

    // Pairs of consecutive lines: no gaps, and the fields the listing leaves out.
    const std::pair<const char*, const char*> neighbours[] = {
        {"4807 TimeOut", "4811 ConnectDevNum"},
        {"5503 ucDRAMPatin19", "5533 ucDRAMPatinRoot"},
        {"9080 dwReadDisturbOpenBlock", "9086 PackageID"},
        {"10811 EnSmart01Enable", "10813 EnCustom_SMART"},
    };
    for (const auto& [first, second] : neighbours) {
        const std::size_t i = IndexOf(lines, first);
        ASSERT_LT(i + 1, lines.size()) << first;
        EXPECT_EQ(lines[i + 1], second);
    }
    for (int n = 0; n < 20; ++n) {
        char line[40];
        std::snprintf(line, sizeof line, "%d ucDRAMPatin%02d", 4933 + 30 * n, n);
        EXPECT_LT(IndexOf(lines, line), lines.size()) << line;
    }
    // Ascending offsets, each line "offset name".
    long previous = -1;
    for (const std::string& line : lines) {
        const std::size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << line;
        const long offset = std::stol(line.substr(0, blank));
        EXPECT_GT(offset, previous) << line;
        previous = offset;
        for (const char* absent : {"FwLogBlkUnitQnty", "EnSmartC5Enable", "EraseHeader", "NurbStation"})
            EXPECT_NE(line.substr(blank + 1), absent);
    }
}

// The golden file holds the published layout, kept apart from the field table that
// generates the text; the two must agree byte for byte (offsets, names, CRLF, END).
TEST(MPSLayout, TextMatchesTheGoldenLayout) {
    const auto golden = testsupport::SourceRoot() / "tests" / "settings" / "golden" / "MPS.txt";
    ASSERT_TRUE(std::filesystem::exists(golden));
    EXPECT_EQ(MPSLayoutText(), testsupport::ReadFile(golden));
}

TEST(MPSLayout, UnwritableFolderIsNotAnError) {
    testsupport::TempDir dir;
    EXPECT_FALSE(WriteMPSLayoutTo(dir / "missing" / "MPS.txt"));
    EXPECT_TRUE(WriteMPSLayoutTo(dir / "MPS.txt"));
    EXPECT_EQ(testsupport::ReadFile(dir / "MPS.txt"), MPSLayoutText());
}

// A link of the name is replaced by the file, its target left as it was; a FIFO or a folder is
// left as it is, never waited on.
TEST(MPSLayout, ALinkIsReplacedAFifoOrFolderIsLeft) {
    testsupport::TempDir dir;
    const std::filesystem::path file = dir / "MPS.txt";
    const std::filesystem::path target = dir / "elsewhere.ini";
    testsupport::WriteFile(target, "[Setting]\nMPVersion=7\n");
    std::filesystem::create_symlink(target, file);
    ASSERT_TRUE(WriteMPSLayoutTo(file));
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(testsupport::ReadFile(file), MPSLayoutText());
    EXPECT_EQ(testsupport::ReadFile(target), "[Setting]\nMPVersion=7\n");

    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(WriteMPSLayoutTo(file));
    EXPECT_TRUE(std::filesystem::is_fifo(file));

    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_FALSE(WriteMPSLayoutTo(file));
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

} // namespace

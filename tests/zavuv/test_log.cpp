/*
 * Tests for the logging functions. SetUp sends debugger output into `lines`, and TearDown removes
 * that sink. Each test also runs in a fresh temporary working directory, so relative names like
 * DebugViewLog.txt and x.raw land there. The three dump switches start at zero and go back to zero
 * afterwards, so no test's file output carries into the next. Every print reaches the sink. A file
 * is written only when its switch is on.
 */
#include "records/switches.h"
#include "support/temp_dir.h"
#include "zavuv/log.h"

#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetDebuggerSink([this](std::string_view s) { lines.emplace_back(s); });
        DumpDBG = 0;
        DumpDebugFile = 0;
        DumpPftFile = 0;
    }
    void TearDown() override {
        platform::SetDebuggerSink({});
        DumpDBG = 0;
        DumpDebugFile = 0;
        DumpPftFile = 0;
    }
    testsupport::TempDir dir;
    // Declared after `dir` on purpose: members are built in declaration order, so the directory
    // exists before the scope moves into it.
    testsupport::ScopedWorkDir cwd{dir.path()};
    std::vector<std::string> lines;
};

TEST_F(LogTest, LineLayoutTagStampAndText) {
    LogPrint("Port(%d) %s\n", 3, "ok");
    ASSERT_EQ(lines.size(), 1u);
    // A line is a leading newline, the "[DOZ]" tag, the bracketed stamp with its trailing blank,
    // then the formatted text.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("\n\\[DOZ\\]\\[\\d{4}-\\d\\d:\\d\\d:\\d\\d\\] Port\\(3\\) ok\n")))
        << lines[0];
    EXPECT_FALSE(std::filesystem::exists(dir / "DebugViewLog.txt"));
}

TEST(LogStamp, MonthDayAndTimeTwoDigitsEachThenABlank) {
    std::tm t{};
    // The stamp never uses tm_year. It is "[MMDD-HH:MM:SS] ", 16 characters, for example January 3
    // at 9:05:07 gives "[0103-09:05:07] ".
    t.tm_year = 126;
    t.tm_mon = 0; // January
    t.tm_mday = 3;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    char stamp[kLogStampSize];
    EXPECT_EQ(FormatLogStamp(t, stamp), 16u);
    EXPECT_STREQ(stamp, "[0103-09:05:07] ");
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
    FormatLogStamp(t, stamp);
    EXPECT_STREQ(stamp, "[1231-23:59:58] ");
}

TEST_F(LogTest, LongTextIsCutAt1023) {
    std::string big(3000, 'x');
    LogPrint("%s", big.c_str());
    ASSERT_EQ(lines.size(), 1u);
    // 6 is the newline plus "[DOZ]", 16 is the stamp, and the text is cut to 1023 characters. The
    // raw print has no prefix, so it holds exactly 1023.
    EXPECT_EQ(lines[0].size(), 6u + 16u + 1023u);
    LogPrintRaw("%s", big.c_str());
    EXPECT_EQ(lines[1].size(), 1023u);
}

TEST_F(LogTest, DebugFileAppendsRawTextUnchanged) {
    DumpDBG = 1;
    LogPrintRaw("A");
    LogPrintRaw("B\n");
    EXPECT_EQ(testsupport::ReadFile(dir / "DebugViewLog.txt"), "AB\n");
}

TEST_F(LogTest, PftFileGetsTextOnlyWhenSwitchedOn) {
    std::FILE* pft = std::fopen((dir / "pft.log").c_str(), "w");
    ASSERT_NE(pft, nullptr);
    // With the switch off, nothing goes to the file, but the debugger sink still gets both calls,
    // hence two lines.
    LogPrintPft(pft, "off %d%%\n", 1);
    DumpPftFile = 1;
    LogPrintPft(pft, "on %d%%\n", 2);
    std::fclose(pft);
    EXPECT_EQ(testsupport::ReadFile(dir / "pft.log"), "on 2%\n");
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(LogTest, DumpFileOnlyWhenSwitchedOnAndReplaced) {
    const char data[] = {1, 2, 3};
    WriteDumpFile("x.raw", data, 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.raw"));
    DumpDebugFile = 1;
    // The existing file must be replaced, not appended to, so only the three dump bytes remain.
    testsupport::WriteFile(dir / "x.raw", "old contents");
    WriteDumpFile("x.raw", data, 3);
    EXPECT_EQ(testsupport::ReadFile(dir / "x.raw"), std::string(data, 3));
}

} // namespace

/*
 * Checks the text helpers behind the About box and the dump log. GdpVersionText and
 * SysFwVersionText cut a version string into dotted groups of fixed widths, leaving absent groups
 * empty. MakeAboutTexts pairs fixed title and version strings with the given versions and build
 * stamp. DumpReportText writes a DumpReportInput as sections with CRLF line ends.
 */
#include "app/about_texts.h"
#include "app/dump_report.h"
#include "mprun/version_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The long case shows the widths: GDP takes groups of 1, 2 and 3 characters, and SYS FW adds
// groups of 3, 5, 2 and 2. A short text leaves the remaining groups empty, so "ab" gives "a.b.".
TEST(VersionText, RegroupsShortAndLongTexts) {
    struct Case {
        const char* version;
        const char* gdp;
        const char* sysFw;
    } cases[] = {
        {"abcdef", "a.bc.def", "a.bc.def...."},
        {"ab", "a.b.", "a.b....."},
        {"123456789012345678", "1.23.456", "1.23.456.789.01234.56.78"},
        {"1234567890", "1.23.456", "1.23.456.789.0.."},
        {"", "..", "......"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GdpVersionText(c.version), c.gdp) << c.version;
        EXPECT_EQ(SysFwVersionText(c.version), c.sysFw) << c.version;
    }
}

TEST(AboutTexts, TitleVersionsAndBuildStamp) {
    const AboutTexts t = MakeAboutTexts("abcdef", "V1.2", "Mar  5 2025", "09:08:07");
    EXPECT_EQ(t.title, "Dravo DVA7702/DVA7701 MP/Sorting Tool");
    EXPECT_EQ(t.version, "A.0.09.019a_V2");
    EXPECT_EQ(t.buildDate, "Mar  5 2025");
    EXPECT_EQ(t.buildTime, "09:08:07");
    EXPECT_EQ(t.releaseTo, "");
    EXPECT_EQ(t.gdpVersion, "a.bc.def");
    EXPECT_EQ(t.flashIniVersion, "V1.2");
    // The default stamp is the compiler's: month, day padded with a blank, year.
    const AboutTexts built = MakeAboutTexts("", "");
    ASSERT_EQ(built.buildDate.size(), 11u);
    EXPECT_EQ(built.buildDate[3], ' ');
    EXPECT_EQ(built.buildTime.size(), 8u);
}

TEST(DumpReport, Golden) {
    std::tm start{};
    start.tm_year = 2026 - 1900;
    start.tm_mon = 0;
    start.tm_mday = 2;
    start.tm_hour = 3;
    start.tm_min = 4;
    start.tm_sec = 5;
    // DumpStamp writes year, month and day, an underscore, then hour, minute and second. The year
    // is restored from tm_year's offset of 1900 and the month from the 0-based tm_mon.
    EXPECT_EQ(DumpStamp(start), "20260102_030405");
    uint8_t inquiry[40] = {};
    // The bridge's chip name sits in bytes 36 to 39 of the inquiry data.
    std::memcpy(inquiry + 36, "J583", 4);
    uint8_t shortChip[40] = {};
    // A NUL inside the name ends it, so this bridge prints as "AB".
    std::memcpy(shortChip + 36, "AB\0Z", 4);
    DumpReportInput in;
    in.dateLine = "1/2/26 3:04:05 AM";
    in.osName = "Debian GNU/Linux 12 (bookworm)";
    in.flashIniVersion = "FL-1";
    in.gdpVersion = "123456";
    in.sysFwVersion = "1234567890";
    in.itemNames = {"", "Read Flash ID", "Preformat", "Preformat"};
    // Only names that are both among the items and ticked in the test list are printed, once per
    // item. So Preformat appears twice, Read Flash ID is unticked and Unknown is no item.
    in.testList = {{"Preformat", true}, {"Read Flash ID", false}, {"Unknown", true}};
    in.checkErrors = {"warning one"};
    // Ports are 0-based here and printed from 1, so 2 becomes Port3.
    in.bridgeLines = {DumpBridgeLine(2, inquiry), DumpBridgeLine(6, shortChip)};
    const std::string expected = "--------- Dump Logs ---------\r\n"
                                 "Date: 1/2/26 3:04:05 AM\r\n"
                                 "\r\n"
                                 "[OS]\r\n"
                                 "Debian GNU/Linux 12 (bookworm)\r\n"
                                 "\r\n"
                                 "[Version]\r\n"
                                 "QH DVA7702/DVA7701 MP Tool A.0.09.019a_V2\r\n"
                                 "Flash INI: FL-1\r\n"
                                 "GDP: 1.23.456\r\n"
                                 "SYS FW: 1.23.456.789.0..\r\n"
                                 "\r\n"
                                 "[Test Items]\r\n"
                                 "Preformat\r\n"
                                 "Preformat\r\n"
                                 "\r\n"
                                 "[Check Errors]\r\n"
                                 "warning one\r\n"
                                 "\r\n"
                                 "[Bridge]\r\n"
                                 "Port3 J583\r\n"
                                 "Port7 AB\r\n"
                                 "\r\n";
    EXPECT_EQ(DumpReportText(in), expected);
}

} // namespace

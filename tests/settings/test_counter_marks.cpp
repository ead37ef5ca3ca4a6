// The station's counter marks: the file's lines kept exactly (any mask character, letter case),
// what a marks file that cannot be trusted gives, the merge that only rises, and the raise of a
// counter below its mark into the settings' own base.
#include "records/fixed_text.h"
#include "settings/counter_marks.h"
#include "settings/serial_mask.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using settings::CounterMarks;
using testsupport::ReadFile;
using testsupport::WriteFile;

TEST(CounterMarks, TextKeepsEveryMaskAsStored) {
    CounterMarks marks;
    // Masks an INI key could not hold: case apart, '=', ';' and '[' in them, blanks at either
    // end, a tab inside, a CR at the end, an empty one.
    for (const char* mask :
         {"YW_#########", "yw_#########", "A=B;[C]##", " lead##", "trail## ", "t\tab##", "cr##\r", ""})
        marks.serial[mask] = "00000000A";
    marks.uid["000000"] = "000000009";
    marks.uid["00A0B1"] = "1";
    marks.uid["SORT"] = "00000000B"; // SORT mode's UIDs
    const std::string text = settings::CounterMarksText(marks);
    std::string why;
    const auto back = settings::ParseCounterMarks(text, why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, marks);
    // Lines ended by LF alone (an edit by hand) read the same, but for the mask's own CR.
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lf += text[i];
    marks.serial.erase("cr##\r");
    marks.serial["cr##"] = "00000000A";
    EXPECT_EQ(settings::ParseCounterMarks(lf, why), marks);
}

TEST(CounterMarks, ALineThatIsNoMarkIsNamed) {
    struct Case {
        const char* text;
        const char* why;
    } const cases[] = {
        {"SN\t0000000g\tYW_##", "line 1 is no counter mark (\"SN 0000000g YW_##\")"},
        {"# c\nSN\t\tYW_##", "line 2 is no counter mark"},
        {"SN 000000001 YW_##", "line 1 is no counter mark"},
        {"SN\t0000000001", "line 1 is no counter mark"},
        {"XX\t1\tYW", "line 1 is no counter mark"},
        {"SN\t0123456789012345678901\tYW", "line 1 is no counter mark"}, // longer than SerialNum holds
        {"UID\t000000001\t00000", "line 1 is no counter mark"},
        {"UID\t000000001\t00a0b1", "line 1 is no counter mark"},
        {"UID\t000000000001\t000000", "line 1 is no counter mark"}, // longer than UID holds
        {"UID\t000000001\tsort", "line 1 is no counter mark"},
        // An editor's byte-order mark is named, not shown as three unknown characters.
        {"\xEF\xBB\xBFSN\t000000001\tYW_##", "line 1 begins with a UTF-8 byte-order mark: save the file without it"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(settings::ParseCounterMarks(c.text, why)) << c.text;
        EXPECT_EQ(why.substr(0, std::string(c.why).size()), c.why) << c.text;
    }
    // Comments, empty lines, and a range marked twice keeps its higher mark.
    std::string why;
    const auto marks =
        settings::ParseCounterMarks("# x\n\nSN\t00000000A\tYW\nSN\t000000010\tYW\nSN\t000000004\tYW\n", why);
    ASSERT_TRUE(marks) << why;
    EXPECT_EQ(marks->serial.at("YW"), "000000010");
}

// Line ends as files come: CR LF as the program writes them, LF alone, CR alone (a hand edit or a
// converting copy: a file without any LF), a mix of CR LF and LF, and a mask's own CR. Beside LF
// line ends a CR that ends a line refuses the file, which would otherwise hide the marks after it
// in the line before.
TEST(CounterMarks, EveryKindOfLineEndReadsItsMarksOrRefusesTheFile) {
    const std::map<std::string, std::string> both = {{"YW_#########", "00000000A"}, {"ZQ_#########", "000000005"}};
    struct Case {
        const char* name;
        std::string text;
        std::map<std::string, std::string> serial; // the marks read
        const char* why;                           // the refusal's start, or ""
    } const cases[] = {
        {"CR LF", "# c\r\nSN\t00000000A\tYW_#########\r\nSN\t000000005\tZQ_#########\r\n", both, ""},
        {"LF", "# c\nSN\t00000000A\tYW_#########\nSN\t000000005\tZQ_#########\n", both, ""},
        {"CR", "# c\rSN\t00000000A\tYW_#########\rSN\t000000005\tZQ_#########\r", both, ""},
        {"CR, no end on the last line", "# c\rSN\t00000000A\tYW_#########\rSN\t000000005\tZQ_#########", both, ""},
        {"CR LF and LF", "# c\nSN\t00000000A\tYW_#########\r\nSN\t000000005\tZQ_#########\n", both, ""},
        {"mask ending in CR",
         "SN\t00000000A\tYW_#########\r\r\nSN\t000000005\tZQ_#########\r\n",
         {{"YW_#########\r", "00000000A"}, {"ZQ_#########", "000000005"}},
         ""},
        {"mask ending in CR, LF alone", "SN\t00000000A\tYW_#########\r\r\n", {{"YW_#########\r", "00000000A"}}, ""},
        {"CR ends a mark among CR LF",
         "# c\r\nSN\t00000000A\tYW_#########\rSN\t000000005\tZQ_#########\r\n",
         {},
         "line 2 is no counter mark (\"SN 00000000A YW_#########?SN 000000005 ZQ_#########\")"},
        {"CR ends a comment among LF",
         "# c\rSN\t00000000A\tYW_#########\nSN\t000000005\tZQ_#########\n",
         {},
         "line 1 is no counter mark (\"# c?SN 00000000A YW_#########\")"},
        {"CR inside a mask", "SN\t00000000A\tYW_\r#########\r\n", {}, "line 1 is no counter mark"},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto marks = settings::ParseCounterMarks(c.text, why);
        if (*c.why != '\0') {
            EXPECT_FALSE(marks) << c.name;
            EXPECT_EQ(why.substr(0, std::string(c.why).size()), c.why) << c.name;
            continue;
        }
        ASSERT_TRUE(marks) << c.name << ": " << why;
        EXPECT_EQ(marks->serial, c.serial) << c.name;
    }
}

TEST(CounterMarks, OnlyAMissingFileMeansNoMarks) {
    testsupport::TempDir dir;
    std::string why;
    const auto none = settings::ReadCounterMarks(dir / "CounterMarks.txt", why);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->serial.empty() && none->uid.empty());

    WriteFile(dir / "target.txt", "SN\t1\tYW\n");
    fs::create_symlink(dir / "target.txt", dir / "link.txt");
    fs::create_directory(dir / "folder.txt");
    ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0); // read without waiting on a writer
    WriteFile(dir / "large.txt", std::string(settings::kCounterMarksMaxBytes + 1, '#'));
    WriteFile(dir / "garbage.txt", "SN\t1\tYW\n\x01\x02\n");
    struct Case {
        const char* name;
        const char* why;
    } const cases[] = {
        {"link.txt", "it is not a regular file"},
        {"folder.txt", "it is not a regular file"},
        {"fifo.txt", "it is not a regular file"},
        {"large.txt", "it is larger than 1048576 bytes"},
        {"garbage.txt", "line 2 is no counter mark (\"??\")"},
    };
    for (const Case& c : cases) {
        why.clear();
        EXPECT_FALSE(settings::ReadCounterMarks(dir / c.name, why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
    if (::geteuid() != 0) { // root reads whatever the access bits say
        WriteFile(dir / "locked.txt", "SN\t1\tYW\n");
        fs::permissions(dir / "locked.txt", fs::perms::none);
        EXPECT_FALSE(settings::ReadCounterMarks(dir / "locked.txt", why));
        EXPECT_EQ(why, "it cannot be read (Permission denied)");
    }
}

TEST(CounterMarks, SaveOnlyRaisesAndLeavesAFileItCannotReadAlone) {
    testsupport::TempDir dir;
    const fs::path file = dir / "CounterMarks.txt";
    std::string why;
    // No rise, no file: nothing is written.
    ASSERT_TRUE(settings::SaveCounterMarks(file, {}, why)) << why;
    EXPECT_FALSE(fs::exists(file));

    CounterMarks first;
    first.serial["YW_#########"] = "00000000A";
    first.uid["000000"] = "000000009";
    ASSERT_TRUE(settings::SaveCounterMarks(file, first, why)) << why;
    CounterMarks second;
    second.serial["YW_#########"] = "000000004"; // lower: the mark stays
    second.serial["ZZ_#########"] = "000000002"; // another range
    second.uid["000000"] = "00000000B";
    ASSERT_TRUE(settings::SaveCounterMarks(file, second, why)) << why;
    auto marks = settings::ReadCounterMarks(file, why);
    ASSERT_TRUE(marks) << why;
    EXPECT_EQ(marks->serial.at("YW_#########"), "00000000A");
    EXPECT_EQ(marks->serial.at("ZZ_#########"), "000000002");
    EXPECT_EQ(marks->uid.at("000000"), "00000000B");

    // A file that is no marks file is never replaced by a merge of what could not be read.
    WriteFile(file, "SN\tnot a counter\tYW\n");
    EXPECT_FALSE(settings::SaveCounterMarks(file, first, why));
    EXPECT_EQ(why, "line 1 is no counter mark (\"SN not a counter YW\")");
    EXPECT_EQ(ReadFile(file), "SN\tnot a counter\tYW\n");
    // Nor is a counter that no mark can hold written.
    fs::remove(file);
    CounterMarks lower;
    lower.serial["YW"] = "00000000a";
    EXPECT_FALSE(settings::SaveCounterMarks(file, lower, why));
    EXPECT_FALSE(fs::exists(file));
}

// The decimal counter the raise gives is the smallest one CompareCounters does not put below
// the mark: checked against every decimal counter up to 3 digits, for every mark up to 0xFFF.
TEST(CounterMarks, SmallestCounterNotBelowTheMark) {
    struct Case {
        const char* mark;
        bool decimal;
        std::size_t width;
        const char* smallest;
    } const cases[] = {
        {"00000000A", true, 9, "000000010"},
        {"00000000A", false, 9, "00000000A"},
        {"9A", true, 0, "100"},
        {"12A4", true, 4, "1300"},
        {"0001234", true, 9, "000001234"},
        {"000", true, 3, "000"},
        {"00000000a", false, 0, "A"},
        {"F", true, 1, "10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settings::SmallestCounterNotBelow(c.mark, c.decimal, c.width), c.smallest) << c.mark;

    int want = 0; // the marks rise, and so does the counter that answers each
    for (int m = 0; m <= 0xFFF; ++m) {
        char mark[8];
        std::snprintf(mark, sizeof mark, "%03X", m);
        const std::string got = settings::SmallestCounterNotBelow(mark, true, 0);
        while (CompareCounters(std::to_string(want), mark) < 0)
            ++want;
        ASSERT_EQ(got, std::to_string(want)) << mark;
    }
}

TEST(CounterMarks, ReadSettingsAreRaisedInTheirOwnBase) {
    CounterMarks marks;
    marks.serial["YW_#########"] = "00000000A";
    marks.uid["00A0B1"] = "000000009";
    AP_INIState_T s{};
    settings::StoreText(s.SerialNum_String, "YW_#########");
    settings::StoreText(s.SerialNum, "000000004");
    s.bSNDecimal = 1;
    settings::StoreText(s.OUI, "00a0b1"); // the OUI the drive's WWN gets, whatever the case
    settings::StoreText(s.UID, "000000003");
    const auto raised = settings::RaiseCountersToMarks(s, marks);
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_TRUE(raised[0].serial);
    EXPECT_EQ(raised[0].value, "000000004");
    EXPECT_EQ(raised[0].mark, "00000000A");
    EXPECT_EQ(raised[0].range, "the mask YW_#########");
    EXPECT_STREQ(s.SerialNum, "000000010");
    EXPECT_EQ(raised[1].range, "the OUI 00A0B1");
    EXPECT_STREQ(s.UID, "000000009");
    // At or above the mark, or another range: the settings' own counter stays.
    EXPECT_TRUE(settings::RaiseCountersToMarks(s, marks).empty());
    settings::StoreText(s.SerialNum_String, "yw_#########");
    settings::StoreText(s.SerialNum, "000000001");
    settings::StoreText(s.OUI, "00A0B2");
    settings::StoreText(s.UID, "000000001");
    EXPECT_TRUE(settings::RaiseCountersToMarks(s, marks).empty());
    EXPECT_STREQ(s.SerialNum, "000000001");
    EXPECT_STREQ(s.UID, "000000001");
}

// A mark kept under a mask longer than SNLength (an earlier build ran it, the places past
// SNLength cut off) marks the serials of the mask it cuts to: the highest such mark raises the
// counter. A mark of another mask, or of one that cuts to another, does not.
TEST(CounterMarks, AMarkUnderALongerMaskCountsForTheMaskItCutsTo) {
    CounterMarks marks;
    marks.serial["YW_#########"] = "000000004";
    marks.serial["YW_##########"] = "00000000A"; // one '#' too many: the 13th place was cut
    marks.serial["YW_#########X"] = "000000008"; // cuts to YW_######### too
    marks.serial["YW_########"] = "000000020";   // shorter: another mask
    marks.serial["YW_########X#"] = "000000030"; // cuts to YW_########X
    struct Case {
        const char* mask;
        int length;
        const char* mark; // "" none
    } const cases[] = {
        {"YW_#########", 12, "00000000A"},
        {"YW_##########", 12, "00000000A"}, // the longer mask in the settings: its own mark
        {"YW_#########", 13, "000000004"},  // nothing is cut at 13
        {"YW_########X", 12, "000000030"},  // not YW_########'s
    };
    for (const Case& c : cases) {
        AP_INIState_T s{};
        settings::StoreText(s.SerialNum_String, c.mask);
        settings::StoreText(s.SerialNum, "000000001");
        s.iSNLength = static_cast<uint8_t>(c.length);
        const auto below = settings::CountersBelowMarks(s, marks);
        const std::string mark = below.empty() ? "" : below[0].mark;
        EXPECT_EQ(mark, c.mark) << c.mask << " " << c.length;
    }
    AP_INIState_T s{};
    settings::StoreText(s.SerialNum_String, "YW_#########");
    s.iSNLength = 12;
    EXPECT_EQ(settings::SerialMarkKey(s), "YW_#########");
    settings::StoreText(s.SerialNum_String, "YW_##########");
    EXPECT_EQ(settings::SerialMarkKey(s), "YW_#########");
}

} // namespace

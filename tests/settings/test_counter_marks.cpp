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
    // end, a tab inside, an empty one.
    for (const char* mask : {"YW_#########", "yw_#########", "A=B;[C]##", " lead##", "trail## ", "t\tab##", ""})
        marks.serial[mask] = "00000000A";
    marks.uid["000000"] = "000000009";
    marks.uid["00A0B1"] = "1";
    marks.uid["SORT"] = "00000000B"; // SORT mode's UIDs
    const std::string text = settings::CounterMarksText(marks);
    std::string why;
    const auto back = settings::ParseCounterMarks(text, why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, marks);
    // Lines ended by LF alone (an edit by hand) read the same.
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lf += text[i];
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
// converting copy: a file without any LF), a mix of CR LF and LF, and CR CR LF (a CR LF file
// converted once more), which reads as CR LF does: no mask holds a CR. Beside LF line ends a CR
// that ends a line refuses the file, which would otherwise hide the marks after it in the line
// before.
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
        {"CR CR LF", "# c\r\r\nSN\t00000000A\tYW_#########\r\r\nSN\t000000005\tZQ_#########\r\r\n", both, ""},
        {"CR CR LF among CR LF", "SN\t00000000A\tYW_#########\r\r\nSN\t000000005\tZQ_#########\r\n", both, ""},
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
    s.iSNLength = 12;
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

// A serial mark is keyed by the text that reaches the drive: the mask cut to SNLength, the blanks
// at its end dropped (the IDENTIFY field is filled with blanks). A mark kept under the key with
// blanks after it counts as it is; one under a longer text that begins with the key (an earlier
// build ran that mask cut to SNLength, its serials taking the counter's first characters)
// counts as its counter when that fits the key's places, else as its first places plus one. A
// mark lent so names its line.
TEST(CounterMarks, AMarkCountsForTheTextThatReachesTheDrive) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> marks;
        const char* mask;
        int length;
        const char* counter;
        bool decimal;
        const char* mark;   // "" no raise
        const char* raised; // the counter after the raise
        const char* line;   // the line named
    } const cases[] = {
        {"the blank mask at 13 takes the mark of the mask at 12",
         {{"YW_#########", "000000004"}},
         "YW_######### ",
         13,
         "000000001",
         true,
         "000000004",
         "000000004",
         ""},
        {"the mask at 12 takes the mark kept under the blank mask",
         {{"YW_######### ", "000000004"}},
         "YW_#########",
         12,
         "000000001",
         true,
         "000000004",
         "000000004",
         "SN 000000004 YW_######### "},
        {"a product one place longer lends its first places plus one",
         {{"YW_########", "00000103"}, {"YW_#########", "500000003"}},
         "YW_########",
         11,
         "00000103",
         true,
         "50000001",
         "50000001",
         "SN 500000003 YW_#########"},
        {"a longer mask's counter past the places",
         {{"YW_##########", "1234567891"}},
         "YW_#########",
         12,
         "123456780",
         true,
         "123456790",
         "123456790",
         "SN 1234567891 YW_##########"},
        {"plus one in the decimal base",
         {{"YW_#########", "4999999F3"}},
         "YW_########",
         11,
         "00000100",
         true,
         "50000000",
         "50000000",
         "SN 4999999F3 YW_#########"},
        {"the same in hexadecimal",
         {{"YW_#########", "4999999F3"}},
         "YW_########",
         11,
         "00000100",
         false,
         "499999A0",
         "499999A0",
         "SN 4999999F3 YW_#########"},
        {"an earlier build's counter that fits the places counts as it is",
         {{"YW_#########X", "00000107"}},
         "YW_########",
         11,
         "00000100",
         true,
         "00000107",
         "00000107",
         "SN 00000107 YW_#########X"},
        {"only a used-up range raises past the places",
         {{"YW_#########", "999999999"}},
         "YW_########",
         11,
         "00000100",
         true,
         "100000000",
         "100000000",
         "SN 999999999 YW_#########"},
        {"the key's own mark above a lent one",
         {{"YW_########", "60000000"}, {"YW_#########", "500000003"}},
         "YW_########",
         11,
         "00000100",
         true,
         "60000000",
         "60000000",
         ""},
        {"a shorter mask and another one lend nothing; the key's blank line is below",
         {{"YW_#######", "9000000"}, {"YX_#########", "900000000"}, {"YW_######## ", "00000050"}},
         "YW_########",
         11,
         "00000100",
         true,
         "",
         "00000100",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CounterMarks marks;
        marks.serial = c.marks;
        AP_INIState_T s{};
        settings::StoreText(s.SerialNum_String, c.mask);
        settings::StoreText(s.SerialNum, c.counter);
        s.iSNLength = static_cast<uint8_t>(c.length);
        s.bSNDecimal = c.decimal ? 1 : 0;
        const auto raised = settings::RaiseCountersToMarks(s, marks);
        ASSERT_EQ(raised.size(), *c.mark != '\0' ? 1u : 0u);
        EXPECT_STREQ(s.SerialNum, c.raised);
        if (raised.empty())
            continue;
        EXPECT_EQ(raised[0].mark, c.mark);
        EXPECT_EQ(raised[0].line, c.line);
        EXPECT_EQ(raised[0].range, "the mask " + settings::SerialMarkKey(s));
    }
    struct Key {
        const char* mask;
        int length;
        const char* key;
    } const keys[] = {
        {"YW_######### ", 13, "YW_#########"}, {"YW_#########  ", 14, "YW_#########"},
        {"YW_##########", 12, "YW_#########"}, {"YW_#### ####", 12, "YW_#### ####"},
        {"YW_####\t", 8, "YW_####\t"},         {"   ", 3, ""},
    };
    for (const Key& k : keys) {
        AP_INIState_T s{};
        settings::StoreText(s.SerialNum_String, k.mask);
        s.iSNLength = static_cast<uint8_t>(k.length);
        EXPECT_EQ(settings::SerialMarkKey(s), k.key) << k.mask;
    }
}

} // namespace

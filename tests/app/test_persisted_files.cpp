// Style.cs, DRVSSD.log and the daily result-log choice.
#include "app/daily_log.h"
#include "app/style_file.h"
#include "mprun/yield_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/inotify.h>
#include <unistd.h>

using namespace app;
using mprun::ReadYieldFile;
using mprun::WriteYieldFile;
using mprun::YieldCounters;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A value parses only as four word-number pairs with decimal numbers from 0 to 32767. Fewer or
// extra words, a sign, hex, 32768, 'NULL', empty text or a 12-character word all give no rect.
TEST(StyleFile, ParseValue) {
    struct Case {
        const char* value;
        std::optional<Rect> rect;
    } cases[] = {
        {"Left 0 Top 26 Width 988 Height 26", Rect{0, 26, 988, 26}},
        {"  a 1   b 2 c 3 d 4 ", Rect{1, 2, 3, 4}}, // any words, any blanks
        {"Left 0 Top 26 Width 988 Height 32767", Rect{0, 26, 988, 32767}},
        {"NULL", std::nullopt},
        {"LeftLeftLeft 0 Top 26 Width 988 Height 26", std::nullopt}, // 12-character word
        {"Left 0 Top 26 Width 988", std::nullopt},                   // three numbers
        {"Left 0 Top 26 Width 988 Height 26 More", std::nullopt},
        {"Left -1 Top 26 Width 988 Height 26", std::nullopt},
        {"Left 0 Top 26 Width 988 Height 32768", std::nullopt},
        {"Left 0x10 Top 26 Width 988 Height 26", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseStyleValue(c.value), c.rect) << c.value;
}

TEST(StyleFile, RoundTripKeepsOtherSectionsAndDropsOldEntries) {
    TempDir dir;
    const auto file = dir / "Style.cs";
    WriteFile(file, "[Other]\r\nKeep=1\r\n[Style]\r\nPortPanel200=Left 1 Top 1 Width 1 Height 1\r\n"
                    "PortPanel3=NULL\r\nPortPanel4=Left 1 Top 2 Width 3\r\n");
    // Entries of panels that do not exist or do not parse change nothing.
    auto before = ReadStyleFile(file, Rect{10, 20, 0, 0});
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->panels.empty());
    // With no [Main] section, left and top come from the default passed in, and the size falls
    // back to 1000 by 700.
    EXPECT_EQ(before->window, (Rect{10, 20, 1000, 700}));

    std::vector<NamedRect> panels;
    for (int p = 0; p < kPortCount; ++p)
        panels.push_back({PortControlName(PortControl::PortPanel, p), Rect{0, 26 * p, 988, 26}});
    // The write keeps other sections such as [Other] and replaces the [Style] entries, so
    // PortPanel200 is gone afterwards.
    ASSERT_TRUE(WriteStyleFile(file, panels, Rect{5, 6, 1100, 800}));
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("Keep=1"), std::string::npos);
    EXPECT_EQ(text.find("PortPanel200"), std::string::npos);
    EXPECT_NE(text.find("PortPanel1=Left 0 Top 26 Width 988 Height 26"), std::string::npos);

    auto after = ReadStyleFile(file, Rect{});
    ASSERT_TRUE(after);
    // All 128 written panels read back; the last, index 127, has top 26 × 127 = 3302.
    EXPECT_EQ(after->panels.size(), 128u);
    EXPECT_EQ(after->panels[127], (std::pair<int, Rect>{127, Rect{0, 26 * 127, 988, 26}}));
    EXPECT_EQ(after->window, (Rect{5, 6, 1100, 800}));
}

// A NUL byte (here before the [Main] header) damages the file: it is read as absent, and the
// close writes it whole from the layout, so the next start has its panels again.
TEST(StyleFile, FileWithANulIsReadAsAbsentAndWrittenAnew) {
    TempDir dir;
    const auto file = dir / "Style.cs";
    // The explicit length 68 writes the NUL and the [Main] text after it; a string built from a
    // plain C string would stop at the NUL.
    WriteFile(file, std::string("[Style]\r\nPortPanel0=Left 0 Top 0 Width 9 Height 9\r\n\0[Main]\r\nLeft=5\r\n", 68));
    EXPECT_FALSE(ReadStyleFile(file, Rect{}));
    const std::vector<NamedRect> panels = {{"PortPanel1", Rect{1, 2, 3, 4}}};
    ASSERT_TRUE(WriteStyleFile(file, panels, Rect{5, 6, 1100, 800}));
    // The rewrite holds only [Style] and [Main] built from the arguments; Left=5 comes from the
    // window passed in, not from the damaged file.
    EXPECT_EQ(ReadFile(file), "[Style]\r\nPortPanel1=Left 1 Top 2 Width 3 Height 4\r\n\r\n[Main]\r\nLeft=5\r\nTop=6\r\n"
                              "Width=1100\r\nHeight=800\r\n");
    const auto layout = ReadStyleFile(file, Rect{});
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->panels, (std::vector<std::pair<int, Rect>>{{1, Rect{1, 2, 3, 4}}}));
    EXPECT_EQ(layout->window, (Rect{5, 6, 1100, 800}));
}

// Lines ending in lone CRs would read as one line: the layout is read as absent, and the close
// writes it whole.
TEST(StyleFile, CrOnlyLineEndsAreReadAsAbsentAndWrittenAnew) {
    TempDir dir;
    const auto file = dir / "Style.cs";
    WriteFile(file, "[Style]\rPortPanel0=Left 0 Top 0 Width 9 Height 9\r[Main]\rLeft=5\r");
    EXPECT_FALSE(ReadStyleFile(file, Rect{}));
    ASSERT_TRUE(WriteStyleFile(file, {{"PortPanel1", Rect{1, 2, 3, 4}}}, Rect{5, 6, 1100, 800}));
    EXPECT_EQ(ReadFile(file), "[Style]\r\nPortPanel1=Left 1 Top 2 Width 3 Height 4\r\n\r\n[Main]\r\nLeft=5\r\nTop=6\r\n"
                              "Width=1100\r\nHeight=800\r\n");
}

TEST(StyleFile, MissingFileRestoresNothing) {
    TempDir dir;
    EXPECT_FALSE(ReadStyleFile(dir / "Style.cs", Rect{}));
}

TEST(StyleFile, UnwritableFileFails) {
    TempDir dir;
    // A file in a directory that does not exist cannot be written, so the call returns false.
    EXPECT_FALSE(WriteStyleFile(dir / "missing" / "Style.cs", {}, Rect{}));
}

TEST(YieldFile, CountersRoundTrip) {
    TempDir dir;
    const auto file = dir / "DRVSSD.log";
    // A missing file reads as 0 / 0.
    EXPECT_EQ(ReadYieldFile(file).totalCount, 0u);
    ASSERT_TRUE(WriteYieldFile(file, {12, 10}));
    // Counters are written under [TestRecord] with CR LF line ends.
    EXPECT_EQ(ReadFile(file), "[TestRecord]\r\nTotalTestCount=12\r\nNumberOfPass=10\r\n");
    const YieldCounters y = ReadYieldFile(file);
    EXPECT_EQ(y.totalCount, 12u);
    EXPECT_EQ(y.passCount, 10u);
}

// A counter key whose value is no count, more drives passed than tested, lines ending in lone
// CRs, or a NUL byte where only text belongs (a file a power cut left zeroed), is a damaged file: it is refused, saying
// why, and neither read as 0 / 0 nor written over. Keys that are missing read as 0, as a missing file does.
TEST(YieldFile, DamagedCountersAreRefusedMissingKeysReadZero) {
    TempDir dir;
    const auto file = dir / "DRVSSD.log";
    const std::string notTotal = "holds a TotalTestCount that is not a count of drives";
    const std::string notPass = "holds a NumberOfPass that is not a count of drives";
    const std::string nul = "holds NUL bytes, not the text of its counters";
    const std::string above = "holds a NumberOfPass above its TotalTestCount";
    const std::string crOnly = "has CR-only line ends: save it with CR LF or LF; nothing is read or written";
    // The rows show each check: 2147483648 is refused and 2147483647 accepted, and blanks around a
    // value are allowed. A missing TotalTestCount reads 0, so any pass count is above it. A lone
    // CR anywhere is refused, though CR CR LF is not. Keys in other sections are ignored, and an
    // empty file reads 0 / 0. With both counters bad, the TotalTestCount message is the one given.
    struct Case {
        std::string text;
        std::string refusal; // empty: read
        YieldCounters read;
    } cases[] = {
        {"[TestRecord]\r\nTotalTestCount=12x\r\nNumberOfPass=10\r\n", notTotal, {}},
        {"[TestRecord]\nTotalTestCount=abc\nNumberOfPass=-4\n", notTotal, {}},
        {"[TestRecord]\nTotalTestCount=12\nNumberOfPass=-4\n", notPass, {}},
        {"[TestRecord]\nTotalTestCount=12\nNumberOfPass=2147483648\n", notPass, {}},
        {"[TestRecord]\nTotalTestCount=\nNumberOfPass=1\n", notTotal, {}},
        {std::string(4096, '\0'), nul, {}},
        {"[TestRecord]\r\nTotalTestCount=12\r\nNumberOfPass=1" + std::string(3, '\0') + "\r\n", nul, {}},
        {"[TestRecord]\nTotalTestCount = 57 \nNumberOfPass=58\n", above, {}},
        {"[TestRecord]\nNumberOfPass=1\n", above, {}},
        {"[TestRecord]\rTotalTestCount=57\rNumberOfPass=55\r", crOnly, {}},
        {"[TestRecord]\r\nTotalTestCount=57\rNumberOfPass=55\r\n", crOnly, {}},
        {"[TestRecord]\r\r\nTotalTestCount=57\r\nNumberOfPass=55\r", "", {57, 55}},
        {"[TestRecord]\nTotalTestCount = 2147483647 \nNumberOfPass=2147483647\n", "", {2147483647u, 2147483647u}},
        {"[TestRecord]\nTotalTestCount=57\n", "", {57, 0}},
        {"[Other]\nNumberOfPass=zz\n[TestRecord]\nTotalTestCount=3\n", "", {3, 0}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        WriteFile(file, c.text);
        std::string refusal;
        // The out-parameter receives the refusal text and is left empty when the file is read.
        const YieldCounters y = ReadYieldFile(file, &refusal);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(y.totalCount, c.read.totalCount);
        EXPECT_EQ(y.passCount, c.read.passCount);
        if (c.refusal.empty())
            continue;
        refusal.clear();
        // A refused file is refused the same way on write: YieldFileText gives the same message,
        // WriteYieldFile fails, and the file keeps its text.
        EXPECT_FALSE(mprun::YieldFileText(file, {5, 4}, &refusal));
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_FALSE(WriteYieldFile(file, {5, 4}));
        EXPECT_EQ(ReadFile(file), c.text);
    }
}

// The search walks from index 000 to the last file before the first missing index, and moves one
// past it only if that file holds at least 83000 bytes. Files 000 to 004 with 004 at 83000 give
// 005, with 004 at 82999 give 004, and 000 full with 002 present gives 001.
TEST(DailyLog, IndexChoice) {
    struct Case {
        std::map<int, uint64_t> files; // index -> size
        int index;
    } cases[] = {
        {{}, 0},
        {{{0, 10}}, 0},
        {{{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 83000}}, 5},
        {{{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 82999}}, 4},
        {{{0, 10}, {2, 10}}, 0},    // the search stops at the first gap
        {{{0, 83000}, {2, 10}}, 1}, // ... unless 000 is full
    };
    for (const Case& c : cases) {
        // File sizes are answered from the row's map by matching each name built by DailyLogName;
        // any other name is absent.
        const auto sizeOf = [&](const std::string& name) -> std::optional<uint64_t> {
            for (const auto& [i, size] : c.files)
                if (name == DailyLogName("/l/20261212_%03d.txt", i))
                    return size;
            return std::nullopt;
        };
        const DailyLogChoice d = ChooseDailyLog("/l/", 2026, 12, 12, sizeOf);
        EXPECT_EQ(d.index, c.index);
        EXPECT_EQ(d.pattern, "/l/20261212_%03d.txt");
        EXPECT_EQ(d.name, DailyLogName(d.pattern, c.index));
    }
    EXPECT_EQ(DailyLogName("/l/20261212_%03d.txt", 5), "/l/20261212_005.txt");
}

TEST(StyleFile, FailedWriteLeavesTheFileAsItWas) {
    TempDir dir;
    const auto file = dir / "Style.cs";
    WriteFile(file, "[Style]\r\nPortPanel1=Left 1 Top 2 Width 3 Height 4\r\n");
    // A name the INI cannot hold stops the write half-way: nothing of it reaches the file.
    const std::vector<NamedRect> panels = {{"PortPanel0", Rect{0, 0, 988, 26}}, {"Bad=Name", Rect{}}};
    EXPECT_FALSE(WriteStyleFile(file, panels, Rect{}));
    EXPECT_EQ(ReadFile(file), "[Style]\r\nPortPanel1=Left 1 Top 2 Width 3 Height 4\r\n");
    // The work file is removed as well, not left beside the original.
    EXPECT_FALSE(std::filesystem::exists(dir / "Style.cs.new"));
}

// Out-of-range window values fall back one by one: left and top to the default passed in (10, 20),
// and width and height to 1000 by 700. A size beyond the largest desktop size is refused, and so
// are 32768, 16777215 and negative sizes even when no desktop size is given. Left -3000000000, Top
// 99999 and Width '12x' also fall back.
TEST(StyleFile, MainValuesOutOfRangeTakeTheirDefaults) {
    struct Case {
        const char* main;
        Size largest;
        Rect window;
    } cases[] = {
        {"Left=5\r\nTop=6\r\nWidth=1366\r\nHeight=768\r\n", {1920, 1080}, {5, 6, 1366, 768}},
        {"Width=16777215\r\nHeight=16777215\r\n", {}, {10, 20, 1000, 700}},
        {"Width=4096\r\nHeight=4096\r\n", {1920, 1080}, {10, 20, 1000, 700}}, // beyond the desktop
        {"Width=32768\r\nHeight=-700\r\n", {}, {10, 20, 1000, 700}},
        {"Left=-3000000000\r\nTop=99999\r\nWidth=12x\r\n", {}, {10, 20, 1000, 700}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "Style.cs", std::string("[Main]\r\n") + c.main);
        const auto layout = ReadStyleFile(dir / "Style.cs", Rect{10, 20, 0, 0}, c.largest);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->window, c.window) << c.main;
    }
}

TEST(StyleFile, TheLayoutIsWrittenOnce) {
    TempDir dir;
    const auto file = dir / "Style.cs";
    WriteFile(file, "[Style]\r\nPortPanel1=Left 1 Top 2 Width 3 Height 4\r\n");
    std::vector<NamedRect> panels;
    for (int p = 0; p < kPortCount; ++p)
        panels.push_back({PortControlName(PortControl::PortPanel, p), Rect{0, 26 * p, 988, 26}});
    // Each whole-file save creates its work file and renames it into place: count the renames
    // (the creations between them keep the queue from folding equal events into one).
    const int fd = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, dir.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    ASSERT_TRUE(WriteStyleFile(file, panels, Rect{5, 6, 1100, 800}));
    int saves = 0;
    // alignas lets the buffer be read as inotify_event records.
    alignas(inotify_event) char buffer[64 * 1024];
    // The descriptor is non-blocking, so the loop ends when no events are left instead of waiting
    // for more.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            saves += (e->mask & IN_MOVED_TO) != 0 ? 1 : 0;
            // Each record is the fixed header followed by len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    close(fd);
    // One rename means the 128 panels and the window went into a single save.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(ReadStyleFile(file, Rect{})->panels.size(), 128u);
}

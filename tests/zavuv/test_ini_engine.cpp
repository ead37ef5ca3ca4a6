/*
 * Exercises the INI engine end to end: loading the main text and the TMC, Para and Dram texts from
 * files in a temporary folder, the getters that choose a text by file name, the setters that
 * rewrite the main text, the saves that write that rewrite to disk, and the recorder of main-text
 * lookups. The engine keeps its loaded texts and a read cursor between calls, so the fixture
 * resets it before and after each test. Setters echo through the debugger sink, which the fixture
 * captures while clearing the log mask, then restores. Tests load first, then query or set, and
 * only then save.
 */
#include "zavuv/ini_engine.h"

#include "platform/debug_output.h"
#include "records/records.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Each test gets its own temporary folder, so files written by one test never reach another.
class IniEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears texts left by a previous test; without it a lookup could succeed on another
        // test's data.
        IniEngineReset();
        savedMask = AP_INIState.wDisableDozLog;
        // A zero mask lets every setter echo, which SetEchoesSectionAndKeyUnlessSilenced checks
        // line by line.
        AP_INIState.wDisableDozLog = 0;
        platform::SetDebuggerSink([this](std::string_view s) { logLines.emplace_back(s); });
    }
    void TearDown() override {
        // The sink is emptied before the fixture dies, since the lambda refers to this object's
        // logLines.
        platform::SetDebuggerSink({});
        AP_INIState.wDisableDozLog = savedMask;
        IniEngineReset();
    }

    // Files are named as the getters expect (MPTOOL.ini, TMC.ini, Para_*.ini, Dram.ini), because
    // the name decides which text a later lookup reads.
    std::string Write(const std::string& name, const std::string& content) {
        const auto p = dir / name;
        testsupport::WriteFile(p, content);
        return p.string();
    }
    // ASSERT inside a void helper returns only from the helper, so a failed load is reported but
    // the test body goes on.
    void LoadMain(const std::string& content) { ASSERT_EQ(IniLoadMain(Write("MPTOOL.ini", content).c_str()), 1); }
    // The rewrite text as IniSaveMain writes it.
    std::string Saved() {
        // EXPECT rather than ASSERT, so a failed save still lets the caller compare whatever text
        // is read back.
        const auto p = dir / "saved.ini";
        EXPECT_EQ(IniSaveMain(p.c_str()), 1);
        return testsupport::ReadFile(p);
    }
    // The buffer is len plus 8 bytes of '#': the byte at the returned length must be the
    // terminator and the byte at len must still be '#'. For "abcdefghij" with len 5, n is 4,
    // out[4] is NUL and out[5] stays '#'.
    std::string GetString(const char* section, const char* key, const char* def = "<def>", int len = 64,
                          const char* file = "MPTOOL.ini") {
        std::vector<char> out(static_cast<std::size_t>(len) + 8, '#');
        const int n = IniGetString(section, key, def, out.data(), len, file);
        EXPECT_EQ(out[static_cast<std::size_t>(n)], '\0');
        EXPECT_EQ(out[static_cast<std::size_t>(len)], '#') << "wrote past the buffer";
        return std::string(out.data(), static_cast<std::size_t>(n));
    }

    testsupport::TempDir dir;
    std::vector<std::string> logLines;
    uint16_t savedMask = 0;
};

// Each line tests one lookup rule; the second [Setting] and the "[Trail] " line with a trailing
// space test which section lines count.
const std::string kLookupText = "[Setting]\n"
                                "TimeOut=7\n"
                                "TimeOutX=5\n"
                                "XFirst=1\n"
                                "UIDAutoInc=4\n"
                                "UID=9\n"
                                ";Commented=3\n"
                                "Empty=\n"
                                "Neg=-12\n"
                                "Abc=12abc\n"
                                "Blank= 12\n"
                                "Minus=-\n"
                                "Word=abc\n"
                                "Big=4294967295\n"
                                "Spaced = 4\n"
                                "Text=  a b = c \n"
                                "\n"
                                "AfterBlank=11\n"
                                "[Trail] \n"
                                "T=1\n"
                                "[Other]\n"
                                "OnlyOther=2\n"
                                "[Setting]\n"
                                "Later=3\n";

// Puts a CR before every LF, so "a\nb" becomes "a\r\nb" and the same cases run over CR LF text.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

TEST_F(IniEngineTest, GetIntRulesWithLfAndCrLf) {
    struct Case {
        const char* section;
        const char* key;
        int expected;
    };
    const Case cases[] = {
        {"Setting", "TimeOut", 7},  // first matching line wins
        {"Setting", "TimeOutX", 5}, //
        {"Setting", "UID", 9},      // a longer key earlier in the section does not hide it
        {"Setting", "UIDAutoInc", 4},
        {"Setting", "Commented", -1}, // no comment syntax, but ";Commented" is not the key
        {"Setting", "Empty", -1},     // empty value gives the default
        {"Setting", "Neg", -12},
        {"Setting", "Abc", 12},
        {"Setting", "Blank", 0},
        {"Setting", "Minus", 0},
        {"Setting", "Word", 0},
        {"Setting", "Big", -1},        // wraps as a 32-bit field
        {"Setting", "Spaced", -1},     // the key must be followed by '='
        {"Setting", "AfterBlank", 11}, // lookups do not end a section at an empty line
        {"Setting", "OnlyOther", -1},  // the section ends at the next '[' line
        {"Setting", "Later", -1},      // only the first section of a name is searched
        {"Trail", "T", -1},            // "[Trail] " is not the section line
        {"Other", "OnlyOther", 2},     //
        {"Missing", "TimeOut", -1},    //
    };
    // Both passes must give identical answers, which shows CR before LF is dropped from every
    // line.
    for (const std::string& text : {kLookupText, WithCrLf(kLookupText)}) {
        LoadMain(text);
        for (const Case& c : cases) {
            EXPECT_EQ(IniGetInt(c.section, c.key, -1, "MPTOOL.ini"), c.expected) << c.section << "/" << c.key;
        }
        EXPECT_TRUE(IniFindSection("Setting", "MPTOOL.ini"));
        // A null file name reads the main text, like "MPTOOL.ini".
        EXPECT_TRUE(IniFindSection("Other", nullptr));
        EXPECT_FALSE(IniFindSection("Trail", "MPTOOL.ini"));
        EXPECT_FALSE(IniFindSection("setting", "MPTOOL.ini")); // case-sensitive
        EXPECT_EQ(GetString("Setting", "Empty"), "");          // empty value, not the default
        EXPECT_EQ(GetString("Setting", "Text"), "  a b = c "); // everything after the first '=' unchanged
        EXPECT_EQ(GetString("Setting", "Nope"), "<def>");
    }
}

TEST_F(IniEngineTest, LastLineWithoutLineFeedCountsOnlyWithEquals) {
    // An unterminated last line is read only when it holds '=', so "Last=5" is found but a final
    // "[B]" is not a section.
    LoadMain("[A]\nK=1\n[B]\nLast=5");
    EXPECT_EQ(IniGetInt("B", "Last", -1, nullptr), 5);
    LoadMain("[A]\nK=1\n[B]");
    EXPECT_FALSE(IniFindSection("B", nullptr));
    EXPECT_TRUE(IniFindSection("A", nullptr));
}

TEST_F(IniEngineTest, GetHexNeedsLowerCasePrefix) {
    // Only a lower-case "0x" prefix parses; any value that fails the scan gives 0, not the
    // default, which is returned only for a missing key.
    LoadMain("[H]\nA=0x1E\nB=1E\nC=0X1E\nD=\nE=0xffffffff\nF=0x\nG=0xzz\n");
    EXPECT_EQ(IniGetHex("H", "A", 7, nullptr), 30u);
    EXPECT_EQ(IniGetHex("H", "B", 7, nullptr), 0u);
    EXPECT_EQ(IniGetHex("H", "C", 7, nullptr), 0u);
    EXPECT_EQ(IniGetHex("H", "D", 7, nullptr), 0u); // an empty value is read as "" and fails the scan
    EXPECT_EQ(IniGetHex("H", "E", 7, nullptr), 0xffffffffu);
    EXPECT_EQ(IniGetHex("H", "F", 7, nullptr), 0u);
    EXPECT_EQ(IniGetHex("H", "G", 7, nullptr), 0u);
    EXPECT_EQ(IniGetHex("H", "Missing", 0x1e, nullptr), 0x1eu);
    EXPECT_EQ(IniGetHex("H", "Missing", 0xffffffffu, nullptr), 0xffffffffu);
}

TEST_F(IniEngineTest, GetInt64ReadsDigitsOfTheMainTextOnly) {
    // IniGetInt64 takes no file name; the TMC text with A=1 shows it is never read. "-5" gives 0,
    // an empty value gives the default and "77x" stops at the first non-digit.
    LoadMain("[S]\nA=12345678901234\nB=-5\nC=\nD=18446744073709551615\nE=77x\n");
    IniLoadFromMemory("TMC.ini", "[S]\nA=1\n", 8);
    EXPECT_EQ(IniGetInt64("S", "A", 3), 12345678901234u);
    EXPECT_EQ(IniGetInt64("S", "B", 3), 0u);
    EXPECT_EQ(IniGetInt64("S", "C", 3), 3u);
    EXPECT_EQ(IniGetInt64("S", "D", 3), 18446744073709551615u);
    EXPECT_EQ(IniGetInt64("S", "E", 3), 77u);
    EXPECT_EQ(IniGetInt64("S", "Missing", 3), 3u);
}

TEST_F(IniEngineTest, GetStringRespectsCallersLength) {
    LoadMain("[S]\nV=abcdefghij\n");
    // The length counts the terminator: 5 gives four characters, 1 gives an empty string, and a
    // default is cut the same way.
    EXPECT_EQ(GetString("S", "V", "<def>", 5), "abcd");
    EXPECT_EQ(GetString("S", "V", "<def>", 1), "");
    EXPECT_EQ(GetString("S", "Missing", "0123456789", 4), "012");
    EXPECT_EQ(GetString("S", "Missing", nullptr, 4), "");
    char untouched = 'x';
    // A length of 0 writes nothing at all and returns 0.
    EXPECT_EQ(IniGetString("S", "V", "d", &untouched, 0, nullptr), 0);
    EXPECT_EQ(untouched, 'x');
}

TEST_F(IniEngineTest, FileNameChoosesTheTextInEachGettersOrder) {
    // Four texts give K four values, so each result names the text a file name selected.
    LoadMain("[S]\nK=1\n");
    ASSERT_TRUE(IniLoadTMC(Write("TMC.ini", "[S]\nK=2\n").c_str()));
    ASSERT_TRUE(IniLoadPara(Write("Para_A.ini", "[S]\nK=3\n").c_str()));
    ASSERT_TRUE(IniLoadDram(Write("Dram.ini", "[S]\nK=4\n[DramOnly]\n").c_str()));
    EXPECT_EQ(IniGetInt("S", "K", 0, "MPTOOL.ini"), 1);
    EXPECT_EQ(IniGetInt("S", "K", 0, nullptr), 1);
    EXPECT_EQ(IniGetInt("S", "K", 0, "/x/TMC.ini"), 2);
    EXPECT_EQ(IniGetInt("S", "K", 0, "PARA/Para_A.ini"), 3);
    EXPECT_EQ(IniGetInt("S", "K", 0, "Dram.ini"), 4);
    EXPECT_EQ(IniGetInt("S", "K", 0, "tmc.ini"), 1); // case-sensitive
    // Only the file's own name counts, never a folder above it.
    EXPECT_EQ(IniGetInt("S", "K", 0, "/opt/ParaX/MPTOOL.ini"), 1);
    // Only the last path component is tested, so "TMC.ini" and "Dram.ini" in folder names select
    // nothing.
    EXPECT_EQ(GetString("S", "K", "", 8, "/opt/TMC.ini/Dram.ini.d/MPTOOL.ini"), "1");
    EXPECT_TRUE(IniFindSection("DramOnly", "C:\\ParaX\\Dram.ini"));
    // A name with both "Para" and "Dram.ini": IniGetInt tests Para first, the others Dram.ini first.
    EXPECT_EQ(IniGetInt("S", "K", 0, "Para_Dram.ini"), 3);
    EXPECT_EQ(GetString("S", "K", "", 8, "Para_Dram.ini"), "4");
    // IniGetHex also checks Dram.ini first and reads "4", which has no 0x prefix and scans as 0.
    EXPECT_EQ(IniGetHex("S", "K", 0, "Para_Dram.ini"), 0u);
    EXPECT_TRUE(IniFindSection("DramOnly", "Para_Dram.ini"));
    // IniGetInt64 ignores names: always the main text.
    EXPECT_EQ(IniGetInt64("S", "K", 0), 1u);
}

TEST_F(IniEngineTest, LoadersOnMissingFiles) {
    // A failed TMC load returns false and also empties the text loaded before it.
    IniLoadFromMemory("TMC.ini", "[S]\nK=2\n", 8);
    EXPECT_FALSE(IniLoadTMC((dir / "none.ini").c_str()));
    EXPECT_FALSE(IniFindSection("S", "TMC.ini")); // the text is emptied
    LoadMain("[S]\nK=1\n");
    // The main loader returns 1 on a missing file yet empties the main text, so every lookup then
    // gives its default.
    EXPECT_EQ(IniLoadMain((dir / "none.ini").c_str()), 1);
    EXPECT_EQ(IniGetInt("S", "K", -1, nullptr), -1);
    EXPECT_FALSE(IniLoadPara(dir.path().c_str())); // a folder cannot be read
    EXPECT_FALSE(IniLoadDram(nullptr));
}

TEST_F(IniEngineTest, MainTextRefusesANulOtherTextsEndAtIt) {
    // The string length is given explicitly so the NUL stays inside the file's bytes.
    const std::string bytes("[S]\nA=1\n\0B=2\n", 14);
    // The settings after the NUL would read as defaults and be saved over: the main file is refused.
    EXPECT_EQ(IniLoadMain(Write("MPTOOL.ini", bytes).c_str()), 0);
    EXPECT_EQ(IniGetMainText(), "");
    // The TMC text is accepted but ends at the NUL, so A is found and B is not.
    ASSERT_TRUE(IniLoadTMC(Write("TMC.ini", bytes).c_str()));
    EXPECT_EQ(IniGetInt("S", "A", -1, "TMC.ini"), 1);
    EXPECT_EQ(IniGetInt("S", "B", -1, "TMC.ini"), -1);
}

// A text whose lines end in lone CRs would read as one line, every key at its default: every
// load refuses it and says why. CR CR LF, a last line ending in CR, and LF texts read as lines.
TEST_F(IniEngineTest, LoadsRefuseCrOnlyLineEnds) {
    // The exact message is asserted, so any change to its wording breaks this test.
    const std::string why = "has CR-only line ends: save it with CR LF or LF; nothing is read or written";
    const std::string refused[] = {
        "[S]\rA=1\rB=2\r",     // CR-only
        "[S]\rA=1",            // a CR and no LF
        "[S]\r\nA=1\rB=2\r\n", // one lone CR among CR LF
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        // The main text is loaded before each refusal, so the empty text afterwards proves the
        // refused load cleared it.
        LoadMain("[S]\nA=7\n");
        EXPECT_EQ(IniLoadMain(Write("MPTOOL.ini", text).c_str()), 0);
        EXPECT_EQ(IniLoadProblem(), why);
        EXPECT_EQ(IniGetMainText(), "");
        // Dram is preloaded with A=7, so the lookup of -1 below shows the refused Dram load
        // removed it.
        IniLoadFromMemory("Dram.ini", "[S]\nA=7\n", 8);
        // Each loader is paired with a name that the getters map to that loader's text.
        for (const auto& [load, name] : {std::pair{&IniLoadTMC, "TMC.ini"}, std::pair{&IniLoadPara, "Para_X.ini"},
                                         std::pair{&IniLoadDram, "Dram.ini"}}) {
            EXPECT_FALSE(load(Write(name, text).c_str())) << name;
            EXPECT_EQ(IniLoadProblem(), why) << name;
            EXPECT_EQ(IniGetInt("S", "A", -1, name), -1) << name;
        }
        // Loading from memory refuses the same texts, leaving no section to find.
        IniLoadFromMemory("TMC.ini", text.data(), text.size());
        EXPECT_FALSE(IniFindSection("S", "TMC.ini"));
    }
    // Accepted: CR CR LF, CR LF with a last line ending in CR, and plain LF; B=2 must read in
    // every one.
    const std::string read[] = {"[S]\r\r\nA=1\r\nB=2\r", "[S]\r\nA=1\r\nB=2\r\n", "[S]\nA=1\nB=2\n"};
    for (const std::string& text : read) {
        SCOPED_TRACE(text);
        LoadMain(text);
        EXPECT_EQ(IniLoadProblem(), "");
        EXPECT_EQ(IniGetInt("S", "A", -1, nullptr), 1);
        EXPECT_EQ(IniGetInt("S", "B", -1, nullptr), 2);
        ASSERT_TRUE(IniLoadTMC(Write("TMC.ini", text).c_str()));
        EXPECT_EQ(IniGetInt("S", "B", -1, "TMC.ini"), 2);
    }
}

// The noted lookups: main-text lookups only, each with its default and whether the text gave
// another result than a missing key (a value that only spells the default otherwise, an
// empty number, a text cut to the caller's length, do not).
TEST_F(IniEngineTest, LookupsOfTheMainTextAreNotedWithTheirDefaults) {
    // Values chosen against the defaults: n and h only spell their defaults, e is empty, s cut to
    // three characters equals "abc", while z and t differ.
    LoadMain("[A]\nn=5\nz=7\ne=\nh=0x0010\ns=abcdef\nt=abX\nb=99\n[B]\n");
    IniLoadFromMemory("TMC.ini", "[A]\nn=1\n", 8);
    std::vector<IniLookup> noted;
    // From here on each main-text lookup is appended to noted, in call order.
    IniRecordMainLookups(&noted);
    IniGetInt("A", "n", 5, "MPTOOL.ini");
    IniGetInt("A", "z", 5, "MPTOOL.ini");
    IniGetInt("A", "e", 5, "MPTOOL.ini");
    IniGetInt("A", "n", 0, "TMC.ini"); // another text: not noted
    IniGetHex("A", "h", 0x10, "MPTOOL.ini");
    GetString("A", "s", "abc", 4);
    GetString("A", "t", "abc", 4);
    IniGetInt64("A", "b", 99);
    IniFindSection("B", "MPTOOL.ini");
    // A null target stops recording, so the lookup of z below adds nothing.
    IniRecordMainLookups(nullptr);
    IniGetInt("A", "z", 5, "MPTOOL.ini");
    using K = IniLookup::Kind;
    // The hex default is noted as "0x10", and a found section is noted with an empty key and
    // default and differs set.
    const std::vector<std::tuple<K, std::string, std::string, bool>> expected = {
        {K::Int, "n", "5", false},    {K::Int, "z", "5", true},       {K::Int, "e", "5", false},
        {K::Hex, "h", "0x10", false}, {K::String, "s", "abc", false}, {K::String, "t", "abc", true},
        {K::Int64, "b", "99", false}, {K::Section, "", "", true}};
    ASSERT_EQ(noted.size(), expected.size());
    for (std::size_t i = 0; i < noted.size(); ++i) {
        const auto& [kind, key, def, differs] = expected[i];
        EXPECT_EQ(noted[i].kind, kind) << i;
        EXPECT_EQ(noted[i].key, key) << i;
        EXPECT_EQ(noted[i].def, def) << i;
        EXPECT_EQ(noted[i].differs, differs) << i;
    }
    // IniTextValue works on a text it is given: CR LF ends are dropped, only the first [A] is
    // searched, and an unterminated last line counts when it has '='.
    EXPECT_EQ(IniTextValue("[A]\r\nk=1\r\n[A]\r\nj=2\r\n[B]\r\nkk=3\r\nk=4", "A", "k"), "1");
    EXPECT_EQ(IniTextValue("[A]\nk=1\n[A]\nj=2\n", "A", "j"), std::nullopt); // only the first [A] counts
    EXPECT_EQ(IniTextValue("[B]\nkk=3\nk=4", "B", "k"), "4");
}

TEST_F(IniEngineTest, SetStringPlacesTheKeyLine) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        std::string after;
    };
    // A new key goes before the first blank line or next section line of its section, or at the
    // end; a missing section is added after a blank line, and the saved text always uses LF.
    const Case cases[] = {
        {"replace", "[A]\nK=1\nL=2\n[B]\nK=3\n", "A", "K", "[A]\nK=v\nL=2\n[B]\nK=3\n"},
        {"before blank line", "[A]\nK=1\n\nM=2\n[B]\n", "A", "N", "[A]\nK=1\nN=v\n\nM=2\n[B]\n"},
        {"before next section", "[A]\nK=1\n[B]\nN=2\n", "A", "N", "[A]\nK=1\nN=v\n[B]\nN=2\n"},
        {"end of text", "[A]\nK=1\n", "A", "N", "[A]\nK=1\nN=v\n"},
        {"missing section", "[A]\nK=1\n", "C", "N", "[A]\nK=1\n\n[C]\nN=v\n"},
        {"empty text", "", "C", "N", "[C]\nN=v\n"},
        {"CRLF normalised", "[A]\r\nK=1\r\n[B]\r\nX=2", "B", "X", "[A]\nK=1\n[B]\nX=v\n"},
        {"last line without = dropped", "[A]\nK=1\ntail", "A", "K", "[A]\nK=v\n"},
        {"only the first section", "[A]\n[A]\nK=1\n", "A", "K", "[A]\nK=v\n[A]\nK=1\n"},
        {"prefix: shorter key first", "[A]\nUID=1\nUIDAutoInc=2\n", "A", "UIDAutoInc", "[A]\nUID=1\nUIDAutoInc=v\n"},
        {"prefix: longer key first", "[A]\nUIDAutoInc=2\nUID=1\n", "A", "UID", "[A]\nUIDAutoInc=2\nUID=v\n"},
        {"prefix: PE vs PECycle", "[A]\nPECycle=3000\n", "A", "PE", "[A]\nPECycle=3000\nPE=v\n"},
    };
    for (const Case& c : cases) {
        // Each case reloads the main text, so no case sees the edits of the one before.
        LoadMain(c.before);
        EXPECT_EQ(IniSetString(c.section, c.key, "v"), 1);
        EXPECT_EQ(Saved(), c.after) << c.name;
    }
}

TEST_F(IniEngineTest, SetThenGetReadsBackAndPrefixKeysStayApart) {
    LoadMain("[FwSetting]\nPE=1\nPECycle=2\n");
    // The file name given to a setter is ignored; every set goes to the main text.
    IniSetInt("FwSetting", "PE", -7, "ignored.ini");
    IniSetInt64("FwSetting", "PECycle", 18446744073709551615u, "TMC.ini"); // the name is ignored
    IniSetString("FwSetting", "UIDAutoInc", "1");
    IniSetString("FwSetting", "UID", "AB12");
    EXPECT_EQ(IniGetInt("FwSetting", "PE", 0, nullptr), -7);
    EXPECT_EQ(IniGetInt64("FwSetting", "PECycle", 0), 18446744073709551615u);
    EXPECT_EQ(GetString("FwSetting", "UID"), "AB12");
    EXPECT_EQ(IniGetInt("FwSetting", "UIDAutoInc", 0, nullptr), 1);
    // Set keys keep their order, and a key that is a prefix of another never replaces it.
    EXPECT_EQ(Saved(), "[FwSetting]\nPE=-7\nPECycle=18446744073709551615\nUIDAutoInc=1\nUID=AB12\n");
}

TEST_F(IniEngineTest, SetNeverAddsLinesOfItsOwn) {
    LoadMain("[A]\nK=1\n");
    // The value is cut at its first line break, so only "first" is stored and no [B] line appears.
    EXPECT_EQ(IniSetString("A", "K", "first\r\n[B]\nX=1"), 1);
    // A line break in the key or section is refused with 0, leaving the text unchanged.
    EXPECT_EQ(IniSetString("A", "K\nL", "2"), 0);
    EXPECT_EQ(IniSetString("A\n[B]", "K", "2"), 0);
    EXPECT_EQ(Saved(), "[A]\nK=first\n");
}

TEST_F(IniEngineTest, SetEchoesSectionAndKeyUnlessSilenced) {
    LoadMain("[A]\n");
    IniSetString("A", "K", "1");
    // IniSetString echoes "section key" once.
    EXPECT_EQ(logLines, (std::vector<std::string>{"A K\n"}));
    logLines.clear();
    IniSetInt("A", "N", 2, nullptr);
    IniSetInt64("A", "M", 3, nullptr);
    // IniSetInt and IniSetInt64 each echo twice.
    EXPECT_EQ(logLines, (std::vector<std::string>{"A N\n", "A N\n", "A M\n", "A M\n"}));
    logLines.clear();
    // With the mask set to 0x1E none of the three setters echoes.
    AP_INIState.wDisableDozLog = 0x1E;
    IniSetString("A", "K", "1");
    IniSetInt("A", "N", 2, nullptr);
    IniSetInt64("A", "M", 3, nullptr);
    EXPECT_TRUE(logLines.empty());
}

// A full-size settings file is larger than 16 KB; a set and a save keep every other byte.
TEST_F(IniEngineTest, LargeTextSurvivesSetAndSave) {
    // Each of the 256 data lines is about 77 bytes, so the text comes to nearly 20 KB, past the 16
    // KB check below.
    std::string text = "[Setting]\nTimeOut=7\n\n[IdentiyData]\n";
    for (int i = 0; i < 256; ++i)
        text += "IdentiyData" + std::to_string(i) + "=0x" + std::to_string(1000 + i) + std::string(56, 'F') + "\n";
    text += "\n[RDSetting]\nDisableDozLog=0x1e\n";
    ASSERT_GT(text.size(), 16384u);
    LoadMain(text);
    // RDSetting is the last section, so DumpDBG goes at the very end of the text.
    IniSetInt("RDSetting", "DumpDBG", 1, nullptr);
    IniSetInt("Setting", "TimeOut", 9, nullptr);
    std::string expected = text;
    // Replaces only the nine characters of "TimeOut=7"; every other byte must come back unchanged.
    expected.replace(expected.find("TimeOut=7"), 9, "TimeOut=9");
    expected += "DumpDBG=1\n";
    EXPECT_EQ(Saved(), expected);
    EXPECT_EQ(GetString("IdentiyData", "IdentiyData255"), "0x1255" + std::string(56, 'F'));
    // reading the saved file gives the same answers
    LoadMain(expected);
    EXPECT_EQ(IniGetInt("Setting", "TimeOut", 0, nullptr), 9);
    EXPECT_EQ(GetString("IdentiyData", "IdentiyData0"), "0x1000" + std::string(56, 'F'));
}

TEST_F(IniEngineTest, VeryLongLinesAreReadWhole) {
    const std::string longValue(100000, 'v');
    // No fixed line buffer: a 100000-byte value and a 300-character section name are read whole.
    LoadMain("[S]\nLong=" + longValue + "\nAfter=5\n[" + std::string(300, 'n') + "]\nK=1\n");
    EXPECT_EQ(IniGetInt("S", "After", 0, nullptr), 5);
    EXPECT_EQ(GetString("S", "Long", "", 100001), longValue);
    EXPECT_EQ(GetString("S", "Long", "", 11), std::string(10, 'v'));
    EXPECT_EQ(IniGetInt(std::string(300, 'n').c_str(), "K", 0, nullptr), 1);
    // A 299-character name must not match the 300-character section line.
    EXPECT_EQ(IniGetInt(std::string(299, 'n').c_str(), "K", 0, nullptr), 0); // no cut section names
    // Rewriting a later key must keep the long line before it intact.
    IniSetString("S", "After", "6");
    EXPECT_EQ(GetString("S", "Long", "", 100001), longValue);
    EXPECT_EQ(IniGetInt("S", "After", 0, nullptr), 6);
}

TEST_F(IniEngineTest, ReadLineWalksTheSharedCursor) {
    const char* text = "a\r\nb\n\nlast";
    std::string line;
    // Any lookup puts the shared cursor at 0, so the reads below start at the first byte of text.
    IniFindSection("x", nullptr); // every operation starts the cursor at 0
    ASSERT_EQ(IniReadLine(text, line), 1);
    EXPECT_EQ(line, "a");
    ASSERT_EQ(IniReadLine(text, line), 1);
    EXPECT_EQ(line, "b");
    ASSERT_EQ(IniReadLine(text, line), 1);
    EXPECT_EQ(line, "");
    // "last" has neither LF nor '=', so it returns 0, and later calls stay at 0.
    EXPECT_EQ(IniReadLine(text, line), 0); // "last" has no '=' and no LF
    EXPECT_EQ(IniReadLine(text, line), 0);
    EXPECT_EQ(IniReadLine("", line), 0); // a shorter text after a long one never reads past its end
    // A null text returns 0 instead of reading.
    EXPECT_EQ(IniReadLine(nullptr, line), 0);
}

TEST_F(IniEngineTest, SaveWritesTheRewriteTextAndReportsFailure) {
    LoadMain("[A]\r\nK=1\r\n");
    IniSetString("A", "K", "2");
    const auto out = dir / "out.ini";
    EXPECT_EQ(IniSaveMain(out.c_str()), 1);
    // The saved text has only LF ends even though the loaded one had CR LF.
    EXPECT_EQ(testsupport::ReadFile(out), "[A]\nK=2\n");
    // A missing folder, a null path and a directory in the file's place all return 0.
    EXPECT_EQ(IniSaveMain((dir / "no" / "such" / "dir.ini").c_str()), 0);
    EXPECT_EQ(IniSaveMain(nullptr), 0);
    std::filesystem::create_directory(dir / "folder.ini");
    EXPECT_EQ(IniSaveMain((dir / "folder.ini").c_str()), 0);
}

// A save replaces the file whole: a reader of the old file still sees all of it, the new
// file keeps the old one's access bits, a link is followed, and no work file is left.
TEST_F(IniEngineTest, SaveReplacesTheFileWhole) {
    LoadMain("[A]\nK=1\n");
    const auto out = dir / "target.ini";
    testsupport::WriteFile(out, "[A]\nK=old\n");
    std::filesystem::permissions(out, std::filesystem::perms(0640));
    // Opened before the save: this reader still gets the old 10 bytes afterwards, so the old file
    // was not rewritten in place.
    std::FILE* reader = std::fopen(out.c_str(), "r");
    ASSERT_NE(reader, nullptr);
    IniSetString("A", "K", "new");
    EXPECT_EQ(IniSaveMain(out.c_str()), 1);
    char old[32] = {};
    EXPECT_EQ(std::fread(old, 1, sizeof old - 1, reader), 10u);
    std::fclose(reader);
    EXPECT_STREQ(old, "[A]\nK=old\n");
    EXPECT_EQ(testsupport::ReadFile(out), "[A]\nK=new\n");
    // The new file must keep mode 0640 from the file it replaced.
    EXPECT_EQ(std::filesystem::status(out).permissions(), std::filesystem::perms(0640));

    const auto link = dir / "link.ini";
    std::filesystem::create_symlink(out, link);
    IniSetString("A", "K", "via link");
    // Saving through the link updates the target and leaves the link a link.
    EXPECT_EQ(IniSaveMain(link.c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(testsupport::ReadFile(out), "[A]\nK=via link\n");
    // Expected entries: MPTOOL.ini from LoadMain, target.ini and link.ini; saved.ini is never
    // written here, so any other entry is a leftover work file.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 3) << "only the loaded file, the saved one and the link";
}

} // namespace

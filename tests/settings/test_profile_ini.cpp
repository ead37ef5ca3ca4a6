#include "settings/profile_file_write.h"
#include "settings/profile_ini.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

using settings::ProfileIni;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const char* const kSample = "; flash catalogue\r\n"
                            "[Version]\r\n"
                            "FlashIniVer = V1.02 \r\n"
                            "\r\n"
                            "[vendor]\r\n"
                            "  name00=Alpha\r\n"
                            "Name01 = \"Beta Corp\" \r\n"
                            "Name01=shadowed\r\n"
                            ";Name02=commented\r\n"
                            "junk line without equals\r\n"
                            "\r\n"
                            "[VENDOR]\r\n"
                            "Name02=second copy of the section\r\n";

} // namespace

TEST(ProfileIni, ReadsWithCaseInsensitiveNamesTrimmedAndUnquotedValues) {
    TempDir dir;
    WriteFile(dir / "a.ini", kSample);
    ProfileIni ini(dir / "a.ini");
    ASSERT_TRUE(ini.Loaded());
    EXPECT_EQ(ini.ReadString("VERSION", "flashiniver", "N/A"), "V1.02");
    EXPECT_EQ(ini.ReadString("Vendor", "NAME00", "No"), "Alpha");
    EXPECT_EQ(ini.ReadString("Vendor", "Name01", "No"), "Beta Corp"); // first key wins, quotes go
    // Comments and lines without '=' are no keys; only the first section of a name counts.
    EXPECT_EQ(ini.ReadString("Vendor", "Name02", "No"), "No");
    EXPECT_EQ(ini.ReadString("Missing", "Name00", "dflt"), "dflt");
    EXPECT_TRUE(ini.ValueExists("vendor", "name01"));
    EXPECT_FALSE(ini.ValueExists("vendor", "junk line without equals"));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Version", "vendor"}));
    EXPECT_EQ(ini.ReadSection("VENDOR"), (std::vector<std::string>{"name00", "Name01"}));
}

TEST(ProfileIni, MissingFileReadsDefaultsAndLongValuesAreCut) {
    TempDir dir;
    ProfileIni none(dir / "none.ini");
    EXPECT_FALSE(none.Loaded());
    EXPECT_EQ(none.ReadString("S", "K", "d"), "d");
    EXPECT_TRUE(none.ReadSections().empty());

    // A folder in the file's place reads as missing and takes no write.
    std::filesystem::create_directory(dir / "folder.ini");
    ProfileIni folder(dir / "folder.ini");
    EXPECT_FALSE(folder.Loaded());
    EXPECT_FALSE(folder.WriteString("S", "K", "v"));

    WriteFile(dir / "long.ini", "[S]\nK=" + std::string(5000, 'x') + "\n");
    ProfileIni ini(dir / "long.ini");
    EXPECT_EQ(ini.ReadString("S", "K", "").size(), ProfileIni::kMaxValueLength);
}

// Lines ending in lone CRs would read as one line: such a file reads as empty, says why, and no
// write (at once, held, or through the whole-file edit) reaches it. CR CR LF and a last line
// ending in CR read as lines.
TEST(ProfileIni, CrOnlyLineEndsAreNotReadNorWrittenOver) {
    TempDir dir;
    for (const std::string text : {"[S]\rK=1\r", "[S]\r\nK=1\rL=2\r\n", "[S]\rK=1"}) {
        SCOPED_TRACE(text);
        WriteFile(dir / "cr.ini", text);
        ProfileIni ini(dir / "cr.ini");
        EXPECT_FALSE(ini.Loaded());
        EXPECT_TRUE(ini.CrOnlyLineEnds());
        EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
        EXPECT_FALSE(ini.WriteString("S", "K", "2"));
        ini.HoldSaves();
        ini.WriteString("S", "M", "3");
        EXPECT_FALSE(ini.SaveHeld());
        EXPECT_FALSE(settings::WriteProfileFileWhole(dir / "cr.ini",
                                                     [](ProfileIni& i) { return i.WriteString("S", "K", "4"); }));
        EXPECT_EQ(ReadFile(dir / "cr.ini"), text);
        EXPECT_FALSE(ProfileIni(dir / "cr.ini", text).Loaded());
    }
    WriteFile(dir / "ok.ini", "[S]\r\r\nK=1\r\nL=2\r");
    ProfileIni ini(dir / "ok.ini");
    EXPECT_TRUE(ini.Loaded());
    EXPECT_FALSE(ini.CrOnlyLineEnds());
    EXPECT_EQ(ini.ReadString("S", "K", "d"), "1");
    EXPECT_EQ(ini.ReadString("S", "L", "d"), "2");
}

// A CR LF file converted once more ends its lines in CR CR LF: it reads as the CR LF file does
// (the CRs before a line's LF dropped, as the INI engine drops them), and a write keeps its line
// ends.
TEST(ProfileIni, CrCrLfLinesReadAsCrLfAndKeepTheirEnds) {
    TempDir dir;
    WriteFile(dir / "a.ini", "[S]\r\r\nK=log\r\r\nQ=\"x\"\r\r\n");
    ProfileIni ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadString("S", "K", "d"), "log");
    EXPECT_EQ(ini.ReadString("S", "Q", "d"), "x");
    ASSERT_TRUE(ini.WriteString("S", "K", "new"));
    EXPECT_EQ(ReadFile(dir / "a.ini"), "[S]\r\r\nK=new\r\r\nQ=\"x\"\r\r\n");
}

TEST(ProfileIni, WriteChangesOnlyTheConcernedLine) {
    TempDir dir;
    WriteFile(dir / "a.ini", kSample);
    ProfileIni ini(dir / "a.ini");
    ASSERT_TRUE(ini.WriteString("VENDOR", "NAME01", "Gamma"));
    std::string expected = kSample;
    expected.replace(expected.find("Name01 = \"Beta Corp\" "), 21, "Name01=Gamma");
    EXPECT_EQ(ReadFile(dir / "a.ini"), expected);

    // A new key goes after the section's last non-blank line; a new section at the end.
    ASSERT_TRUE(ini.WriteString("Version", "Extra", "1"));
    ASSERT_TRUE(ini.WriteString("New", "Key", "v"));
    ProfileIni again(dir / "a.ini");
    EXPECT_EQ(again.ReadString("version", "extra", ""), "1");
    EXPECT_EQ(again.ReadString("new", "key", ""), "v");
    const std::string text = ReadFile(dir / "a.ini");
    EXPECT_NE(text.find("FlashIniVer = V1.02 \r\nExtra=1\r\n\r\n[vendor]"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 16), "\r\n[New]\r\nKey=v\r\n");
}

TEST(ProfileIni, KeepsLineFeedFilesAndMissingFinalNewline) {
    TempDir dir;
    WriteFile(dir / "b.ini", "[S]\nA=1\nB=2");
    ProfileIni ini(dir / "b.ini");
    ASSERT_TRUE(ini.WriteString("S", "A", "9"));
    EXPECT_EQ(ReadFile(dir / "b.ini"), "[S]\nA=9\nB=2");
    ASSERT_TRUE(ini.WriteString("S", "C", "3"));
    EXPECT_EQ(ReadFile(dir / "b.ini"), "[S]\nA=9\nB=2\nC=3\n");
}

TEST(ProfileIni, DeleteKeyAndRefusedNames) {
    TempDir dir;
    WriteFile(dir / "c.ini", "[S]\nA=1\nB=2\na=3\n[T]\nA=4\n");
    ProfileIni ini(dir / "c.ini");
    ASSERT_TRUE(ini.DeleteKey("s", "A"));
    EXPECT_EQ(ReadFile(dir / "c.ini"), "[S]\nB=2\n[T]\nA=4\n");
    EXPECT_TRUE(ini.DeleteKey("nosuch", "A"));

    // Names and values that would not read back as written are refused; the file stays.
    for (const auto& [section, key, value] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"", "K", "v"},
                                                                        {"S", "", "v"},
                                                                        {"S", "K=1", "v"},
                                                                        {"S]x", "K", "v"},
                                                                        {"S", "K", "a\nB=injected"},
                                                                        {"S\n[T", "K", "v"},
                                                                        {"S", ";K", "v"}}) {
        EXPECT_FALSE(ini.WriteString(section, key, value)) << section << "/" << key;
    }
    EXPECT_EQ(ReadFile(dir / "c.ini"), "[S]\nB=2\n[T]\nA=4\n");
}

TEST(ProfileIni, NewFileIsCreatedOnWrite) {
    TempDir dir;
    ProfileIni ini(dir / "new.ini");
    ASSERT_TRUE(ini.WriteString("Setting", "EnAutoRefresh", "1"));
    EXPECT_EQ(ReadFile(dir / "new.ini"), "[Setting]\r\nEnAutoRefresh=1\r\n");
    ProfileIni bad(dir / "no_such_dir" / "x.ini");
    EXPECT_FALSE(bad.WriteString("S", "K", "v"));
}

/*
 * Tests the Flash.ini loader, which fills the part table, the vendor names and the vendor start
 * indexes, and also the token reader, the name and integer look-ups and the NAND class derivation.
 * FlashListTest writes each case's text to one temporary Flash.ini and calls LoadFlashList. That
 * call returns 1 or 0 and leaves the vendor and record counts in vc and rc. Cases that reuse the
 * fixture call ResetFlashSettingsState first so that earlier tables do not carry over. Several
 * tests check that a failed load leaves the list already in force byte for byte unchanged.
 */
#include "flash_test_fixture.h"
#include "records/fixed_text.h"
#include "support/temp_dir.h"

#include <cstddef>
#include <string>
#include <vector>

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// One valid entry of 25 blank-separated tokens. The ID starts at the eleventh token: "0x11" is
// read as hex and "34 51 68 85" as decimal, so the bytes become 0x11, 0x22, 0x33, 0x44 and 0x55.
const char* const kPartOne = "A19NPART1 PARTONE 2 1 2 1478 256 16 1 0 0x11 34 51 68 85 0 0 0 0 3 2 3000 0 0 0";

// The caller appends one section per vendor, and each section header must spell the vendor name
// from [Vendor] exactly.
std::string FlashIni(const std::string& vendorSection) {
    return "[Version]\nFlashIniVer=T1.0\n[Vendor]\nName00=Alpha\nName01=Beta\n" + vendorSection;
}

class FlashListTest : public FlashSettingsTest {
protected:
    // Loads text as Flash.ini; returns the result and leaves the counts in vc/rc.
    int Load(const std::string& text) {
        // Every call overwrites the same file, so one test can load several texts in turn. The
        // counts start at -1, so a load that leaves them unset stands out.
        WriteFile(dir / "Flash.ini", text);
        return LoadFlashList(dir / "Flash.ini", vc, rc);
    }
    TempDir dir;
    int vc = -1;
    int rc = -1;
};

} // namespace

// Fixes the record size at 132 bytes and the byte offset of each listed field, so reordering or
// resizing a field fails here.
TEST(FlashRecordLayout, OffsetsThatPagesRelyOn) {
    EXPECT_EQ(sizeof(FlashRecord), 132u);
    const std::pair<std::size_t, std::size_t> offsets[] = {
        {offsetof(FlashRecord, ucFlashMaker), 96},   {offsetof(FlashRecord, ucCellType), 97},
        {offsetof(FlashRecord, ucCEPerPackage), 98}, {offsetof(FlashRecord, wPages), 102},
        {offsetof(FlashRecord, ucLDPCMode), 107},    {offsetof(FlashRecord, FlashID), 108},
        {offsetof(FlashRecord, wExtendBlock), 116},  {offsetof(FlashRecord, wDieOffset), 118},
        {offsetof(FlashRecord, ucInterface), 121},   {offsetof(FlashRecord, dwEndurance), 124},
        {offsetof(FlashRecord, bOPCmdType), 128},    {offsetof(FlashRecord, ucFlashParamByte), 129},
        {offsetof(FlashRecord, GPIO), 130}};
    for (const auto& [actual, expected] : offsets) {
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(FlashListTest, WorkedEntryReadsFieldByFieldAndIsClassEight) {
    // Each of the two vendors owns one copy of the same entry. FlashVendorStart gives each
    // vendor's first record index, and the entry at [vendor count] gives the end index: here 0, 1,
    // 2.
    ASSERT_EQ(Load(FlashIni(std::string("[Alpha]\nName000=") + kPartOne + "\n[Beta]\nName000=" + kPartOne + "\n")), 1);
    EXPECT_EQ(vc, 2);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(gFlashIniVer, "T1.0");
    const FlashRecord& r = FlashTable[0];
    EXPECT_STREQ(r.FlashUniName, "A19NPART1");
    EXPECT_STREQ(r.FlashFullName, "PARTONE");
    EXPECT_EQ(r.ucFlashMaker, 2);
    EXPECT_EQ(r.ucCellType, 1);
    EXPECT_EQ(+r.ucCEPerPackage, 2);
    EXPECT_EQ(+r.wBlocks, 1478);
    EXPECT_EQ(+r.wPages, 256);
    EXPECT_EQ(+r.wPageSize, 16);
    EXPECT_EQ(r.ucDiePerCE, 1);
    EXPECT_EQ(r.ucLDPCMode, 0);
    // Only five ID bytes come from the file; the last three stay zero.
    const uint8_t id[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(r.FlashID, id, 8));
    EXPECT_EQ(+r.wExtendBlock, 0);
    EXPECT_EQ(+r.wDieOffset, 0);
    EXPECT_EQ(r.PairPageId, 0);
    EXPECT_EQ(r.ucInterface, 3);
    EXPECT_EQ(+r.ucPlanes, 2);
    EXPECT_EQ(+r.dwEndurance, 3000u);
    EXPECT_EQ(FlashVendorStart[0], 0);
    EXPECT_EQ(FlashVendorStart[1], 1);
    EXPECT_EQ(FlashVendorStart[2], 2);
    EXPECT_STREQ(FlashVendorNames[1].data(), "Beta");
    EXPECT_EQ(FlashTable[2].FlashUniName[0], '\0'); // slots past the list stay zero

    // SetNandClass reads the unique name from AP_INIState and the full name and cell type from
    // AP_FlashSet, so the record is copied into those first.
    settings::StoreText(AP_INIState.FlashUniName, "A19NPART1");
    settings::StoreText(AP_FlashSet.FlashFullName, r.FlashFullName);
    AP_FlashSet.ucCellType = r.ucCellType;
    SetNandClass();
    EXPECT_EQ(AP_INIState.beNandClassification, 8);
}

// Each case swaps only the first ID token. "x98" and "0X98" read as hex 0x98 = 152, while "300"
// keeps its low byte, 300 - 256 = 44. "$98", "98h" and a bare "0x" fail the whole load.
TEST_F(FlashListTest, NumericTokens) {
    struct Case {
        const char* idByte;
        int result;
        int value;
    } const cases[] = {{"0x98", 1, 152}, {"152", 1, 152}, {"x98", 1, 152}, {"0X98", 1, 152},
                       {"300", 1, 44},   {"$98", 0, 0},   {"98h", 0, 0},   {"0x", 0, 0}};
    for (const Case& c : cases) {
        // Reset each case so that a table from the previous case cannot pass for this one.
        ResetFlashSettingsState();
        const std::string entry =
            std::string("A19NPART1 PARTONE 2 1 2 1478 256 16 1 0 ") + c.idByte + " 34 51 68 85 0 0 0 0 3 2 3000 0 0 0";
        EXPECT_EQ(Load(FlashIni("[Alpha]\nName000=" + entry + "\n")), c.result) << c.idByte;
        if (c.result == 1) {
            EXPECT_EQ(FlashTable[0].FlashID[0], c.value) << c.idByte;
        }
    }
    // Letters that are no number raise the framework's conversion error.
    notices.clear();
    EXPECT_EQ(Load(FlashIni("[Alpha]\nName000=A19NPART1 PARTONE 2 1 2 1478 256 16 1 0 G1 34 51 68 85 0 0 0 0 3 2 "
                            "3000 0 0 0\n")),
              0);
    ASSERT_EQ(notices.notices().size(), 1u);
    EXPECT_EQ(notices.notices()[0].caption, "Error");
    EXPECT_EQ(notices.notices()[0].text, "'G1' is not a valid integer value");
}

TEST_F(FlashListTest, ListEndsAtMissingKeyOrNo) {
    // Beta's section has no Name000: it owns no records, and the load succeeds.
    ASSERT_EQ(Load(FlashIni(std::string("[Alpha]\nName000=") + kPartOne + "\nName001=No\nName002=" + kPartOne + "\n")),
              1);
    // "No" ends Alpha's list, so the Name002 after it is never read. Beta, with no entries, gets
    // start 1 and end 1, an empty range.
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(FlashVendorStart[1], 1);
    EXPECT_EQ(FlashVendorStart[2], 1);

    ResetFlashSettingsState();
    // The vendor list must begin at Name00. A missing first name, a first name of "No" and a
    // missing file all return 0, and the first two leave both counts at 0.
    EXPECT_EQ(Load("[Vendor]\nName01=Alpha\n"), 0); // Name00 missing
    EXPECT_EQ(vc, 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Load("[Vendor]\nName00=No\n"), 0);
    EXPECT_EQ(LoadFlashList(dir / "missing.ini", vc, rc), 0);
}

TEST_F(FlashListTest, BrokenEntriesFailTheLoad) {
    // Each case must fail and leave rc at 0 after a reset. The fourth case puts a non-alphanumeric
    // underscore inside the unique name, and the fifth pads a valid entry past 255 characters.
    const std::string commas = "A19NPART1, PARTONE, 2, 1, 2, 1478, 256, 16, 1, 0, 0x11, 34, 51, 68, 85, 0, 0, 0, 0, 3, "
                               "2, 3000, 0, 0, 0";
    const std::string cases[] = {
        commas,                                                     // comma ends the parse after the first token
        "A19NPART1 PARTONE 2 1 2 1478 256 16 1 0 0x11 34 51 68 85", // fewer than 25 tokens
        "",                                                         // empty value
        "A19N_PART1 PARTONE 2 1 2 1478 256 16 1 0 0x11 34 51 68 85 0 0 0 0 3 2 3000 0 0 0",
        std::string(kPartOne) + std::string(240, ' ') + "0", // longer than 255 characters
    };
    for (const auto& entry : cases) {
        ResetFlashSettingsState();
        EXPECT_EQ(Load(FlashIni("[Alpha]\nName000=" + entry + "\n")), 0) << entry;
        EXPECT_EQ(rc, 0);
    }
}

TEST_F(FlashListTest, FailedReloadKeepsTheListInForce) {
    // Gamma parses, but Beta's second entry does not, so the new file is refused as a whole. The
    // counts, the version, the vendor names and every table byte must match the first load.
    ASSERT_EQ(Load(FlashIni(std::string("[Alpha]\nName000=") + kPartOne + "\n[Beta]\nName000=" + kPartOne + "\n")), 1);
    const auto before = FlashTable;
    // Vendor Alpha parses, Beta's second entry is broken: nothing of the new file is taken.
    EXPECT_EQ(Load("[Version]\nFlashIniVer=T2\n[Vendor]\nName00=Gamma\nName01=Beta\n[Gamma]\nName000=B27APART "
                   "X 1 2 2 100 64 8 1 0 1 2 3 4 5 6 0 0 0 1 1 1 0 0 0\n[Beta]\nName000=" +
                   std::string(kPartOne) + "\nName001=broken,\n"),
              0);
    EXPECT_EQ(vc, 2);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(gFlashIniVer, "T1.0");
    EXPECT_STREQ(FlashVendorNames[0].data(), "Alpha");
    EXPECT_EQ(0, std::memcmp(&before, &FlashTable, sizeof before));
}

TEST_F(FlashListTest, LimitsOfTheModel) {
    std::string alpha = "[Alpha]\n";
    // Keys run from Name000 to Name(kMaxFlashRecords), one more entry than the table holds.
    // "%3.3d" zero-pads the key to three digits.
    for (int i = 0; i <= kMaxFlashRecords; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "Name%3.3d=", i);
        alpha += std::string(key) + kPartOne + "\n";
    }
    EXPECT_EQ(Load(FlashIni(alpha)), 0); // 501 parts do not fit
    EXPECT_EQ(rc, 0);

    // Part names longer than their fields are cut, never written past them.
    const std::string longName(60, 'N');
    // A 60-character name is cut to 31 characters with no notice. A 19-character vendor name is
    // the longest the loader accepts.
    const std::string longPart =
        longName + " " + longName + " 2 1 2 1478 256 16 1 0 0x11 34 51 68 85 0 0 0 0 3 2 3000 0 0 0";
    const std::string vendor19(19, 'V');
    ASSERT_EQ(Load("[Vendor]\nName00=" + vendor19 + "\n[" + vendor19 + "]\nName000=" + longPart + "\n"), 1);
    EXPECT_EQ(std::string(FlashVendorNames[0].data()), vendor19);
    EXPECT_EQ(std::string(FlashTable[0].FlashUniName), std::string(31, 'N'));
    EXPECT_EQ(std::string(FlashTable[0].FlashFullName), std::string(31, 'N'));
    EXPECT_TRUE(notices.texts().empty());

    // A vendor name longer than its field is refused: cut, it would name another section and
    // its parts would vanish. The list in force stays.
    const auto before = FlashTable;
    // A 20-character vendor name is refused with a notice. vc, rc, the vendor names and the table
    // all still show the previous load.
    EXPECT_EQ(Load("[Vendor]\nName00=Alpha\nName01=" + std::string(20, 'V') + "\n[Alpha]\nName000=" + kPartOne + "\n[" +
                   vendor19 + "]\nName000=" + kPartOne + "\n"),
              0);
    EXPECT_EQ(notices.texts(), (std::vector<std::string>{"The vendor name " + std::string(20, 'V') +
                                                         " of [Vendor] Name01 is longer than 19 characters!"}));
    EXPECT_EQ(notices.notices()[0].caption, "Error");
    EXPECT_EQ(vc, 1);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(std::string(FlashVendorNames[0].data()), vendor19);
    EXPECT_EQ(0, std::memcmp(&before, &FlashTable, sizeof before));
}

TEST(FlashListTokens, ReadAlnumToken) {
    std::string word;
    std::size_t consumed = 0;
    // Leading blanks, tab, CR and LF are skipped. consumed counts the four skipped characters plus
    // the four-letter word, 8, but not the blank after it.
    EXPECT_EQ(ReadAlnumToken(" \t\r\nAB12 next", word, consumed), 1);
    EXPECT_EQ(word, "AB12");
    EXPECT_EQ(consumed, 8u); // the blank after the word is not consumed
    // On a comma the reader returns 0 having consumed only the two blanks.
    EXPECT_EQ(ReadAlnumToken("  ,x", word, consumed), 0);
    EXPECT_EQ(consumed, 2u);
    // The word is capped at kFlashTokenMaxLength characters, yet all 100 are consumed, so the
    // excess is dropped rather than read as the next token.
    EXPECT_EQ(ReadAlnumToken(std::string(100, '7'), word, consumed), 1);
    EXPECT_EQ(word.size(), kFlashTokenMaxLength);
    EXPECT_EQ(consumed, 100u);
}

TEST_F(FlashListTest, LookUps) {
    ASSERT_EQ(Load(FlashIni(std::string("[Alpha]\nName000=") + kPartOne +
                            "\n[Beta]\nName000=B27APART X 1 2 2 100 64 8 1 0 1 2 3 4 5 6 0 0 0 1 1 1 0 0 0\n")),
              1);
    // Matching is exact over the whole name. A miss returns 0, which is also Alpha's index.
    EXPECT_EQ(FindFlashByName("B27APART"), 1);
    EXPECT_EQ(FindFlashByName("b27apart"), 0); // case-sensitive; missing selects record 0
    EXPECT_EQ(FindFlashByName("B27A"), 0);
    const int planes[] = {1, 2, 3, 4};
    // The second argument limits the search to the first n entries, so 4 is missed when n is 3 and
    // the result falls back to 0.
    EXPECT_EQ(FindIndexOfInt(planes, 4, 4), 3);
    EXPECT_EQ(FindIndexOfInt(planes, 4, 7), 0);
    EXPECT_EQ(FindIndexOfInt(planes, 3, 4), 0);
}

TEST_F(FlashSettingsTest, NandClassTable) {
    struct Case {
        const char* uni;
        const char* full;
        uint8_t cell;
        uint8_t pureMlc;
        int cls;
        int eTLC;
        // Each case sets the unique name, full name, cell type and pure-MLC flag. Worked cases:
        // "BIC3AB" gives class 1, or 14 with pure MLC; "BOKBxx" with a full name ending in e or i
        // gives 13 or 5 and sets the matching TLC flag; "BIC4" gives 15, 16 or 22 for cell type 3,
        // 2 or 1; a bare "BIC" or an unknown name gives 22.
        int iTLC;
    } const cases[] = {
        {"BIC2XX", "P", 2, 0, 0, 0, 0},          {"BIC3AB", "P", 2, 0, 1, 0, 0},     {"BIC3AB", "P", 2, 1, 14, 0, 0},
        {"BOKBxx", "PARTe", 2, 0, 13, 1, 0},     {"BOKBxx", "PARTi", 2, 0, 5, 0, 1}, {"BIC4", "P", 3, 0, 15, 0, 0},
        {"BIC4", "P", 2, 0, 16, 0, 0},           {"BIC4", "P", 1, 0, 22, 0, 0},      {"SKV6", "", 2, 0, 21, 0, 0},
        {"A19NPART1", "PARTONE", 1, 0, 8, 0, 0}, {"YMTC1", "P", 2, 0, 19, 0, 0},     {"BIC", "P", 2, 0, 22, 0, 0},
        {"ZZZZ", "P", 2, 0, 22, 0, 0},
    };
    for (const Case& c : cases) {
        ResetFlashSettingsState();
        settings::StoreText(AP_INIState.FlashUniName, c.uni);
        settings::StoreText(AP_FlashSet.FlashFullName, c.full);
        AP_FlashSet.ucCellType = c.cell;
        AP_INIState.bEnPureMLC = c.pureMlc;
        // Preset to 9 so the check below shows that SetNandClass changes ucNandmem, to 3, only for
        // class 14.
        AP_Flash.ucNandmem = 9;
        SetNandClass();
        EXPECT_EQ(AP_INIState.beNandClassification, c.cls) << c.uni;
        EXPECT_EQ(AP_INIState.bIseTLC, c.eTLC) << c.uni;
        EXPECT_EQ(AP_INIState.bIsiTLC, c.iTLC) << c.uni;
        EXPECT_EQ(AP_Flash.ucNandmem, c.cls == 14 ? 3 : 9) << c.uni;
    }
}

/*
 * Checks GetGlobalParameter, which copies a FlashTable record and the INI switches into
 * AP_INIState, AP_FlashSet, AP_Flash, AP_FwSet and AP_OtSet. The checks cover its page maps,
 * interface modes, serial-number padding and TMC.ini timing sets. ChangeGlobalParameter finds a
 * record by FlashUniName and returns description lines, and FlashPartItems lists the parts of one
 * vendor. GeometryTest fills two records under one vendor and sets up a temporary working folder,
 * so each test starts from the same table.
 */
#include "flash_test_fixture.h"
#include "records/fixed_text.h"
#include "records/switches.h"
#include "settings/flash_geometry.h"
#include "support/temp_dir.h"

#include <cstring>
#include <string>
#include <vector>

using settings::StoreText;
using testsupport::ScopedWorkDir;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Builds a record with nearly every field set away from zero, so each copy into the settings
// records shows in the checks; only the names, cell type and planes vary between records.
FlashRecord MakeRecord(const char* uni, const char* full, uint8_t cell, uint16_t planes) {
    FlashRecord r{};
    StoreText(r.FlashUniName, uni);
    StoreText(r.FlashFullName, full);
    r.ucFlashMaker = 2;
    r.ucCellType = cell;
    r.ucCEPerPackage = 0x104; // only the low byte counts
    r.wBlocks = 1478;
    r.wPages = 256;
    r.wPageSize = 16;
    r.ucDiePerCE = 2;
    r.ucLDPCMode = 1;
    // These six ID bytes reappear in AP_INIState.STR_FlashID followed by a zero byte, and in both
    // AP_FwSet.FlashID and FlashID2.
    const uint8_t id[6] = {0x98, 0x3A, 0x98, 0xA3, 0x76, 0x51};
    std::memcpy(r.FlashID, id, 6);
    r.wExtendBlock = 12;
    r.wDieOffset = 3;
    // Interface code 6 gives interface mode 1 (see InterfaceModes), which AP_FwSet.ucInterfaceMode
    // takes.
    r.ucInterface = 6;
    r.ucPlanes = planes;
    r.dwEndurance = 3000;
    r.bOPCmdType = 7;
    r.ucFlashParamByte = 0x5C;
    r.GPIO = 0x1234;
    return r;
}

class GeometryTest : public FlashSettingsTest {
protected:
    GeometryTest() : work(dir.path()) {
        FlashTable[0] = MakeRecord("A19NPART1", "PARTONE", 1, 2);
        FlashTable[1] = MakeRecord("BIC3T", "BICSTLCe", 2, 2);
        nFlashCount = 2;
        nFlashVendorCount = 1;
        // With one vendor, FlashVendorStart[1] = 2 ends vendor 0's range after records 0 and 1,
        // which FlashPartItems(0) lists.
        FlashVendorStart[1] = 2;
        StoreText(FlashVendorNames[0].data(), kFlashVendorNameSize, "Alpha");
        // These become AP_FlashSet.ucChannel and ucBank.
        AP_INIState.MPChannel = 4;
        AP_INIState.MPBank = 2;
    }
    TempDir dir;
    ScopedWorkDir work;
};

} // namespace

TEST_F(GeometryTest, PairPageMaps) {
    struct Case {
        uint8_t id;
        uint16_t at1, at2, at127;
    } const cases[] = {{0, 1, 2, 127}, {7, 1, 2, 127}, {1, 2, 4, 254}, {2, 1, 3, 253}};
    for (const Case& c : cases) {
        FlashTable[1].PairPageId = c.id;
        // Each call rebuilds wPageMap from record 1's PairPageId; page 0 maps to 0 under every id
        // here.
        GetGlobalParameter(1);
        EXPECT_EQ(+wPageMap[0], 0) << int(c.id);
        EXPECT_EQ(+wPageMap[1], c.at1) << int(c.id);
        EXPECT_EQ(+wPageMap[2], c.at2) << int(c.id);
        EXPECT_EQ(+wPageMap[127], c.at127) << int(c.id);
    }
}

TEST_F(GeometryTest, RecordAndSettingsIntoTheRecords) {
    // A five-digit UID is padded with leading zeros to nine characters, so 12345 becomes
    // 000012345.
    StoreText(AP_INIState.UID, "12345");
    AP_INIState.bEnFlashPNnID = 1;
    AP_INIState.enExtendBlock = 1;
    AP_INIState.DefRatio = 30;
    AP_INIState.bEnAES = 1;
    // AES mode 2 sets only bAESMode2 and KEY mode 1 sets only bKEYMode1, as the checks below show.
    AP_INIState.bEnAESMode = 2;
    AP_INIState.bEnKEYMode = 1;
    AP_INIState.RemapEnable = 1;
    AP_INIState.EnDisableLBA48 = 1;
    StoreText(AP_INIState.FirmwareVer, "FW01");
    StoreText(AP_INIState.OUI, "ABCDEF");
    SataBusMode = 1;
    // The working mode starts away from the setting, so the check proves that it is copied.
    gWorkingSataBusMode = 2;
    GetGlobalParameter(1);
    EXPECT_EQ(gWorkingSataBusMode.load(), 1) << "the transport's working mode follows the setting";
    SataBusMode = 2;

    EXPECT_STREQ(AP_INIState.FlashUniName, "BIC3T");
    EXPECT_STREQ(AP_INIState.FlashFullName, "BICSTLCe");
    const uint8_t id[7] = {0x98, 0x3A, 0x98, 0xA3, 0x76, 0x51, 0};
    EXPECT_EQ(0, std::memcmp(AP_INIState.STR_FlashID, id, 7));
    EXPECT_EQ(AP_FlashSet.ucCellType, 2);
    EXPECT_EQ(+AP_FlashSet.wBlocks, 1478);
    EXPECT_EQ(AP_FlashSet.ucChannel, 4);
    EXPECT_EQ(AP_FlashSet.ucBank, 2);
    EXPECT_EQ(AP_FlashSet.ucCEPerPackage, 4);
    EXPECT_EQ(AP_FlashSet.ucPlanes, 2);
    EXPECT_STREQ(AP_FlashSet.FlashFullName, "BICSTLCe");
    EXPECT_EQ(+AP_Flash.wICBlock, 1478); // compact geometry filled
    EXPECT_EQ(+AP_Flash.wExtendBlock, 12);
    EXPECT_EQ(+AP_Flash.wDieOffset, 3);
    EXPECT_EQ(+AP_Flash.dwEndurance, 3000u);
    EXPECT_EQ(AP_Flash.bOPCmdType, 7);
    EXPECT_EQ(AP_Flash.ucNandmem, 7);
    EXPECT_EQ(+AP_Flash.GPIO, 0x1234);
    EXPECT_STREQ(AP_Flash.LoaderBlocksSignature, "LDBK BLOCKS V00");
    EXPECT_STREQ(AP_Flash.LoaderConfigSignature, "LDBK CONFIG V00");
    EXPECT_EQ(AP_Flash.bLoaderFlag[0], 1);
    EXPECT_EQ(AP_Flash.RemapEnable, 1);
    EXPECT_EQ(AP_Flash.EnDisableLBA48, 1);
    EXPECT_EQ(AP_Flash.bAESMode1, 0);
    EXPECT_EQ(AP_Flash.bAESMode2, 1);
    EXPECT_EQ(AP_Flash.bKEYMode1, 1);
    EXPECT_EQ(AP_Flash.bKEYMode2, 0);
    EXPECT_EQ(AP_FwSet.ucInterfaceMode, 1);
    EXPECT_EQ(0, std::memcmp(AP_FwSet.FlashID, id, 6));
    EXPECT_EQ(0, std::memcmp(AP_FwSet.FlashID2, id, 6));
    EXPECT_EQ(AP_FwSet.bFlashID2Valid, 1);
    EXPECT_EQ(+AP_FwSet.DefRatio, 30);
    EXPECT_STREQ(AP_OtSet.FirmwareVer, "FW01");
    EXPECT_STREQ(AP_OtSet.OUI, "ABCDEF");
    EXPECT_STREQ(AP_INIState.UID, "000012345");
    // No TMC.ini in the program folder: the timing sets take their defaults.
    EXPECT_EQ(+AP_FwSet.timing_setting_after_setfeature[1].pll_flash_actl, 0x3AA97u);

    // Switch group rules: extended blocks off, nandmem patch, KEY mode outside 0-2 keeps the pair.
    AP_INIState.enExtendBlock = 0;
    // Before the patch, ucNandmem and bOPCmdType both equal the record's bOPCmdType 7; the patch
    // value 9 replaces both.
    AP_INIState.bPatchNandmem = 9;
    AP_INIState.bEnKEYMode = 5;
    // AES off clears bAESMode2, and the 11-character UID keeps only its last nine characters.
    AP_INIState.bEnAES = 0;
    StoreText(AP_INIState.UID, "00ABCDEFGHI");
    GetGlobalParameter(1);
    EXPECT_EQ(+AP_Flash.wExtendBlock, 0);
    EXPECT_EQ(AP_Flash.bOPCmdType, 9);
    EXPECT_EQ(AP_Flash.ucNandmem, 9);
    EXPECT_EQ(AP_Flash.bKEYMode1, 1);
    EXPECT_EQ(AP_Flash.bAESMode2, 0);
    EXPECT_STREQ(AP_INIState.UID, "ABCDEFGHI");
}

TEST_F(GeometryTest, InterfaceModes) {
    // Codes 5 and 7 give mode 3 and code 6 gives mode 1; the other codes up to 10 give their own
    // value.
    const int expected[] = {0, 1, 2, 3, 4, 3, 1, 3, 8, 9, 10};
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(InterfaceModeOf(static_cast<uint8_t>(i), 77), expected[i]) << i;
    }
    // A code past 10 returns the second argument unchanged.
    EXPECT_EQ(InterfaceModeOf(11, 77), 77);
}

TEST_F(GeometryTest, CounterNormalisedByTheMask) {
    // The counter comes back as 0123: four characters, the width of the mask's run of '#'.
    StoreText(AP_INIState.SerialNum_String, "AB####%%");
    StoreText(AP_INIState.SerialNum, "123");
    AP_INIState.iSNLength = 8;
    GetGlobalParameter(0);
    EXPECT_STREQ(AP_INIState.SerialNum, "0123");
}

TEST_F(GeometryTest, ChangeGlobalParameterFindsThePartAndDescribesIt) {
    StoreText(AP_INIState.FlashUniName, "BIC3T");
    // The plane patch overrides the record's two planes; planeIndex is planes minus 1 (4 gives 3,
    // and record 0's 2 planes give 1 below).
    AP_INIState.bPatchPlane = 4;
    FlashChoiceView view = ChangeGlobalParameter();
    EXPECT_EQ(AP_FlashSet.ucPlanes, 4);
    EXPECT_EQ(view.planeIndex, 3);
    // Cell type 2 reads as TLC and 1 as MLC, PageSize 16 shows as 16 × 1024 = 16384, and LDPCMode
    // 1 shows as LDPC RATE2 while 7 has no name.
    EXPECT_EQ(view.lines[0], "Type: TLC, Die/CE: 2, TotalBlock: 1478");
    EXPECT_EQ(view.lines[1], "BlockPage: 256, PageSize: 16384");
    EXPECT_EQ(view.lines[2], "DieOffset: 3(unit), LDPCMode: LDPC RATE2");

    // An unknown name applies record 0 without a message.
    AP_INIState.bPatchPlane = 0;
    StoreText(AP_INIState.FlashUniName, "NOSUCH");
    FlashTable[0].ucLDPCMode = 7;
    view = ChangeGlobalParameter();
    // The unknown name is replaced by record 0's name.
    EXPECT_STREQ(AP_INIState.FlashUniName, "A19NPART1");
    EXPECT_EQ(view.planeIndex, 1);
    EXPECT_EQ(view.lines[0], "Type: MLC, Die/CE: 2, TotalBlock: 1478");
    EXPECT_EQ(view.lines[2], "DieOffset: 3(unit), LDPCMode: NO value");
    EXPECT_TRUE(notices.texts().empty());
}

TEST_F(GeometryTest, TimingSetsComeFromTheProgramFolder) {
    // Section 0000 fills slot 1, and section 0301 (Set_Timingmode 3 with interface mode 1) fills
    // slot 0.
    WriteFile(dir / "TMC.ini", "[TIMING_SETTING_AFTER_SETFEATURE_0000]\npll_flash_actl=0x1\n"
                               "[TIMING_SETTING_AFTER_SETFEATURE_0301]\npll_flash_actl=0x2\n");
    AP_FwSet.EnIoPadTimingSettingProfile = 1;
    AP_FwSet.Set_Timingmode = 3;
    GetGlobalParameter(1); // interface 6 gives interface mode 1
    EXPECT_EQ(+AP_FwSet.timing_setting_after_setfeature[1].pll_flash_actl, 1u);
    EXPECT_EQ(+AP_FwSet.timing_setting_after_setfeature[0].pll_flash_actl, 2u);
}

TEST_F(GeometryTest, PartItemsOfAVendor) {
    const auto items = FlashPartItems(0);
    ASSERT_TRUE(items.has_value());
    // Each item is uni, full and the CE count, which is the low byte of ucCEPerPackage (0x104
    // gives 4).
    EXPECT_EQ(*items, (std::vector<std::string>{"A19NPART1  /  PARTONE (4CE)", "BIC3T  /  BICSTLCe (4CE)"}));
    // Vendor -1 and vendor 1 (only vendor 0 exists) are each refused with one notice.
    EXPECT_FALSE(FlashPartItems(-1).has_value());
    EXPECT_FALSE(FlashPartItems(1).has_value());
    EXPECT_EQ(notices.texts(),
              (std::vector<std::string>{"Please select a valid Flash Vendor!", "Please select a valid Flash Vendor!"}));
}

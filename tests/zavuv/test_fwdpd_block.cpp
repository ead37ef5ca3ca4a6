// The system parameter area: the FWDPD block of a sample configuration against the golden
// bytes built from the layout, the geometry record, the unpack direction and the guards.
#include "zavuv/download_fixture.h"
#include "zavuv/fwdpd_block.h"
#include "zavuv/le_bytes.h"
#include "zavuv/param_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using devops_test::kSata;
using download_test::DownloadTest;

class FwDpdTest : public DownloadTest {
protected:
    // Almost every field the block packs is set to a non-zero value, so a byte written from the
    // wrong field shows up against the golden bytes.
    FwDpdTest() {
        AP_INIState_T& s = AP_INIState;
        AP_FlashSet.ucDiePerCE = 2;
        s.IdleFlushTime = 300;
        s.bRefreshFreq = 5;
        AP_FwSet.ThermalSensorType = 2;
        s.bMaxThermal = 90;
        s.bMinThermal = 5;
        s.bCurThermal = 40;
        s.bLunNumCount = 2;
        s.bDiePageRaid[1] = 0x11;
        s.bVDNUM = 32;
        s.bLimitSATASpeed = 1;
        s.bcut_type = 3;
        s.bLPS = 1;
        AP_Instance_T& inst = AP_Instance[kSata];
        inst.wScanBlockUnit = 0x1234;
        std::memset(inst.bLoaderBlockMap, 0, sizeof inst.bLoaderBlockMap);
        inst.bLoaderBlockMap[0][0] = 0x03;
        inst.bLoaderBlockMap[0][1] = 0x05;
        inst.bLoaderBlockMap[1][0] = 0x0C;
        inst.bLoaderBlockMap[1][1] = 0x03;
        s.ResRatio = 7;
        s.wdef_percentage = 3;
        s.wCloseBlockRefreshThreshold = 100;
        s.wHeaderBlockRefreshThreshold = 200;
        s.enExtendBlock = 1;
        AP_Flash.wExtendBlock = 24;
        AP_FwSet.IdleHandleTime = 500;
        s.wecnt_thrshd0 = 10;
        s.wecnt_thrshd1 = 20;
        s.wecnt_thrshd2 = 30;
        s.wecnt_thrshd3 = 40;
        AP_FlashSet.ucLDPCMode = 1;
        AP_FwSet.LDPCRate2ReadEmptyThreshold = 77;
        s.wHSPDCapacity = 40;
        inst.wHSPD_BLK_Qnty_Count = 12;
        s.wGoodSuperBlocknum = 900;
        s.wCodeBlockThreshold = 6;
        s.wManufactureID = 0x1111;
        s.wProductionID = 0x2222;
        inst.TotalGoodBU = 1000;
        s.wHSPDCFixRation = 30;
        s.wFW_BLKQnty = 50;
        AP_Flash.dwEndurance = 3000;
        s.wCapacitySectorLow = 0x12345678;
        s.wCapacitySectorHigh = 1;
        for (int i : {0, 2, 16, 33, 44})
            *FlashFunctionSwitch(i) = 1;
        s.dwRead_Disturb = 100000;
        s.wSWLThreshold = 50;
        s.wswith_ec_Threshold = 60;
        s.bConnectorType = 1;
        s.bthrottle_max_dies = 4;
        s.bthrottle_lv_high = 3;
        s.bthrottle_lv_mid = 2;
        s.bthrottle_HYST = 1;
        s.bBank_Ch_UI[1][0] = 1;
        s.bBank_Ch_UI[0][1] = 1;
        s.bInternalThermal = 70;
        s.bDramProfile = 4;
        s.dwRead_Disturb_pc = 9;
        inst.FixHSPD_BadBlkNum = 3;
        s.wNormalFactor = 8;
        s.dwReadDisturbOpenBlock = 0xABCDEF;
        s.wDCO = 100; // the parameter INI's DCO: not the firmware's
        s.wDCO_SYS = 200;
        s.wPerformance_set_Value[1] = 0x0505;
        // Only die slots 0-7 are mapped, and the remaining 56 entries stay 0xFF.
        std::memset(s.b_die_2_cech_GDP, 0xFF, 64);
        for (uint8_t k = 0; k < 8; ++k)
            s.b_die_2_cech_GDP[k] = k;
        s.RmpPartialTHR = 15;
        s.bInternalMinThermal = 10;
        s.bInternalMaxThermal = 95;
        s.bInternalScale = 2;
        inst.wLogBlkUnit = 77;
        // The slash in this serial must not reach the log file name. The log name carries SN_.._01
        // instead.
        std::strcpy(inst.sSerialNum, "SN/../01");
    }
    // Pre-filling the image with 0x77 lets each test see which bytes the code under test never
    // wrote.
    std::vector<uint8_t> image = std::vector<uint8_t>(2048, 0x77);
};

TEST_F(FwDpdTest, SampleBlockMatchesGoldenBytesAndLeavesTheRestOfTheImage) {
    const auto golden = download_test::ReadGoldenHex("fwdpd_sample.hex");
    ASSERT_EQ(golden.size(), kFwDpdSize);
    ASSERT_TRUE(BuildFwDpdBlock(kSata, image));
    for (std::size_t i = 0; i < kFwDpdSize; ++i)
        ASSERT_EQ(image[kFwDpdOffset + i], golden[i]) << "block +" << i;
    // Everything before the block offset must keep its 0x77, so building the block writes only
    // inside the block.
    for (std::size_t i = 0; i < kFwDpdOffset; ++i)
        ASSERT_EQ(image[i], 0x77) << i;
    // The log sits under log/ with the serial made safe; the raw copy is the block.
    bool logged = false;
    for (const auto& e : std::filesystem::directory_iterator(dir / "log")) {
        const std::string name = e.path().filename().string();
        // rfind with position 0 matches only at the start of the name, which makes this a prefix
        // test.
        logged = name.rfind("FWDPD_4_SN_.._01_", 0) == 0;
        const std::string text = testsupport::ReadFile(e.path());
        EXPECT_NE(text.find("dwfunction_1 2002\r\n"), std::string::npos);
        EXPECT_NE(text.find("ldrblk[8] 12\r\n"), std::string::npos);
    }
    EXPECT_TRUE(logged);
    // The raw copy appears only when EnSaveMPSetting is on, and it must equal the golden block
    // byte for byte.
    EXPECT_FALSE(std::filesystem::exists(dir / "DPD_D_04.raw"));
    AP_INIState.EnSaveMPSetting = 1;
    ASSERT_TRUE(BuildFwDpdBlock(kSata, image));
    EXPECT_EQ(testsupport::ReadFile(dir / "DPD_D_04.raw"),
              std::string(reinterpret_cast<const char*>(golden.data()), golden.size()));
}

TEST_F(FwDpdTest, ZeroLunCountCountsAsOneAndConnectorRules) {
    // A LUN count of 0 is treated as 1, so bDiePageRaid[0] (0x22) and wPerformance_set_Value[0]
    // (0x0707) are packed. With the fixture's count of 2, index 1 was used instead.
    AP_INIState.bLunNumCount = 0;
    AP_INIState.bDiePageRaid[0] = 0x22;
    AP_INIState.wPerformance_set_Value[0] = 0x0707;
    AP_INIState.bVDNUM = 100; // above 64: +396/+400 keep the image
    AP_INIState.bConnectorType = 9;
    // With customer SATA parameters on, the amplitude is written as a 32-bit word at +184 and the
    // EQ step as a byte at +408.
    AP_INIState.bSATAPara_Customer = 1;
    AP_INIState.dwG3_Amplitude = 42;
    AP_INIState.bEQ_Step = 5;
    ASSERT_TRUE(BuildFwDpdBlock(kSata, image));
    const std::span<const uint8_t> k(image.data() + kFwDpdOffset, kFwDpdSize);
    EXPECT_EQ(k[6], 0x22);
    EXPECT_EQ(k[11], 0);
    EXPECT_EQ(k[12], 100);
    EXPECT_EQ(GetLe16(k, 422), 0x0707);
    EXPECT_EQ(GetLe32(k, 396), 0x77777777u);
    EXPECT_EQ(GetLe32(k, 400), 0x77777777u);
    EXPECT_EQ(k[488], 0x77); // unknown connector: no code
    EXPECT_EQ(GetLe32(k, 184), 42u);
    EXPECT_EQ(k[408], 5);
}

TEST_F(FwDpdTest, GeometryRecordAndDramFlags) {
    AP_FlashSet.ucFlashMaker = 4;
    AP_FlashSet.ucCellType = 2;
    AP_FlashSet.ucBlockShift = 0x76;
    AP_FlashSet.ucCEPerPackage = 4;   // flash record +98 goes to +15
    AP_Flash.ucFlashParamByte = 0x98; // +129 has its place in the flash parameter page, not here
    AP_INIState.DefRatio = 0x0203;
    AP_INIState.bDRAM_DQ_WIDTH = 1;
    ASSERT_TRUE(PackSysPageGeometry(image));
    // The 20 bytes expected of the geometry record, built from the flash set and settings above,
    // including 0x76 for the block shift at +12 and 4 CEs per package at +15.
    const uint8_t want[20] = {4, 2, 128, 0, 128, 0, 16, 0, 2, 2, 0x77, 1, 0x76, 2, 2, 4, 3, 2, 0x0B, 0};
    EXPECT_EQ(0, std::memcmp(image.data() + kSysGeometryOffset, want, 20));
    AP_INIState.bDramProfile = 11;
    AP_INIState.bDRAM_DQ_WIDTH = 0;
    AP_INIState.bDRAM_DM_RATIO = 2;
    AP_INIState.bDRAM_ODT_SET = 1;
    // Profile 11 yields 0x34 and profile 12 yields 0x30. With these DRAM settings, the two differ
    // only in bit 0x04.
    EXPECT_EQ(DramConfigFlags(), 0x34);
    AP_INIState.bDramProfile = 12;
    EXPECT_EQ(DramConfigFlags(), 0x30);
    // The timing record is the best set in the flash parameter page's own layout.
    AP_FwSet.timing_setting_after_setfeature[0].bTiming_mode = 5;
    AP_FwSet.timing_setting_after_setfeature[0].pll_flash_actl = 0xA1B2C3D4;
    ASSERT_TRUE(PackSysPageTiming(image)); // over the image's 0x77 bytes
    std::array<uint8_t, kFlashParamPageSize> fpp{};
    BuildFlashParamPage(kSata, fpp);
    // The timing record must equal the best timing set at its offset in a flash parameter page
    // built for the same port. Bytes 22 and 23 are written as zeros over the image's 0x77.
    EXPECT_EQ(0, std::memcmp(image.data() + kSysTimingOffset, fpp.data() + kFppBestTimingOffset, kSysTimingSize));
    EXPECT_EQ(image[kSysTimingOffset + 1], 5);
    EXPECT_EQ(image[kSysTimingOffset + 22], 0); // two zero bytes, not the file's
    EXPECT_EQ(image[kSysTimingOffset + 23], 0);
}

TEST_F(FwDpdTest, UnpackIsTheInverseOfThePackedArea) {
    AP_FlashSet.ucFlashMaker = 3;
    AP_FlashSet.ucCEPerPackage = 4;
    ASSERT_TRUE(BuildFwDpdBlock(kSata, image));
    ASSERT_TRUE(PackSysPageGeometry(image));
    std::memcpy(image.data() + 766, "QH5515", 6);
    const AP_FlashSet_T before = AP_FlashSet;
    // Clearing both flash structures first means every value checked after unpacking must have
    // come from the image.
    std::memset(&AP_FlashSet, 0, sizeof AP_FlashSet);
    std::memset(&AP_Flash, 0, sizeof AP_Flash);
    ASSERT_TRUE(UnpackSysParamPage(AP_Instance[kSata], image));
    EXPECT_EQ(AP_FlashSet.ucFlashMaker, 3);
    EXPECT_EQ(AP_FlashSet.wBlocks, before.wBlocks);
    EXPECT_EQ(AP_FlashSet.ucChannel, 2);
    EXPECT_EQ(AP_FlashSet.ucCEPerPackage, 4);
    EXPECT_EQ(AP_FwSet.LDPCRate2ReadEmptyThreshold, 77);
    EXPECT_EQ(AP_Flash.wExtendBlock, 24);
    for (int i = 0; i < 52; ++i)
        EXPECT_EQ(*FlashFunctionSwitch(i), (i == 0 || i == 2 || i == 33 || i == 44) ? 1 : 0) << i;
    EXPECT_TRUE(IsLoaderBlockSignature(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(kLoaderBlocksSignature), sizeof kLoaderBlocksSignature)));
    // The map byte of channel 0, CE 0 (0x03 in the block): loader blocks 0 and 1.
    AP_Instance[kSata].wLoaderBlock[0] = AP_Instance[kSata].wLoaderBlock[1] = 9;
    std::vector<uint8_t> area(64, 0);
    area[28] = 0x04;
    // With area[28] set to 0x04, PickLoaderBlocks sets wLoaderBlock[0] to 2 and leaves
    // wLoaderBlock[1] at 9.
    ASSERT_TRUE(PickLoaderBlocks(AP_Instance[kSata], area));
    EXPECT_EQ(AP_Instance[kSata].wLoaderBlock[0], 2);
    EXPECT_EQ(AP_Instance[kSata].wLoaderBlock[1], 9);
}

TEST_F(FwDpdTest, ShortImagesAreRefused) {
    // An image one byte short of the system parameter area is refused by every pack and unpack
    // call. A 1000-byte span is refused by the word table unpack.
    std::vector<uint8_t> shortImage(kSysParamAreaEnd - 1, 0);
    EXPECT_FALSE(BuildFwDpdBlock(kSata, shortImage));
    EXPECT_FALSE(PackSysPageGeometry(shortImage));
    EXPECT_FALSE(PackSysPageTiming(shortImage));
    EXPECT_FALSE(UnpackSysParamPage(AP_Instance[kSata], shortImage));
    EXPECT_FALSE(UnpackSysPageWordTable(std::span<const uint8_t>(shortImage.data(), 1000)));
}

} // namespace

/*
 * Tests reading TMC.ini and Dram.ini into AP_FwSet and AP_INIState. It checks section naming and
 * which section fills which timing set. It also checks how each key's text is parsed, which
 * defaults missing keys and files give, and that rereading the timing clears every port's sweep.
 * kTmc holds one default-timing section and one best-profile section, so a single file serves both
 * paths.
 */
#include "flash_test_fixture.h"
#include "records/fixed_text.h"
#include "settings/tmc_dram.h"
#include "support/temp_dir.h"
#include "zavuv/ap_instance.h"
#include "zavuv/port_timing.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// NPU is read as a plain decimal number, while register fields need 0x. Array keys give their
// index in brackets, and only that element is set.
const char* const kTmc = "[TIMING_SETTING_AFTER_SETFEATURE_0300]\n"
                         "TMCNote=Toggle300\n"
                         "NPU=266\n"
                         "bData_IF=0x3\n"
                         "bTiming_mode=0x103\n" // 8-bit field keeps the low bits
                         "bODT=4\n"             // no 0x prefix: 0
                         "wnifc_timing_set=0x1234\n"
                         "dnphy_io_tx[2]=0xABCDEF01\n"
                         "pll_flash_actl=0x11111\n"
                         "[TIMING_SETTING_AFTER_SETFEATURE_0210]\n"
                         "TMCNote=Best0210\n"
                         "NPU=333\n"
                         "bVref=0x7\n"
                         "dnifc_cur_odt_ctl[3]=0x5\n";

// Write puts a file into the test's temporary folder and returns its path. Set(i) is a reference
// into AP_FwSet, so tests can seed and read timing set i directly.
class TmcDramTest : public FlashSettingsTest {
protected:
    std::string Write(const char* name, const char* text) {
        WriteFile(dir / name, text);
        return (dir / name).string();
    }
    NandTimingSet_T& Set(int i) { return AP_FwSet.timing_setting_after_setfeature[i]; }
    TempDir dir;
};

} // namespace

// The TMC name joins the two numbers as two digits each: (2,10) gives _0210. A DRAM profile p
// names section p-1 in three digits, so profiles 0 and 1 share _000 and 255 gives _254.
TEST(TmcDramNames, SectionNaming) {
    EXPECT_EQ(TMCSectionName(2, 10), "TIMING_SETTING_AFTER_SETFEATURE_0210");
    EXPECT_EQ(TMCSectionName(0, 0), "TIMING_SETTING_AFTER_SETFEATURE_0000");
    EXPECT_EQ(DramSectionName(0), "DRAM_PROFILE_000");
    EXPECT_EQ(DramSectionName(1), "DRAM_PROFILE_000");
    EXPECT_EQ(DramSectionName(3), "DRAM_PROFILE_002");
    EXPECT_EQ(DramSectionName(255), "DRAM_PROFILE_254");
}

// With the IO pad profile off, the default section fills set 1. Set 0 takes only NPU from it and
// keeps its other fields.
TEST_F(TmcDramTest, DefaultSectionFillsSetOneAndBestSectionSetZero) {
    const std::string path = Write("TMC.ini", kTmc);
    AP_INIState.bAutoDetect = 2; // DefaultTiming 2: section _0300
    Set(0).bVref = 0x55;         // set 0 keeps its values while the profile is off
    ASSERT_EQ(ReadTMCIni(path), 1);
    EXPECT_STREQ(AP_FwSet.TMCNote, "Toggle300");
    EXPECT_EQ(+Set(0).NPU, 266);
    EXPECT_EQ(Set(0).bVref, 0x55);
    EXPECT_EQ(Set(1).bData_IF, 0x3);
    EXPECT_EQ(Set(1).bTiming_mode, 0x03);
    EXPECT_EQ(Set(1).bODT, 0);
    EXPECT_EQ(Set(1).bDQS_n, 0x1); // missing keys take their defaults
    EXPECT_EQ(Set(1).bnops_rty_th2, 0xFA);
    EXPECT_EQ(+Set(1).wnops_tmr_unit0, 0x4E20);
    EXPECT_EQ(+Set(1).wnifc_timing_set, 0x1234);
    // Element 1 is absent from the file and takes its default, while element 2 takes the file's
    // value.
    EXPECT_EQ(+Set(1).dnphy_io_tx[1], 0x20Fu);
    EXPECT_EQ(+Set(1).dnphy_io_tx[2], 0xABCDEF01u);
    EXPECT_EQ(+Set(1).dnphy_io_delay[3], 0x8080008u);
    EXPECT_EQ(+Set(1).pll_flash_actl, 0x11111u);

    // With the profile on, Set_Timingmode 2 and ucInterfaceMode 10 select section _0210 for set 0,
    // and TMCNote follows it. Set 1 keeps the default section's values.
    AP_FwSet.EnIoPadTimingSettingProfile = 1;
    AP_FwSet.Set_Timingmode = 2;
    AP_FwSet.ucInterfaceMode = 10;
    ASSERT_EQ(ReadTMCIni(path), 1);
    EXPECT_STREQ(AP_FwSet.TMCNote, "Best0210");
    EXPECT_EQ(+Set(0).NPU, 333);
    EXPECT_EQ(Set(0).bVref, 0x7);
    EXPECT_EQ(+Set(0).dnifc_cur_odt_ctl[3], 0x5u);
    EXPECT_EQ(Set(0).bOutput_Drive_Strength, 0x6);
    EXPECT_EQ(+Set(0).pll_flash_actl, 0x22097u); // the best set's own default
    EXPECT_EQ(+Set(1).pll_flash_actl, 0x11111u);
}

// Reading the timing clears bSweptIoDelay and the first scan result's marker on each port. Ports 0
// and 127 are seeded and then checked here.
TEST_F(TmcDramTest, ReadingTheTimingAgainForgetsEveryPortsSweep) {
    const std::string path = Write("TMC.ini", kTmc);
    const uint32_t swept[4] = {1, 2, 3, 4};
    for (uint8_t port : {0, 127}) {
        SetPortSweptIoDelay(port, swept);
        AP_Instance[port].ScanResultList[0].bMarker = 0x66;
    }
    ASSERT_EQ(ReadTMCIni(path), 1);
    for (uint8_t port : {0, 127}) {
        EXPECT_EQ(AP_Instance[port].bSweptIoDelay, 0);
        EXPECT_EQ(AP_Instance[port].ScanResultList[0].bMarker, 0);
    }
}

// DefaultTiming 5 names no section in the file, so set 1 gets built-in defaults and the note
// "Normal". The call still returns 1 because the file itself was read.
TEST_F(TmcDramTest, UnknownDefaultTimingAndMissingFileGiveDefaults) {
    const std::string path = Write("TMC.ini", kTmc);
    AP_INIState.bAutoDetect = 5;
    ASSERT_EQ(ReadTMCIni(path), 1);
    EXPECT_EQ(+Set(1).pll_flash_actl, 0x3AA97u);
    EXPECT_STREQ(AP_FwSet.TMCNote, "Normal");
    EXPECT_EQ(+Set(0).NPU, 200);

    // A missing file returns 0 but still fills set 1 with defaults. An empty path returns 0 and
    // leaves the reset state untouched.
    ResetFlashSettingsState();
    AP_INIState.bAutoDetect = 2;
    EXPECT_EQ(ReadTMCIni((dir / "none" / "TMC.ini").string()), 0);
    EXPECT_EQ(+Set(1).pll_flash_actl, 0x3AA97u);
    EXPECT_EQ(+Set(1).dnphy_io_rx[0], 0x10014u);

    ResetFlashSettingsState();
    EXPECT_EQ(ReadTMCIni(""), 0); // nothing read
    EXPECT_EQ(+Set(1).pll_flash_actl, 0u);
    EXPECT_EQ(AP_FwSet.TMCNote[0], '\0');
}

TEST_F(TmcDramTest, DramProfileNumbering) {
    const std::string path = Write("Dram.ini", "[DRAM_PROFILE_000]\nDRAM_LPD_TYPE=0x1\nDRAM_MCLK_FREQ=800\n"
                                               "[DRAM_PROFILE_002]\nDRAM_DQ_WIDTH=0x1\nDRAM_DM_RATIO=0x2\n"
                                               "DRAM_PARA_TYPE=3\nDRAM_DCLK_FREQ=0x10\nDramSize=0x200\n"
                                               "DRAM_ODT_SET=1\n");
    // Profiles 0 and 1 both read DRAM_PROFILE_000. Keys absent there take defaults: PARA_TYPE 1
    // and DCLK_FREQ 1.
    for (int profile : {0, 1}) {
        ResetFlashSettingsState();
        AP_INIState.bDramProfile = static_cast<uint8_t>(profile);
        ASSERT_EQ(ReadDramIni(path), 1);
        EXPECT_EQ(AP_INIState.bDRAM_LPD_TYPE, 1);
        EXPECT_EQ(+AP_INIState.dwDRAM_MCLK_FREQ, 800u);
        EXPECT_EQ(+AP_INIState.dwDRAM_PARA_TYPE, 1u);
        EXPECT_EQ(+AP_INIState.dwDRAM_DCLK_FREQ, 1u);
    }
    ResetFlashSettingsState();
    // Profile 3 reads DRAM_PROFILE_002, where the absent LPD_TYPE gives 0 and the absent MCLK_FREQ
    // gives 2.
    AP_INIState.bDramProfile = 3;
    ASSERT_EQ(ReadDramIni(path), 1);
    EXPECT_EQ(AP_INIState.bDRAM_LPD_TYPE, 0);
    EXPECT_EQ(AP_INIState.bDRAM_DQ_WIDTH, 1);
    EXPECT_EQ(AP_INIState.bDRAM_DM_RATIO, 2);
    EXPECT_EQ(AP_INIState.bDRAM_ODT_SET, 0); // "1" without 0x reads as 0
    // DRAM_PARA_TYPE=3 reads as 3 without 0x, unlike DRAM_ODT_SET, so the parse depends on the
    // key.
    EXPECT_EQ(+AP_INIState.dwDRAM_PARA_TYPE, 3u);
    EXPECT_EQ(+AP_INIState.dwDRAM_MCLK_FREQ, 2u);
    EXPECT_EQ(+AP_INIState.dwDRAM_DCLK_FREQ, 0x10u);
    EXPECT_EQ(+AP_INIState.DramSize, 0x200);

    // A missing Dram.ini returns 0 but still resets the fields: the seeded CSB_NUM of 9 falls to
    // 0, and PARA_TYPE takes its default of 1.
    ResetFlashSettingsState();
    AP_INIState.bDRAM_CSB_NUM = 9;
    EXPECT_EQ(ReadDramIni((dir / "nodram.ini").string()), 0);
    EXPECT_EQ(AP_INIState.bDRAM_CSB_NUM, 0);
    EXPECT_EQ(+AP_INIState.dwDRAM_PARA_TYPE, 1u);
}

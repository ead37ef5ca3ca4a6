// Loads the sample program folder the way a settings load does: MP-tool INI, flash list,
// parameter INI text, TMC.ini, Dram.ini, then applies the chosen part and its parameter INI.
#include "flash_test_fixture.h"
#include "platform/paths.h"
#include "settings/fixed_text.h"
#include "settings/flash_geometry.h"
#include "settings/mptool_ini.h"
#include "settings/para_ini.h"
#include "settings/tmc_dram.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <string>

using settings::FieldText;
using testsupport::ScopedWorkDir;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace fs = std::filesystem;

namespace {

fs::path SampleDir() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "sample";
}

class SampleLoadTest : public FlashSettingsTest {
protected:
    SampleLoadTest() : work(dir.path()) {
        fs::copy(SampleDir(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // The parameter INI a load takes: PARA/ExtParaFile, else PARA/Para_NULL.ini.
    std::string ParaPath() const {
        const fs::path named = dir / "PARA" / std::string(FieldText(AP_INIState.ExtParaFile));
        return fs::is_regular_file(named) ? named.string() : (dir / "PARA" / "Para_NULL.ini").string();
    }

    // Everything up to the flash part being applied; false at the first failing file.
    bool LoadSettings() {
        if (!ReadMPToolIni(Path("MPTOOL.ini").c_str())) {
            return false;
        }
        int vendors = 0;
        int parts = 0;
        if (LoadFlashList(dir / std::string(FieldText(AP_INIState.ExtFlashFile)), vendors, parts) != 1) {
            return false;
        }
        paraPath = ParaPath();
        IniLoadPara(paraPath.c_str());
        tmcResult = ReadTMCIni(Path("TMC.ini"));
        dramResult = ReadDramIni(Path("Dram.ini"));
        return true;
    }
    void ApplyPart() {
        view = ChangeGlobalParameter();
        paraResult = ReadParaIni(paraPath);
        SetNandClass();
    }

    TempDir dir;
    ScopedWorkDir work;
    std::string paraPath;
    int tmcResult = -1;
    int dramResult = -1;
    int paraResult = -1;
    FlashChoiceView view;
};

} // namespace

TEST_F(SampleLoadTest, SampleFolderGivesTheChosenPartsRecords) {
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(nFlashVendorCount, 3);
    EXPECT_EQ(nFlashCount, 6);
    EXPECT_EQ(gFlashIniVer, "VOR-FL-1.00");
    EXPECT_EQ(tmcResult, 1);
    EXPECT_EQ(dramResult, 1);
    // The part the MP-tool INI names is in the flash list.
    const std::string part(FieldText(AP_INIState.FlashUniName));
    ASSERT_EQ(part, "WBG");
    ASSERT_STREQ(FlashTable[FindFlashByName(part)].FlashUniName, "WBG");

    ApplyPart();
    EXPECT_EQ(paraResult, 1);
    EXPECT_TRUE(notices.texts().empty()) << notices.texts()[0];
    EXPECT_STREQ(AP_FlashSet.FlashFullName, "WBGT512A1");
    EXPECT_EQ(AP_FlashSet.ucCellType, 2);
    EXPECT_EQ(+AP_FlashSet.wBlocks, 1980);
    EXPECT_EQ(+AP_FlashSet.wPages, 2304);
    EXPECT_EQ(+AP_FlashSet.wPageSize, 16);
    EXPECT_EQ(AP_FlashSet.ucPlanes, 2);
    EXPECT_EQ(AP_FlashSet.ucChannel, AP_INIState.MPChannel);
    EXPECT_EQ(AP_FlashSet.ucBank, AP_INIState.MPBank);
    EXPECT_EQ(view.planeIndex, 1);
    EXPECT_EQ(view.lines[0], "Type: TLC, Die/CE: 1, TotalBlock: 1980");
    EXPECT_EQ(AP_FwSet.ucInterfaceMode, 8);
    const uint8_t id[6] = {0xA5, 0x3C, 0x98, 0xB3, 0x76, 0xE2};
    EXPECT_EQ(0, std::memcmp(AP_FwSet.FlashID, id, 6));
    EXPECT_EQ(+wPageMap[5], 5);
    // Default timing 0 from TMC.ini.
    EXPECT_STREQ(AP_FwSet.TMCNote, "Legacy SDR");
    EXPECT_EQ(+AP_FwSet.timing_setting_after_setfeature[1].wnifc_timing_set, 0x4444);
    // DRAM profile 0.
    EXPECT_EQ(AP_INIState.bDRAM_BURST_TYPE, 1);
    EXPECT_EQ(+AP_INIState.DramSize, 0x100);
    // Parameter INI on a 4-LUN TLC part: c = ((((1980 * 2304) >> 20) * 16) >> 3) = 8.
    EXPECT_EQ(AP_INIState.bLunNumCount, 4);
    EXPECT_EQ(+AP_INIState.wParaDieCapacity, 2560);
    EXPECT_FLOAT_EQ(+AP_INIState.fDieCapacity, 256.0f);
    EXPECT_EQ(+AP_INIState.wHSPDCapacity, 86);
    EXPECT_EQ(+AP_INIState.wDCO_SYS, 32);
    EXPECT_EQ(AP_INIState.beNandClassification, 22);
    // The counter fits the mask and length the MP-tool INI gives.
    const SerialMaskCounts c = CountSerialMask(FieldText(AP_INIState.SerialNum_String));
    EXPECT_EQ(static_cast<int>(FieldText(AP_INIState.SerialNum).size()),
              std::max(0, AP_INIState.iSNLength - c.fixed - c.percents));
}

TEST_F(SampleLoadTest, EverySamplePartAppliesCleanly) {
    ASSERT_TRUE(LoadSettings());
    for (int i = 0; i < nFlashCount; ++i) {
        notices.clear();
        settings::StoreText(AP_INIState.FlashUniName, FieldText(FlashTable[i].FlashUniName));
        ApplyPart();
        EXPECT_STREQ(AP_INIState.FlashUniName, FlashTable[i].FlashUniName);
        EXPECT_NE(AP_FlashSet.ucBlockShift, 0) << FlashTable[i].FlashUniName;
        EXPECT_EQ(paraResult, 1);
    }
}

TEST_F(SampleLoadTest, MissingTmcIniGivesResultZeroAndDefaults) {
    fs::remove(dir / "TMC.ini");
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(tmcResult, 0);
    EXPECT_STREQ(AP_FwSet.TMCNote, "Normal");
    EXPECT_EQ(+AP_FwSet.timing_setting_after_setfeature[1].pll_flash_actl, 0x3AA97u);
    EXPECT_EQ(+AP_FwSet.timing_setting_after_setfeature[1].wnifc_timing_set, 0x4444);
}

TEST_F(SampleLoadTest, MissingParaFileFallsBackOrGivesDefaults) {
    for (const auto& e : fs::directory_iterator(dir / "PARA")) {
        if (e.path().filename() != "Para_NULL.ini") {
            fs::remove(e.path());
        }
    }
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(fs::path(paraPath).filename(), "Para_NULL.ini");
    ApplyPart();
    EXPECT_EQ(paraResult, 1);
    EXPECT_EQ(+AP_INIState.wParaDieCapacity, 2560);

    // No parameter INI at all: result 0, the missing-section message, the defaults.
    notices.clear();
    fs::remove(dir / "PARA" / "Para_NULL.ini");
    EXPECT_EQ(ReadParaIni(paraPath), 0);
    EXPECT_EQ(notices.texts().at(0), "[PARA_4] is not exist! Please check Para setting");
    EXPECT_EQ(+AP_INIState.wParaDieCapacity, 300);
    EXPECT_EQ(+AP_INIState.wPECycleValue, 65535);
}

TEST_F(SampleLoadTest, CorruptFlashIniKeepsTheLoadedList) {
    ASSERT_TRUE(LoadSettings());
    const auto before = FlashTable;
    std::string text = testsupport::ReadFile(dir / "Flash.ini");
    text.replace(text.find("SLCP1     SLCP32G    0 0 1"), 25, "SLCP1,SLCP32G,0,0,1");
    WriteFile(dir / "Flash.ini", text);
    int vendors = 0;
    int parts = 0;
    EXPECT_EQ(LoadFlashList(dir / "Flash.ini", vendors, parts), 0);
    EXPECT_EQ(vendors, 3);
    EXPECT_EQ(parts, 6);
    EXPECT_EQ(0, std::memcmp(&before, &FlashTable, sizeof before));

    WriteFile(dir / "Flash.ini", "[Vendor]\n");
    EXPECT_EQ(LoadFlashList(dir / "Flash.ini", vendors, parts), 0);
    EXPECT_EQ(nFlashCount, 6);
}

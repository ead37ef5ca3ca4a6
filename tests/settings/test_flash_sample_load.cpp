// Loads the sample program folder the way a settings load does (ReadINIFiles: MP-tool INI,
// flash list, parameter INI text, TMC.ini, Dram.ini), then applies the chosen part and its
// parameter INI (ApplyFlashPart); and the load's failures.
#include "flash_test_fixture.h"
#include "platform/paths.h"
#include "records/fixed_text.h"
#include "settings/flash_geometry.h"
#include "settings/mptool_ini.h"
#include "settings/para_ini.h"
#include "settings/settings_load.h"
#include "settings/tmc_dram.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"
#include "zavuv/crc32.h"

#include <filesystem>
#include <functional>
#include <string>

using settings::FieldText;
using testsupport::ScopedWorkDir;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace fs = std::filesystem;

namespace {

fs::path SampleDir() {
    // The sample folder under the source root is the input for every test here. It is copied into
    // a temporary folder, so tests can delete or rewrite files there.
    return testsupport::SourceRoot() / "sample";
}

class SampleLoadTest : public FlashSettingsTest {
protected:
    // Members are initialised in declaration order, so dir exists before work is built from its
    // path. The copy overwrites so the folder holds every sample file.
    SampleLoadTest() : work(dir.path()) {
        fs::copy(SampleDir(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // Everything up to the flash part being applied, as a settings load reads it.
    bool LoadSettings() {
        // ReadINIFiles reports success as 1. The parameter INI path and the TMC and Dram results
        // are copied out because later steps, or a reassigned files.paraIni, need this load's
        // values.
        const bool ok = ReadINIFiles(dir / "MPTOOL.ini", files) == 1;
        paraPath = files.paraIni.string();
        tmcResult = files.tmcResult;
        dramResult = files.dramResult;
        return ok;
    }
    // ApplyFlashPart takes the parameter INI the load chose and reports its result through
    // paraResult. The returned view carries the plane index and the summary lines.
    void ApplyPart() { view = ApplyFlashPart(files.paraIni, paraResult); }

    TempDir dir;
    ScopedWorkDir work;
    SettingsLoadFiles files;
    std::string paraPath;
    int tmcResult = -1;
    int dramResult = -1;
    int paraResult = -1;
    FlashChoiceView view;
};

} // namespace

TEST_F(SampleLoadTest, SampleFolderGivesTheChosenPartsRecords) {
    ASSERT_TRUE(LoadSettings());
    EXPECT_TRUE(notices.texts().empty());
    EXPECT_TRUE(files.mpToolIniFound);
    EXPECT_EQ(files.mpToolIniCrc, GetFileCRC32(dir / "MPTOOL.ini"));
    EXPECT_NE(files.mpToolIniCrc, 0u);
    EXPECT_EQ(files.flashList, dir / "Flash.ini");
    EXPECT_EQ(files.paraIni, dir / "PARA" / "Para_WBG.ini");
    EXPECT_TRUE(files.paraIniFound);
    EXPECT_EQ(AP_INIState.bChipMode, 1);
    // MPBank 2 and MPChannel 2 over the lists 0..7 and 0..3.
    const uint8_t ce[8] = {1, 1, 0, 0, 0, 0, 0, 0};
    const uint8_t ch[4] = {1, 1, 0, 0};
    EXPECT_EQ(0, std::memcmp(AP_INIState.bCEMP_CB, ce, 8));
    EXPECT_EQ(0, std::memcmp(AP_INIState.bCHMP_CB, ch, 4));
    EXPECT_EQ(nFlashVendorCount, 3);
    EXPECT_EQ(nFlashCount, 6);
    EXPECT_EQ(gFlashIniVer, "VOR-FL-1.00");
    EXPECT_EQ(tmcResult, 1);
    EXPECT_EQ(dramResult, 1);
    // The part the MP-tool INI names is in the flash list.
    const std::string part(FieldText(AP_INIState.FlashUniName));
    ASSERT_EQ(part, "WBG");
    // FindFlashByName falls back to record 0 on a miss, so the record's own name is checked as
    // well.
    ASSERT_STREQ(FlashTable[FindFlashByName(part)].FlashUniName, "WBG");

    ApplyPart();
    EXPECT_EQ(paraResult, 1);
    // The streamed text is evaluated only when the expectation fails, which is when texts has an
    // entry.
    EXPECT_TRUE(notices.texts().empty()) << notices.texts()[0];
    EXPECT_STREQ(AP_FlashSet.FlashFullName, "WBGT512A1");
    EXPECT_EQ(AP_FlashSet.ucCellType, 2);
    EXPECT_EQ(+AP_FlashSet.wBlocks, 1980);
    EXPECT_EQ(+AP_FlashSet.wPages, 2304);
    EXPECT_EQ(+AP_FlashSet.wPageSize, 16);
    EXPECT_EQ(AP_FlashSet.ucPlanes, 2);
    // Channel and bank count come from the MP-tool INI, not from the part.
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

// Every sample part, with the parameter INI the search picks for it, derives a capacity and
// leaves no "derive" value (65535) behind.
TEST_F(SampleLoadTest, EverySamplePartAppliesCleanly) {
    ASSERT_TRUE(LoadSettings());
    // For each part: store its name, let ChangeGlobalParameter fill in the maker that the search
    // rules read, pick the parameter INI, then apply the part. 65535 marks a value still to be
    // derived.
    for (int i = 0; i < nFlashCount; ++i) {
        const std::string part(FieldText(FlashTable[i].FlashUniName));
        notices.clear();
        settings::StoreText(AP_INIState.FlashUniName, part);
        ChangeGlobalParameter(); // the search's name rules read the part's maker
        files.paraIni = fn_FindMatchParaINI("");
        ApplyPart();
        EXPECT_EQ(std::string(AP_INIState.FlashUniName), part);
        EXPECT_NE(AP_FlashSet.ucBlockShift, 0) << part;
        EXPECT_EQ(paraResult, 1) << part;
        EXPECT_GT(+AP_INIState.wParaDieCapacity, 0) << part;
        EXPECT_NE(+AP_INIState.wParaDieCapacity, 65535) << part;
        EXPECT_NE(+AP_INIState.wHSPDCapacity, 65535) << part;
        // fDieCapacity is wParaDieCapacity in tenths, so for example 2560 becomes 256.0.
        EXPECT_FLOAT_EQ(+AP_INIState.fDieCapacity, static_cast<float>(AP_INIState.wParaDieCapacity * 0.1)) << part;
    }
    // The SLC part, last in the list: 8 GB per LUN on four LUNs, no high-speed area.
    EXPECT_STREQ(AP_INIState.ExtParaFile, "Para_SLCP.ini");
    EXPECT_EQ(AP_FlashSet.ucCellType, 0);
    EXPECT_EQ(+AP_INIState.wParaDieCapacity, 320);
    EXPECT_EQ(+AP_INIState.wHSPDCapacity, 0);
    EXPECT_EQ(+AP_INIState.wPECycleValue, 60000);
}

TEST_F(SampleLoadTest, LoadStepsStopOrGoOnWithTheirMessages) {
    struct Case {
        const char* what;
        std::function<void()> change;
        bool ok;
        std::string message; // "" for none
    } cases[] = {
        {"no MP-tool INI: the load goes on with the defaults", [&] { fs::remove(dir / "MPTOOL.ini"); }, true,
         "The " + (dir / "MPTOOL.ini").string() +
             " file cann't be found, and the application will create the default file!\n"},
        {"flash list missing", [&] { fs::remove(dir / "Flash.ini"); }, false,
         "Please make sure the flash file Flash.ini exist!\n"},
        {"flash list unreadable", [&] { WriteFile(dir / "Flash.ini", "[Vendor]\nName00=A\n[A]\nName000=X Y z\n"); },
         false, "Please make sure the flash file Flash.ini format correct!\n"},
        {"named parameter INI missing: Para_NULL.ini, no message", [&] { fs::remove(dir / "PARA" / "Para_WBG.ini"); },
         true, ""},
        {"no parameter INI at all",
         [&] {
             fs::remove(dir / "PARA" / "Para_WBG.ini");
             fs::remove(dir / "PARA" / "Para_NULL.ini");
         },
         false, "Please make sure the file Para_WBG.ini exist!\n"},
        {"Dram.ini missing: the load goes on", [&] { fs::remove(dir / "Dram.ini"); }, true,
         "Please make sure the file \"Dram.ini\" exist!\n"},
        {"MPBank 2 over the CE list 3, 5",
         [&] {
             std::string text = testsupport::ReadFile(dir / "MPTOOL.ini");
             // 14 is the length of "MPFwBankSet0=0". Rewriting the first two firmware CE entries
             // to 3 and 5 moves the two enabled CEs to those positions.
             text.replace(text.find("MPFwBankSet0=0"), 14, "MPFwBankSet0=3");
             text.replace(text.find("MPFwBankSet1=1"), 14, "MPFwBankSet1=5");
             WriteFile(dir / "MPTOOL.ini", text);
         },
         true, ""},
    };
    for (const Case& c : cases) {
        ResetFlashSettingsState();
        // PARA is removed and the sample copied again, so each case starts from the sample's files
        // and only its own change.
        fs::remove_all(dir / "PARA");
        fs::copy(SampleDir(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        notices.clear();
        c.change();
        EXPECT_EQ(LoadSettings(), c.ok) << c.what;
        const std::vector<std::string> texts = notices.texts();
        // An empty expected message means no notice at all. Otherwise the last notice must match
        // and carry the Error caption.
        if (c.message.empty()) {
            // The streamed texts.at(0) runs only when the expectation fails, which is when there
            // is an entry.
            EXPECT_TRUE(texts.empty()) << c.what << ": " << texts.at(0);
        } else {
            ASSERT_FALSE(texts.empty()) << c.what;
            EXPECT_EQ(texts.back(), c.message) << c.what;
            EXPECT_EQ(notices.notices().back().caption, "Error") << c.what;
        }
    }
    // The last case's CE enables.
    const uint8_t ce[8] = {0, 0, 0, 1, 0, 1, 0, 0};
    // State after the loop is the last case's, the rewritten CE list.
    EXPECT_EQ(0, std::memcmp(AP_INIState.bCEMP_CB, ce, 8));
    EXPECT_EQ(files.paraIni.filename(), "Para_WBG.ini");
}

TEST_F(SampleLoadTest, MissingTmcIniStopsTheLoadAndReadingItGivesDefaults) {
    fs::remove(dir / "TMC.ini");
    EXPECT_FALSE(LoadSettings());
    ASSERT_EQ(notices.texts().size(), 1u);
    EXPECT_EQ(notices.notices()[0].caption, "Error");
    EXPECT_EQ(notices.texts()[0], "Please make sure the file \"TMC.ini\" exist!\n");
    // Read on its own, the missing file returns 0 and fills the built-in timing defaults checked
    // below.
    EXPECT_EQ(ReadTMCIni((dir / "TMC.ini").string()), 0);
    EXPECT_STREQ(AP_FwSet.TMCNote, "Normal");
    EXPECT_EQ(+AP_FwSet.timing_setting_after_setfeature[1].pll_flash_actl, 0x3AA97u);
    EXPECT_EQ(+AP_FwSet.timing_setting_after_setfeature[1].wnifc_timing_set, 0x4444);
}

namespace {

// The text with every line ending a lone CR.
std::string CrOnly(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair keeps only the CR, and a lone LF becomes CR, so "a\r\nb\nc" becomes
        // "a\rb\rc".
        if (text[i] == '\n' && i > 0 && text[i - 1] == '\r')
            continue;
        out += text[i] == '\n' ? '\r' : text[i];
    }
    return out;
}

} // namespace

// A settings file whose lines end in lone CRs would read as one line, every key at its default:
// the load stops naming it, and a later read of it changes no setting. Nothing writes it.
TEST_F(SampleLoadTest, CrOnlyLineEndsStopTheLoadNamingTheFile) {
    const std::string why = " has CR-only line ends: save it with CR LF or LF; nothing is read or written";
    // Each file in turn is made CR-only. The load must fail, its first notice must name the file,
    // and the file's bytes must stay as written.
    const char* files[] = {"Flash.ini", "PARA/Para_WBG.ini", "TMC.ini", "Dram.ini"};
    // Returns the rewritten text so the file can be compared after the load.
    const auto crOnly = [&](const char* rel) {
        const std::string text = CrOnly(testsupport::ReadFile(dir / rel));
        WriteFile(dir / rel, text);
        return text;
    };
    for (const char* rel : files) {
        SCOPED_TRACE(rel);
        ResetFlashSettingsState();
        // Restores the file spoiled in the previous pass before the next one is spoiled.
        fs::copy(SampleDir(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::string text = crOnly(rel);
        notices.clear();
        EXPECT_FALSE(LoadSettings());
        ASSERT_FALSE(notices.texts().empty());
        const std::string told = notices.texts().front();
        EXPECT_TRUE(told.starts_with("The file ") && told.ends_with(fs::path(rel).filename().string() + why)) << told;
        EXPECT_EQ(notices.notices().front().caption, "Error");
        EXPECT_EQ(testsupport::ReadFile(dir / rel), text);
    }

    ResetFlashSettingsState();
    fs::copy(SampleDir(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_TRUE(LoadSettings());
    ApplyPart();
    // Marks no read of these files gives: each stays.
    AP_INIState.wParaDieCapacity = 12345;
    AP_FwSet.timing_setting_after_setfeature[1].pll_flash_actl = 0x1234;
    AP_INIState.dwDRAM_MCLK_FREQ = 77;
    for (const char* rel : {"PARA/Para_WBG.ini", "TMC.ini", "Dram.ini"})
        crOnly(rel);
    notices.clear();
    EXPECT_EQ(ReadParaIni(paraPath), 0);
    EXPECT_EQ(ReadTMCIni((dir / "TMC.ini").string()), 0);
    EXPECT_EQ(ReadDramIni((dir / "Dram.ini").string()), 0);
    EXPECT_EQ(notices.texts().size(), 3u);
    EXPECT_EQ(+AP_INIState.wParaDieCapacity, 12345);
    EXPECT_EQ(+AP_FwSet.timing_setting_after_setfeature[1].pll_flash_actl, 0x1234u);
    EXPECT_EQ(+AP_INIState.dwDRAM_MCLK_FREQ, 77u);
}

TEST_F(SampleLoadTest, MissingParaFileFallsBackOrGivesDefaults) {
    // Only Para_NULL.ini is kept, so the load falls back to it. Applying the part still derives
    // 2560, as with Para_WBG.ini.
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
    // With no file the read returns 0, reports the [PARA_4] section as missing and sets the
    // defaults 300 and 65535.
    EXPECT_EQ(ReadParaIni(paraPath), 0);
    EXPECT_EQ(notices.texts().at(0), "[PARA_4] is not exist! Please check Para setting");
    EXPECT_EQ(+AP_INIState.wParaDieCapacity, 300);
    EXPECT_EQ(+AP_INIState.wPECycleValue, 65535);
}

TEST_F(SampleLoadTest, CorruptFlashIniKeepsTheLoadedList) {
    ASSERT_TRUE(LoadSettings());
    const auto before = FlashTable;
    std::string text = testsupport::ReadFile(dir / "Flash.ini");
    // The 25 replaced characters are exactly the first five tokens of the SLCP1 entry. Commas end
    // the parse, so the entry fails.
    text.replace(text.find("SLCP1     SLCP32G    0 0 1"), 25, "SLCP1,SLCP32G,0,0,1");
    WriteFile(dir / "Flash.ini", text);
    int vendors = 0;
    int parts = 0;
    // The load fails, yet the counts report the list still in force, 3 vendors and 6 parts, and
    // the table is byte for byte unchanged.
    EXPECT_EQ(LoadFlashList(dir / "Flash.ini", vendors, parts), 0);
    EXPECT_EQ(vendors, 3);
    EXPECT_EQ(parts, 6);
    EXPECT_EQ(0, std::memcmp(&before, &FlashTable, sizeof before));

    // An empty [Vendor] section fails too and leaves the part count at 6.
    WriteFile(dir / "Flash.ini", "[Vendor]\n");
    EXPECT_EQ(LoadFlashList(dir / "Flash.ini", vendors, parts), 0);
    EXPECT_EQ(nFlashCount, 6);
}

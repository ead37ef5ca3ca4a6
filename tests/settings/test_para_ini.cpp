/*
 * Runs ReadParaIni and the PARA file search against real files in a temporary directory, then
 * checks the shared globals AP_INIState, AP_FlashSet, AP_Flash and AP_FwSet. The fixture sets up
 * one part's geometry in those globals and appends every debugger line to log. Each Read writes a
 * single section to PARA/<name> and reads it back. The globals persist from one read to the next,
 * so looping tests call ResetFlashSettingsState and clear notices and log before each case.
 */
#include "flash_test_fixture.h"
#include "platform/debug_output.h"
#include "records/fixed_text.h"
#include "settings/para_ini.h"
#include "support/temp_dir.h"

#include <string>
#include <vector>

using settings::StoreText;
using testsupport::ScopedWorkDir;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

class ParaIniTest : public FlashSettingsTest {
protected:
    // work is built from dir's path, which works only because dir is declared before work and
    // members are constructed in declaration order.
    ParaIniTest() : work(dir.path()) {
        // Every debugger line is appended to log so tests can search it for messages. The
        // destructor clears the sink because this lambda captures this and must not run after the
        // fixture is gone.
        platform::SetDebuggerSink([this](std::string_view line) { log += line; });
        // The default part has one LUN, cell type 2, one die per CE, 2304 pages, page size 16 and
        // 1478 blocks. The derived capacities in DerivedDieCapacities are traced from these
        // values.
        AP_INIState.bLunNumCount = 1;
        AP_FlashSet.ucCellType = 2;
        AP_FlashSet.ucDiePerCE = 1;
        AP_FlashSet.wPages = 2304;
        AP_FlashSet.wPageSize = 16;
        AP_FlashSet.wBlocks = 1478;
        AP_Flash.wICBlock = 1478;
    }
    ~ParaIniTest() override { platform::SetDebuggerSink({}); }

    // Writes PARA/<name> with one section and reads it.
    int Read(const std::string& section, const std::string& keys, const std::string& name = "Para_T.ini") {
        // The file is rewritten on every call, so a later Read in the same test sees only the keys
        // it passes itself. Globals the new keys don't touch keep their earlier values.
        WriteFile(dir / "PARA" / name, "[" + section + "]\n" + keys);
        return ReadParaIni((dir / "PARA" / name).string());
    }
    TempDir dir;
    ScopedWorkDir work;
    std::string log;
};

} // namespace

TEST_F(ParaIniTest, MissingSectionGivesDefaultsAndItsMessage) {
    // With two LUNs the reader looks for section PARA_2. A file holding only PARA_1 therefore
    // loads the defaults and raises the missing-section notice, yet the call still returns 1.
    AP_FlashSet.ucCellType = 1; // MLC: only the HSPD capacity changes afterwards
    AP_INIState.bLunNumCount = 2;
    AP_INIState.wDCO_SYS = 0;
    ASSERT_EQ(Read("PARA_1", "VD_NUM=16\n"), 1);
    EXPECT_EQ(notices.texts(), (std::vector<std::string>{"[PARA_2] is not exist! Please check Para setting"}));
    EXPECT_NE(log.find("ReadPara INI PARA_2  (X) - Load default value"), std::string::npos);
    EXPECT_NE(log.find("[ORG] ReadPara INI  --- bVDNUM 32  bMergeBUNUM 5  blastBadRation 10  "
                       "wHSPDC_BLKQnty(FIX_SLC_BU) 40  wFW_BLKQnty(SYS_BU) 23   wHSPDCapacity 20   "
                       "wParaDieCapacity 300   fDieCapacity 30.00  Timingmode 0   DCO 20 PARTIAL 0  PE 65535\n"),
              std::string::npos);
    EXPECT_EQ(+AP_INIState.wHSPDCapacity, 0); // an MLC part always ends with 0
    EXPECT_EQ(+AP_INIState.wPECycleValue, 65535);
}

TEST_F(ParaIniTest, KeysIntoTheirFields) {
    AP_INIState.FwLogBlkUnitQnty = 4;
    AP_INIState.bEnVirtualDieRaid = 1;
    AP_INIState.bParityInfoPlaneNum = 2;
    ASSERT_EQ(Read("PARA_1", "VD_NUM=16\nMERGE_BU=6\nLAST_BAD_RATION=7\nSYS_BU=23\nFIX_SLC_BU=33\nHSPD_CAPACITY=10\n"
                             "CAPACITY=600\nTMC_Type=3\nDCO=5\nPARTIAL=9\nPE=3000\nPLANE=4\nNANDMEM=6\nRAID=0\n"
                             "PARITY_INFO_PLANE=0\n"),
              1);
    EXPECT_TRUE(notices.texts().empty());
    EXPECT_EQ(AP_INIState.bVDNUM, 16);
    EXPECT_EQ(AP_INIState.bMergeBUNUM, 6);
    EXPECT_EQ(AP_INIState.blastBadRation, 7);
    EXPECT_EQ(+AP_INIState.wFW_BLKQnty, 27); // SYS_BU plus FwLogBlkUnitQnty
    EXPECT_EQ(+AP_INIState.wHSPDC_BLKQnty, 33);
    EXPECT_EQ(+AP_INIState.wParaDieCapacity, 600);
    EXPECT_FLOAT_EQ(+AP_INIState.fDieCapacity, 60.0f);
    EXPECT_EQ(AP_FwSet.Set_Timingmode, 3);
    EXPECT_EQ(+AP_INIState.wDCO, 5);
    EXPECT_EQ(+AP_INIState.wDCO_SYS, 5);
    EXPECT_EQ(+AP_INIState.RmpPartialTHR, 9);
    EXPECT_EQ(+AP_INIState.wPECycleValue, 3000);
    EXPECT_EQ(AP_INIState.bPatchPlane, 4);
    EXPECT_EQ(AP_FlashSet.ucPlanes, 4);
    EXPECT_EQ(AP_INIState.bPatchNandmem, 6);
    EXPECT_EQ(AP_INIState.bEnVirtualDieRaid, 1);   // RAID is read only with bEnRaidByDie
    EXPECT_EQ(AP_INIState.bParityInfoPlaneNum, 2); // 0 leaves it

    // With bEnRaidByDie set, RAID=0 now clears bEnVirtualDieRaid. PLANE=0 sets bPatchPlane but
    // leaves ucPlanes at the 4 from the previous read.
    AP_INIState.bEnRaidByDie = 1;
    ASSERT_EQ(Read("PARA_1", "PLANE=0\nRAID=0\nPARITY_INFO_PLANE=3\n"), 1);
    EXPECT_EQ(AP_INIState.bPatchPlane, 0);
    EXPECT_EQ(AP_FlashSet.ucPlanes, 4);
    EXPECT_EQ(AP_INIState.bEnVirtualDieRaid, 0);
    EXPECT_EQ(AP_INIState.bParityInfoPlaneNum, 3);
}

// The sum SYS_BU plus FwLogBlkUnitQnty is clamped to 0..65535. For example 10 + 65535 = 65545
// gives 65535, -70000 + 65535 = -4465 gives 0, -65535 + 65535 gives 0, and later -3 + 4 gives 1.
TEST_F(ParaIniTest, SystemBlocksAreAddedWideAndHeldToTheField) {
    AP_INIState.FwLogBlkUnitQnty = 65535;
    const struct {
        const char* sysBu;
        int blocks;
    } cases[] = {
        {"2147483647", 65535}, // would overflow int
        {"10", 65535},         // would wrap round to 9
        {"-70000", 0},
        {"-65535", 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Read("PARA_1", std::string("SYS_BU=") + c.sysBu + "\n"), 1);
        EXPECT_EQ(+AP_INIState.wFW_BLKQnty, c.blocks) << c.sysBu;
    }
    AP_INIState.FwLogBlkUnitQnty = 4;
    ASSERT_EQ(Read("PARA_1", "SYS_BU=-3\n"), 1);
    EXPECT_EQ(+AP_INIState.wFW_BLKQnty, 1);
}

// fDieCapacity is CAPACITY divided by 10, and 65535 for HSPD_CAPACITY or DCO means derive the
// value. For a TLC part at 256.0 the threshold is 86, so HSPD 100 is cut to 86. A value below the
// threshold is kept, as in the case giving 10. An explicit DCO such as 7 is kept.
TEST_F(ParaIniTest, HspdThresholdAndDcoForTlcAndQlc) {
    struct Case {
        uint8_t cell;
        const char* keys;
        int hspd;
        int dcoSys;
    } const cases[] = {
        {2, "CAPACITY=2560\nHSPD_CAPACITY=100\nDCO=65535\n", 86, 32},   // 256.0: T = 86, 1/8 rule
        {2, "CAPACITY=1280\nHSPD_CAPACITY=65535\nDCO=65535\n", 43, 20}, // exactly 128
        {2, "CAPACITY=1000\nHSPD_CAPACITY=10\nDCO=65535\n", 10, 34},    // below 128: 1/3
        {3, "CAPACITY=1200\nHSPD_CAPACITY=65535\nDCO=65535\n", 30, 10}, // QLC 120
        {3, "CAPACITY=2560\nHSPD_CAPACITY=100\nDCO=65535\n", 64, 26},   // QLC other: 1/10
        {3, "CAPACITY=2560\nHSPD_CAPACITY=50\nDCO=7\n", 50, 7},
    };
    for (const Case& c : cases) {
        // Each case starts from reset globals so that no derived value from the previous case
        // carries over.
        ResetFlashSettingsState();
        notices.clear();
        log.clear();
        AP_INIState.bLunNumCount = 1;
        AP_FlashSet.ucCellType = c.cell;
        AP_FlashSet.ucDiePerCE = 1;
        ASSERT_EQ(Read("PARA_1", c.keys), 1);
        EXPECT_EQ(+AP_INIState.wHSPDCapacity, c.hspd) << c.keys;
        EXPECT_EQ(+AP_INIState.wDCO_SYS, c.dcoSys) << c.keys;
    }
    // The first case's over-threshold line.
    ResetFlashSettingsState();
    log.clear();
    AP_INIState.bLunNumCount = 1;
    AP_FlashSet.ucCellType = 2;
    AP_FlashSet.ucDiePerCE = 1;
    Read("PARA_1", "CAPACITY=2560\nHSPD_CAPACITY=100\nDCO=65535\n");
    EXPECT_NE(log.find("HSPDCapacity(100) over Threshold(86),DOZ will set HSPDCapacity to 86"), std::string::npos);
}

TEST_F(ParaIniTest, DerivedDieCapacities) {
    // TLC: ((((1478 / 1) * 2304) >> 20) * 16) >> 3 = 6; x 1 LUN x 80.
    ASSERT_EQ(Read("PARA_1", "CAPACITY=65535\nHSPD_CAPACITY=65535\nDCO=65535\n"), 1);
    EXPECT_EQ(+AP_INIState.wParaDieCapacity, 480);
    EXPECT_FLOAT_EQ(+AP_INIState.fDieCapacity, 48.0f);
    EXPECT_EQ(+AP_INIState.wHSPDCapacity, 16);

    // MLC: 4096 blocks per die (multiple of 1024) x 256 pages x 16 KB >> 20 = 16; x 2 LUNs x 10.
    AP_FlashSet.ucCellType = 1;
    AP_FlashSet.wBlocks = 4500;
    AP_FlashSet.wPages = 256;
    AP_INIState.bLunNumCount = 2;
    ASSERT_EQ(Read("PARA_2", "CAPACITY=65535\n"), 1);
    EXPECT_EQ(+AP_INIState.wParaDieCapacity, 320);
    EXPECT_EQ(+AP_INIState.wHSPDCapacity, 0);

    // SLC, always derived: 8192 x (256 / 4) x 32 >> 23 = 2; x 1 LUN x 80.
    AP_FlashSet.ucCellType = 0;
    AP_Flash.wICBlock = 8192;
    AP_FlashSet.wPageSize = 32;
    AP_INIState.bLunNumCount = 1;
    ASSERT_EQ(Read("PARA_1", "CAPACITY=700\n"), 1);
    EXPECT_EQ(+AP_INIState.wParaDieCapacity, 160);
    EXPECT_FLOAT_EQ(+AP_INIState.fDieCapacity, 16.0f);

    // A part without dies derives nothing instead of dividing by zero.
    AP_FlashSet.ucDiePerCE = 0;
    ASSERT_EQ(Read("PARA_1", "CAPACITY=700\n"), 1);
    EXPECT_EQ(+AP_INIState.wParaDieCapacity, 700);
}

// With maker 5 and name BIC3SDK1, the SYS_BU of 99 is replaced by a value chosen from FlashID
// bytes 1 and 2 and the LUN count. The pair 0x48/0x9A keeps 99 without a message, while an unknown
// pair keeps 99 and logs "Not define this SYS_BU".
TEST_F(ParaIniTest, Bics3SystemBlocks) {
    struct Case {
        uint8_t id1, id2, lun;
        int expected;
        bool notDefined;
    } const cases[] = {{0x3E, 0x98, 2, 71, false},
                       {0x3E, 0x98, 1, 39, false},
                       {0x3A, 0x98, 2, 23, false},
                       {0x48, 0x9A, 2, 99, false},
                       {0x11, 0x22, 2, 99, true}};
    for (const Case& c : cases) {
        ResetFlashSettingsState();
        log.clear();
        AP_FlashSet.ucCellType = 2;
        AP_FlashSet.ucDiePerCE = 1;
        AP_FlashSet.ucFlashMaker = 5;
        StoreText(AP_INIState.FlashUniName, "BIC3SDK1");
        AP_FwSet.FlashID[1] = c.id1;
        AP_FwSet.FlashID[2] = c.id2;
        AP_INIState.bLunNumCount = c.lun;
        char section[16];
        // The section name follows the LUN count, so the two-LUN cases need PARA_2 in the file.
        std::snprintf(section, sizeof section, "PARA_%d", c.lun);
        ASSERT_EQ(Read(section, "SYS_BU=99\n"), 1);
        EXPECT_EQ(+AP_INIState.wFW_BLKQnty, c.expected) << int(c.id1) << " " << int(c.id2);
        EXPECT_EQ(log.find("Not define this SYS_BU") != std::string::npos, c.notDefined);
    }
}

// Pure TLC zeroes the HSPD capacity, the fixed SLC blocks and DCO_SYS without any notice. Turbo
// mode on cell type 3 sets both HSPD and DCO_SYS to 64 whatever the file says. Otherwise a DCO of
// 9 above an HSPD of 5 raises the DCO_SYS notice and both values are kept.
TEST_F(ParaIniTest, PureTurboAndDcoWarning) {
    AP_INIState.bEnPureTLC = 1;
    ASSERT_EQ(Read("PARA_1", "CAPACITY=2560\nHSPD_CAPACITY=50\nFIX_SLC_BU=40\nDCO=9\n"), 1);
    EXPECT_EQ(+AP_INIState.wHSPDCapacity, 0);
    EXPECT_EQ(+AP_INIState.wHSPDC_BLKQnty, 0);
    EXPECT_EQ(+AP_INIState.wDCO_SYS, 0);
    EXPECT_TRUE(notices.texts().empty());

    AP_INIState.bEnPureTLC = 0;
    AP_INIState.bEnTurboMode = 1;
    AP_FlashSet.ucCellType = 3;
    ASSERT_EQ(Read("PARA_1", "CAPACITY=2560\nHSPD_CAPACITY=50\nDCO=9\n"), 1);
    EXPECT_EQ(+AP_INIState.wHSPDCapacity, 64);
    EXPECT_EQ(+AP_INIState.wDCO_SYS, 64);

    AP_INIState.bEnTurboMode = 0;
    ASSERT_EQ(Read("PARA_1", "CAPACITY=2560\nHSPD_CAPACITY=5\nDCO=9\n"), 1);
    EXPECT_EQ(notices.texts(), (std::vector<std::string>{"Please fix DCO_SYS(9) value"}));
    EXPECT_EQ(+AP_INIState.wHSPDCapacity, 5);
    EXPECT_EQ(+AP_INIState.wDCO_SYS, 9);
}

TEST_F(ParaIniTest, MissingFileAndEmptyPath) {
    AP_INIState.bVDNUM = 99;
    // An empty path returns 0 and changes nothing: bVDNUM stays 99. A missing file also returns 0,
    // but it loads the defaults (bVDNUM 32) and raises both notices.
    EXPECT_EQ(ReadParaIni(""), 0);
    EXPECT_EQ(AP_INIState.bVDNUM, 99);
    EXPECT_EQ(ReadParaIni((dir / "PARA" / "nothere.ini").string()), 0);
    EXPECT_EQ(AP_INIState.bVDNUM, 32);
    // Defaults on a 30.0 TLC part: HSPD capped to 10, below the default DCO 20.
    EXPECT_EQ(notices.texts(), (std::vector<std::string>{"[PARA_1] is not exist! Please check Para setting",
                                                         "Please fix DCO_SYS(20) value"}));
}

// Each call replaces the list's old contents. An empty text gives one empty entry, and each comma
// adds an entry, even an empty one after a trailing comma.
TEST(ParaFilter, SplitAtCommas) {
    std::vector<std::string> list{"old"};
    SplitParaFilter("", list);
    EXPECT_EQ(list, (std::vector<std::string>{""}));
    SplitParaFilter("A,B", list);
    EXPECT_EQ(list, (std::vector<std::string>{"A", "B"}));
    SplitParaFilter("A,", list);
    EXPECT_EQ(list, (std::vector<std::string>{"A", ""}));
    SplitParaFilter(",", list);
    EXPECT_EQ(list, (std::vector<std::string>{"", ""}));
}

// For maker 5 and BIC3SDK1, the search picks Para_BIC3_SDK_A.ini over _B and does not choose the
// Para_BIC3_SDK_0.dir directory. The RAID file is chosen only while bEnVirtualDieRaid is set. With
// the filter "SDK_B" the search picks the SDK_B file, while "SDK_A,SDK_B" ends at Para_NULL.ini.
TEST_F(ParaIniTest, SearchTakesTheFirstMatchInNameOrder) {
    for (const char* name : {"Para_BIC3_SDK_B.ini", "Para_BIC3_RAID_SDK.ini", "Para_BIC3_SDK_A.ini",
                             "Para_BIC3_TSB.ini", "Para_NULL.ini"}) {
        WriteFile(dir / "PARA" / name, "[PARA_1]\n");
    }
    std::filesystem::create_directories(dir / "PARA" / "Para_BIC3_SDK_0.dir");
    AP_FlashSet.ucFlashMaker = 5;
    StoreText(AP_INIState.FlashUniName, "BIC3SDK1");
    EXPECT_EQ(fn_FindMatchParaINI(""), (dir / "PARA" / "Para_BIC3_SDK_A.ini").string());
    EXPECT_STREQ(AP_INIState.ExtParaFile, "Para_BIC3_SDK_A.ini");
    EXPECT_EQ(fn_FindMatchParaINI("SDK_B"), (dir / "PARA" / "Para_BIC3_SDK_B.ini").string());
    EXPECT_EQ(fn_FindMatchParaINI("SDK_A,SDK_B"), (dir / "PARA" / "Para_NULL.ini").string());
    EXPECT_STREQ(AP_INIState.ExtParaFile, "Para_NULL.ini");
    AP_INIState.bEnVirtualDieRaid = 1;
    EXPECT_STREQ(std::filesystem::path(fn_FindMatchParaINI("")).filename().c_str(), "Para_BIC3_RAID_SDK.ini");
    AP_INIState.bEnVirtualDieRaid = 0;
    AP_FlashSet.ucFlashMaker = 2;
    // ExtParaFile changes only when a search runs, so changing the maker alone leaves the RAID
    // file name in place. The next search with maker 2 picks the TSB file.
    EXPECT_STREQ(AP_INIState.ExtParaFile, "Para_BIC3_RAID_SDK.ini");
    fn_FindMatchParaINI("");
    EXPECT_STREQ(AP_INIState.ExtParaFile, "Para_BIC3_TSB.ini");

    // With the PARA folder gone, the search logs the FindFirstFile error and records
    // Para_NULL.ini.
    std::filesystem::remove_all(dir / "PARA");
    fn_FindMatchParaINI("");
    EXPECT_STREQ(AP_INIState.ExtParaFile, "Para_NULL.ini");
    EXPECT_NE(log.find("######### - Error 1 - FindFirstFile"), std::string::npos);
}

TEST_F(ParaIniTest, CheckParaIniMatch) {
    // flags is overwritten on every call, which is why the 0xFF starting value comes back as 0.
    uint8_t flags = 0xFF;
    AP_FlashSet.ucFlashMaker = 5;
    StoreText(AP_INIState.FlashUniName, "BIC3SDK1");
    StoreText(AP_INIState.ExtParaFile, "Para_N18A.ini");
    EXPECT_TRUE(CheckParaIniMatch(flags)); // Download not enabled
    EXPECT_EQ(flags, 0);
    // Setting enTestItemIndex[10] turns on the check. A file that does not match the part gives
    // false with flags 0x04, and the matching BIC3 SDK file gives true with 0x07. In tool mode the
    // result is true with flags 0 even when the file does not match.
    AP_INIState.enTestItemIndex[10] = 1;
    EXPECT_FALSE(CheckParaIniMatch(flags));
    EXPECT_EQ(flags, 0x04);
    StoreText(AP_INIState.ExtParaFile, "Para_BIC3_SDK.ini");
    EXPECT_TRUE(CheckParaIniMatch(flags));
    EXPECT_EQ(flags, 0x07);
    AP_INIState.bToolMode = 1;
    StoreText(AP_INIState.ExtParaFile, "Para_N18A.ini");
    EXPECT_TRUE(CheckParaIniMatch(flags));
    EXPECT_EQ(flags, 0);
}

// Reading the MP-tool INI: defaults, couplings, caps and the load that stops on bad input.
#include <cmath>
#include <functional>

#include "settings/mptool_ini_fixture.h"
#include "settings/serial_mask.h"

namespace {

// A missing file is not an error: the load returns true, every field takes its default and no
// notice is posted.
TEST_F(MPToolIniTest, MissingFileGivesEveryDefault) {
    ASSERT_TRUE(ReadMPToolIni((dir_ / "none.ini").string().c_str()));
    const AP_INIState_T& s = AP_INIState;
    // TimeOut is held in milliseconds, so 12000000 is 200 minutes at 60000 per minute.
    EXPECT_EQ(+s.TimeOut, 12000000u);
    EXPECT_EQ(SataBusMode.load(), 2);
    EXPECT_EQ(EnCheckefuse.load(), 1);
    EXPECT_EQ(+s.EnCheckToolOnRemoteDisk, 1);
    EXPECT_EQ(+s.EnListStylePanel, 1);
    EXPECT_EQ(+s.bUnbalance, 1);
    EXPECT_EQ(+s.bDramOnboard, 1);
    // Bank and channel lists default to 0, 1, 2 and so on, in order.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(+s.FwBankSet[i], i);
        EXPECT_EQ(+s.MPFwBankSet[i], i);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(+s.FwChannelSet[i], i);
    EXPECT_STREQ(s.ExtParaFile, "Para.ini");
    EXPECT_STREQ(s.ExtFlashFile, "Flash.ini");
    EXPECT_STREQ(s.FlashUniName, "WBG");
    EXPECT_STREQ(s.ucDRAMTestMode, "Normal");
    EXPECT_EQ(+s.enTestItemIndex[1], 1);
    EXPECT_FLOAT_EQ(+s.fIDEMACapacity, 3.2f);
    EXPECT_FLOAT_EQ(+s.fDieCapacity, 3.2f);
    EXPECT_EQ(+s.wPECycleValue, 1500);
    EXPECT_EQ(+s.IdleFlushTime, 65535);
    const uint8_t cw[7] = {3, 0, 0, 1, 1, 0, 0};
    EXPECT_EQ(std::memcmp(s.bCwFormat, cw, 7), 0);
    // Each bDieMapLocation byte defaults to 3; a shorter DieMapLocation list sets the rest to 0
    // (see DieMapLocationList).
    for (uint8_t b : s.bDieMapLocation)
        EXPECT_EQ(b, 3);
    EXPECT_EQ(+s.wDisableDozLog, 0x1E);
    EXPECT_EQ(+s.SCSICMDTOValue, 10);
    EXPECT_EQ(+s.bFunBitMap, 0x40);
    EXPECT_EQ(+s.WordLinePage, 127);
    EXPECT_EQ(+s.CheckTableFunBit, 3);
    EXPECT_EQ(AP_FwSet.IdleHandleTime, 30);
    EXPECT_EQ(AP_FwSet.CustomerID, 1);
    EXPECT_EQ(AP_FwSet.LDPCRate4ReadEmptyThreshold, 36);
    const AP_RDT_Param_T& p = AP_RDT_Param;
    // The RDT limits default to 40 per plane and 148 per die or drive, with sort mode 1.
    EXPECT_EQ(p.bRDTSortMode, 1);
    EXPECT_EQ(p.wRdtMaxBadBlockPerPlane, 40);
    EXPECT_EQ(p.wRdtMaxBadBlockPerDie, 148);
    EXPECT_EQ(p.wRdtMaxReadFailBlock, 40);
    EXPECT_EQ(p.wRdtPgFailPerPlane, 40);
    EXPECT_EQ(p.wRdtEraseFailPerPlane, 40);
    EXPECT_EQ(p.wRDTBadperDrive, 148);
    EXPECT_EQ(p.RDTStop, 1);
    EXPECT_EQ(+s.enTestItemIndex[14], 0);
    EXPECT_EQ(p.DieLocation[0], 0x99);
    EXPECT_EQ(p.DieLocation[1], 0);
    EXPECT_FLOAT_EQ(p.fSortCapacity, 3.2f);
    EXPECT_TRUE(notices_.texts().empty());
}

// One table row: name becomes the test's name, text is loaded as an INI file, and check runs only
// after the load succeeds.
struct KeyCase {
    const char* name;
    const char* text;
    std::function<void()> check;
};

// Prints only the name, since the std::function member has no printable form.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds parameters to MPToolIniTest, whose Load and notices_ each row uses.
class MPToolIniKeys : public MPToolIniTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MPToolIniKeys, CouplingsAndCaps) {
    // ASSERT stops the row before check when the load is refused, so check never reads a
    // half-loaded state.
    ASSERT_TRUE(Load(GetParam().text));
    GetParam().check();
}

// Short const views of the records for the check lambdas.
const AP_INIState_T& S() {
    return AP_INIState;
}
const AP_RDT_Param_T& R() {
    return AP_RDT_Param;
}

// TimeOut is read in minutes and stored in milliseconds: 3 gives 180000. 71583 × 60000 =
// 4294980000 passes 32 bits, so it is held at 4294967295. 0 and negative values give 300000.
// ConnectDevNum 300 keeps its low byte, 300 - 256 = 44.
INSTANTIATE_TEST_SUITE_P(
    Table, MPToolIniKeys,
    ::testing::Values(
        KeyCase{"TimeOutZero", "[Setting]\nTimeOut=0\n", [] { EXPECT_EQ(+S().TimeOut, 300000u); }},
        KeyCase{"TimeOutMinutes", "[Setting]\nTimeOut=3\n", [] { EXPECT_EQ(+S().TimeOut, 180000u); }},
        // 71,583 minutes no longer fit 32 bits of milliseconds: the largest watchdog, not a short one.
        KeyCase{"TimeOutHeldToTheField", "[Setting]\nTimeOut=71583\n", [] { EXPECT_EQ(+S().TimeOut, 4294967295u); }},
        KeyCase{"TimeOutLargest", "[Setting]\nTimeOut=2147483647\n", [] { EXPECT_EQ(+S().TimeOut, 4294967295u); }},
        KeyCase{"TimeOutNegative", "[Setting]\nTimeOut=-1\n", [] { EXPECT_EQ(+S().TimeOut, 300000u); }},
        KeyCase{"ByteKeepsLowByte", "[Setting]\nConnectDevNum=300\n", [] { EXPECT_EQ(+S().ConnectDevNum, 44); }},
        KeyCase{"ListStylePanelForced", "[Setting]\nEnListStylePanel=0\n", [] { EXPECT_EQ(+S().EnListStylePanel, 1); }},
        KeyCase{"PPIDEnablesItem17", "[Setting]\nEnPPID=1\n", [] { EXPECT_EQ(+S().enTestItemIndex[17], 1); }},
        KeyCase{"SwitchBytes", "[Setting]\nSataBusMode=1\nEnNoCheckBridge=1\n[RDSetting]\nDumpDBG=1\nIsAutoDetect=1\n",
                [] {
                    // SataBusMode and EnNoCheckBridge come from [Setting], and DumpDBG and
                    // IsAutoDetect from [RDSetting]; each switch is read through load().
                    EXPECT_EQ(SataBusMode.load(), 1);
                    EXPECT_EQ(EnNoCheckBridge.load(), 1);
                    EXPECT_EQ(DumpDBG.load(), 1);
                    EXPECT_EQ(IsAutoDetect.load(), 1);
                }},
        KeyCase{"SnLengthCapped", "[TestItems]\nCheckSnLengthValue=25\n",
                [] { EXPECT_EQ(+S().CheckSnLengthValue, 20); }},
        KeyCase{"ClearSmartNeedsSmartCheck", "[TestItems]\nEnClearSMART=1\nEnSMARTCheck=0\n",
                [] { EXPECT_EQ(+S().enTestItemIndex[41], 0); }},
        KeyCase{"ClearSmartWithSmartCheck", "[TestItems]\nEnClearSMART=1\nEnSMARTCheck=1\n",
                [] { EXPECT_EQ(+S().enTestItemIndex[41], 1); }},
        KeyCase{"HexWithoutPrefixIsZero", "[TestItems]\nTproAssignBLK=1234\nCheckPowerBLK=0x1A0\n",
                [] {
                    // Hex keys need the 0x prefix: TproAssignBLK=1234 reads as 0, and
                    // CheckPowerBLK=0x1A0 reads as 416.
                    EXPECT_EQ(+S().wAssignBLK, 0);
                    EXPECT_EQ(+S().wCP_AssignBLK, 0x1A0);
                }},
        // A counter with a character outside its base stays as written (START refuses it);
        // turned into zeros it would count the first numbers out again.
        KeyCase{"DecimalSerialKeptAsWritten",
                "[DeviceSetting]\nSNDecimal=1\nSerialNum=12A45\nUIDDecimal=1\nUID=0000000O5\n",
                [] {
                    EXPECT_STREQ(S().SerialNum, "12A45");
                    EXPECT_STREQ(S().UID, "0000000O5");
                }},
        // Texts longer than their fields end at a character's boundary: "\xC3\xA9" is one
        // character that the field's last byte would have cut in two.
        KeyCase{
            "TextsCutAtCharacterBoundaries",
            "[DeviceSetting]\nModelNum=MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM\xC3\xA9\nFirmwareVer=12345678\xC3\xA9\n"
            "OUI=000000\xC3\xA9\n",
            [] {
                // ModelNum keeps its 40 M characters, FirmwareVer eight characters and OUI six;
                // the two-byte character after them is dropped whole.
                EXPECT_EQ(std::string(S().ModelNum), std::string(40, 'M'));
                EXPECT_STREQ(S().FirmwareVer, "12345678");
                EXPECT_STREQ(S().OUI, "000000");
            }},
        KeyCase{"IdentifyWordsOnlyWhenSwitched",
                "[Setting]\nEnCustomizeIdentify=1\n[DeviceSetting]\nIdentiyData010=ABCDE\n",
                [] {
                    // With EnCustomizeIdentify on, word 10 takes its text and words without a key
                    // read XXXXX; with the switch off, the next row shows word 10 left empty.
                    EXPECT_STREQ(IdentiyData[10], "ABCDE");
                    EXPECT_STREQ(IdentiyData[0], "XXXXX");
                }},
        KeyCase{"IdentifyWordsSwitchedOff", "[DeviceSetting]\nIdentiyData010=ABCDE\n",
                [] { EXPECT_STREQ(IdentiyData[10], ""); }},
        KeyCase{"VendorTextOnlyWhenSwitched", "[DeviceSetting]\nVendorSpecific=Other\n",
                [] { EXPECT_STREQ(S().VendorSpecific, ""); }},
        KeyCase{"DramOnBoardForced", "[DeviceSetting]\nDramOnBoard=0\nEnUnbalance=0\n",
                [] {
                    // DramOnBoard and EnUnbalance are forced to 1 whatever the file says, and
                    // bDieRemap stays 0.
                    EXPECT_EQ(+S().bDramOnboard, 1);
                    EXPECT_EQ(+S().bDieRemap, 0);
                    EXPECT_EQ(+S().bUnbalance, 1);
                }},
        KeyCase{"DieReMapShortList", "[FlashSetting]\nDieReMap=01,02,03\n",
                [] {
                    // DieReMap items are hex without a prefix, one byte each, filling row 0 of
                    // bBank_Ch_UI; slots past the list are 0.
                    EXPECT_EQ(+S().bBank_Ch_UI[0][0], 1);
                    EXPECT_EQ(+S().bBank_Ch_UI[0][2], 3);
                    EXPECT_EQ(+S().bBank_Ch_UI[0][3], 0);
                }},
        KeyCase{"ListWorkArrayClearedBetweenLists",
                "[FlashSetting]\nDieReMap=11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,"
                "11,11,11,11,11,11,11,11,11,11,11,11,11,11,11\nDiePh=05\nLunMap=FF,FF,\n",
                [] {
                    // The 40-item DieReMap reaches bBank_Ch_UI[3][7]. The shorter DiePh and LunMap
                    // lists after it must not pick up its leftover 0x11 bytes, and LunMap's
                    // trailing comma leaves slot 2 at 0.
                    EXPECT_EQ(+S().bBank_Ch_UI[3][7], 0x11);
                    EXPECT_EQ(+S().bBank_Ch_Ph[0][0], 5);
                    EXPECT_EQ(+S().bBank_Ch_Ph[0][1], 0) << "no tail of the previous list";
                    EXPECT_EQ(+S().bLunMap[1], 0xFF);
                    EXPECT_EQ(+S().bLunMap[2], 0);
                }},
        KeyCase{"ChangeIDListNeedsUI", "[FlashSetting]\nChangeIDList=1\n", [] { EXPECT_EQ(+S().bChangeSD_ID, 0); }},
        KeyCase{"ChangeIDListWithUI", "[Setting]\nEnChangeID_UI=1\n[FlashSetting]\nChangeIDList=1\n",
                [] { EXPECT_EQ(+S().bChangeSD_ID, 1); }},
        KeyCase{"LunSetLow32Bits", "[FlashSetting]\nLunSetC1=4294967313\n", [] { EXPECT_EQ(+S().LunMapSet[1], 17u); }},
        KeyCase{"IdleHandleTimeMinimum", "[FwSetting]\nIdleHandleTime=2\n",
                [] { EXPECT_EQ(AP_FwSet.IdleHandleTime, 5); }},
        KeyCase{"IdleHandleTimeFive", "[FwSetting]\nIdleHandleTime=5\n", [] { EXPECT_EQ(AP_FwSet.IdleHandleTime, 5); }},
        KeyCase{"KeepPFormatSelectsOne", "[Setting]\nEnKeepPFormatSetting=3\n[FwSetting]\nEnFactoryBad=1\n",
                [] {
                    // EnKeepPFormatSetting=3 keeps only enEraseReBuildBad and clears enEarlyBad
                    // and enLaterToEarly, although EnFactoryBad=1; the next row shows 7 clearing
                    // them all.
                    EXPECT_EQ(+S().enEarlyBad, 0);
                    EXPECT_EQ(+S().enLaterToEarly, 0);
                    EXPECT_EQ(+S().enEraseReBuildBad, 1);
                }},
        KeyCase{"KeepPFormatAboveSixClearsAll", "[Setting]\nEnKeepPFormatSetting=7\n[FwSetting]\nEnInheritFW=1\n",
                [] { EXPECT_EQ(+S().enLaterToEarly, 0); }},
        KeyCase{"KeepPFormatZeroKeepsKeys", "[FwSetting]\nEnFactoryBad=1\n",
                [] {
                    // Without EnKeepPFormatSetting, EnFactoryBad=1 sets both enEarlyBad and
                    // enLaterToEarly.
                    EXPECT_EQ(+S().enEarlyBad, 1);
                    EXPECT_EQ(+S().enLaterToEarly, 1);
                }},
        KeyCase{"PEDecidesOverPECycle", "[FwSetting]\nPECycle=3000\n", [] { EXPECT_EQ(+S().wPECycleValue, 1500); }},
        KeyCase{"PERead", "[FwSetting]\nPECycle=3000\nPE=2000\n", [] { EXPECT_EQ(+S().wPECycleValue, 2000); }},
        KeyCase{"IdemaCapacityTenths", "[FwSetting]\nIDEMACapacity=256\n",
                [] {
                    // Only PE sets wPECycleValue; PECycle alone leaves the default 1500 (rows
                    // above). IDEMACapacity keeps its integer and also gives a float in tenths:
                    // 256 becomes 25.6.
                    EXPECT_EQ(+S().IDEMACapacity, 256);
                    EXPECT_FLOAT_EQ(+S().fIDEMACapacity, 25.6f);
                }},
        KeyCase{"CapacityTenthsAreTheNearestFloat", "[FwSetting]\nIDEMACapacity=9\n[RDT]\nSortFullCapacity=13\n",
                [] {
                    // Exactly the float nearest to the tenths, as the parameter INI derives them.
                    EXPECT_EQ(+S().fIDEMACapacity, 0.9f);
                    // These are compared exactly, not with FLOAT_EQ: 9 tenths must be 0.9f and
                    // SortFullCapacity 13 must be 1.3f; fDieCapacity follows IDEMACapacity.
                    EXPECT_EQ(+S().fDieCapacity, 0.9f);
                    EXPECT_EQ(R().fSortFullCapacity, 1.3f);
                }},
        KeyCase{"OuiFromFwSettingWithoutWWN", "[DeviceSetting]\nOUI=ABCDEF\nUID=123\n[FwSetting]\nEnWWN=0\n",
                [] {
                    // With EnWWN=0, the OUI and UID are read from [FwSetting], which lacks them
                    // here, so both are zeros of full width: six and nine characters.
                    EXPECT_STREQ(S().OUI, "000000");
                    EXPECT_STREQ(S().UID, "000000000");
                }},
        KeyCase{"FwSettingLists", "[FwSetting]\nDiePageRaid17=0x1F,12\nPerformance_set_Value49=0x1234,7,8\n",
                [] {
                    // The number in a list key is one-based: DiePageRaid17 starts at index 16 and
                    // Performance_set_Value49 at index 48. Items take 0x hex or decimal, and the
                    // slot after the list is 0.
                    EXPECT_EQ(+S().bDiePageRaid[16], 31);
                    EXPECT_EQ(+S().bDiePageRaid[17], 12);
                    EXPECT_EQ(+S().bDiePageRaid[18], 0);
                    EXPECT_EQ(+S().wPerformance_set_Value[48], 0x1234);
                    EXPECT_EQ(+S().wPerformance_set_Value[50], 8);
                }},
        KeyCase{"FunBitMapAlwaysHas40", "[RDSetting]\nFunBitMap=1\n", [] { EXPECT_EQ(+S().bFunBitMap, 0x41); }},
        KeyCase{"TwoPerPlaneBadKeys", "[FwSetting]\nPerPlaneBad=30\n[RDSetting]\nPerPlaneBad=4\n",
                [] {
                    // The same key in two sections fills two fields: [RDSetting] PerPlaneBad goes
                    // to wCreatePerPlanBad and [FwSetting] PerPlaneBad to wPerPlaneBad. In the row
                    // before, FunBitMap=1 reads as 0x41 because 0x40 is always set.
                    EXPECT_EQ(+S().wCreatePerPlanBad, 4);
                    EXPECT_EQ(+S().wPerPlaneBad, 30);
                }},
        KeyCase{"DozLogMaskHex", "[RDSetting]\nDisableDozLog=0x40\nSCSICMDTOValue=30\n",
                [] {
                    // DisableDozLog takes 0x hex, while SCSICMDTOValue is decimal.
                    EXPECT_EQ(+S().wDisableDozLog, 0x40);
                    EXPECT_EQ(+S().SCSICMDTOValue, 30);
                }},
        KeyCase{"DieMapLocationList", "[RDSetting]\nDieMapLocation=0x01,2,0x10\n",
                [] {
                    // Items take 0x hex or decimal (2); the slots past the list become 0, although
                    // the default is 3.
                    EXPECT_EQ(+S().bDieMapLocation[0], 1);
                    EXPECT_EQ(+S().bDieMapLocation[2], 16);
                    EXPECT_EQ(+S().bDieMapLocation[3], 0);
                }},
        KeyCase{"SortMode6UsesSortLimits", "[RDT]\nRunSortingMode=6\nbRDTSortMode=2\nSortMaxBadBlockPerDie=100\n",
                [] {
                    // Sorting mode 6 forces bRDTSortMode to 3 and takes the limits from the Sort
                    // keys, here SortMaxBadBlockPerDie.
                    EXPECT_EQ(R().bRDTSortMode, 3);
                    EXPECT_EQ(R().wRdtMaxBadBlockPerDie, 100);
                }},
        KeyCase{"RdtLimits", "[RDT]\nRunSortingMode=4\nbRDTSortMode=2\n",
                [] {
                    // Sorting mode 4 with sort mode 2 gives limits of 20 and 80, in place of the
                    // defaults 40 and 148.
                    EXPECT_EQ(R().bRDTSortMode, 2);
                    EXPECT_EQ(R().wRdtMaxBadBlockPerPlane, 20);
                    EXPECT_EQ(R().wRdtMaxBadBlockPerDie, 80);
                    EXPECT_EQ(R().wRdtMaxReadFailBlock, 20);
                    EXPECT_EQ(R().wRdtPgFailPerPlane, 20);
                    EXPECT_EQ(R().wRdtEraseFailPerPlane, 20);
                }},
        KeyCase{"OtherSortModeReadsNoLimits", "[RDT]\nRunSortingMode=5\nbRDTSortMode=9\n",
                [] {
                    // Sorting mode 5 keeps bRDTSortMode as written and reads no limits, leaving
                    // them at 0.
                    EXPECT_EQ(R().bRDTSortMode, 9);
                    EXPECT_EQ(R().wRdtMaxBadBlockPerDie, 0);
                }},
        KeyCase{"SataLinkWithoutRdtStop", "[TestItems]\nEnCheckRDTFW=1\n[RDT]\nRunSortingMode=3\nRDTStop=0\n",
                [] {
                    // With sorting mode 3, RDTStop decides which item EnCheckRDTFW turns on: with
                    // 0 it is item 14, with 1 (next row) item 15, and item 14 stays off.
                    EXPECT_EQ(+S().enTestItemIndex[14], 1);
                    EXPECT_EQ(+S().enTestItemIndex[15], 0);
                }},
        KeyCase{"RdtStopKeepsCheckRdtFw", "[TestItems]\nEnCheckRDTFW=1\n[RDT]\nRunSortingMode=3\nRDTStop=1\n",
                [] {
                    EXPECT_EQ(+S().enTestItemIndex[14], 0);
                    EXPECT_EQ(+S().enTestItemIndex[15], 1);
                }},
        KeyCase{"FragPageCountCapped", "[RDT]\nFragPageCount=5\nMaxDRAMPatinFiles=30\n",
                [] {
                    // FragPageCount is capped at 1 and MaxDRAMPatinFiles at 20.
                    EXPECT_EQ(R().FragPageCount, 1);
                    EXPECT_EQ(+S().ucMaxDRAMPatinFiles, 20);
                }},
        KeyCase{"DieLocationHex", "[RDT]\nDieLocation=01,1F\n",
                [] {
                    // Items are hex without a prefix, so 1F is 31.
                    EXPECT_EQ(R().DieLocation[0], 1);
                    EXPECT_EQ(R().DieLocation[1], 0x1F);
                }},
        KeyCase{"PatternAndPositionTexts", "[RDT]\nDRAMPatin19=p19.bin\nPos_Ch3Ce7=U32\nSortCapacity=64\n",
                [] {
                    // Pos_Ch3Ce7 fills slot 7 of channel 3's PCB positions; SortCapacity is in
                    // tenths, so 64 becomes 6.4.
                    EXPECT_STREQ(S().ucDRAMPatin19, "p19.bin");
                    EXPECT_STREQ(S().abCh3PosOfPCB[7], "U32");
                    EXPECT_FLOAT_EQ(R().fSortCapacity, 6.4f);
                }},
        KeyCase{"SortingLogPathWins", "[RDT]\nRdtLogPath=rdtlog\n[Sorting]\nRdtLogPath=sortlog\n",
                [] { EXPECT_STREQ(R().RdtLogPath, "sortlog"); }},
        KeyCase{"RdtLogPathWithoutSorting", "[RDT]\nRdtLogPath=rdtlog\n",
                [] { EXPECT_STREQ(R().RdtLogPath, "rdtlog"); }}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Each load starts from the defaults: MPVersion, read from the first file, falls back to 0 when
// the second file lacks it.
TEST_F(MPToolIniTest, MissingKeysKeepDefaultsNotEarlierValues) {
    ASSERT_TRUE(Load("[Setting]\nMPVersion=5\n"));
    EXPECT_EQ(+AP_INIState.MPVersion, 5);
    ASSERT_TRUE(Load("[Setting]\nConnectDevNum=2\n", "second.ini"));
    EXPECT_EQ(+AP_INIState.MPVersion, 0);
}

struct BadCase {
    std::string text;
    std::string message;
};

// Each bad file is refused, leaves AP_INIState, AP_RDT_Param and the switch bytes as the good load
// left them, and posts exactly one notice with the caption Error.
TEST_F(MPToolIniTest, BadListItemStopsTheLoadAndChangesNothing) {
    // Messages quote an item as the reader saw it: DieReMap and DieLocation items get 0x put in
    // front, so G1 shows as '0xG1' and -1 as '0x-1'; the FwSetting item zz shows as written.
    const BadCase cases[] = {
        {"[FlashSetting]\nDieReMap=01,G1\n", "'0xG1' is not a valid integer value"},
        {"[FwSetting]\nDiePageRaid01=0x01,zz\n", "'zz' is not a valid integer value"},
        {"[RDSetting]\nDieMapLocation=0x03,0x0Q\n", "'0x0Q' is not a valid integer value"},
        {"[RDT]\nDieLocation=99,-1\n", "'0x-1' is not a valid integer value"},
        {"[DeviceSetting]\nExtParaFile=" + std::string(300, 'a') + "\n",
         "The path of [DeviceSetting] ExtParaFile is longer than 259 characters!"},
        {"[DeviceSetting]\nSerialString=" + std::string(21, 'F') + "####\n",
         "The value of [DeviceSetting] SerialString is longer than 21 characters!"},
        // The WWN counter: cut to 11 characters, 0000000000005 counted from 000000000 again.
        {"[DeviceSetting]\nUID=0000000000005\n", "The value of [DeviceSetting] UID is longer than 11 characters!"},
        {"[FwSetting]\nEnWWN=0\nUID=0000000000005\n", "The value of [FwSetting] UID is longer than 11 characters!"},
    };
    // A good load runs first, so the records hold values other than the defaults to compare
    // against.
    ASSERT_TRUE(Load("[Setting]\nMPVersion=7\n[FlashSetting]\nDiePh=0A\n"));
    const auto before = std::make_unique<AP_INIState_T>(AP_INIState);
    const auto rdtBefore = AP_RDT_Param;
    for (const BadCase& c : cases) {
        notices_.clear();
        // MPVersion=9 and SataBusMode=0 come before each bad line, so any value committed before
        // the failure would show in the checks.
        const std::string text = std::string("[Setting]\nMPVersion=9\nSataBusMode=0\n") + c.text;
        EXPECT_FALSE(Load(text, "bad.ini")) << c.text;
        EXPECT_EQ(std::memcmp(before.get(), &AP_INIState, sizeof AP_INIState), 0) << c.text;
        EXPECT_EQ(std::memcmp(&rdtBefore, &AP_RDT_Param, sizeof AP_RDT_Param), 0) << c.text;
        EXPECT_EQ(SataBusMode.load(), 2) << "switch bytes are committed with the records only";
        const auto notices = notices_.notices();
        ASSERT_EQ(notices.size(), 1u) << c.text;
        EXPECT_EQ(notices[0].caption, "Error");
        EXPECT_EQ(notices[0].text, c.message);
    }
}

// The program folder's name holds "Para": the keys are still read from the MP-tool INI
// and saved back as read, not as their defaults.
TEST_F(MPToolIniTest, FolderNamesNeverChooseTheText) {
    const auto folder = dir_ / "ParaX";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "MPTOOL.ini").string();
    testsupport::WriteFile(path, "[Setting]\nMPVersion=7\n[FlashSetting]\nFlashUniName=B27APART\n");
    // The keys are read from the file inside the ParaX folder.
    ASSERT_TRUE(ReadMPToolIni(path.c_str()));
    EXPECT_EQ(+AP_INIState.MPVersion, 7);
    EXPECT_STREQ(AP_INIState.FlashUniName, "B27APART");
    // Saving back to the same path writes the values that were read, MPVersion 7 and the flash
    // name.
    ASSERT_TRUE(SaveMPToolIni(path.c_str()));
    const std::string saved = testsupport::ReadFile(path);
    EXPECT_NE(saved.find("MPVersion=7\n"), std::string::npos);
    EXPECT_NE(saved.find("FlashUniName=B27APART\n"), std::string::npos);
}

// A refused file leaves the engine's text of the last good load, so the next save writes the
// records into that text.
TEST_F(MPToolIniTest, RefusedLoadKeepsTheEngineText) {
    // OperatorLine is a key the readers do not take; it lives on only in the engine's text.
    ASSERT_TRUE(Load("[Setting]\nMPVersion=7\nOperatorLine=kept\n"));
    // Refused for DieReMap's G1, so neither MPVersion=9 nor OtherLine reaches the records or the
    // engine's text.
    EXPECT_FALSE(Load("[Setting]\nMPVersion=9\nOtherLine=new\n[FlashSetting]\nDieReMap=01,G1\n", "bad.ini"));
    const std::string out = (dir_ / "saved.ini").string();
    // The save writes the records of the last good load into that load's text.
    ASSERT_TRUE(SaveMPToolIni(out.c_str()));
    const std::string saved = testsupport::ReadFile(out);
    EXPECT_NE(saved.find("OperatorLine=kept\n"), std::string::npos);
    EXPECT_EQ(saved.find("OtherLine"), std::string::npos);
    EXPECT_NE(saved.find("MPVersion=7\n"), std::string::npos);
}

// A file that is there but cannot be read is refused, never loaded as defaults that a later
// save would write over it.
TEST_F(MPToolIniTest, UnreadableFileIsRefusedNotDefaulted) {
    ASSERT_TRUE(Load("[Setting]\nMPVersion=7\n"));
    const std::string loadedText = IniGetMainText();
    const std::filesystem::path folder = dir_ / "folder.ini";
    // A folder with an .ini name cannot be read as a file.
    std::filesystem::create_directory(folder);
    // One NUL byte would end the text there: the sections after it would read as defaults.
    const std::filesystem::path nul = dir_ / "nul.ini";
    testsupport::WriteFile(nul, std::string("[Setting]\nMPVersion=3\n") + '\0' + "\n[DeviceSetting]\nSerialNum=9\n");
    // Each refusal keeps MPVersion 7 and the engine's text, and names the file in one notice.
    for (const std::filesystem::path& refused : {folder, nul}) {
        notices_.clear();
        EXPECT_FALSE(ReadMPToolIni(refused.string().c_str())) << refused;
        EXPECT_EQ(AP_INIState.MPVersion, 7);
        EXPECT_EQ(IniGetMainText(), loadedText);
        EXPECT_EQ(notices_.texts(), std::vector<std::string>{"The file " + refused.string() + " could not be read!"});
    }
}

// A file whose lines end in lone CRs would read as one line of defaults, which the exit save
// would write over it: it is refused, named, and the settings and the engine's text stay.
TEST_F(MPToolIniTest, CrOnlyLineEndsAreRefusedAndNamed) {
    ASSERT_TRUE(Load("[Setting]\nMPVersion=7\n"));
    const std::string loadedText = IniGetMainText();
    const std::filesystem::path cr = dir_ / "cr.ini";
    // Every line ends in a lone CR, with no LF anywhere in the file.
    testsupport::WriteFile(cr, "[Setting]\rMPVersion=3\r[DeviceSetting]\rSerialNum=9\r");
    EXPECT_FALSE(ReadMPToolIni(cr.string().c_str()));
    EXPECT_EQ(AP_INIState.MPVersion, 7);
    EXPECT_EQ(IniGetMainText(), loadedText);
    EXPECT_EQ(notices_.texts(),
              std::vector<std::string>{"The file " + cr.string() +
                                       " has CR-only line ends: save it with CR LF or LF; nothing is read or written"});
}

// 259 characters is the longest path the field takes; the 300-character ExtParaFile case above is
// refused with that limit.
TEST_F(MPToolIniTest, PathOfExactlyTheFieldFits) {
    const std::string path259(259, 'p');
    ASSERT_TRUE(Load("[FlashSetting]\nLDPCFile1=" + path259 + "\n"));
    EXPECT_EQ(std::string(AP_INIState.LDPCFile1), path259);
}

TEST_F(MPToolIniTest, SampleFileLoadsCleanly) {
    // ASSERT stops the test if the sample file is absent.
    ASSERT_TRUE(std::filesystem::exists(SampleMPToolIni()));
    ASSERT_TRUE(ReadMPToolIni(SampleMPToolIni().string().c_str()));
    EXPECT_TRUE(notices_.texts().empty());
    const AP_INIState_T& s = AP_INIState;
    EXPECT_EQ(+s.Channel, 2);
    EXPECT_EQ(+s.Bank, 2);
    EXPECT_EQ(+s.MPChannel, 2);
    EXPECT_EQ(+s.MPBank, 2);
    EXPECT_EQ(+s.bBank_Ch_Ph[1][1], 1);
    EXPECT_EQ(+s.bBank_Ch_Ph[1][2], 0xFF);
    EXPECT_EQ(+s.LunMapSet[0], 17u);
    EXPECT_EQ(+s.TimeOut, 12000000u);
    EXPECT_EQ(+s.enTestItemIndex[9], 1);
    EXPECT_EQ(+s.EnCustomizeIdentify, 0);
    // EnCustomizeIdentify is 0 in the sample, so identify words stay empty rather than XXXXX.
    EXPECT_STREQ(IdentiyData[0], "");
    EXPECT_STREQ(s.abCh1PosOfPCB[1], "U10");

    // The serial-number settings pass the mask checks that every run starts with.
    CheckSerialNumMask(std::string(s.SerialNum), std::string(s.SerialNum_String), std::string(s.EndSerialNum),
                       s.iSNLength);
    // 0 means the serial number, its mask and its end value passed the checks.
    EXPECT_EQ(g_bSNMaskError, 0);
    EXPECT_TRUE(notices_.texts().empty()) << notices_.texts()[0];
}

} // namespace

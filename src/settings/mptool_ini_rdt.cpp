// [RDT] and the [Sorting] RdtLogPath of the MP-tool INI.
#include <cstdio>
#include <cstring>
#include <vector>

#include "settings/mptool_ini.h"
#include "settings/mptool_ini_values.h"

namespace {

// Rows of s.enTestItemIndex that this reader rewrites after ReadIniTestItems has filled them; it
// runs later in the section order, so its values win.
constexpr int kItemSortingSataLink = 14;
constexpr int kItemCheckRdtFw = 15;
// Upper bound for MaxDRAMPatinFiles, equal to the number of DRAMPatinNN fields the loop below
// fills.
constexpr int kMaxDramPatternFiles = 20;
// FragPageCount must lie in 1..4, matching the four Frag0..Frag3 page ranges read below.
constexpr int kMaxFragPageCount = 4;
// DieLocation limits handed to ReadHexList: at most 99 characters of text and at most 32 items are
// taken, and anything past either limit is dropped without an error.
constexpr std::size_t kDieLocationChars = 99;
constexpr std::size_t kDieLocationItems = 32;

// Run-sorting modes 1 and 3 count as SATA-link modes; every other value, 0 included, does not.
bool IsSataLinkMode(uint8_t runSortingMode) {
    return runSortingMode == 1 || runSortingMode == 3;
}

} // namespace

// Returns false when the DieLocation list does not convert, with r.error holding the converter's
// message; ReadMPToolIni then drops the whole staged read and restores the previous text.
bool ReadIniRDT(const char* path, MPToolIniRecords& r) {
    static constexpr const char* kSection = "RDT";
    AP_INIState_T& s = r.ini;
    AP_RDT_Param_T& p = r.rdt;

    // Limit set: the sorting mode decides which five limits fill the shared fields.
    MPT_INT(p.RunSortingMode, "RunSortingMode", 0);
    // RunSortingMode chooses bRDTSortMode: 6 gives 3, any value up to 3 (0 included) gives 1, and
    // only other modes such as 4 or 5 let the INI's bRDTSortMode key decide, with 1 as its
    // default.
    if (p.RunSortingMode == 6)
        p.bRDTSortMode = 3;
    else if (p.RunSortingMode <= 3)
        p.bRDTSortMode = 1;
    else
        MPT_INT(p.bRDTSortMode, "bRDTSortMode", 1);
    // Sort modes 1 and 3 take the Sort* keys (defaults 40 per plane, 148 per die) and mode 2 the
    // Rdt* keys (20 and 80); any other bRDTSortMode read from the INI, such as 0, reads neither
    // set, so the five limits keep the values the staged copy took from the globals.
    if (p.bRDTSortMode == 1 || p.bRDTSortMode == 3) {
        MPT_INT(p.wRdtMaxBadBlockPerPlane, "SortMaxBadBlockPerPlane", 40);
        MPT_INT(p.wRdtPgFailPerPlane, "SortPgFailPerPlane", 40);
        MPT_INT(p.wRdtEraseFailPerPlane, "SortEraseFailPerPlane", 40);
        MPT_INT(p.wRdtMaxReadFailBlock, "SortMaxReadFailBlock", 40);
        MPT_INT(p.wRdtMaxBadBlockPerDie, "SortMaxBadBlockPerDie", 148);
    } else if (p.bRDTSortMode == 2) {
        MPT_INT(p.wRdtMaxBadBlockPerPlane, "RdtMaxBadBlockPerPlane", 20);
        MPT_INT(p.wRdtPgFailPerPlane, "RdtPgFailPerPlane", 20);
        MPT_INT(p.wRdtEraseFailPerPlane, "RdtEraseFailPerPlane", 20);
        MPT_INT(p.wRdtMaxReadFailBlock, "RdtMaxReadFailBlock", 20);
        MPT_INT(p.wRdtMaxBadBlockPerDie, "RdtMaxBadBlockPerDie", 80);
    }
    MPT_INT(p.RdtMaxFactoryBadBlockPerDie, "RdtMaxFactoryBadBlockPerDie", 208);
    MPT_INT(p.wRDTBadperDrive, "AllBadperDrive", 148);
    MPT_INT(p.ProgramBadperDrive, "ProgramBadperDrive", 148);
    MPT_INT(p.EraseBadperDrive, "EraseBadperDrive", 148);
    MPT_INT(p.EnRDTTask, "EnRDTTask", 1);
    MPT_INT(p.EnScanFactoryBad, "EnScanFactoryBad", 1);
    MPT_INT(p.LDPCTLCThreshold, "LDPCTLCThreshold", 80);
    MPT_INT(p.LDPCSLCThreshold, "LDPCSLCThreshold", 30);
    MPT_INT(p.LDPCMLCThreshold, "LDPCMLCThreshold", 35);
    MPT_INT(p.LDPCSLC_MThreshold, "LDPCSLC_MThreshold", 18);
    MPT_INT(p.EnRDTSetRunTime, "EnRDTSetRunTime", 0);
    MPT_INT(p.NANDTestTime, "NANDTestTime", 0);
    MPT_INT(p.EnEraseAll, "EnEraseAll", 1);
    MPT_INT(p.EnNANDTest, "EnNANDTest", 1);
    MPT_INT(p.NANDTestLoops, "NANDTestLoops", 2);
    MPT_INT(p.NANDSLCTestLoops, "NANDSLCTestLoops", 1);
    MPT_INT(p.DRAMTestTime, "DRAMTestTime", 0);
    MPT_INT(p.RunSortingMode, "RunSortingMode", 0);
    MPT_INT(p.RDTStop, "RDTStop", 1);
    // The SATA-link item runs only in sorting modes 1 or 3 with RDTStop at 0, and then the RDT
    // firmware check is forced off; otherwise the SATA-link item is off and EnCheckRDTFW keeps
    // what [TestItems] gave it.
    if (IsSataLinkMode(p.RunSortingMode) && p.RDTStop == 0) {
        s.enTestItemIndex[kItemSortingSataLink] = 1;
        s.enTestItemIndex[kItemCheckRdtFw] = 0;
    } else {
        s.enTestItemIndex[kItemSortingSataLink] = 0;
    }
    MPT_INT(p.LED_Feature, "LED_Feature", 183);
    MPT_INT(p.RunLightOn_10MilliSec, "RunLightOn_10MilliSec", 100);
    MPT_INT(p.RunLightOff_10MilliSec, "RunLightOff_10MilliSec", 100);
    MPT_INT(p.PassLightOn_10MilliSec, "PassLightOn_10MilliSec", 0);
    MPT_INT(p.PassLightOff_10MilliSec, "PassLightOff_10MilliSec", 0);
    MPT_INT(p.FailLightOn_10MilliSec, "FailLightOn_10MilliSec", 25);
    MPT_INT(p.FailLightOff_10MilliSec, "FailLightOff_10MilliSec", 25);
    MPT_INT(p.LED_AddLoopThFail_LightOn, "LED_AddLoopThFail_LightOn", 25);
    MPT_INT(p.LED_AddLoopThFail_LightOff, "LED_AddLoopThFail_LightOff", 200);
    MPT_INT(p.LED_OnlyLoopThFail_LightOn, "LED_OnlyLoopThFail_LightOn", 400);
    MPT_INT(p.LED_OnlyLoopThFail_LightOff, "LED_OnlyLoopThFail_LightOff", 25);
    MPT_INT(p.LED_lastLoopCheck, "LED_lastLoopCheck", 0);
    MPT_INT(p.bPattern_Index4UI, "bPattern_Index4UI", 31);
    MPT_INT(p.Pattern_Feature, "Pattern_Feature", 165);
    MPT_HEX(p.Test_Pattern_Value1, "Test_Pattern_Value1", 0xFFFF);
    MPT_HEX(p.Test_Pattern_Value2, "Test_Pattern_Value2", 0xAA55);
    MPT_HEX(p.Test_Pattern_Value3, "Test_Pattern_Value3", 0x55AA);
    MPT_HEX(p.Test_Pattern_Value4, "Test_Pattern_Value4", 0xFF);
    MPT_HEX(p.Test_Pattern_Value5, "Test_Pattern_Value5", 0xFF00);
    MPT_INT(p.EnAutoGetNand, "EnAutoGetNand", 0);
    MPT_INT(p.EnECCInfo, "EnECCInfo", 1);
    MPT_INT(p.BBTh_Bytool, "BBTh_Bytool", 0);
    MPT_INT(p.FastRDTSort, "FastRDTSort", 0);
    MPT_INT(p.ShowNandStatus, "ShowNandStatus", 0);
    MPT_INT(p.tProgThreshold, "tProgThreshold", 200);
    MPT_INT(p.ChecktproCount, "ChecktproCount", 0);
    MPT_INT(p.TproBlock1, "TproBlock1", 10);
    MPT_INT(p.TproBlock2, "TproBlock2", 11);
    MPT_INT(p.TproBlock3, "TproBlock3", 12);
    MPT_INT(p.TproBlock4, "TproBlock4", 13);
    MPT_INT(p.TproBlock5, "TproBlock5", 14);
    MPT_INT(p.TproBlock6, "TproBlock6", 15);
    MPT_INT(p.TproBlock7, "TproBlock7", 16);
    MPT_INT(p.TproBlock8, "TproBlock8", 17);
    MPT_INT(p.TproBlock9, "TproBlock9", 18);
    MPT_INT(p.TproBlock10, "TproBlock10", 19);
    MPT_INT(p.TLCtProgThreshold, "TLCtProgThreshold", 200);
    MPT_INT(p.EntProgTh, "EntProgTh", 0);
    MPT_INT(p.EnPagetProgTh, "EnPagetProgTh", 0);
    MPT_INT(p.TLCtProgThAssigmPage, "TLCtProgThAssigmPage", 4000);
    MPT_INT(p.TLCtProgPageStart, "TLCtProgPageStart", 0);
    MPT_INT(p.TLCtProgPageEnd, "TLCtProgPageEnd", 10);
    MPT_INT(p.TLCShiftReadCnt, "TLCShiftReadCnt", 0);
    MPT_INT(p.SLCShiftReadCnt, "SLCShiftReadCnt", 0);
    MPT_INT(p.Retrytype, "Retrytype", 0);
    MPT_INT(p.RetryTableIndex, "RetryTableIndex", 0);
    MPT_INT(p.Block_RW, "Block_RW", 0);
    MPT_INT(p.EnDummyRead, "EnDummyRead", 0);
    MPT_INT(p.EnRefineLDPCTh, "EnRefineLDPCTh", 0);
    MPT_INT(p.SetRefineLDPCTh, "SetRefineLDPCTh", 80);
    MPT_INT(p.EnSaveLocation, "EnSaveLocation", 0);

    // DieLocation: hexadecimal items without prefix into consecutive bytes (cleared first).
    std::vector<uint32_t> items;
    // The default "99" yields one item, 0x99 = 153. A failing item ends the reader with r.error
    // set, before DieLocation is touched.
    if (!mptool_ini::ReadHexList(kSection, "DieLocation", "99", kDieLocationChars, kDieLocationItems, path, items,
                                 r.error))
        return false;
    // Cleared first so a list shorter than the previous one leaves no old bytes behind: two items
    // fill bytes 0 and 1 and the rest read 0.
    std::memset(p.DieLocation, 0, sizeof p.DieLocation);
    // Each item keeps only its low byte: "1FF" is read as 0x1FF and stored as 0xFF.
    for (std::size_t i = 0; i < items.size(); ++i)
        p.DieLocation[i] = static_cast<uint8_t>(items[i]);

    MPT_INT(p.ucEnReadIDOnly, "ucEnReadIDOnly", 0);
    MPT_INT(p.EnCheckID, "EnCheckID", 1);
    MPT_INT(p.RDTSearchRange, "RDTSearchRange", 10);
    MPT_INT(p.DumpRAWFile, "DumpRAWFile", 0);
    MPT_INT(p.RDTOffLineMode, "RDTOffLineMode", 0);
    // Shared key buffer for the DRAMPatinNN and Pos_ChXCeY names; the longest of them,
    // "DRAMPatin19", fits well within 32 chars.
    char key[32];
    // The twenty 30-char pattern fields are separate members, so this table of pointers lets one
    // loop read keys DRAMPatin00..DRAMPatin19 into them by index.
    char(*const patterns[20])[30] = {&s.ucDRAMPatin00, &s.ucDRAMPatin01, &s.ucDRAMPatin02, &s.ucDRAMPatin03,
                                     &s.ucDRAMPatin04, &s.ucDRAMPatin05, &s.ucDRAMPatin06, &s.ucDRAMPatin07,
                                     &s.ucDRAMPatin08, &s.ucDRAMPatin09, &s.ucDRAMPatin10, &s.ucDRAMPatin11,
                                     &s.ucDRAMPatin12, &s.ucDRAMPatin13, &s.ucDRAMPatin14, &s.ucDRAMPatin15,
                                     &s.ucDRAMPatin16, &s.ucDRAMPatin17, &s.ucDRAMPatin18, &s.ucDRAMPatin19};
    for (int i = 0; i < 20; ++i) {
        std::snprintf(key, sizeof key, "DRAMPatin%02d", i);
        MPT_TEXT(*patterns[i], key, "");
    }
    MPT_PATH(s.ucDRAMPatinRoot, "DRAMPatinRoot", "");
    // Read as a plain int so it can be range-checked before narrowing: above 20 or negative
    // becomes 20 (25 or -1 both give 20), while 0..20 are kept as written; the default is 5.
    const int maxPatternFiles = IniGetInt(kSection, "MaxDRAMPatinFiles", 5, path);
    s.ucMaxDRAMPatinFiles = mptool_ini::Narrow<uint8_t>(
        maxPatternFiles > kMaxDramPatternFiles || maxPatternFiles < 0 ? kMaxDramPatternFiles : maxPatternFiles);
    MPT_INT(s.ulDRAMMinuteVal, "DRAMMinuteValue", 1);
    MPT_INT(s.ucDRAMCircleVal, "DRAMCircleValue", 1);
    // Four channel tables of eight 10-char texts, one per CE; the loops read the 32 keys
    // Pos_Ch0Ce0..Pos_Ch3Ce7, with CE running fastest.
    char(*const positions[4])[8][10] = {&s.abCh0PosOfPCB, &s.abCh1PosOfPCB, &s.abCh2PosOfPCB, &s.abCh3PosOfPCB};
    for (int ch = 0; ch < 4; ++ch) {
        for (int ce = 0; ce < 8; ++ce) {
            std::snprintf(key, sizeof key, "Pos_Ch%dCe%d", ch, ce);
            MPT_TEXT((*positions[ch])[ce], key, "");
        }
    }
    MPT_INT(p.RdtMaxHighPageFailBlock, "RdtMaxHighPageFailBlock", 1);
    MPT_INT(p.EccOverStop, "EccOverStop", 0);
    MPT_INT(p.ZeroBitThreshold, "ZeroBitThreshold", 0);
    MPT_INT(p.PassLED, "PassLED", 0);
    // This [RDT] value serves as the default for the [Sorting] read at the end of the function.
    MPT_PATH(p.RdtLogPath, "RdtLogPath", "");
    MPT_INT(p.FailQuitTest, "FailQuitTest", 0);
    MPT_INT(p.WaitTime, "WaitTime", 20);
    MPT_INT(p.EnLTSTask, "EnLTSTask", 0);
    MPT_INT(p.EnReRDTTask, "EnReRDTTask", 0);
    MPT_INT(p.FailLEDMode, "FailLEDMode", 1);
    MPT_INT(p.ScreenOrder, "ScreenOrder", 1);
    MPT_INT(p.RdtScanBlock, "RdtScanBlock", 0);
    MPT_INT(p.SetECCOverPass, "SetECCOverPass", 0);
    // Unlike MaxDRAMPatinFiles, an out-of-range count falls back to 1, not to the limit: 0 or 5
    // give 1, while 1..4 are kept.
    const int fragPageCount = IniGetInt(kSection, "FragPageCount", 1, path);
    p.FragPageCount =
        fragPageCount < 1 || fragPageCount > kMaxFragPageCount ? 1 : mptool_ini::Narrow<uint8_t>(fragPageCount);
    MPT_INT(p.Frag0PageNoStart, "Frag0PageNoStart", 0);
    MPT_INT(p.Frag0PageNoStop, "Frag0PageNoStop", 0);
    MPT_INT(p.Frag1PageNoStart, "Frag1PageNoStart", 0);
    MPT_INT(p.Frag1PageNoStop, "Frag1PageNoStop", 0);
    MPT_INT(p.Frag2PageNoStart, "Frag2PageNoStart", 0);
    MPT_INT(p.Frag2PageNoStop, "Frag2PageNoStop", 0);
    MPT_INT(p.Frag3PageNoStart, "Frag3PageNoStart", 0);
    MPT_INT(p.Frag3PageNoStop, "Frag3PageNoStop", 0);
    MPT_INT(p.bLED_OP, "bLED_OP", 1);
    MPT_INT(p.wSpecialTestCase, "wSpecialTestCase", 0);
    MPT_INT(p.ReadLoop, "ReadLoop", 1);
    MPT_INT(p.SLCReadLoop, "SLCReadLoop", 1);
    MPT_INT(p.SkipEraseStatus, "SkipEraseStatus", 0);
    MPT_INT(p.SkipProgStatus, "SkipProgStatus", 0);
    MPT_INT(p.EnNandIndex, "EnNandIndex", 0);
    MPT_INT(p.ErrorBit_TH, "ErrorBit_TH", 100);
    MPT_INT(p.DirSkipSN, "DirSkipSN", 0);
    MPT_INT(p.SLC_CustomPageLevel, "SLC_CustomPageLevel", 0);
    MPT_INT(p.TLC_CustomPageLevel, "TLC_CustomPageLevel", 0);
    MPT_INT(p.CustomFullBlockUStar, "CustomFullBlockUStar", 0);
    MPT_INT(p.CustomFullBlockUEnd, "CustomFullBlockUEnd", 0);
    MPT_INT(p.EnPECycle, "EnPECycle", 0);
    MPT_INT(p.PEBlockUStart, "PEBlockUStart", 100);
    MPT_INT(p.PEBlockUEnd, "PEBlockUEnd", 100);
    MPT_INT(p.EnFastBlockCheck, "EnFastBlockCheck", 0);
    MPT_INT(p.FastBlockCheckLoop, "FastBlockCheckLoop", 0);
    MPT_INT(p.FastBlock_CSBits, "FastBlock_CSBits", 0);
    MPT_INT(p.FBB_Level, "FBB_Level", 0);
    MPT_INT(p.PowerThrottle, "PowerThrottle", 4);
    MPT_INT(p.CheckRDTCode, "CheckRDTCode", 1);
    MPT_INT(p.EnSuperDie, "EnSuperDie", 0);
    MPT_INT(p.MarkCacheFailDie, "MarkCacheFailDie", 0);
    MPT_INT(p.BlockUnitStageWR, "BlockUnitStageWR", 0);
    MPT_INT(p.StepTestCheck, "StepTestCheck", 0);
    MPT_INT(p.N18ReclaimCheck, "N18ReclaimCheck", 0);
    MPT_INT(p.FRetryindERetry, "FRetryindERetry", 0);
    MPT_INT(p.DelaySectoRun, "DelaySectoRun", 0);
    MPT_INT(p.RecordLastLoop, "RecordLastLoop", 0);
    MPT_INT(p.RecordMinErrBit, "RecordMinErrBit", 0);
    MPT_INT(p.EnableUartLog, "EnableUartLog", 0);
    MPT_INT(p.BadBlockOverstop, "BadBlockOverstop", 0);
    MPT_INT(p.SkipCheckFlashID, "SkipCheckFlashID", 0);
    MPT_INT(p.EnableCache, "EnableCache", 0);
    MPT_INT(p.SortCapacity, "SortCapacity", 32);
    // Capacity is stored in tenths: the default 32 becomes 3.2, computed in double and then
    // narrowed to float.
    p.fSortCapacity = static_cast<float>(p.SortCapacity * 0.1);
    MPT_INT(p.SortFullCapacity, "SortFullCapacity", 32);
    // Same tenths scale as fSortCapacity: 32 gives 3.2.
    p.fSortFullCapacity = static_cast<float>(p.SortFullCapacity * 0.1);
    // These ten capacity limits are read whatever bRDTSortMode is, unlike the five shared limits
    // chosen above.
    MPT_INT(p.Capacity_SortMaxBadBlockPerPlane, "Capacity_SortMaxBadBlockPerPlane", 40);
    MPT_INT(p.Capacity_SortPgFailPerPlane, "Capacity_SortPgFailPerPlane", 40);
    MPT_INT(p.Capacity_SortEraseFailPerPlane, "Capacity_SortEraseFailPerPlane", 40);
    MPT_INT(p.Capacity_SortMaxReadFailBlock, "Capacity_SortMaxReadFailBlock", 40);
    MPT_INT(p.Capacity_SortMaxBadBlockPerDie, "Capacity_SortMaxBadBlockPerDie", 148);
    MPT_INT(p.FullCapacity_SortMaxBadBlockPerPlane, "FullCapacity_SortMaxBadBlockPerPlane", 40);
    MPT_INT(p.FullCapacity_SortPgFailPerPlane, "FullCapacity_SortPgFailPerPlane", 40);
    MPT_INT(p.FullCapacity_SortEraseFailPerPlane, "FullCapacity_SortEraseFailPerPlane", 40);
    MPT_INT(p.FullCapacity_SortMaxReadFailBlock, "FullCapacity_SortMaxReadFailBlock", 40);
    MPT_INT(p.FullCapacity_SortMaxBadBlockPerDie, "FullCapacity_SortMaxBadBlockPerDie", 148);
    MPT_INT(p.GDPGetResult, "GDPGetResult", 0);
    MPT_INT(p.Advance_TH, "Advance_TH", 0);
    MPT_INT(p.Advance_PF, "Advance_PF", 0);
    MPT_INT(p.Advance_ES, "Advance_ES", 0);
    MPT_INT(p.Advance_ECC, "Advance_ECC", 0);
    MPT_INT(p.Advance_BBP, "Advance_BBP", 0);
    MPT_INT(p.Advance_BBD, "Advance_BBD", 0);
    MPT_INT(p.Advance_BBDr, "Advance_BBDr", 0);
    MPT_INT(p.Advance_Thremal, "Advance_Thremal", 0);
    MPT_INT(p.InheritFailResult, "InheritFailResult", 0);
    MPT_INT(p.AdjustBBThreshold, "AdjustBBThreshold", 0);
    MPT_INT(p.ResultFilter, "ResultFilter", 0);
    MPT_INT(p.AutoSorting, "AutoSorting", 0);
    MPT_INT(p.RDT_Bin, "RDT_Bin", 0);
    MPT_INT(p.Level1_Bin, "Level1_Bin", 0);
    MPT_INT(p.Level2_Bin, "Level2_Bin", 0);
    MPT_INT(p.Level3_Bin, "Level3_Bin", 0);
    MPT_INT(p.Level4_Bin, "Level4_Bin", 0);
    MPT_INT(p.Level5_Bin, "Level5_Bin", 0);
    MPT_INT(p.Level1_Value, "Level1_Value", 0);
    MPT_INT(p.Level2_Value, "Level2_Value", 0);
    MPT_INT(p.Level3_Value, "Level3_Value", 0);
    MPT_INT(p.Level4_Value, "Level4_Value", 0);
    MPT_INT(p.Level5_Value, "Level5_Value", 0);

    // [Sorting] RdtLogPath wins when present; the [RDT] value is its default.
    {
        // Shadows the function's kSection so the MPT_ macro in this block reads from [Sorting]
        // instead of [RDT].
        static constexpr const char* kSection = "Sorting";
        // Copied out first because MPT_PATH writes into p.RdtLogPath while its default must still
        // hold the [RDT] value; passing the field itself would make the default alias the
        // destination.
        const std::string rdtValue = p.RdtLogPath;
        MPT_PATH(p.RdtLogPath, "RdtLogPath", rdtValue.c_str());
    }
    // ReadMPToolIniSections goes on to ReadIniRDSetting only when this returns true.
    return true;
}

// Writing [FwSetting] and [RDT] back into the loaded text, and the save driver.
#include <cstdio>
#include <string>

#include "settings/mptool_ini.h"
#include "settings/mptool_ini_values.h"
#include "settings/notifier.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

// Takes AP_INIState by non-const reference because it recomputes IDEMACapacity before writing it,
// so every save changes that field in memory as well as in the text.
void WriteIniFwSetting(const char* path) {
    static constexpr const char* kSection = "FwSetting";
    AP_INIState_T& s = AP_INIState;
    const AP_FwSet_T& fw = AP_FwSet;
    char key[32];

    MPT_SET_INT("DefPercentage", s.DefRatio);
    MPT_SET_INT("VDNUM", s.bVDNUM);
    MPT_SET_INT("MergeBUNUM", s.bMergeBUNUM);
    MPT_SET_INT("LastBadRation", s.blastBadRation);
    // The capacity in tenths, truncated; the integer field follows the float.
    s.IDEMACapacity = static_cast<uint16_t>(static_cast<int>(s.fIDEMACapacity * 10.0f));
    MPT_SET_INT("IDEMACapacity", s.IDEMACapacity);
    MPT_SET_INT("LDPCRate1ReadEmptyThreshold", fw.LDPCRate1ReadEmptyThreshold);
    MPT_SET_INT("LDPCRate2ReadEmptyThreshold", fw.LDPCRate2ReadEmptyThreshold);
    MPT_SET_INT("LDPCRate3ReadEmptyThreshold", fw.LDPCRate3ReadEmptyThreshold);
    MPT_SET_INT("LDPCRate4ReadEmptyThreshold", fw.LDPCRate4ReadEmptyThreshold);
    MPT_SET_INT("RemapEnable", s.RemapEnable);
    MPT_SET_INT("EnTrimCmd", s.enTrimCmd);
    // Sixteen-bit identifiers get four hex digits: 0x1B4 is written as "0x01B4".
    IniSetString(kSection, "ManufactureID", StrPrintf("0x%04X", s.wManufactureID).c_str());
    IniSetString(kSection, "ProductionID", StrPrintf("0x%04X", s.wProductionID).c_str());
    // Thirty-two-bit tuning words get eight hex digits: 0x1234 is written as "0x00001234".
    IniSetString(kSection, "G1_Emphasis", StrPrintf("0x%08X", s.dwG1_Emphasis).c_str());
    IniSetString(kSection, "G1_Amplitude", StrPrintf("0x%08X", s.dwG1_Amplitude).c_str());
    IniSetString(kSection, "G2_Emphasis", StrPrintf("0x%08X", s.dwG2_Emphasis).c_str());
    IniSetString(kSection, "G2_Amplitude", StrPrintf("0x%08X", s.dwG2_Amplitude).c_str());
    IniSetString(kSection, "G3_Emphasis", StrPrintf("0x%08X", s.dwG3_Emphasis).c_str());
    IniSetString(kSection, "G3_Amplitude", StrPrintf("0x%08X", s.dwG3_Amplitude).c_str());
    // No width here, so the hex text is only as long as the value: 0x1F is written as "0x1F".
    IniSetString(kSection, "Read_Disturb_pc", StrPrintf("0x%X", s.dwRead_Disturb_pc).c_str());
    MPT_SET_INT("LimitSATASpeed", s.bLimitSATASpeed);
    MPT_SET_INT("ecnt_thrshd0", s.wecnt_thrshd0);
    MPT_SET_INT("ecnt_thrshd1", s.wecnt_thrshd1);
    MPT_SET_INT("ecnt_thrshd2", s.wecnt_thrshd2);
    MPT_SET_INT("ecnt_thrshd3", s.wecnt_thrshd3);
    MPT_SET_INT("throttle_max_dies", s.bthrottle_max_dies);
    MPT_SET_INT("throttle_lv_high", s.bthrottle_lv_high);
    MPT_SET_INT("throttle_lv_mid", s.bthrottle_lv_mid);
    MPT_SET_INT("throttle_HYST", s.bthrottle_HYST);
    MPT_SET_INT("EQ_Step", s.bEQ_Step);
    MPT_SET_INT("HSPDCapacity", s.wHSPDCapacity);
    MPT_SET_INT("HSPDblkQnty", s.wHSPDC_BLKQnty);
    MPT_SET_INT("FWblkQnty", s.wFW_BLKQnty);
    // MPT_SET_INT casts to int, and under C++20 that conversion wraps, so a 32-bit value of
    // 0x80000000 is written as -2147483648; the same holds for the other dw fields below.
    MPT_SET_INT("Read_Disturb", s.dwRead_Disturb);
    MPT_SET_INT("EnSaveLog", s.bEnSaveLog);
    // The two capacity halves go through IniSetInt64 so values above the int range are kept.
    IniSetInt64(kSection, "CapacitySectorHigh", s.wCapacitySectorHigh, path);
    IniSetInt64(kSection, "CapacitySectorLow", s.wCapacitySectorLow, path);
    MPT_SET_INT("EnIoPadTimingSettingProfile", fw.EnIoPadTimingSettingProfile);
    MPT_SET_INT("Set_Timingmode", fw.Set_Timingmode);
    MPT_SET_INT("PureSLC", s.bEnPureSLC);
    MPT_SET_INT("PureTLC", s.bEnPureTLC);
    MPT_SET_INT("EnPLD", s.bEnPLD);
    MPT_SET_INT("EnPLP", s.bEnPLP);
    MPT_SET_INT("EnSkipPF", s.bEnSkipPF);
    MPT_SET_INT("EnSSC", s.bEnSSC);
    MPT_SET_INT("EnSmart05Enable", s.EnSmart05Enable);
    MPT_SET_INT("EnSmartB1Enable", s.EnSmartB1Enable);
    MPT_SET_INT("EnSmartC7Enable", s.EnSmartC7Enable);
    MPT_SET_INT("EnSmartC4Enable", s.EnSmartC4Enable);
    MPT_SET_INT("EnVREFEnable", s.EnVREFEnable);
    MPT_SET_INT("EnSmartC7_Display", s.EnSmartC7_Display);
    MPT_SET_INT("EnSmartA9_Display", s.EnSmartA9_Display);
    MPT_SET_INT("EnSmartDisplayRawDataEnable", s.EnSmartDisplayRawDataEnable);
    MPT_SET_INT("EnCustom_SMART", s.EnCustom_SMART);
    MPT_SET_INT("EnSmart01Enable", s.EnSmart01Enable);
    MPT_SET_INT("EnSmartC5Enable", s.EnSmartC5Enable);
    MPT_SET_INT("EnSmartA9Enable", s.EnSmartA9Enable);
    // Without this UI option none of these keys are written, so their loaded lines stay untouched.
    if (s.EnFeatureSettingII_UI != 0) {
        MPT_SET_INT("DisableSmartC2", s.bDisableSmartC2);
        MPT_SET_INT("CusMaxThermal", s.bMaxThermal);
        MPT_SET_INT("CusMinThermal", s.bMinThermal);
        MPT_SET_INT("CusCurThermal", s.bCurThermal);
        MPT_SET_INT("InternalThermal", s.bInternalThermal);
        MPT_SET_INT("InternalMinThermal", s.bInternalMinThermal);
        MPT_SET_INT("InternalMaxThermal", s.bInternalMaxThermal);
        MPT_SET_INT("InternalThermalScale", s.bInternalScale);
        MPT_SET_INT("DisableHIPM", s.bDisableHIPM);
        MPT_SET_INT("DisableDIPM", s.bDisableDIPM);
        // The two sensor types come from AP_FwSet, not AP_INIState, like the LDPC thresholds
        // above.
        MPT_SET_INT("ThermalSensorType", fw.ThermalSensorType);
        MPT_SET_INT("ExThermalSensorType", fw.ExThermalSensorType);
    }
    MPT_SET_INT("EnWriteProtect", s.WriteProtectAbort);
    MPT_SET_INT("EnQuickErase", s.QuickErase);
    MPT_SET_INT("EnOPAL", s.bEnOPAL);
    MPT_SET_INT("EnAES", s.bEnAES);
    MPT_SET_INT("EnDeviceSleep", s.enDeviceSleep);
    MPT_SET_INT("MPChannel", s.MPChannel);
    MPT_SET_INT("MPBank", s.MPBank);
    // These keys are 0-based, matching the array: MPFwBankSet[0] goes to MPFwBankSet0.
    for (int i = 0; i < 8; ++i) {
        std::snprintf(key, sizeof key, "MPFwBankSet%d", i);
        MPT_SET_INT(key, s.MPFwBankSet[i]);
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "MPFwChannelSet%d", i);
        MPT_SET_INT(key, s.MPFwChannelSet[i]);
    }
    MPT_SET_INT("RmpPartialTHR", s.RmpPartialTHR);
    MPT_SET_INT("QBT_Qnty", s.bQBT_Qnty);
    MPT_SET_INT("EnVD", s.bEnVirtualDieRaid);
    MPT_SET_INT("SWLThreshold", s.wSWLThreshold);
    MPT_SET_INT("SwitchEcThreshold", s.wswith_ec_Threshold);
    MPT_SET_INT("cut_type", s.bcut_type);
    MPT_SET_INT("LPS_Disable", s.bLPS);
    MPT_SET_INT("EnFactoryBad", s.enEarlyBad);
    MPT_SET_INT("EnInheritFW", s.enLaterToEarly);
    MPT_SET_INT("EnEraseSearch", s.enEraseReBuildBad);
    MPT_SET_INT("EnInheritRDT", s.enInheritRDT);
    MPT_SET_INT("EnInheritSORTING", s.enInheritSORTING);
    MPT_SET_INT("EnAutoInherit", s.enAutoInherit);
    MPT_SET_INT("MPTPFormatMode", s.enMPTPFormatMode);
    MPT_SET_INT("FastBootTime", s.bFastBootTime);
    MPT_SET_INT("NormalFactor", s.wNormalFactor);
    MPT_SET_INT("EnRSABin", s.bRSABin);
    MPT_SET_INT("Enter_PLD_time", s.wEnter_PLD_time);
    MPT_SET_INT("DCO", s.wDCO_SYS);
    // The same wPECycleValue is also written under PE at the end, so both keys always carry one
    // value after a save.
    MPT_SET_INT("PECycle", s.wPECycleValue);
    MPT_SET_INT("ReadDisturbOpenBlock", s.dwReadDisturbOpenBlock);
    MPT_SET_INT("PageRaid", s.bPageRaid);
    MPT_SET_INT("EnIEEE", s.bEnIEEE);
    MPT_SET_INT("KeyMode", s.bEnKEYMode);
    MPT_SET_INT("AESMode", s.bEnAESMode);
    MPT_SET_INT("EnResetSmart", s.EnResetSmart);
    MPT_SET_INT("EnSetSmart", s.EnSetSmart);
    MPT_SET_INT("Smartbitmap", s.dwSmartbitmap);
    MPT_SET_INT("Smart_0C_Value", s.dwSmart_0C_Value);
    MPT_SET_INT("Smart_C0_Value", s.dwSmart_C0_Value);
    MPT_SET_INT("Smart_09_Value", s.dwSmart_09_Value);
    MPT_SET_INT("Smart_E9_Value", s.dwSmart_E9_Value);
    MPT_SET_INT("Smart_EA_Value", s.dwSmart_EA_Value);
    MPT_SET_INT("Smart_F1_Value", s.dwSmart_F1_Value);
    MPT_SET_INT("Smart_F2_Value", s.dwSmart_F2_Value);
    MPT_SET_INT("Smart_A8_Value", s.dwSmart_A8_Value);
    MPT_SET_INT("Smart_B1_Value", s.dwSmart_B1_Value);
    MPT_SET_INT("Smart_05_Value", s.dwSmart_05_Value);
    MPT_SET_INT("EnPartialGood", s.bEnPartialGood);
    MPT_SET_INT("EnPerformanceSet", s.bEnPerformanceSet);
    MPT_SET_INT("RemapThreshold", s.RmpTHR);
    MPT_SET_INT("VirtRemapThreshold", s.VRmpTHR);
    MPT_SET_INT("EnCodeBank", s.bEnCodeBank);
    MPT_SET_INT("FWLaterBBThreshold", s.bFWLaterBBTh);
    MPT_SET_INT("ParityInfoPlaneNum", s.bParityInfoPlaneNum);
    MPT_SET_INT("PatchPlane", s.bPatchPlane);
    MPT_SET_INT("EnSaveUncInfo", s.EnSaveUncInfo);
    MPT_SET_INT("PatchNandmem", s.bPatchNandmem);
    MPT_SET_INT("PerPlaneBad", s.wPerPlaneBad);
    MPT_SET_INT("EnUnLockFW", s.bEnUnLockFW);
    MPT_SET_INT("KT_LBBTh", s.KT_LBBTh);
    MPT_SET_INT("KT_PFTh", s.KT_PFTh);
    MPT_SET_INT("KT_EFTh", s.KT_EFTh);
    MPT_SET_INT("KT_ECCTh", s.KT_ECCTh);
    MPT_SET_INT("KT_FBBTh", s.KT_FBBTh);
    MPT_SET_INT("EnSwThrAuto", s.EnSwThrAuto);
    MPT_SET_INT("PE", s.wPECycleValue);
}

// The sort mode picks the key names for the same five limits: modes 1 and 3 write the Sort keys,
// mode 2 writes the Rdt keys, and any other mode writes neither set, leaving both sets of loaded
// lines as they were.
void WriteIniRDT(const char* path) {
    static constexpr const char* kSection = "RDT";
    const AP_RDT_Param_T& p = AP_RDT_Param;
    if (p.bRDTSortMode == 1 || p.bRDTSortMode == 3) {
        MPT_SET_INT("SortMaxBadBlockPerDie", p.wRdtMaxBadBlockPerDie);
        MPT_SET_INT("SortMaxBadBlockPerPlane", p.wRdtMaxBadBlockPerPlane);
        MPT_SET_INT("SortPgFailPerPlane", p.wRdtPgFailPerPlane);
        MPT_SET_INT("SortEraseFailPerPlane", p.wRdtEraseFailPerPlane);
        MPT_SET_INT("SortMaxReadFailBlock", p.wRdtMaxReadFailBlock);
    } else if (p.bRDTSortMode == 2) {
        MPT_SET_INT("RdtMaxBadBlockPerDie", p.wRdtMaxBadBlockPerDie);
        MPT_SET_INT("RdtMaxBadBlockPerPlane", p.wRdtMaxBadBlockPerPlane);
        MPT_SET_INT("RdtPgFailPerPlane", p.wRdtPgFailPerPlane);
        MPT_SET_INT("RdtEraseFailPerPlane", p.wRdtEraseFailPerPlane);
        MPT_SET_INT("RdtMaxReadFailBlock", p.wRdtMaxReadFailBlock);
    }
    MPT_SET_INT("AllBadperDrive", p.wRDTBadperDrive);
    MPT_SET_INT("ProgramBadperDrive", p.ProgramBadperDrive);
    MPT_SET_INT("EraseBadperDrive", p.EraseBadperDrive);
    MPT_SET_INT("EnScanFactoryBad", p.EnScanFactoryBad);
    MPT_SET_INT("LDPCTLCThreshold", p.LDPCTLCThreshold);
    MPT_SET_INT("LDPCSLCThreshold", p.LDPCSLCThreshold);
    MPT_SET_INT("LDPCMLCThreshold", p.LDPCMLCThreshold);
    MPT_SET_INT("LDPCSLC_MThreshold", p.LDPCSLC_MThreshold);
    MPT_SET_INT("EnEraseAll", p.EnEraseAll);
    MPT_SET_INT("EnNANDTest", p.EnNANDTest);
    MPT_SET_INT("NANDTestLoops", p.NANDTestLoops);
    MPT_SET_INT("NANDSLCTestLoops", p.NANDSLCTestLoops);
    MPT_SET_INT("LED_Feature", p.LED_Feature);
    MPT_SET_INT("RunLightOn_10MilliSec", p.RunLightOn_10MilliSec);
    MPT_SET_INT("RunLightOff_10MilliSec", p.RunLightOff_10MilliSec);
    MPT_SET_INT("PassLightOn_10MilliSec", p.PassLightOn_10MilliSec);
    MPT_SET_INT("PassLightOff_10MilliSec", p.PassLightOff_10MilliSec);
    MPT_SET_INT("FailLightOn_10MilliSec", p.FailLightOn_10MilliSec);
    MPT_SET_INT("FailLightOff_10MilliSec", p.FailLightOff_10MilliSec);
    MPT_SET_INT("RunSortingMode", p.RunSortingMode);
    MPT_SET_INT("EnECCInfo", p.EnECCInfo);
    MPT_SET_INT("wSpecialTestCase", p.wSpecialTestCase);
    MPT_SET_INT("FastRDTSort", p.FastRDTSort);
    MPT_SET_INT("bLED_OP", p.bLED_OP);
    MPT_SET_INT("ReadLoop", p.ReadLoop);
    MPT_SET_INT("SLCReadLoop", p.SLCReadLoop);
    MPT_SET_INT("SkipEraseStatus", p.SkipEraseStatus);
    MPT_SET_INT("SkipProgStatus", p.SkipProgStatus);
    MPT_SET_INT("ShowNandStatus", p.ShowNandStatus);
    MPT_SET_INT("tProgThreshold", p.tProgThreshold);
    MPT_SET_INT("ChecktproCount", p.ChecktproCount);
    // The ten separate fields are gathered into an array so that one loop can write TproBlock1 to
    // TproBlock10 in order.
    const uint16_t tpro[10] = {p.TproBlock1, p.TproBlock2, p.TproBlock3, p.TproBlock4, p.TproBlock5,
                               p.TproBlock6, p.TproBlock7, p.TproBlock8, p.TproBlock9, p.TproBlock10};
    for (int i = 0; i < 10; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "TproBlock%d", i + 1);
        MPT_SET_INT(key, tpro[i]);
    }
    MPT_SET_INT("TLCtProgThreshold", p.TLCtProgThreshold);
    MPT_SET_INT("EntProgTh", p.EntProgTh);
    MPT_SET_INT("EnPagetProgTh", p.EnPagetProgTh);
    MPT_SET_INT("TLCtProgThAssigmPage", p.TLCtProgThAssigmPage);
    MPT_SET_INT("TLCtProgPageStart", p.TLCtProgPageStart);
    MPT_SET_INT("TLCtProgPageEnd", p.TLCtProgPageEnd);
    MPT_SET_INT("TLCShiftReadCnt", p.TLCShiftReadCnt);
    MPT_SET_INT("SLCShiftReadCnt", p.SLCShiftReadCnt);
    MPT_SET_INT("Retrytype", p.Retrytype);
    MPT_SET_INT("RetryTableIndex", p.RetryTableIndex);
    MPT_SET_INT("Block_RW", p.Block_RW);
    MPT_SET_INT("EnDummyRead", p.EnDummyRead);
    MPT_SET_INT("EnRefineLDPCTh", p.EnRefineLDPCTh);
    MPT_SET_INT("SetRefineLDPCTh", p.SetRefineLDPCTh);
    MPT_SET_INT("RDTSearchRange", p.RDTSearchRange);
    MPT_SET_INT("ErrorBit_TH", p.ErrorBit_TH);
    MPT_SET_INT("SLC_CustomPageLevel", p.SLC_CustomPageLevel);
    MPT_SET_INT("TLC_CustomPageLevel", p.TLC_CustomPageLevel);
    MPT_SET_INT("CustomFullBlockUStar", p.CustomFullBlockUStar);
    MPT_SET_INT("CustomFullBlockUEnd", p.CustomFullBlockUEnd);
    MPT_SET_INT("EnPECycle", p.EnPECycle);
    MPT_SET_INT("PEBlockUStart", p.PEBlockUStart);
    MPT_SET_INT("PEBlockUEnd", p.PEBlockUEnd);
    MPT_SET_INT("EnFastBlockCheck", p.EnFastBlockCheck);
    MPT_SET_INT("FastBlockCheckLoop", p.FastBlockCheckLoop);
    MPT_SET_INT("FastBlock_CSBits", p.FastBlock_CSBits);
    MPT_SET_INT("FBB_Level", p.FBB_Level);
    MPT_SET_INT("PowerThrottle", p.PowerThrottle);
    MPT_SET_INT("CheckRDTCode", p.CheckRDTCode);
    MPT_SET_INT("MarkCacheFailDie", p.MarkCacheFailDie);
    MPT_SET_INT("BlockUnitStageWR", p.BlockUnitStageWR);
    MPT_SET_INT("StepTestCheck", p.StepTestCheck);
    MPT_SET_INT("N18ReclaimCheck", p.N18ReclaimCheck);
    MPT_SET_INT("FRetryindERetry", p.FRetryindERetry);
    MPT_SET_INT("DelaySectoRun", p.DelaySectoRun);
    MPT_SET_INT("RecordLastLoop", p.RecordLastLoop);
    MPT_SET_INT("RecordMinErrBit", p.RecordMinErrBit);
    MPT_SET_INT("EnableUartLog", p.EnableUartLog);
    MPT_SET_INT("BadBlockOverstop", p.BadBlockOverstop);
    MPT_SET_INT("SkipCheckFlashID", p.SkipCheckFlashID);
    MPT_SET_INT("GDPGetResult", p.GDPGetResult);
    MPT_SET_INT("RDTStop", p.RDTStop);
    MPT_SET_INT("Advance_TH", p.Advance_TH);
    MPT_SET_INT("Advance_PF", p.Advance_PF);
    MPT_SET_INT("Advance_ES", p.Advance_ES);
    MPT_SET_INT("Advance_ECC", p.Advance_ECC);
    MPT_SET_INT("Advance_BBP", p.Advance_BBP);
    MPT_SET_INT("Advance_BBD", p.Advance_BBD);
    MPT_SET_INT("Advance_BBDr", p.Advance_BBDr);
    MPT_SET_INT("Advance_Thremal", p.Advance_Thremal);
    MPT_SET_INT("AdjustBBThreshold", p.AdjustBBThreshold);
    MPT_SET_INT("ResultFilter", p.ResultFilter);
    MPT_SET_INT("AutoSorting", p.AutoSorting);
    MPT_SET_INT("RDT_Bin", p.RDT_Bin);
    // All five Level_Bin keys are written first, then all five Level_Value keys, in level order.
    const uint8_t bins[5] = {p.Level1_Bin, p.Level2_Bin, p.Level3_Bin, p.Level4_Bin, p.Level5_Bin};
    const uint16_t values[5] = {p.Level1_Value, p.Level2_Value, p.Level3_Value, p.Level4_Value, p.Level5_Value};
    for (int i = 0; i < 5; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "Level%d_Bin", i + 1);
        MPT_SET_INT(key, bins[i]);
    }
    for (int i = 0; i < 5; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "Level%d_Value", i + 1);
        MPT_SET_INT(key, values[i]);
    }
}

// Runs the six section writers in this fixed order against the engine's loaded text, then returns
// the engine's rewritten text; calling it also updates IDEMACapacity in AP_INIState through
// WriteIniFwSetting.
std::string MPToolIniText(const char* path) {
    WriteIniSetting(path);
    WriteIniTestItems(path);
    WriteIniDeviceSetting(path);
    WriteIniFlashSetting(path);
    WriteIniFwSetting(path);
    WriteIniRDT(path);
    return IniGetRewriteText();
}

bool SaveMPToolIni(const char* path) {
    // The returned text is not used here; the writers' changes to the engine's text are what
    // IniSaveMain saves.
    MPToolIniText(path);
    // Only a return of exactly 1 counts as success; any other value takes the failure path.
    if (IniSaveMain(path) == 1)
        return true;
    // A null path becomes an empty name, because building a std::string from a null pointer is
    // undefined.
    const std::string file = path ? path : "";
    LogPrint("######### - Save Ini fail: %s\n", file.c_str());
    // Goes through the notifier, so with no sink installed this message ends up in the debug log.
    settings::NotifyError("The file " + file + " could not be saved; the file on disk was left as it was!\n");
    return false;
}

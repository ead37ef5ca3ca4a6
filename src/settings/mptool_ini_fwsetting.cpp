// [FwSetting] and [RDSetting] of the MP-tool INI.
#include <cstdio>
#include <vector>

#include "settings/mptool_ini.h"
#include "settings/mptool_ini_values.h"

namespace {

// Lowest IdleHandleTime kept: a read value of 2 becomes 5, while 30 passes unchanged.
constexpr int kMinIdleHandleTime = 5;
// ORed into FunBitMap after the key is read, so this bit is set whatever the key holds: 0x05 gives
// 0x45.
constexpr uint8_t kFunBitMapAlwaysOn = 0x40;

// The prefixed-number lists of [FwSetting]: each key fills 16 entries from its start entry.
constexpr std::size_t kFwListChars = 119;
// Each list key fills one block of 16 entries. The four keys of a list cover entries 0 to 63, and
// the number in a key's name is its block's first entry counted from 1.
constexpr std::size_t kFwListItems = 16;
// Default for a missing DiePageRaid key: sixteen zero items, a whole block.
constexpr const char* kDiePageRaidDefault =
    "0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00";
// Default for a missing Performance_set_Value key: sixteen zero items in four-digit hex form, a
// whole block.
constexpr const char* kPerformanceDefault =
    "0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000";

// [RDSetting] DieMapLocation: 32 items, default "0x03" each.
constexpr std::size_t kDieMapItems = 32;
// Text limit handed to ReadNumberList for DieMapLocation. The built default (32 items of four
// characters and 31 commas) is 159 characters.
constexpr std::size_t kDieMapChars = 1023;

// Builds "0x03,0x03,...": the first item has no leading comma, the other 31 each have one.
std::string DieMapLocationDefault() {
    std::string text;
    for (std::size_t i = 0; i < kDieMapItems; ++i)
        text += i == 0 ? "0x03" : ",0x03";
    return text;
}

// Preformat type from [Setting] EnKeepPFormatSetting: 0 keeps the six keys as read,
// 1 to 6 selects exactly one type, anything above clears all six.
void ApplyKeepPFormatSetting(AP_INIState_T& s) {
    const int k = s.enKeepPFormatSetting;
    if (k == 0)
        return;
    // Each flag takes the comparison's result. So k == 3 sets enEraseReBuildBad to 1 and the other
    // five to 0, replacing whatever their keys gave.
    s.enEarlyBad = k == 1;
    s.enLaterToEarly = k == 2;
    s.enEraseReBuildBad = k == 3;
    s.enInheritRDT = k == 4;
    s.enInheritSORTING = k == 5;
    s.enAutoInherit = k == 6;
}

} // namespace

// Reads [FwSetting] into the staging AP_INIState and AP_FwSet. Some results depend on order inside
// this reader: the six preformat flags are read before ApplyKeepPFormatSetting may override them,
// and PE is read after PECycle. The list keys at the end go through ReadNumberList, and a refusal
// there returns false with r.error set.
bool ReadIniFwSetting(const char* path, MPToolIniRecords& r) {
    static constexpr const char* kSection = "FwSetting";
    AP_INIState_T& s = r.ini;
    AP_FwSet_T& fw = r.fw;

    MPT_INT(s.enExtendBlock, "EnExtendBlock", 0);
    MPT_INT(s.DefRatio, "DefPercentage", 30);
    MPT_INT(s.ResRatio, "ResPercentage", 68);
    MPT_INT(s.DiffRatioRange, "DiffRatioRange", 38);
    MPT_INT(s.LimitDefRatioRate, "LimitDefRatioRate", 55);
    MPT_INT(s.bVDNUM, "VDNUM", 32);
    MPT_INT(s.bMergeBUNUM, "MergeBUNUM", 5);
    MPT_INT(s.blastBadRation, "LastBadRation", 10);
    // Read directly rather than through a macro because one value feeds two fields. For example,
    // 32 gives IDEMACapacity 32 and fIDEMACapacity 3.2.
    const int idema = IniGetInt(kSection, "IDEMACapacity", 32, path);
    s.IDEMACapacity = mptool_ini::Narrow<uint16_t>(idema);
    // Tenths computed in double and stored as the nearest float, as every capacity in tenths is.
    s.fIDEMACapacity = static_cast<float>(idema * 0.1);
    // fDieCapacity takes the same tenths value; no key of its own is read.
    s.fDieCapacity = s.fIDEMACapacity;
    MPT_HEX(s.wManufactureID, "ManufactureID", 0x0);
    MPT_HEX(s.wProductionID, "ProductionID", 0x0);
    MPT_INT(s.bRefreshFreq, "RefreshFreq", 0);
    MPT_INT(s.bLimitSATASpeed, "LimitSATASpeed", 0);
    MPT_INT(s.wdef_percentage, "def_percentage", 0);
    MPT_INT(s.wCloseBlockRefreshThreshold, "CloseBlockRefreshThreshold", 0);
    MPT_INT(s.wHeaderBlockRefreshThreshold, "HeaderBlockRefreshThreshold", 0);
    MPT_INT(fw.LDPCRate1ReadEmptyThreshold, "LDPCRate1ReadEmptyThreshold", 78);
    MPT_INT(fw.LDPCRate2ReadEmptyThreshold, "LDPCRate2ReadEmptyThreshold", 72);
    MPT_INT(fw.LDPCRate3ReadEmptyThreshold, "LDPCRate3ReadEmptyThreshold", 66);
    MPT_INT(fw.LDPCRate4ReadEmptyThreshold, "LDPCRate4ReadEmptyThreshold", 36);
    MPT_INT(s.wecnt_thrshd0, "ecnt_thrshd0", 58);
    MPT_INT(s.wecnt_thrshd1, "ecnt_thrshd1", 69);
    MPT_INT(s.wecnt_thrshd2, "ecnt_thrshd2", 500);
    MPT_INT(s.wecnt_thrshd3, "ecnt_thrshd3", 500);
    MPT_INT(s.bthrottle_max_dies, "throttle_max_dies", 32);
    MPT_INT(s.bthrottle_lv_high, "throttle_lv_high", 90);
    MPT_INT(s.bthrottle_lv_mid, "throttle_lv_mid", 65);
    MPT_INT(s.bthrottle_HYST, "throttle_HYST", 5);
    MPT_HEX(s.dwG1_Emphasis, "G1_Emphasis", 0xFF000);
    MPT_HEX(s.dwG1_Amplitude, "G1_Amplitude", 0x536006);
    MPT_HEX(s.dwG2_Emphasis, "G2_Emphasis", 0xFF000);
    MPT_HEX(s.dwG2_Amplitude, "G2_Amplitude", 0x536006);
    MPT_HEX(s.dwG3_Emphasis, "G3_Emphasis", 0xFF000);
    MPT_HEX(s.dwG3_Amplitude, "G3_Amplitude", 0x536006);
    MPT_INT(s.bEQ_Step, "EQ_Step", 7);
    MPT_INT(s.wHSPDCapacity, "HSPDCapacity", 20);
    MPT_INT(s.wHSPDC_BLKQnty, "HSPDblkQnty", 32);
    MPT_INT(s.wFW_BLKQnty, "FWblkQnty", 21);
    MPT_INT(s.wGoodSuperBlocknum, "GoodSuperBlocknum", 0);
    MPT_INT(s.wCodeBlockThreshold, "CodeBlockThreshold", 0);
    MPT_INT(s.wSWLThreshold, "SWLThreshold", 64);
    MPT_INT(s.wswith_ec_Threshold, "SwitchEcThreshold", 64);
    MPT_INT(s.bcut_type, "cut_type", 0);
    MPT_INT(s.bLPS, "LPS_Disable", 1);
    MPT_INT(s.RemapEnable, "RemapEnable", 1);
    MPT_INT(s.WriteProtectAbort, "EnWriteProtect", 0);
    MPT_INT(s.QuickErase, "EnQuickErase", 0);
    MPT_INT(s.En_Pro_DS_Delay, "EnPorDSDelay", 1);
    MPT_INT(s.EnPld_lock_cpu, "EnPldlockcpu", 1);
    MPT_INT(s.EnSmart05Enable, "EnSmart05Enable", 0);
    MPT_INT(s.EnSmartB1Enable, "EnSmartB1Enable", 0);
    MPT_INT(s.EnSmartC7Enable, "EnSmartC7Enable", 0);
    MPT_INT(s.EnSmartA9Enable, "EnSmartA9Enable", 0);
    MPT_INT(s.EnSmartC4Enable, "EnSmartC4Enable", 0);
    MPT_INT(s.EnSmartC5Enable, "EnSmartC5Enable", 0);
    MPT_INT(s.EnSmart01Enable, "EnSmart01Enable", 0);
    MPT_INT(s.EnSaveUncInfo, "EnSaveUncInfo", 0);
    MPT_INT(s.EnVREFEnable, "EnVREFEnable", 0);
    MPT_INT(s.EnSmartC7_Display, "EnSmartC7_Display", 0);
    MPT_INT(s.EnSmartA9_Display, "EnSmartA9_Display", 0);
    MPT_INT(s.EnShowCustom_SMART, "EnShow_Custom_SMART", 0);
    MPT_INT(s.EnCustom_SMART, "EnCustom_SMART", 0);
    MPT_INT(s.EnSmartDisplayRawDataEnable, "EnSmartDisplayRawDataEnable", 0);
    MPT_INT(s.dwRead_Disturb, "Read_Disturb", 0);
    MPT_HEX(s.dwRead_Disturb_pc, "Read_Disturb_pc", 0x600);
    MPT_INT(s.KeepSATASpeed, "KeepSATASpeed", 0);
    MPT_INT(s.enDeviceSleep, "EnDeviceSleep", 0);
    MPT_INT(s.EnPowerLossDetect, "EnPowerLossDetect", 0);
    MPT_INT(s.EnSata2WorkAround, "EnSata2WorkAround", 0);
    MPT_INT(s.EnDisableLBA48, "EnDisableLBA48", 0);
    MPT_INT(s.enTrimCmd, "EnTrimCmd", 1);
    MPT_INT(fw.NBTFlushPairPage, "NBTFlushPairPage", 0);
    MPT_INT(fw.EnRegMap, "EnRegMap", 0);
    MPT_INT(fw.CustomerID, "CustomerID", 1);
    MPT_INT(fw.CustomizeUserLBA, "CustomizeUserLBA", 0);
    MPT_INT(fw.EnIoPadTimingSettingProfile, "EnIoPadTimingSettingProfile", 0);
    MPT_INT(fw.Set_Timingmode, "Set_Timingmode", 0);
    MPT_INT(s.IdleFlushTime, "IdleFlushTime", -1);
    MPT_INT(s.bCB_Mode, "EnCodeBlockLowPage", 0);
    MPT_INT(s.bEnSPI, "EnSPI", 0);
    MPT_INT(fw.SPI_IPC_Config, "SPI_IPC_Config", 0);
    MPT_INT(s.EnLDRAttriBit, "EnLDRAttriBit", 7);
    MPT_INT(s.enPesquinSmartC7, "EnPesquinSmartC7", 0);
    MPT_INT(s.bEnOPAL, "EnOPAL", 0);
    MPT_INT(s.bEnAES, "EnAES", 0);
    MPT_INT(s.bEnSM4, "EnSM4", 0);
    MPT_INT(s.bEnATA_SECURITY, "EnATA_SECURITY", 0);
    MPT_INT(s.bEnIEEE, "EnIEEE", 0);
    MPT_INT(s.bEnKEYMode, "KeyMode", 0);
    MPT_INT(s.bEnAESMode, "AESMode", 0);
    MPT_INT(s.bDisableHIPM, "DisableHIPM", 0);
    MPT_INT(s.bDisableDIPM, "DisableDIPM", 0);
    MPT_INT(s.bDisableAESMode, "DisableAES_F0", 0);
    MPT_INT(s.bEnPureSLC, "PureSLC", 0);
    MPT_INT(s.bEnPureTLC, "PureTLC", 0);
    MPT_INT(s.bNoOpCode, "NoOpCode", 0);
    MPT_INT(s.bEnSaveLog, "EnSaveLog", 0);
    MPT_INT(s.bEnPLD, "EnPLD", 0);
    MPT_INT(s.bEnPLP, "EnPLP", 0);
    MPT_INT(s.bEnSkipPF, "EnSkipPF", 0);
    MPT_INT(s.bEnSSC, "EnSSC", 0);
    MPT_INT(s.bUpdateIdentify, "UpdateIdentify", 0);
    MPT_INT(fw.HSPDThreshold, "HSPDThreshold", 10);
    MPT_INT(s.RmpFilter, "RemapFilter", 0);
    MPT_INT(s.RmpTHR, "RemapThreshold", 0);
    MPT_INT(s.VRmpTHR, "VirtRemapThreshold", 0);
    MPT_INT(s.RmpPartialTHR, "RmpPartialTHR", 0);
    MPT_INT(s.bPartialRemapPolicy, "PartialRemapPolicy", 0);
    MPT_INT(s.bEnSuperDie, "EnSuperDie", 0);
    MPT_INT(s.bDisableSmartC2, "DisableSmartC2", 0);
    MPT_INT(s.EnAssertionHang, "EnAssertionHang", 0);
    // Read first, then raised to kMinIdleHandleTime when below it. Values at or above the floor
    // pass as read.
    MPT_INT(fw.IdleHandleTime, "IdleHandleTime", 30);
    if (fw.IdleHandleTime < kMinIdleHandleTime)
        fw.IdleHandleTime = kMinIdleHandleTime;
    MPT_INT(fw.ThermalSensorType, "ThermalSensorType", 0);
    MPT_INT(fw.ExThermalSensorType, "ExThermalSensorType", 0);
    MPT_INT(s.bMaxThermal, "CusMaxThermal", 50);
    MPT_INT(s.bMinThermal, "CusMinThermal", 10);
    MPT_INT(s.bCurThermal, "CusCurThermal", 30);
    MPT_INT(s.bInternalThermal, "InternalThermal", 30);
    MPT_INT(s.bInternalMinThermal, "InternalMinThermal", 20);
    MPT_INT(s.bInternalMaxThermal, "InternalMaxThermal", 90);
    MPT_INT(s.bInternalScale, "InternalThermalScale", 100);
    MPT_INT(s.bOnfi3UnderClock, "Onfi3UnderClock", 0);
    MPT_INT(s.bEnThermalThrottle, "EnThermalThrottle", 0);
    MPT_INT64(s.wCapacitySectorHigh, "CapacitySectorHigh", 0);
    MPT_INT64(s.wCapacitySectorLow, "CapacitySectorLow", 0);
    // MPChannel, MPBank and the MP firmware lists read below are later rebuilt from the map check
    // boxes by RebuildMPFwLists before a save.
    MPT_INT(s.MPChannel, "MPChannel", 4);
    MPT_INT(s.MPBank, "MPBank", 1);
    // Like FwBankSet, each MPFwBankSet entry defaults to its index: a missing MPFwBankSet2 gives
    // 2.
    for (int i = 0; i < 8; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "MPFwBankSet%d", i);
        MPT_INT(s.MPFwBankSet[i], key, i);
    }
    for (int i = 0; i < 4; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "MPFwChannelSet%d", i);
        MPT_INT(s.MPFwChannelSet[i], key, i);
    }
    // Key and hex default for each of the seven bCwFormat bytes, in field order: entry i feeds
    // bCwFormat[i].
    static constexpr struct {
        const char* key;
        unsigned def;
    } kCwFormat[7] = {{"CwFormat_meta_size", 0x3}, {"CwFormat_meta_use", 0x0},  {"CwFormat_meta_cmp", 0x0},
                      {"CwFormat_mcrc_en", 0x1},   {"CwFormat_mcrc_mode", 0x1}, {"CwFormat_mpecc_en", 0x0},
                      {"CwFormat_mpecc_mode", 0x0}};
    for (int i = 0; i < 7; ++i)
        MPT_HEX(s.bCwFormat[i], kCwFormat[i].key, kCwFormat[i].def);
    MPT_INT(s.bCBwritedummy, "CBwritedummy", 1);
    MPT_INT(s.bQBT_Qnty, "QBT_Qnty", 3);
    MPT_INT(s.bEnVirtualDieRaid, "EnVD", 0);
    MPT_INT(s.bVirtualDieRaidNum, "VDieRaidNum", 0);
    // The six preformat flags are read here first. ApplyKeepPFormatSetting below may replace all
    // six, so it has to run after these reads.
    MPT_INT(s.enEarlyBad, "EnFactoryBad", 0);
    MPT_INT(s.enLaterToEarly, "EnInheritFW", 1);
    MPT_INT(s.enEraseReBuildBad, "EnEraseSearch", 0);
    MPT_INT(s.enInheritRDT, "EnInheritRDT", 0);
    MPT_INT(s.enInheritSORTING, "EnInheritSORTING", 0);
    MPT_INT(s.enAutoInherit, "EnAutoInherit", 0);
    MPT_INT(s.CheckRDTMode, "CheckRDTMode", 0);
    MPT_INT(s.enMPTPFormatMode, "MPTPFormatMode", 1);
    ApplyKeepPFormatSetting(s);
    MPT_INT(s.bChiprevision, "Chiprevision", 1);
    MPT_INT(s.enWWN, "EnWWN", 1);
    // With EnWWN off, OUI and UID are read again from this section, replacing the [DeviceSetting]
    // values read earlier in the load. With it on, those values stay.
    if (s.enWWN == 0) {
        MPT_TEXT(s.OUI, "OUI", "000000");
        MPT_WHOLE_TEXT(s.UID, "UID", "000000000");
    }
    MPT_INT(s.bEnCrossInherit, "EnCrossInherit", 1);
    MPT_INT(s.EnFillup_CB, "EnFillup_CB", 0);
    MPT_INT(s.bFastBootTime, "FastBootTime", 0);
    MPT_INT(s.bRSABin, "EnRSABin", 0);
    MPT_INT(s.wNormalFactor, "NormalFactor", 200);
    MPT_INT(s.wEnter_PLD_time, "Enter_PLD_time", 1000);
    MPT_INT(s.wPerformance_set, "Performance_set", 800);
    MPT_INT(s.wDCO_SYS, "DCO", 15);
    MPT_INT(s.wPECycleValue, "PECycle", 1500);
    MPT_INT(s.bSkipGdpEF, "SkipGdpEF", 0);
    MPT_INT(s.dwReadDisturbOpenBlock, "ReadDisturbOpenBlock", 8192);
    MPT_INT(s.FwLogBlkUnitQnty, "FwLogBlkUnitQnty", 0);
    MPT_INT(s.bPageRaid, "PageRaid", 0);
    MPT_INT(s.EnResetSmart, "EnResetSmart", 0);
    MPT_INT(s.EnSetSmart, "EnSetSmart", 0);
    MPT_INT(s.dwSmartbitmap, "Smartbitmap", 0);
    MPT_INT(s.dwSmart_0C_Value, "Smart_0C_Value", 0);
    MPT_INT(s.dwSmart_C0_Value, "Smart_C0_Value", 0);
    MPT_INT(s.dwSmart_09_Value, "Smart_09_Value", 0);
    MPT_INT(s.dwSmart_E9_Value, "Smart_E9_Value", 0);
    MPT_INT(s.dwSmart_EA_Value, "Smart_EA_Value", 0);
    MPT_INT(s.dwSmart_F1_Value, "Smart_F1_Value", 0);
    MPT_INT(s.dwSmart_F2_Value, "Smart_F2_Value", 0);
    MPT_INT(s.dwSmart_A8_Value, "Smart_A8_Value", 0);
    MPT_INT(s.dwSmart_B1_Value, "Smart_B1_Value", 0);
    MPT_INT(s.dwSmart_05_Value, "Smart_05_Value", 0);
    MPT_INT(s.bEnPartialGood, "EnPartialGood", 0);
    MPT_INT(s.bEnPerformanceSet, "EnPerformanceSet", 0);
    MPT_INT(s.bEnCodeBank, "EnCodeBank", 0);
    MPT_INT(s.bEnRaidByDie, "EnRaidByDie", 0);
    MPT_INT(s.bFWLaterBBTh, "FWLaterBBThreshold", 0);
    MPT_INT(s.bRmpPoolRatio, "RmpPoolRatio", 50);
    MPT_INT(s.bParityInfoPlaneNum, "ParityInfoPlaneNum", 2);
    MPT_INT(s.bPatchPlane, "PatchPlane", 0);
    MPT_INT(s.bPatchNandmem, "PatchNandmem", 0);
    MPT_INT(s.wPerPlaneBad, "PerPlaneBad", 40);
    MPT_INT(s.bEnUnLockFW, "EnUnLockFW", 0);
    MPT_INT(s.EraseHeader, "EraseHeader", 0);
    MPT_INT(s.KT_LBBTh, "KT_LBBTh", 0);
    MPT_INT(s.KT_PFTh, "KT_PFTh", 0);
    MPT_INT(s.KT_EFTh, "KT_EFTh", 0);
    MPT_INT(s.KT_ECCTh, "KT_ECCTh", 0);
    MPT_INT(s.KT_FBBTh, "KT_FBBTh", 0);
    MPT_INT(s.EnSwThrAuto, "EnSwThrAuto", 0);
    MPT_INT(s.wPECycleValue, "PE", 1500); // read last: PE decides over PECycle

    // One vector serves all eight block reads. Each loop writes only as many entries as the vector
    // holds after its read.
    std::vector<uint32_t> items;
    static constexpr const char* kDiePageRaidKeys[4] = {"DiePageRaid01", "DiePageRaid17", "DiePageRaid33",
                                                        "DiePageRaid49"};
    // Block k starts at entry k * 16: DiePageRaid33 is k = 2 and fills entries 32 to 47.
    for (std::size_t k = 0; k < 4; ++k) {
        if (!mptool_ini::ReadNumberList(kSection, kDiePageRaidKeys[k], kDiePageRaidDefault, kFwListChars, kFwListItems,
                                        path, items, r.error))
            return false;
        // Only items.size() entries are written: a list shorter than 16 leaves the rest of its
        // block at the staged value, unlike the cleared FlashSetting maps. An item above 0xFF
        // keeps only its low byte.
        for (std::size_t i = 0; i < items.size(); ++i)
            s.bDiePageRaid[k * kFwListItems + i] = static_cast<uint8_t>(items[i]);
    }
    static constexpr const char* kPerformanceKeys[4] = {"Performance_set_Value01", "Performance_set_Value17",
                                                        "Performance_set_Value33", "Performance_set_Value49"};
    // Same block scheme for the 64 performance values, stored as 16-bit entries, so an item keeps
    // only its low 16 bits.
    for (std::size_t k = 0; k < 4; ++k) {
        if (!mptool_ini::ReadNumberList(kSection, kPerformanceKeys[k], kPerformanceDefault, kFwListChars, kFwListItems,
                                        path, items, r.error))
            return false;
        for (std::size_t i = 0; i < items.size(); ++i)
            s.wPerformance_set_Value[k * kFwListItems + i] = static_cast<uint16_t>(items[i]);
    }
    return true;
}

// Reads [RDSetting]. Five of its keys go to the switch bytes in r.sw instead of AP_INIState, and
// they are committed together with the records.
bool ReadIniRDSetting(const char* path, MPToolIniRecords& r) {
    static constexpr const char* kSection = "RDSetting";
    AP_INIState_T& s = r.ini;

    MPT_INT(r.sw.IsAutoDetect, "IsAutoDetect", 0);
    MPT_INT(r.sw.DumpDebugFile, "DumpDebugFile", 0);
    MPT_INT(r.sw.EnGodMode, "EnGodMode", 0);
    MPT_INT(r.sw.DumpPftFile, "DumpPftFile", 0);
    MPT_INT(s.EnBKDMode, "EnBKDMode", 0);
    MPT_INT(s.EnBinEraseBuild, "EnBinEraseBuild", 0);
    MPT_INT(s.EnLoadDefectFromFile, "EnLoadDefectFromFile", 0);
    MPT_INT(s.EnCheckInherit, "CheckInherit", 0);
    MPT_INT(s.EnThermalLog, "EnThermalLog", 0);
    MPT_INT(s.Enassign_CB, "Enassign_CB", 0);
    MPT_INT(s.EnAutoGet_CBTh, "EnAutoGet_CBTh", 1);
    MPT_INT(s.En_FWUI, "En_FWUI", 0);
    // Read directly so the always-on bit can be added after narrowing to a byte.
    const int funBitMap = IniGetInt(kSection, "FunBitMap", 0, path);
    s.bFunBitMap = static_cast<uint8_t>(mptool_ini::Narrow<uint8_t>(funBitMap) | kFunBitMapAlwaysOn);
    MPT_INT(s.bforceNANDtype, "forceNANDtype", 0);
    MPT_INT(s.En_CodeCompare, "En_CodeCompare", 0);
    // Same key name as [FwSetting] PerPlaneBad, but this section's value goes to a different
    // field, with default 0.
    MPT_INT(s.wCreatePerPlanBad, "PerPlaneBad", 0);
    MPT_HEX(s.wDisableDozLog, "DisableDozLog", 0x1E);
    MPT_HEX(s.wDozFunBitMap, "DozFunBitMap", 0x0);
    MPT_INT(s.wdelaySec, "delaySec", 5000);
    MPT_INT(s.bdelayDieCondition, "delayDieCondition", 12);
    MPT_INT(s.bEnWriteDummyBin, "EnWriteDummyBin", 0);
    MPT_INT(s.bSetIF, "SetIF", 0);
    MPT_INT(s.rsa_type, "RSAtype", 0);
    MPT_INT(s.bIsSSV4, "IsIntelBOKB", 0);
    MPT_INT(s.bThrottleTHRD, "ThrottleTHRD", 0);
    MPT_INT(s.bThrottleDiv, "ThrottleDiv", 0);
    MPT_INT(s.bInheritIdentify, "InheritIdentify", 0);
    MPT_INT(s.werasedelaySec, "EraseDelaySec", 20);
    // EnCheckefuse defaults to 1, unlike the other switch bytes read in this section.
    MPT_INT(r.sw.EnCheckefuse, "EnCheckefuse", 1);
    MPT_INT(s.bEnKeepFWDPD, "EnKeepFWDPD", 1);
    MPT_INT(s.bCheckCBLoop, "CheckCBLoop", 0);
    MPT_INT(s.bEnRecovery, "EnRecoveryMode", 0);
    MPT_INT(s.SCSICMDTOValue, "SCSICMDTOValue", 10);
    MPT_INT(s.bCheckCH0CE0, "CheckCH0CE0", 0);
    MPT_INT(s.EnAutoTestMode, "AutoTestMode", 0);
    MPT_INT(s.EnInitTMCOnfi4, "InitTMCOnfi4", 0);
    MPT_INT(r.sw.DumpDBG, "DumpDBG", 0);
    MPT_INT(s.WordLinePage, "WordLinePage", 127);
    MPT_INT(s.ForceDisableDummyBin, "ForceDisableDummyBin", 0);

    std::vector<uint32_t> items;
    // The default text is built for this call, and the temporary string lives until ReadNumberList
    // returns.
    if (!mptool_ini::ReadNumberList(kSection, "DieMapLocation", DieMapLocationDefault().c_str(), kDieMapChars,
                                    kDieMapItems, path, items, r.error))
        return false;
    // DieMapLocation items are written from entry 0. Entries past the items returned keep their
    // staged values.
    for (std::size_t i = 0; i < items.size(); ++i)
        s.bDieMapLocation[i] = static_cast<uint8_t>(items[i]);
    return true;
}

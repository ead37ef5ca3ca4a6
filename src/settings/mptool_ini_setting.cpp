// [Setting] and [TestItems] of the MP-tool INI.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "settings/delay_setting.h"
#include "settings/mptool_ini.h"
#include "settings/mptool_ini_values.h"

namespace {
// Milliseconds per minute, for converting the TimeOut key.
constexpr int kMinuteMs = 60000;
// Five minutes in milliseconds, used when TimeOut gives no time.
constexpr int kZeroTimeOutMs = 300000;
// Largest accepted CheckSnLengthValue; out-of-range values are replaced by it.
constexpr int kMaxSnLength = 20;

// The watchdog time in milliseconds from minutes: 0 (and a negative value, which gives no
// time either) is 300,000; a time beyond the field is its largest value, never a short
// wrapped-around one.
uint32_t WatchdogMs(int minutes) {
    if (minutes <= 0)
        return kZeroTimeOutMs;
    // Multiplied in 64 bits so a large minute count cannot overflow int: the default 200 gives
    // 12,000,000 ms, while 100,000 minutes gives 6,000,000,000 and is clamped to 4,294,967,295.
    const auto ms = static_cast<int64_t>(minutes) * kMinuteMs;
    return static_cast<uint32_t>(std::min<int64_t>(ms, std::numeric_limits<uint32_t>::max()));
}
} // namespace

// Fills r.ini, the Delay refusal and three r.sw switches from [Setting]; the r.sw values reach the
// atomic globals only when CommitToGlobals runs after every reader has returned true.
bool ReadIniSetting(const char* path, MPToolIniRecords& r) {
    static constexpr const char* kSection = "Setting";
    AP_INIState_T& s = r.ini;

    MPT_INT(s.EnDumpFreeBlockInfo, "EnDumpFreeBlockInfo", 0);
    MPT_INT(s.EnUpdateFirmwareMode, "EnUpdateFirmwareMode", 0);
    MPT_TEXT(s.ProductModel, "ProductModel", "QH");
    MPT_INT(s.MPVersion, "MPVersion", 0);
    // Read as a plain int rather than through MPT_INT so WatchdogMs can map 0, negatives and huge
    // values before the unsigned field sees them.
    s.TimeOut = WatchdogMs(IniGetInt(kSection, "TimeOut", 200, path));
    MPT_INT(s.ConnectDevNum, "ConnectDevNum", 0);
    MPT_INT(s.EnBarCode, "EnBarCode", 0);
    MPT_INT(r.sw.EnableWorkOrder, "EnableWorkOrder", 0);
    MPT_INT(s.enKeepEraseCount, "EnKeepEraseCount", 0);
    MPT_INT(s.UpdateFirmwareA2B, "UpdateFirmwareA2B", 0);
    MPT_INT(s.EnBarCodeWWN, "EnWWNBarCode", 0);
    MPT_INT(s.EnCustomizeIdentify, "EnCustomizeIdentify", 0);
    MPT_INT(s.enKeepSmartInfo, "EnKeepSmartInfo", 0);
    MPT_INT(r.sw.EnNoCheckBridge, "EnNoCheckBridge", 0);
    // SataBusMode defaults to 2; like EnableWorkOrder and EnNoCheckBridge, it goes to r.sw, not
    // r.ini.
    MPT_INT(r.sw.SataBusMode, "SataBusMode", 2);
    MPT_INT(s.EnAutoExecuteAfterInputSn, "EnAutoExecuteAfterInputSn", 0);
    MPT_INT(s.BarCodeInputMode, "BarCodeInputMode", 0);
    MPT_INT(s.BarCodeInputMaxCnt, "BarCodeInputMaxCnt", 0);
    MPT_INT(s.EnAutoShowNextBarcodeInputbox, "EnAutoShowNextBarcodeInputbox", 0);
    MPT_INT(s.EnTenloweSnToWWN, "EnTenloweSnToWWN", 0);
    MPT_INT(s.EnTenloweLogResult, "EnTenloweLogResult", 0);
    MPT_INT(s.TenloweSnToWWNMode, "TenloweSnToWWNMode", 0);
    MPT_INT(s.EnCheckToolOnRemoteDisk, "EnCheckToolOnRemoteDisk", 1);
    MPT_INT(s.EnNoCheckPartition, "EnNoCheckPartition", 0);
    MPT_INT(s.EnListStylePanel, "EnListStylePanel", 1);
    // Whatever EnListStylePanel holds in the INI, the field ends as 1.
    s.EnListStylePanel = 1;
    MPT_INT(s.SupportCustIniFilePath, "SupportCustIniFilePath", 0);
    MPT_PATH(s.CustIniFilePath, "CustIniFilePath", "");
    MPT_INT(s.EnNoCheckRDTSn, "EnNoCheckRDTSn", 0);
    MPT_INT(s.EnPPID, "EnPPID", 0);
    // Row 17 is set here, after EnPPID has been read; [TestItems] does not read that row, so this
    // copy stands.
    s.enTestItemIndex[17] = s.EnPPID; // Write PPID follows the switch
    MPT_INT(s.EnPSID, "EnPSID", 0);
    MPT_INT(s.EnWriteLogFileNameEnd, "EnWriteLogFileNameEnd", 0);
    MPT_INT(s.EnORVEXWWN, "EnORVEXWWN", 0);
    MPT_INT(s.EnGetFlashParamTab, "EnGetFlashParamTab", 0);
    MPT_INT(s.EnCheckPairPage, "EnCheckPairPage", 1);
    MPT_INT(s.EnSelectDevice, "EnSelectDevice", 0);
    MPT_INT(s.EnORVEXRDTSN, "EnORVEXRDTSN", 0);
    MPT_INT(s.EnAutoAlignment, "EnAutoAlignment", 1);
    MPT_INT(s.EnAutoAlignmentByPortMapping, "EnAutoAlignmentByPortMapping", 0);
    MPT_INT(s.EnShowBarcodeInDeviceNumSequency, "EnShowBarcodeInDeviceNumSequency", 0);
    // Keys are numbered from 1 while the array is indexed from 0: DevicePortNum_1 fills
    // DevicePortNum[0] and DevicePortNum_16 fills [15].
    for (int i = 0; i < 16; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "DevicePortNum_%d", i + 1);
        MPT_INT(s.DevicePortNum[i], key, 0);
    }
    MPT_INT(s.bEnFlashPNnID, "EnFlashPNnID", 0);
    MPT_INT(s.EnDeleteVolumeBeforeMP, "EnDeleteVolumeBeforeMP", 0);
    MPT_INT(s.DelVolumeMode, "DelVolumeMode", 0);
    MPT_INT(s.EnReadOrvexSortingResult, "EnReadOrvexSortingResult", 0);
    MPT_HEX(s.dwDefaultDQSI, "DefaultDQSI", 0x8080808);
    MPT_HEX(s.dwDefaultDQSO, "DefaultDQSO", 0x8080808);
    MPT_INT(s.bDQSIORange, "DQSIORange", 2);
    MPT_INT(s.bShowDetailSTS, "ShowDetail", 0);
    MPT_INT(s.EnFeatureSettingII_UI, "EnFeatureSettingII_UI", 0);
    MPT_INT(s.EnIDEMAGroupBox, "EnIDEMAGroupBox", 1);
    MPT_INT(s.EnDefectBB, "EnDefectBBFun", 1);
    MPT_INT(s.EnEraseSearch, "EnEraseSearchFun", 1);
    MPT_INT(s.EnRDTInherit, "EnRDTInheritFun", 0);
    MPT_INT(s.EnSortingInherit, "EnSortingInheritFun", 1);
    MPT_INT(s.EnAutoInheritFun, "EnAutoInheritFun", 1);
    MPT_INT(s.bToolMode, "ToolMode", 0);
    MPT_INT(s.enKeepPFormatSetting, "EnKeepPFormatSetting", 0);
    MPT_INT(s.bCheckPara, "EnCheckPara", 0);
    MPT_INT(s.bParaIniVer, "EnParaIniVer", 2);
    MPT_INT(s.EnAutoTest, "EnAutoTest", 0);
    MPT_INT(s.EnSaveMPSetting, "EnSaveMPSetting", 1);
    MPT_INT(s.EnChangeID_UI, "EnChangeID_UI", 0);
    MPT_INT(s.bEnPowerOnSeq, "EnPowerOnSeq", 0);
    MPT_INT(s.EnPinMapping, "EnListPin", 0);
    MPT_INT(s.CheckGPIO, "CheckGPIO", 0);
    // A Delay that is no whole number from 0 to 65535 is not read into the 16-bit field (it
    // would wrap): the field takes the default, and START refuses while the refusal stands.
    MPT_INT(s.wDelay, "Delay", settings::kDelayDefaultMs);
    // The refusal is judged on the raw Delay text of the same fixed main text the readers use, not
    // on the number MPT_INT produced; a missing key is passed as an empty text.
    r.delayRefusal = settings::DelayRefusal(IniTextValue(IniGetMainText(), kSection, "Delay").value_or(""));
    if (!r.delayRefusal.empty())
        s.wDelay = settings::kDelayDefaultMs;
    MPT_INT(s.bShowFreeBlkInfo, "EnShowFreeBlkInfo", 0);
    MPT_TEXT(s.PackageID, "PackageID", "QHPK_001");
    MPT_INT(s.EnK1K2K3, "EnK1K2K3", 0);
    MPT_INT(s.EnAutoRefresh, "EnAutoRefresh", 0);
    MPT_INT(s.bAutoRefreshTime, "AutoRefreshTime", 30);
    MPT_INT(s.IDPageType, "IDPageType", 0);
    MPT_INT(s.EnReScanUSBIn, "EnReScanUSBIn", 0);
    MPT_INT(s.EnReScanUSBOut, "EnReScanUSBOut", 0);
    MPT_INT(s.bScanUSBFreq, "ScanUSBFreq", 3);
    MPT_INT(s.bScanUSBTime, "ScanUSBTimeSec", 3);
    MPT_INT(s.bAutoSaveIni, "AutoSaveIni", 1);
    MPT_INT(s.bUIKestri, "EnKTUI", 0);
    MPT_INT(s.bEnESDoubleCheck, "EnESDoubleCheck", 0);
    MPT_INT(s.EnOutputAutoMPResult, "EnOutputAutoMPResult", 0);
    MPT_INT(s.EnOutputAutoSORTResult, "EnOutputAutoSORTResult", 0);
    MPT_INT(s.EnNandSweepMP, "EnNandSweepMP", 0);
    MPT_INT(s.NurbStation, "NurbStation", 0);
    return true;
}

// Fills the test-item enables and their thresholds; it runs after ReadIniSetting and before
// ReadIniRDT, which may still change rows 14 and 15.
bool ReadIniTestItems(const char* path, MPToolIniRecords& r) {
    static constexpr const char* kSection = "TestItems";
    AP_INIState_T& s = r.ini;
    AP_RDT_Param_T& rdt = r.rdt;

    // Test-item enables, entry n = the item's row of the error-code table.
    MPT_INT(s.enTestItemIndex[1], "EnFlashModule", 1);
    MPT_INT(s.enTestItemIndex[3], "EnSataTest", 0);
    MPT_INT(s.enTestItemIndex[4], "EnFlashTest", 0);
    MPT_INT(s.enTestItemIndex[5], "EnDramTest", 0);
    MPT_INT(s.enTestItemIndex[6], "EnCheckPower", 0);
    MPT_INT(s.enTestItemIndex[7], "EnEraseResultBlocks", 0);
    MPT_INT(s.enTestItemIndex[8], "EnEraseAllBlocks", 0);
    MPT_INT(s.enTestItemIndex[9], "EnPreFormat", 0);
    MPT_INT(s.enTestItemIndex[10], "EnDownload", 0);
    MPT_INT(s.enTestItemIndex[11], "EnUpload", 0);
    MPT_INT(s.enTestItemIndex[12], "EnRWTest", 0);
    MPT_INT(s.enTestItemIndex[13], "EnCheckTables", 0);
    // ReadIniRDT later forces this row to 0 when SATA-link sorting is on with RDTStop at 0.
    MPT_INT(s.enTestItemIndex[15], "EnCheckRDTFW", 0);
    MPT_INT(s.enTestItemIndex[18], "EnSetMaxLBA", 0);
    MPT_INT(s.enTestItemIndex[20], "EnCopyImage", 0);
    MPT_INT(s.enTestItemIndex[21], "EnCheckTemperature", 0);
    MPT_INT(s.enTestItemIndex[38], "EnModifyDeviceInfo", 0);
    MPT_INT(s.enTestItemIndex[41], "EnClearSMART", 0);

    // The default 63 sets the low six bits.
    MPT_INT(s.CheckFlashMask, "CheckFlashMask", 63);
    MPT_INT(s.ucFlashTestDataPathThreshold, "FlashTestDataPathThreshold", 0);
    // The CacheTest* keys fill the NandSweep fields; EnCheckCacheTest below fills bEnNandSweep.
    MPT_INT(s.dwNandSweepLoop, "CacheTestLoop", 1000);
    MPT_INT(s.dwNandSweepBLK, "CacheTestBLK", 10);
    MPT_INT(s.ucNandSweepThreshold, "CacheTestThreshold", 0);
    MPT_INT64(s.SetMaxLBAValue, "SetMaxLBAValue", 0);
    MPT_PATH(s.CopyImagePath, "CopyImagePath", "");
    MPT_INT(s.EnGenImage, "EnGenImage", 0);
    MPT_INT(s.CheckMaxTemperatureValue, "CheckMaxTemperatureValue", 0);
    MPT_INT(s.enCheckSnLength, "EnCheckSnLength", 0);
    // Range-checked as a plain int before narrowing: above 20 or negative becomes 20 (30 or -1
    // both give 20), while 0..20 are kept; the default is 12.
    const int snLength = IniGetInt(kSection, "CheckSnLengthValue", 12, path);
    s.CheckSnLengthValue =
        mptool_ini::Narrow<uint8_t>(snLength > kMaxSnLength || snLength < 0 ? kMaxSnLength : snLength);
    MPT_INT(s.CheckPPIDLengthValue, "CheckPPIDLengthValue", 23);
    MPT_INT(s.EnCheckRemap, "EnCheckRemap", 0);
    MPT_TEXT(s.ucDRAMTestMode, "DRAMTestMode", "Normal");
    MPT_INT(s.bCheckFlashID, "EnCheckFlashID", 1);
    MPT_INT(s.bCheckCHCE, "EnCheckModuleCHCE", 1);
    MPT_INT(s.bCheckNandReset, "EnCheckNandReset", 1);
    MPT_INT(s.bCheckSectorBuf, "EnCheckSectorBuf", 1);
    MPT_INT(s.bCheckECCEngine, "EnCheckLDPCEngine", 1);
    MPT_INT(s.bCheckDataPath, "EnCheckDataPath", 1);
    MPT_INT(s.bEnNandSweep, "EnCheckCacheTest", 0);
    MPT_INT(rdt.CheckPPTmode, "CheckPPTmode", 0);
    // Same key name as RDTSearchRange in [RDT], but this one fills s.bSearchRange while ReadIniRDT
    // fills p.RDTSearchRange.
    MPT_INT(s.bSearchRange, "RDTSearchRange", 1);
    MPT_INT(s.bTestSwitchMode, "TestDA", 0);
    MPT_INT(s.bCheckFlashParam, "CheckFlashParam", 0);
    MPT_HEX(s.FlashParamThreshold, "FlashParamThreshold", 0x3);
    MPT_INT(s.bChecktProg, "ChecktProg", 0);
    MPT_INT(s.TProgramTimeThreshold, "TProgramTimeThreshold", 0);
    MPT_INT(s.bCheckVID, "EnCheckVID", 0);
    MPT_INT(s.bCheckUNIC, "EnCheckUNIC", 0);
    // Defaults for VIDThreshold_0..VIDThreshold_4 in index order, read as hex into
    // bCheckVIDThreshold[0..4].
    static constexpr unsigned kVidDefaults[5] = {0x2, 0x2, 0xE, 0x8, 0x0};
    for (int i = 0; i < 5; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "VIDThreshold_%d", i);
        MPT_HEX(s.bCheckVIDThreshold[i], key, kVidDefaults[i]);
    }
    MPT_HEX(s.wAssignBLK, "TproAssignBLK", 0xFFFF);
    MPT_INT(s.bEnCheckPower, "PowerCheck", 0);
    MPT_HEX(s.wCP_AssignBLK, "CheckPowerBLK", 0x0);
    MPT_HEX(s.wCP_AssignEndBLK, "CheckPowerEndBLK", 0x0);
    MPT_INT(s.wCP_Erase_TH, "CheckPowerEraseTH", 0);
    MPT_INT(s.wCP_Pro_TH, "CheckPowerProTH", 0);
    MPT_INT(s.wCP_Read_TH, "CheckPowerReadTH", 0);
    MPT_INT(s.bEnSMARTCheck, "EnSMARTCheck", 0);
    // Must come after EnClearSMART has been read into row 41 above, or the read would overwrite
    // this clearing.
    if (s.bEnSMARTCheck == 0)
        s.enTestItemIndex[41] = 0; // Clear/Set SMART needs the SMART check
    MPT_INT(s.bCheckM26N28, "ChecktM26N28", 0);
    MPT_INT(s.bSelectM26N28, "SelectM26N28", 0);
    MPT_INT(s.bIntelN28Type, "IntelN28Type", 0);
    MPT_HEX(s.wCheckM26N28AssignBLK, "AssignBLKChecktM26N28", 0x1);
    MPT_HEX(s.CheckTableFunBit, "CheckTableFunBit", 0x3);
    return true;
}

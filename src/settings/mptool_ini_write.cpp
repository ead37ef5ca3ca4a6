// Writing [Setting], [TestItems], [DeviceSetting] and [FlashSetting] back into the loaded text.
#include <cstdio>
#include <string>

#include "records/fixed_text.h"
#include "settings/delay_setting.h"
#include "settings/mptool_ini.h"
#include "settings/mptool_ini_values.h"
#include "zavuv/str_printf.h"

namespace {

// TimeOut is held in milliseconds and written in whole minutes; the division truncates, so an
// integer TimeOut of 150000 is written as 2.
constexpr int kMinuteMs = 60000;
// Row indexes into enTestItemIndex for rows that also gate a dependent key: the row decides both
// its own line and whether CopyImagePath or CheckMaxTemperatureValue is written.
constexpr int kItemCopyImage = 20;
constexpr int kItemCheckTemperature = 21;

// The 32 bytes of a map, channel by channel, each as "%02X," (the list ends with a comma).
std::string MapListText(const uint8_t* bytes) {
    // Builds 32 items of three characters each, so the result is always 96 characters; bytes 0x00
    // and 0x1F begin it as "00,1F,".
    std::string text;
    // "FF," plus its terminator takes 4 bytes, so 8 is enough for any byte.
    char item[8];
    // Reads exactly 32 consecutive bytes, so every caller's array must hold at least 32.
    for (int i = 0; i < 32; ++i) {
        std::snprintf(item, sizeof item, "%02X,", bytes[i]);
        text += item;
    }
    return text;
}

// A text field of the record as the key's value (a full field is taken whole).
template <std::size_t N> void SetText(const char* section, const char* key, const char (&field)[N]) {
    // The temporary std::string lives until the end of the full expression, so the pointer from
    // c_str() stays valid for the whole IniSetString call.
    IniSetString(section, key, std::string(settings::FieldText(field)).c_str());
}

} // namespace

// MPT_SET_INT expands to code that names kSection and path, so every writer declares both before
// using it; each call writes the field's value into the engine's text under that section.
void WriteIniSetting(const char* path) {
    static constexpr const char* kSection = "Setting";
    const AP_INIState_T& s = AP_INIState;
    SetText(kSection, "ProductModel", s.ProductModel);
    MPT_SET_INT("MPVersion", s.MPVersion);
    MPT_SET_INT("TimeOut", s.TimeOut / kMinuteMs);
    MPT_SET_INT("ConnectDevNum", s.ConnectDevNum);
    MPT_SET_INT("EnBarCode", s.EnBarCode);
    MPT_SET_INT("EnWWNBarCode", s.EnBarCodeWWN);
    MPT_SET_INT("EnKeepEraseCount", s.enKeepEraseCount);
    MPT_SET_INT("EnKeepSmartInfo", s.enKeepSmartInfo);
    // With the option off, neither key is written, so whatever lines the loaded text has for them
    // stay as they were.
    if (s.SupportCustIniFilePath != 0) {
        MPT_SET_INT("SupportCustIniFilePath", s.SupportCustIniFilePath);
        SetText(kSection, "CustIniFilePath", s.CustIniFilePath);
    }
    MPT_SET_INT("EnAutoAlignment", s.EnAutoAlignment);
    MPT_SET_INT("EnAutoAlignmentByPortMapping", s.EnAutoAlignmentByPortMapping);
    MPT_SET_INT("EnShowBarcodeInDeviceNumSequency", s.EnShowBarcodeInDeviceNumSequency);
    // Keys are 1-based while the array is 0-based: DevicePortNum[0] goes to DevicePortNum_1 and
    // DevicePortNum[15] to DevicePortNum_16.
    for (int i = 0; i < 16; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "DevicePortNum_%d", i + 1);
        MPT_SET_INT(key, s.DevicePortNum[i]);
    }
    MPT_SET_INT("EnSortingInheritFun", s.EnSortingInherit);
    MPT_SET_INT("ToolMode", s.bToolMode);
    MPT_SET_INT("EnKeepPFormatSetting", s.enKeepPFormatSetting);
    MPT_SET_INT("EnDeleteVolumeBeforeMP", s.EnDeleteVolumeBeforeMP);
    MPT_SET_INT("DelVolumeMode", s.DelVolumeMode);
    MPT_SET_INT("EnPowerOnSeq", s.bEnPowerOnSeq);
    MPT_SET_INT("EnListPin", s.EnPinMapping);
    MPT_SET_INT("CheckGPIO", s.CheckGPIO);
    // A Delay the load refused keeps its text in the file.
    if (settings::LoadedDelayRefusal().empty())
        MPT_SET_INT("Delay", s.wDelay);
    MPT_SET_INT("AutoSaveIni", s.bAutoSaveIni);
    MPT_SET_INT("EnKTUI", s.bUIKestri);
    MPT_SET_INT("EnESDoubleCheck", s.bEnESDoubleCheck);
    MPT_SET_INT("NurbStation", s.NurbStation);
}

void WriteIniTestItems(const char* path) {
    static constexpr const char* kSection = "TestItems";
    const AP_INIState_T& s = AP_INIState;
    // The highest row index used below is 41, so enTestItemIndex must hold at least 42 entries.
    const uint8_t* item = s.enTestItemIndex;
    MPT_SET_INT("CheckFlashMask", s.CheckFlashMask);
    // Every row the test-item list (and the command line's switches) can tick or untick is
    // written: a row left out kept its loaded line, so the next start ran it again.
    MPT_SET_INT("EnFlashModule", item[1]);
    MPT_SET_INT("EnSataTest", item[3]);
    MPT_SET_INT("EnFlashTest", item[4]);
    MPT_SET_INT("FlashTestDataPathThreshold", s.ucFlashTestDataPathThreshold);
    MPT_SET_INT("CacheTestLoop", s.dwNandSweepLoop);
    MPT_SET_INT("CacheTestBLK", s.dwNandSweepBLK);
    MPT_SET_INT("CacheTestThreshold", s.ucNandSweepThreshold);
    MPT_SET_INT("EnEraseResultBlocks", item[7]);
    MPT_SET_INT("EnEraseAllBlocks", item[8]);
    MPT_SET_INT("EnCheckRDTFW", item[15]);
    MPT_SET_INT("EnClearSMART", item[41]);
    MPT_SET_INT("EnPreFormat", item[9]);
    MPT_SET_INT("EnDownload", item[10]);
    MPT_SET_INT("EnRWTest", item[12]);
    MPT_SET_INT("EnCheckTables", item[13]);
    MPT_SET_INT("EnSetMaxLBA", item[18]);
    // Written through IniSetInt64 because MPT_SET_INT casts to int, which would cut a value above
    // the int range.
    IniSetInt64(kSection, "SetMaxLBAValue", s.SetMaxLBAValue, path);
    // The rows the list shows only while they are ticked: an untick goes into the line the
    // loaded text holds; a text without the line keeps none while the row is unticked.
    const std::string loaded = IniGetMainText();
    // Example: EnUpload row 11 unticked, with no EnUpload line in the text, writes nothing; with a
    // line present, it writes 0 into it; ticked, it always writes 1 or the row's value.
    const auto listedRow = [&](const char* key, int row) {
        if (item[row] != 0 || IniTextValue(loaded, kSection, key))
            MPT_SET_INT(key, item[row]);
    };
    listedRow("EnUpload", 11);
    listedRow("EnModifyDeviceInfo", 38);
    listedRow("EnCopyImage", kItemCopyImage);
    // Only while the row is ticked; when unticked, a loaded CopyImagePath line is left unchanged.
    if (item[kItemCopyImage] != 0)
        SetText(kSection, "CopyImagePath", s.CopyImagePath);
    listedRow("EnCheckTemperature", kItemCheckTemperature);
    if (item[kItemCheckTemperature] != 0)
        MPT_SET_INT("CheckMaxTemperatureValue", s.CheckMaxTemperatureValue);
    MPT_SET_INT("EnDramTest", item[5]);
    // Check Power is a row of the list only with its option; without it the row is cleared
    // on every refresh, and the loaded line stays for when the option is set again.
    if (s.bEnCheckPower != 0)
        MPT_SET_INT("EnCheckPower", item[6]);
    MPT_SET_INT("EnCheckFlashID", s.bCheckFlashID);
    MPT_SET_INT("EnCheckModuleCHCE", s.bCheckCHCE);
    MPT_SET_INT("EnCheckVID", s.bCheckVID);
    MPT_SET_INT("EnCheckUNIC", s.bCheckUNIC);
    MPT_SET_INT("EnCheckNandReset", s.bCheckNandReset);
    MPT_SET_INT("EnCheckSectorBuf", s.bCheckSectorBuf);
    MPT_SET_INT("EnCheckLDPCEngine", s.bCheckECCEngine);
    MPT_SET_INT("EnCheckDataPath", s.bCheckDataPath);
    MPT_SET_INT("EnCheckCacheTest", s.bEnNandSweep);
    MPT_SET_INT("ChecktProg", s.bChecktProg);
    MPT_SET_INT("TProgramTimeThreshold", s.TProgramTimeThreshold);
    MPT_SET_INT("ChecktM26N28", s.bCheckM26N28);
    MPT_SET_INT("SelectM26N28", s.bSelectM26N28);
    MPT_SET_INT("IntelN28Type", s.bIntelN28Type);
    // "%04X" pads to at least four hex digits: a block number of 0x12 is written as "0x0012".
    IniSetString(kSection, "TproAssignBLK", StrPrintf("0x%04X", s.wAssignBLK).c_str());
    IniSetString(kSection, "CheckPowerBLK", StrPrintf("0x%04X", s.wCP_AssignBLK).c_str());
    IniSetString(kSection, "CheckPowerEndBLK", StrPrintf("0x%04X", s.wCP_AssignEndBLK).c_str());
    IniSetString(kSection, "AssignBLKChecktM26N28", StrPrintf("0x%04X", s.wCheckM26N28AssignBLK).c_str());
    MPT_SET_INT("CheckPowerEraseTH", s.wCP_Erase_TH);
    MPT_SET_INT("CheckPowerProTH", s.wCP_Pro_TH);
    MPT_SET_INT("CheckPowerReadTH", s.wCP_Read_TH);
    MPT_SET_INT("EnSMARTCheck", s.bEnSMARTCheck);
}

void WriteIniDeviceSetting(const char* path) {
    static constexpr const char* kSection = "DeviceSetting";
    const AP_INIState_T& s = AP_INIState;
    // Only a non-empty field is written, so an empty ExtParaFile never blanks an existing line.
    if (s.ExtParaFile[0] != '\0')
        SetText(kSection, "ExtParaFile", s.ExtParaFile);
    SetText(kSection, "ModelNum", s.ModelNum);
    SetText(kSection, "FirmwareVer", s.FirmwareVer);
    SetText(kSection, "SerialString", s.SerialNum_String);
    SetText(kSection, "SNTime", s.sMPTimebitmap);
    SetText(kSection, "SerialNum", s.SerialNum);
    SetText(kSection, "EndSerialNum", s.EndSerialNum);
    MPT_SET_INT("SNAutoInc", s.bSNAutoInc);
    MPT_SET_INT("SNDecimal", s.bSNDecimal);
    MPT_SET_INT("SNInherit", s.bSNInherit);
    MPT_SET_INT("SNLength", s.iSNLength);
    // A zero value writes nothing, leaving any loaded IDE_UDMA5 line as it was.
    if (s.bIDE_UDMA5 != 0)
        MPT_SET_INT("IDE_UDMA5", s.bIDE_UDMA5);
    SetText(kSection, "OUI", s.OUI);
    SetText(kSection, "UID", s.UID);
    MPT_SET_INT("UIDAutoInc", s.bUIDAutoInc);
    MPT_SET_INT("UIDDecimal", s.bUIDDecimal);
    if (s.EnCustomizeIdentify != 0) {
        for (int i = 0; i < kIdentiyDataWords; ++i) {
            char key[32];
            // "%3.3d" pads the index to three digits: i = 7 gives "IdentiyData007"; the words come
            // from the global IdentiyData array, not from AP_INIState.
            std::snprintf(key, sizeof key, "IdentiyData%3.3d", i);
            SetText(kSection, key, IdentiyData[i]);
        }
    }
    if (s.EnVendorSpecific != 0)
        SetText(kSection, "VendorSpecific", s.VendorSpecific);
    MPT_SET_INT("DramProfile", s.bDramProfile);
    MPT_SET_INT("DramOnBoard", s.bDramOnboard);
    MPT_SET_INT("MPTCB_Threshold", s.bCB_Threshold);
    MPT_SET_INT("DieNumCount", s.bDieNumCount);
    MPT_SET_INT("LunNumCount", s.bLunNumCount);
    MPT_SET_INT("EnAutoLoadPara", s.EnAutoLoadPara);
    SetText(kSection, "ParaFilterString", s.ParaFilter_String);
    MPT_SET_INT("SNMountTime", s.bSNMountTime);
    MPT_SET_INT("EnEndSN", s.bEndSN);
    MPT_SET_INT("ConnectorType", s.bConnectorType);
    MPT_SET_INT("SATAParaCus", s.bSATAPara_Customer);
}

void WriteIniFlashSetting(const char* path) {
    static constexpr const char* kSection = "FlashSetting";
    const AP_INIState_T& s = AP_INIState;
    if (s.ExtFlashFile[0] != '\0')
        SetText(kSection, "ExtFlashFile", s.ExtFlashFile);
    SetText(kSection, "FlashUniName", s.FlashUniName);
    MPT_SET_INT("Channel", s.Channel);
    MPT_SET_INT("Bank", s.Bank);
    MPT_SET_INT("MaxChNum", s.bMaxChNum);
    MPT_SET_INT("MaxCENum", s.bMaxCENum);
    // One buffer serves all three loops; each snprintf rewrites it whole before it is used.
    char key[32];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(key, sizeof key, "FwBankSet%d", i);
        MPT_SET_INT(key, s.FwBankSet[i]);
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "FwChannelSet%d", i);
        MPT_SET_INT(key, s.FwChannelSet[i]);
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "LunSetC%d", i);
        // Written as 64-bit values so that LunMapSet entries beyond the int range are not cut.
        IniSetInt64(kSection, key, s.LunMapSet[i], path);
    }
    MPT_SET_INT("EnB0KB", s.bEnIntelB0KB);
    MPT_SET_INT("EnM26", s.bEnIntelM26ToN28);
    MPT_SET_INT("NandClass", s.beNandClassification);
    MPT_SET_INT("DefaultTiming", s.bAutoDetect);
    MPT_SET_INT("IseTLC", s.bIseTLC);
    MPT_SET_INT("IsiTLC", s.bIsiTLC);
    MPT_SET_INT("EnPureMLC", s.bEnPureMLC);
    MPT_SET_INT("EnSDML", s.bEnSDML_UI);
    MPT_SET_INT("ChangeIDList", s.bChangeSD_ID);
    // &[0][0] passes the two-dimensional map flattened in row order, and MapListText reads 32
    // bytes from there.
    IniSetString(kSection, "DieReMap", MapListText(&s.bBank_Ch_UI[0][0]).c_str());
    IniSetString(kSection, "DiePh", MapListText(&s.bBank_Ch_Ph[0][0]).c_str());
    IniSetString(kSection, "LunMap", MapListText(s.bLunMap).c_str());
}

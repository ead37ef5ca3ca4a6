// [DeviceSetting] and [FlashSetting] of the MP-tool INI.
#include <cstdio>
#include <cstring>
#include <vector>

#include "settings/mptool_ini.h"
#include "settings/mptool_ini_values.h"

namespace {

// The hex lists of [FlashSetting] fill a 32-byte work array that is cleared before each
// list, so a short list never inherits the tail of an earlier one.
constexpr std::size_t kListItems = 32;
// Passed to ReadHexList as the text limit for each of the three map lists, with kListItems as the
// item count.
constexpr std::size_t kListChars = 199;

// Reads one [FlashSetting] hex list (default "00") into the 32 bytes at destination. Items go into
// a zeroed work array first, so two items 0x0A and 0x1F give 0x0A, 0x1F and then 30 zero bytes. On
// a refused list it returns false with error set by ReadHexList, and destination is not touched.
bool ReadMapList(const char* path, const char* key, uint8_t* destination, std::string& error) {
    std::vector<uint32_t> items;
    if (!mptool_ini::ReadHexList("FlashSetting", key, "00", kListChars, kListItems, path, items, error))
        return false;
    uint8_t work[kListItems] = {};
    for (std::size_t i = 0; i < items.size(); ++i)
        work[i] = static_cast<uint8_t>(items[i]);
    // All 32 bytes are copied, so a map array is always replaced whole, never in part.
    std::memcpy(destination, work, sizeof work);
    return true;
}

} // namespace

// Reads [DeviceSetting] into the staging records. Keys read only under a condition, such as
// IdentiyData and VendorSpecific, keep the staged value (the current record's) when the condition
// is off.
bool ReadIniDeviceSetting(const char* path, MPToolIniRecords& r) {
    static constexpr const char* kSection = "DeviceSetting";
    AP_INIState_T& s = r.ini;

    MPT_PATH(s.ExtParaFile, "ExtParaFile", "Para.ini");
    // Cut, a serial-number text or the WWN counter (UID) would give other numbers than the
    // operator set: refused instead.
    MPT_WHOLE_TEXT(s.SerialNum, "SerialNum", "0123456789");
    MPT_TEXT(s.sMPTimebitmap, "SNTime", "2222222");
    MPT_WHOLE_TEXT(s.EndSerialNum, "EndSerialNum", "9999999999");
    MPT_WHOLE_TEXT(s.SerialNum_String, "SerialString", "YW_");
    MPT_TEXT(s.ModelNum, "ModelNum", "Dravo DVA770x SSD");
    MPT_TEXT(s.FirmwareVer, "FirmwareVer", "12345678");
    MPT_INT(s.bSNAutoInc, "SNAutoInc", 0);
    MPT_INT(s.bSNDecimal, "SNDecimal", 0);
    MPT_INT(s.bSNInherit, "SNInherit", 0);
    MPT_INT(s.iSNLength, "SNLength", 12);
    // A counter holding a character outside its base stays as written: START refuses it.
    // Turned into zeros, it would count the first numbers out again.
    MPT_INT(s.bSNErrReuse, "SNErrReuse", 0);
    MPT_INT(s.bIDE_UDMA5, "IDE_UDMA5", 0);
    MPT_TEXT(s.OUI, "OUI", "000000");
    MPT_WHOLE_TEXT(s.UID, "UID", "000000000");
    MPT_INT(s.bUIDAutoInc, "UIDAutoInc", 0);
    MPT_INT(s.bUIDDecimal, "UIDDecimal", 0);
    // EnCustomizeIdentify is not read in this section: its value is whatever the staging copy
    // holds here, from an earlier reader of this load or from the current records. Keys run
    // IdentiyData000, IdentiyData001 and on, three digits with leading zeros, one per identify
    // word.
    if (s.EnCustomizeIdentify != 0) {
        for (int i = 0; i < kIdentiyDataWords; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "IdentiyData%3.3d", i);
            MPT_TEXT(r.identify[i], key, "XXXXX");
        }
    }
    MPT_INT(s.EnKeepRDTSN, "EnKeepRDTSN", 0);
    MPT_INT(s.EnKeepRDTWWN, "EnKeepRDTWWN", 0);
    MPT_INT(s.EnVendorSpecific, "EnVendorSpecific", 0);
    // VendorSpecific is looked up only when the switch read just above is non-zero.
    if (s.EnVendorSpecific != 0)
        MPT_TEXT(s.VendorSpecific, "VendorSpecific", "Dravo SSD");
    MPT_TEXT(s.MSID, "MSID", "DRAVONIX");
    MPT_INT(s.EnHolmvardLockFWVersion, "EnHolmvardLockFWVersion", 0);
    MPT_INT(s.bDramProfile, "DramProfile", 0);
    MPT_INT(s.bDramOnboard, "DramOnBoard", 0);
    // The DramOnBoard key is still looked up, so the engine notes it for the lean text, but the
    // record holds 1 afterwards whatever it gave. bDieRemap is set to 0 without reading any key.
    s.bDramOnboard = 1;
    s.bDieRemap = 0;
    MPT_INT(s.bDownloadSPI, "DownloadSPI", 0);
    MPT_INT(s.bCB_Threshold, "MPTCB_Threshold", 0);
    MPT_INT(s.bDieNumCount, "DieNumCount", 0);
    MPT_INT(s.bLunNumCount, "LunNumCount", 0);
    MPT_INT(s.bQDP, "EnQDP", 0);
    MPT_INT(s.EnReGetLDK, "EnReGetLDK", 0);
    MPT_INT(s.bSNMountTime, "SNMountTime", 1);
    MPT_INT(s.bDeviceCount, "DeviceCount", 0);
    MPT_INT(s.bUnbalance, "EnUnbalance", 1);
    // As with DramOnBoard: EnUnbalance is looked up, then the record is set to 1.
    s.bUnbalance = 1;
    MPT_INT(s.bEndSN, "EnEndSN", 0);
    MPT_INT(s.bConnectorType, "ConnectorType", 0);
    MPT_INT(s.bSATAPara_Customer, "SATAParaCus", 0);
    MPT_INT(s.EnAutoLoadPara, "EnAutoLoadPara", 0);
    MPT_TEXT(s.ParaFilter_String, "ParaFilterString", "");
    return true;
}

bool ReadIniFlashSetting(const char* path, MPToolIniRecords& r) {
    static constexpr const char* kSection = "FlashSetting";
    AP_INIState_T& s = r.ini;

    MPT_PATH(s.ExtFlashFile, "ExtFlashFile", "Flash.ini");
    MPT_TEXT(s.FlashUniName, "FlashUniName", "WBG");
    MPT_INT(s.Channel, "Channel", 8);
    MPT_INT(s.Bank, "Bank", 2);
    // ReadMapList copies exactly kListItems bytes, so each destination must be that size. The
    // two-dimensional arrays are passed by their first byte.
    static_assert(sizeof s.bBank_Ch_UI == kListItems && sizeof s.bBank_Ch_Ph == kListItems &&
                  sizeof s.bLunMap == kListItems);
    // Evaluated left to right: a refused DieReMap stops before DiePh and LunMap are read. Maps
    // already copied stay only in the staging copy, which is not committed when the load stops.
    if (!ReadMapList(path, "DieReMap", &s.bBank_Ch_UI[0][0], r.error) ||
        !ReadMapList(path, "DiePh", &s.bBank_Ch_Ph[0][0], r.error) || !ReadMapList(path, "LunMap", s.bLunMap, r.error))
        return false;
    MPT_INT(s.bMaxChNum, "MaxChNum", 4);
    MPT_INT(s.bMaxCENum, "MaxCENum", 1);
    // Each FwBankSet entry defaults to its own index, so a missing FwBankSet5 gives 5.
    // FwChannelSet below does the same over 4 entries.
    for (int i = 0; i < 8; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "FwBankSet%d", i);
        MPT_INT(s.FwBankSet[i], key, i);
    }
    for (int i = 0; i < 4; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "FwChannelSet%d", i);
        MPT_INT(s.FwChannelSet[i], key, i);
    }
    for (int i = 0; i < 4; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "LunSetC%d", i);
        // LunSetC0 to LunSetC3 are read as 64-bit values into LunMapSet.
        MPT_INT64(s.LunMapSet[i], key, 0);
    }
    MPT_INT(s.bEnIntelB0KB, "EnB0KB", 0);
    MPT_INT(s.bEnIntelM26ToN28, "EnM26", 0);
    MPT_INT(s.bONFI4, "EnONFI4", 0);
    MPT_INT(s.beNandClassification, "NandClass", 0);
    MPT_INT(s.bAutoDetect, "DefaultTiming", 0);
    MPT_INT(s.bIseTLC, "IseTLC", 0);
    MPT_INT(s.bIsiTLC, "IsiTLC", 0);
    MPT_INT(s.bEnPureMLC, "EnPureMLC", 0);
    MPT_INT(s.bEnSDML_UI, "EnSDML", 0);
    MPT_INT(s.bChangeSD_ID, "ChangeIDList", 0);
    // ChangeIDList is looked up regardless, but it is kept only when EnChangeID_UI, taken from the
    // staging copy as it stands, is non-zero. Otherwise it is cleared.
    if (s.EnChangeID_UI == 0)
        s.bChangeSD_ID = 0;
    // These nine file names are host paths: one longer than its field stops the load.
    MPT_PATH(s.LDPCFile1, "LDPCFile1", "ldpc_rate1_page1.bin");
    MPT_PATH(s.LDPCFile2, "LDPCFile2", "ldpc_rate1_page2.bin");
    MPT_PATH(s.DEFAULTCmd, "DEFAULTCmd", "sdr_cmd.bin");
    MPT_PATH(s.DEFAULTOp, "DEFAULTOp", "sdr_op.bin");
    MPT_PATH(s.BESTCmd, "BESTCmd", "ddr23_cmd.bin");
    MPT_PATH(s.BESTOp, "BESTOp", "ddr23_op.bin");
    MPT_PATH(s.SDRCmdTAL, "SDRCmdTAL", "cmd_sdr.map");
    MPT_PATH(s.DDRCmdTAL, "DDRCmdTAL", "cmd_ddr23.map");
    MPT_PATH(s.OpTAL, "OpTAL", "op_map.map");
    return true;
}

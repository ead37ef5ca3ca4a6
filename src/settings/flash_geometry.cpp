/*
 * Applies a chosen flash part. GetGlobalParameter copies a FlashTable record and the settings in
 * AP_INIState into AP_FlashSet, AP_Flash, AP_FwSet and AP_OtSet. It also reads the timing file,
 * derives geometry and block shift, fills the firmware's ID list and normalises the serial counter
 * and UID. Its numbered steps run in the order later ones need: geometry and PairPageId are set
 * before FillFlashGeometry, CalcBlockShift and the page map use them. ChangeGlobalParameter looks
 * a part up by its unique name, applies it and returns the plane choice and three description
 * lines. FlashPartItems lists one vendor's parts.
 */
#include "settings/flash_geometry.h"

#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/flash_list.h"
#include "settings/notifier.h"
#include "settings/serial_mask.h"
#include "settings/tmc_dram.h"
#include "zavuv/flash_helpers.h"
#include "zavuv/log.h"

#include <cstring>

using settings::FieldText;
using settings::StoreText;

namespace {

// Copies the text of one fixed field into another whose size may differ, by way of FieldText and
// StoreText.
template <std::size_t N, std::size_t M> void CopyField(char (&dst)[N], const char (&src)[M]) {
    StoreText(dst, FieldText(src));
}

// Copies the switch flags one to one from the settings into the compact record, then derives the
// AES and key mode bits.
void CopySwitchGroup() {
    const AP_INIState_T& s = AP_INIState;
    AP_Flash_T& f = AP_Flash;
    f.enKeepEraseCount = s.enKeepEraseCount;
    f.bEnIntelB0KB = s.bEnIntelB0KB;
    f.RemapEnable = s.RemapEnable;
    f.bCB_Mode = s.bCB_Mode;
    f.bEnSPI = s.bEnSPI;
    f.enDeviceSleep = s.enDeviceSleep;
    f.enTrimCmd = s.enTrimCmd;
    f.bEnSuperDie = s.bEnSuperDie;
    f.bDisableSmartC2 = s.bDisableSmartC2;
    f.EnAssertionHang = s.EnAssertionHang;
    f.bDisableHIPM = s.bDisableHIPM;
    f.bDisableDIPM = s.bDisableDIPM;
    f.bDisableAESMode = s.bDisableAESMode;
    f.enPesquinSmartC7 = s.enPesquinSmartC7;
    f.bEnPureSLC = s.bEnPureSLC;
    f.bNoOpCode = s.bNoOpCode;
    f.bEnVirtualDieRaid = s.bEnVirtualDieRaid;
    f.bEnPLD = s.bEnPLD;
    f.WriteProtectAbort = s.WriteProtectAbort;
    f.QuickErase = s.QuickErase;
    f.En_Pro_DS_Delay = s.En_Pro_DS_Delay;
    f.EnPld_lock_cpu = s.EnPld_lock_cpu;
    f.EnSmart05Enable = s.EnSmart05Enable;
    f.EnSmartB1Enable = s.EnSmartB1Enable;
    f.EnSmartC7Enable = s.EnSmartC7Enable;
    f.EnSmartDisplayRawDataEnable = s.EnSmartDisplayRawDataEnable;
    f.bEnPLP = s.bEnPLP;
    f.bEnSkipPF = s.bEnSkipPF;
    f.bEnSSC = s.bEnSSC;
    f.EnSmartC4Enable = s.EnSmartC4Enable;
    f.EnVREFEnable = s.EnVREFEnable;
    f.EnSmartC7_Display = s.EnSmartC7_Display;
    f.KeepSATASpeed = s.KeepSATASpeed;
    f.bEnOPAL = s.bEnOPAL;
    f.bEnSaveLog = s.bEnSaveLog;
    f.bEnAES = s.bEnAES;
    f.bEnSM4 = s.bEnSM4;
    f.bEnATA_SECURITY = s.bEnATA_SECURITY;
    f.bEnIEEE = s.bEnIEEE;
    f.bEnThermalThrottle = s.bEnThermalThrottle;
    f.EnSmart01Enable = s.EnSmart01Enable;
    f.EnSmartC5Enable = s.EnSmartC5Enable;
    f.EnSaveUncInfo = s.EnSaveUncInfo;
    f.EnSmartA9Enable = s.EnSmartA9Enable;
    f.EnSmartA9_Display = s.EnSmartA9_Display;
    f.EnPowerLossDetect = s.EnPowerLossDetect;
    f.EnSata2WorkAround = s.EnSata2WorkAround;
    f.EnDisableLBA48 = s.EnDisableLBA48;

    // The AES mode bits follow bEnAESMode only while AES is on. bEnAES 1 with mode 2 gives bits
    // 0,1, and bEnAES 0 clears both whatever the mode.
    f.bAESMode1 = (s.bEnAES && s.bEnAESMode == 1) ? 1 : 0;
    f.bAESMode2 = (s.bEnAES && s.bEnAESMode == 2) ? 1 : 0;
    switch (s.bEnKEYMode) {
    case 0:
        f.bKEYMode1 = 0;
        f.bKEYMode2 = 0;
        break;
    case 1:
        f.bKEYMode1 = 1;
        f.bKEYMode2 = 0;
        break;
    case 2:
        f.bKEYMode1 = 0;
        f.bKEYMode2 = 1;
        break;
    default:
        break; // the pair stays as it was
    }
}

} // namespace

uint8_t InterfaceModeOf(uint8_t ucInterface, uint8_t current) {
    // Example: interfaces 1 and 6 give mode 1, and 3, 5 and 7 give mode 3. 0, 2, 4 and 8-10 give
    // themselves, and anything above 10 keeps current.
    switch (ucInterface) {
    case 1:
    case 6:
        return 1;
    case 3:
    case 5:
    case 7:
        return 3;
    default:
        return ucInterface <= 10 ? ucInterface : current;
    }
}

void GetGlobalParameter(uint16_t index) {
    // An index past the table falls back to record 0 with a log line, so FlashTable is never read
    // beyond its end. This includes any index ChangeGlobalParameter's uint16_t cast leaves at or
    // above kMaxFlashRecords.
    if (index >= kMaxFlashRecords) {
        LogPrint("GetGlobalParameter - flash index %d out of range, record 0 used\n", index);
        index = 0;
    }
    const FlashRecord& rec = FlashTable[index];
    AP_INIState_T& ini = AP_INIState;

    // 1-2. The chosen part into the settings record.
    if (ini.bEnFlashPNnID) {
        CopyField(ini.FlashFullName, rec.FlashFullName);
        std::memcpy(ini.STR_FlashID, rec.FlashID, sizeof ini.STR_FlashID);
    }
    CopyField(ini.FlashUniName, rec.FlashUniName);
    CopyField(ini.FlashFullName, rec.FlashFullName);

    // 3. Geometry.
    AP_FlashSet_T& set = AP_FlashSet;
    set.ucFlashMaker = rec.ucFlashMaker;
    set.ucCellType = rec.ucCellType;
    set.wBlocks = rec.wBlocks;
    set.wPages = rec.wPages;
    set.wPageSize = rec.wPageSize;
    set.ucDiePerCE = rec.ucDiePerCE;
    // Channel and CE counts come from the settings (MPChannel, MPBank), not from the part record.
    // DieMapInputFromRecords later reads ucBank from here.
    set.ucChannel = ini.MPChannel;
    set.ucBank = ini.MPBank;
    set.ucCEPerPackage = static_cast<uint8_t>(rec.ucCEPerPackage);
    set.ucLDPCMode = rec.ucLDPCMode;
    static_assert(sizeof set.FlashFullName == sizeof rec.FlashFullName);
    std::memcpy(set.FlashFullName, rec.FlashFullName, sizeof set.FlashFullName);
    set.ucPlanes = static_cast<uint8_t>(rec.ucPlanes);
    // A nonzero bPatchPlane replaces the record's plane count; 0 keeps it.
    if (ini.bPatchPlane != 0) {
        set.ucPlanes = ini.bPatchPlane;
        LogPrint("===========PATCH PLANE = %d\n", set.ucPlanes);
    }

    // 4. Part values of the compact record.
    AP_Flash_T& fl = AP_Flash;
    // The record's extend-block count is used only while enExtendBlock is set; otherwise it is 0.
    fl.wExtendBlock = ini.enExtendBlock ? rec.wExtendBlock : 0;
    fl.wDieOffset = rec.wDieOffset;
    fl.PairPageId = rec.PairPageId;
    fl.ucInterface = rec.ucInterface;
    fl.dwEndurance = rec.dwEndurance;
    fl.bOPCmdType = rec.bOPCmdType;
    // ucNandmem takes the record's bOPCmdType, so the two match unless a nonzero bPatchNandmem
    // replaces both.
    fl.ucNandmem = rec.bOPCmdType;
    fl.ucFlashParamByte = rec.ucFlashParamByte;
    fl.GPIO = rec.GPIO;
    if (ini.bPatchNandmem != 0) {
        fl.bOPCmdType = ini.bPatchNandmem;
        fl.ucNandmem = ini.bPatchNandmem;
        LogPrint("===========PATCH OPCmdType = %d\n, Nandmem=%d\n", fl.bOPCmdType, fl.ucNandmem);
    }

    // 5-6. Interface mode, then the timing sets it selects.
    AP_FwSet.ucInterface = rec.ucInterface;
    // The mode comes from the record's interface. The previous mode is passed in for values above
    // 10, which keep it.
    AP_FwSet.ucInterfaceMode = InterfaceModeOf(rec.ucInterface, AP_FwSet.ucInterfaceMode);
    ReadTMCIni(platform::ResolvePath("TMC.ini").string());

    // 7. Compact geometry and the shift code.
    FillFlashGeometry(set, fl);
    set.ucBlockShift = CalcBlockShift(set, fl).value_or(0);

    // 8-9. Firmware copies.
    std::memcpy(AP_FwSet.FlashID, rec.FlashID, sizeof AP_FwSet.FlashID);
    std::memcpy(AP_FwSet.FlashID2, rec.FlashID, sizeof AP_FwSet.FlashID2);
    AP_FwSet.bFlashID2Valid = 1;
    // The ID list is reduced to one zeroed entry that holds the part's first six ID bytes, with
    // its count set to 1, so it names only the chosen part.
    SelectIDList[0] = {};
    std::memcpy(SelectIDList[0].data(), rec.FlashID, 6);
    SelectIDNum = 1;
    LogPrint("ID(%d) 0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x  \n", 0, rec.FlashID[0], rec.FlashID[1], rec.FlashID[2],
             rec.FlashID[3], rec.FlashID[4], rec.FlashID[5]);
    AP_FwSet.DrvCurrent = ini.DrvCurrent;
    AP_FwSet.DefRatio = ini.DefRatio;
    AP_FwSet.ResRatio = ini.ResRatio;
    AP_FwSet.bEnSPI = ini.bEnSPI;
    AP_FwSet.bEnOPAL = ini.bEnOPAL;
    AP_FwSet.bEnAES = ini.bEnAES;
    AP_FwSet.bEnSM4 = ini.bEnSM4;
    AP_FwSet.bEnATA_SECURITY = ini.bEnATA_SECURITY;
    AP_FwSet.bEnIEEE = ini.bEnIEEE;
    AP_FwSet.bEnKEYMode = ini.bEnKEYMode;
    AP_FwSet.bEnAESMode = ini.bEnAESMode;

    // 10. Loader-block flags and signatures.
    fl.bLoaderFlag[0] = 1;
    fl.bLoaderFlag[1] = 0;
    fl.bLoaderFlag[2] = 0;
    StoreText(fl.LoaderBlocksSignature, kLoaderBlocksSignature);
    StoreText(fl.LoaderConfigSignature, kLoaderConfigSignature);

    // 11-12.
    CopySwitchGroup();
    CopyField(AP_OtSet.FirmwareVer, ini.FirmwareVer);
    CopyField(AP_OtSet.ModelNum, ini.ModelNum);
    CopyField(AP_OtSet.MSID, ini.MSID);

    // 13. Page map.
    const auto& map = PairPageMap(fl.PairPageId);
    // PairPageId was set from the record in step 4 and no patch changes it, so the page map
    // follows the part's pairing.
    std::memcpy(set.wPageMap, map.data(), sizeof set.wPageMap);

    // 14. Counter normalised by the mask.
    const std::string_view mask = FieldText(ini.SerialNum_String);
    // The mask counts are only logged. The counter itself is rewritten by NormaliseSerialCounter
    // from the mask and iSNLength.
    const SerialMaskCounts counts = CountSerialMask(mask);
    LogPrint("######### GetGlobalParameter - nSN_Stringlen %d , Number_length %d , nSN_Timelen %d \n", counts.fixed,
             counts.hashes, counts.percents);
    StoreText(ini.SerialNum, NormaliseSerialCounter(FieldText(ini.SerialNum), mask, ini.iSNLength));

    // 15-16.
    CopyField(AP_OtSet.OUI, ini.OUI);
    StoreText(ini.UID, NormaliseUID(FieldText(ini.UID)));
    // 17. The transport's working transfer mode follows the setting.
    gWorkingSataBusMode.store(SataBusMode.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

std::array<std::string, 3> FlashDescription() {
    static constexpr const char* kCell[] = {"SLC", "MLC", "TLC", "QLC"};
    // Cell types above 3 show as index 0, "SLC".
    const uint8_t cell = AP_FlashSet.ucCellType <= 3 ? AP_FlashSet.ucCellType : 0;
    static constexpr const char* kLdpc[] = {", LDPCMode: LDPC RATE1", ", LDPCMode: LDPC RATE2",
                                            ", LDPCMode: LDPC RATE3", ", LDPCMode: LDPC RATE4"};
    std::array<std::string, 3> lines;
    lines[0] = std::string("Type: ") + kCell[cell] + ", Die/CE: " + std::to_string(AP_FlashSet.ucDiePerCE) +
               ", TotalBlock: " + std::to_string(AP_FlashSet.wBlocks);
    // wPageSize is printed times 1024, so 16 prints as 16384.
    lines[1] = "BlockPage: " + std::to_string(AP_FlashSet.wPages) +
               ", PageSize: " + std::to_string(static_cast<unsigned>(AP_FlashSet.wPageSize) * 1024u);
    // LDPC modes 0-3 name a rate; any other value prints "NO value".
    lines[2] = "DieOffset: " + std::to_string(AP_Flash.wDieOffset) + "(unit)" +
               (AP_FlashSet.ucLDPCMode <= 3 ? kLdpc[AP_FlashSet.ucLDPCMode] : ", LDPCMode: NO value");
    return lines;
}

FlashChoiceView ChangeGlobalParameter() {
    const int index = FindFlashByName(FieldText(AP_INIState.FlashUniName));
    // The looked-up index is cast to uint16_t; GetGlobalParameter turns any result past its table
    // into record 0.
    GetGlobalParameter(static_cast<uint16_t>(index));
    static constexpr int kPlaneItems[] = {1, 2, 3, 4};
    FlashChoiceView view;
    // The plane choice is looked up by value among the items 1-4, after any bPatchPlane override.
    view.planeIndex = FindIndexOfInt(kPlaneItems, 4, AP_FlashSet.ucPlanes);
    view.lines = FlashDescription();
    return view;
}

std::optional<std::vector<std::string>> FlashPartItems(int vendorIndex) {
    // The vendor index must lie within both the loaded vendor count and the fixed vendor table.
    // Otherwise the operator is told and nothing is listed.
    if (vendorIndex < 0 || vendorIndex >= nFlashVendorCount || vendorIndex >= kMaxFlashVendors) {
        settings::ShowMessage("Please select a valid Flash Vendor!");
        return std::nullopt;
    }
    std::vector<std::string> items;
    // A vendor's records run from its FlashVendorStart entry up to the next entry, and never past
    // kMaxFlashRecords.
    const int first = FlashVendorStart[static_cast<std::size_t>(vendorIndex)];
    const int end = FlashVendorStart[static_cast<std::size_t>(vendorIndex) + 1];
    for (int i = first; i < end && i < kMaxFlashRecords; ++i) {
        const FlashRecord& rec = FlashTable[static_cast<std::size_t>(i)];
        // Each item reads like "NAME  /  FULL NAME (4CE)", with the CE count masked to one byte.
        items.push_back(std::string(FieldText(rec.FlashUniName)) + "  /  " + std::string(FieldText(rec.FlashFullName)) +
                        " (" + std::to_string(rec.ucCEPerPackage & 0xFF) + "CE)");
    }
    return items;
}

/*
 * Builds the FWDPD block of a system parameter image from the INI state, the flash and firmware
 * settings and the port's instance record. It then writes the block's values to a text log and can
 * dump the raw bytes. kSwitches gives 52 on/off members of AP_Flash_T an index, which
 * FlashFunctionSwitch maps to a member. BuildFwDpdBlock and UnpackSysParamPage pack and unpack
 * these switches into the words at 148 and 152 with the same bit layout, so the two must change
 * together. Other functions pack the geometry and timing sections, read the geometry and some
 * FWDPD fields back into the flash records, pick loader blocks and load the page-map word table.
 */
#include "zavuv/fwdpd_block.h"

#include "platform/paths.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/le_bytes.h"
#include "zavuv/log.h"
#include "zavuv/param_image.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The position in this list is the switch index used by both packers; reordering it moves bits in
// the image.
constexpr uint8_t AP_Flash_T::*kSwitches[] = {
    &AP_Flash_T::enKeepEraseCount,
    &AP_Flash_T::bEnIntelB0KB,
    &AP_Flash_T::RemapEnable,
    &AP_Flash_T::bCB_Mode,
    &AP_Flash_T::bEnSPI,
    &AP_Flash_T::enDeviceSleep,
    &AP_Flash_T::enTrimCmd,
    &AP_Flash_T::bEnSuperDie,
    &AP_Flash_T::bDisableSmartC2,
    &AP_Flash_T::EnAssertionHang,
    &AP_Flash_T::bDisableHIPM,
    &AP_Flash_T::bDisableDIPM,
    &AP_Flash_T::bDisableAESMode,
    &AP_Flash_T::enPesquinSmartC7,
    &AP_Flash_T::bEnPureSLC,
    &AP_Flash_T::bNoOpCode,
    &AP_Flash_T::bEnVirtualDieRaid,
    &AP_Flash_T::bEnPLD,
    &AP_Flash_T::WriteProtectAbort,
    &AP_Flash_T::QuickErase,
    &AP_Flash_T::En_Pro_DS_Delay,
    &AP_Flash_T::EnPld_lock_cpu,
    &AP_Flash_T::EnSmart05Enable,
    &AP_Flash_T::EnSmartB1Enable,
    &AP_Flash_T::EnSmartC7Enable,
    &AP_Flash_T::EnSmartDisplayRawDataEnable,
    &AP_Flash_T::bEnPLP,
    &AP_Flash_T::bEnSkipPF,
    &AP_Flash_T::bEnSSC,
    &AP_Flash_T::EnSmartC4Enable,
    &AP_Flash_T::EnVREFEnable,
    &AP_Flash_T::EnSmartC7_Display,
    &AP_Flash_T::KeepSATASpeed,
    &AP_Flash_T::bEnOPAL,
    &AP_Flash_T::bEnSaveLog,
    &AP_Flash_T::bEnAES,
    &AP_Flash_T::bEnSM4,
    &AP_Flash_T::bEnATA_SECURITY,
    &AP_Flash_T::bEnIEEE,
    &AP_Flash_T::bEnThermalThrottle,
    &AP_Flash_T::EnSmart01Enable,
    &AP_Flash_T::EnSmartC5Enable,
    &AP_Flash_T::EnSaveUncInfo,
    &AP_Flash_T::EnSmartA9Enable,
    &AP_Flash_T::EnSmartA9_Display,
    &AP_Flash_T::EnPowerLossDetect,
    &AP_Flash_T::EnSata2WorkAround,
    &AP_Flash_T::EnDisableLBA48,
    &AP_Flash_T::bAESMode1,
    &AP_Flash_T::bAESMode2,
    &AP_Flash_T::bKEYMode1,
    &AP_Flash_T::bKEYMode2,
};

// An index outside the list reads as off.
bool Sw(int i) {
    const uint8_t* p = FlashFunctionSwitch(i);
    return p && *p;
}

// v x 0.925 rounded up, in integers (a binary 0.925 would round some exact products up).
uint16_t Scaled925(uint16_t v) {
    // Worked values: 1000 gives 925; 3 gives (2775 + 999) / 1000 = 3, so 2.775 rounds up; 1 gives
    // 1. The product fits in 32 bits for any 16-bit v.
    return static_cast<uint16_t>((static_cast<uint32_t>(v) * 925u + 999u) / 1000u);
}

// Writes "name value" lines with CRLF endings, reading values back from the block at the same
// offsets BuildFwDpdBlock used, plus some INI and firmware settings. The file name holds the port,
// the serial number (up to 21 chars or the first NUL) and the local month, day, hour and minute. A
// second run on the same port and serial in the same minute overwrites the file.
void WriteLog(uint8_t port, std::span<const uint8_t> k) {
    const AP_INIState_T& s = RunINIState();
    const AP_Instance_T& inst = AP_Instance[port];
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char name[160];
    std::snprintf(name, sizeof name, "FWDPD_%d_%s_%02d%02d%02d%02d.ms0", port + 1,
                  platform::SafeFileNameComponent(std::string(inst.sSerialNum, strnlen(inst.sSerialNum, 21))).c_str(),
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    const std::filesystem::path dir = platform::ProgramDir() / "log";
    std::error_code ec;
    // A directory error is ignored here; the fopen below reports the failure.
    std::filesystem::create_directories(dir, ec);
    std::FILE* f = std::fopen((dir / name).string().c_str(), "wb");
    if (!f) {
        LogPrint("Port(%d) FWDPD log %s cannot be created\n", port + 1, name);
        return;
    }
    // b prints one byte, w a little-endian 16-bit word and d a little-endian 32-bit word as
    // unsigned.
    auto b = [&](const char* n, std::size_t at) { std::fprintf(f, "%s %d\r\n", n, k[at]); };
    auto w = [&](const char* n, std::size_t at) { std::fprintf(f, "%s %d\r\n", n, GetLe16(k, at)); };
    auto d = [&](const char* n, std::size_t at) { std::fprintf(f, "%s %u\r\n", n, GetLe32(k, at)); };
    b("bIdleFlushTime", 0);
    b("bRefreshFreq", 1);
    b("bThermalSensorType", 2);
    b("bMaxThermal", 3);
    b("bMinThermal", 4);
    b("bCurThermal", 5);
    b("bEnCodeBlkSlcMode", 7);
    b("bLimitSATASpeed", 8);
    b("bcut_type", 9);
    b("bLPS", 10);
    for (int i = 0; i < 8; ++i)
        std::fprintf(f, "Bank_rmp[%d] %d\r\n", i, k[16 + i]);
    for (int i = 0; i < 4; ++i)
        std::fprintf(f, "Ch_rmp[%d] %d\r\n", i, k[24 + i]);
    for (int i = 0; i < 32; ++i)
        std::fprintf(f, "ldrblk[%d] %d\r\n", i, k[28 + i]);
    w("wRsvdRate", 92);
    w("wdef_percentage", 94);
    w("wCloseBlockRefreshThreshold", 96);
    w("wHeaderBlockRefreshThreshold", 98);
    w("wCEExtendBlock", 100);
    w("wIdleHandleTime", 102);
    w("wecnt_thrshd0", 104);
    w("wecnt_thrshd1", 106);
    w("wecnt_thrshd2", 108);
    w("wecnt_thrshd3", 110);
    w("wldpc_Read_Empty_Threshold", 112);
    w("wHSPDCapacity", 114);
    w("wHSPD_BLK_Qnty", 116);
    w("wGoodSuperBlocknum", 118);
    w("wCodeBlockThreshold", 120);
    w("wManufactureID", 122);
    w("wProductionID", 124);
    w("wNormal_BLK_Qnty", 126);
    d("dwEndurance", 128);
    d("dwCustomerID", 132);
    d("dwFunctionEnable", 136);
    d("dwCapacitySectorLow", 140);
    d("dwCapacitySectorHigh", 144);
    std::fprintf(f, "dwfunction_0 %x\r\n", GetLe32(k, 148));
    std::fprintf(f, "dwfunction_1 %x\r\n", GetLe32(k, 152));
    d("dwRead_Disturb", 156);
    w("wSWLThreshold", 160);
    w("wswith_ec_Threshold", 162);
    d("G1_Emphasis", 164);
    d("G1_Amplitude", 168);
    d("G2_Emphasis", 172);
    d("G2_Amplitude", 176);
    d("G3_Emphasis", 180);
    d("G3_Amplitude", 184);
    b("bthrottle_max_dies", 188);
    b("bthrottle_lv_high", 189);
    b("bthrottle_lv_mid", 190);
    b("bthrottle_HYST", 191);
    d("dwFeatureID", 192);
    w("wThermalReadingBase", 388);
    b("bThermalDegreeBase", 390);
    w("wScanBlockUnit", 14);
    d("dwDramType", 392);
    b("ConnectorType", 488);
    // The two values are Set_Timingmode and the timing mode of the second after-setfeature entry,
    // each printed as two digits.
    std::fprintf(f, "TIMING_SETTING_AFTER_SETFEATURE_%02d%02d\r\n", AP_FwSet.Set_Timingmode,
                 AP_FwSet.timing_setting_after_setfeature[1].bTiming_mode);
    // The value is banks x channels x dies per CE.
    std::fprintf(f, "PARA_%01d\r\n", AP_FlashSet.ucBank * AP_FlashSet.ucChannel * AP_FlashSet.ucDiePerCE);
    std::fprintf(f, "bVDNUM %d\r\n", s.bVDNUM);
    std::fprintf(f, "bMergeBUNUM %d\r\n", s.bMergeBUNUM);
    std::fprintf(f, "blastBadRation %d\r\n", s.blastBadRation);
    std::fprintf(f, "wFW_BLKQnty %d\r\n", s.wFW_BLKQnty);
    std::fprintf(f, "wHSPDC_BLKQnty %d\r\n", s.wHSPDC_BLKQnty);
    std::fprintf(f, "wHSPDCapacity %d\r\n", s.wHSPDCapacity);
    std::fprintf(f, "fDieCapacity %f\r\n", static_cast<double>(s.fDieCapacity));
    std::fprintf(f, "Set_Timingmode %d\r\n", AP_FwSet.Set_Timingmode);
    std::fprintf(f, "wDCO_SYS %d\r\n", s.wDCO_SYS);
    std::fprintf(f, "bEnVirtualDieRaid %d\r\n", s.bEnVirtualDieRaid);
    std::fprintf(f, "bEnPureTLC %d\r\n", s.bEnPureTLC);
    std::fprintf(f, "bEnPureSLC %d\r\n", s.bEnPureSLC);
    std::fprintf(f, "DefRatio %d\r\n", s.DefRatio);
    std::fprintf(f, "fIDEMACapacity %4.1f\r\n", static_cast<double>(s.fIDEMACapacity));
    w("wLogBlkUnit", 496);
    std::fclose(f);
}

} // namespace

uint8_t* FlashFunctionSwitch(int index) {
    return FlashFunctionSwitch(AP_Flash, index);
}

// Returns the switch member of the given record, or null for any index outside 0 to 51.
uint8_t* FlashFunctionSwitch(AP_Flash_T& flash, int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kSwitches)))
        return nullptr;
    return &(flash.*kSwitches[index]);
}

// Needs the image to reach kSysParamAreaEnd and writes only the kFwDpdSize bytes at kFwDpdOffset.
// Bytes it skips keep whatever the image held: byte 0 when IdleFlushTime is 256 or more, 112 when
// the LDPC mode is 4 or more, the PHY words and byte 408 when neither branch below applies, and
// 396 to 403 when bVDNUM is above 64.
bool BuildFwDpdBlock(uint8_t port, std::span<uint8_t> image) {
    if (port >= kApPortCount || image.size() < kSysParamAreaEnd) {
        LogPrint("Port(%d) FWDPD: image of %zu bytes is too short\n", port + 1, image.size());
        return false;
    }
    // The MP channel and CE lists, rebuilt exactly as the flash parameter page does.
    std::array<uint8_t, kFlashParamPageSize> scratch{};
    BuildFlashParamPage(port, scratch);
    const AP_INIState_T& s = RunINIState();
    const AP_Instance_T& inst = AP_Instance[port];
    const std::span<uint8_t> k = image.subspan(kFwDpdOffset, kFwDpdSize);
    // A LUN count of 0 is taken as 1: it indexes and divides below.
    const uint8_t luns = s.bLunNumCount ? s.bLunNumCount : 1;

    if (s.IdleFlushTime < 256)
        k[0] = static_cast<uint8_t>(s.IdleFlushTime);
    k[1] = s.bRefreshFreq;
    k[2] = AP_FwSet.ThermalSensorType;
    k[3] = s.bMaxThermal;
    k[4] = s.bMinThermal;
    k[5] = s.bCurThermal;
    // The die-page RAID entry is picked by LUN count: 4 LUNs gives index 3.
    k[6] = s.bDiePageRaid[(luns - 1) % 64];
    k[7] = 1; // no setting sets the code-block SLC switch
    k[8] = s.bLimitSATASpeed;
    k[9] = s.bcut_type;
    k[10] = s.bLPS;
    k[11] = s.bLunNumCount;
    // With bVDNUM 16 and 4 LUNs this byte is 4.
    k[12] = static_cast<uint8_t>(s.bVDNUM / luns);
    k[13] = AP_FlashSet.ucDiePerCE;
    PutLe16(k, 14, inst.wScanBlockUnit);
    std::memcpy(k.data() + 16, s.MPFwBankSet, 8);
    std::memcpy(k.data() + 24, s.MPFwChannelSet, 4);
    std::memcpy(k.data() + 28, inst.bLoaderBlockMap, 32);
    for (int i = 0; i < 32; ++i)
        LogPrint("ldrblk[%d] = %d\n", i, k[28 + i]);
    PutLe16(k, 92, s.ResRatio);
    PutLe16(k, 94, s.wdef_percentage);
    PutLe16(k, 96, s.wCloseBlockRefreshThreshold);
    PutLe16(k, 98, s.wHeaderBlockRefreshThreshold);
    PutLe16(k, 100, s.enExtendBlock ? AP_Flash.wExtendBlock : 0);
    PutLe16(k, 102, AP_FwSet.IdleHandleTime);
    PutLe16(k, 104, s.wecnt_thrshd0);
    PutLe16(k, 106, s.wecnt_thrshd1);
    PutLe16(k, 108, s.wecnt_thrshd2);
    PutLe16(k, 110, s.wecnt_thrshd3);
    const uint16_t readEmpty[] = {AP_FwSet.LDPCRate1ReadEmptyThreshold, AP_FwSet.LDPCRate2ReadEmptyThreshold,
                                  AP_FwSet.LDPCRate3ReadEmptyThreshold, AP_FwSet.LDPCRate4ReadEmptyThreshold};
    if (AP_FlashSet.ucLDPCMode < 4)
        PutLe16(k, 112, readEmpty[AP_FlashSet.ucLDPCMode]);
    PutLe16(k, 114, Scaled925(s.wHSPDCapacity));
    PutLe16(k, 116, inst.wHSPD_BLK_Qnty_Count);
    PutLe16(k, 118, s.wGoodSuperBlocknum);
    PutLe16(k, 120, s.wCodeBlockThreshold);
    PutLe16(k, 122, s.wManufactureID);
    PutLe16(k, 124, s.wProductionID);
    PutLe16(k, 126, static_cast<uint16_t>(inst.TotalGoodBU - s.wHSPDCFixRation - s.wFW_BLKQnty));
    PutLe32(k, 128, AP_Flash.dwEndurance);
    PutLe32(k, 136, 0);
    PutLe32(k, 140, s.wCapacitySectorLow);
    PutLe32(k, 144, s.wCapacitySectorHigh);
    // Bit i of the first word holds switch i, except bit 16, which stays 0. Bits 0 to 11 of the
    // second word hold switches 32 to 43.
    uint32_t f0 = 0, f1 = 0;
    for (int i = 0; i < 32; ++i)
        if (i != 16 && Sw(i))
            f0 |= 1u << i;
    for (int i = 0; i < 12; ++i)
        if (Sw(32 + i))
            f1 |= 1u << i;
    // Bit 12 holds switch 45 and bit 13 switch 44, out of index order. Switches 49 to 51 go into
    // neither word.
    f1 |= (Sw(45) ? 1u : 0u) << 12 | (Sw(44) ? 1u : 0u) << 13 | (Sw(46) ? 1u : 0u) << 14 | (Sw(47) ? 1u : 0u) << 15 |
          (Sw(48) ? 1u : 0u) << 16;
    PutLe32(k, 148, f0);
    PutLe32(k, 152, f1);
    PutLe32(k, 156, s.dwRead_Disturb);
    PutLe16(k, 160, s.wSWLThreshold);
    PutLe16(k, 162, s.wswith_ec_Threshold);
    // Connector types 0 to 2 pick the connector byte and the six PHY words; only type 0 uses the
    // larger third value.
    if (s.bConnectorType <= 2) {
        static constexpr uint8_t kConnector[] = {3, 7, 6};
        k[488] = kConnector[s.bConnectorType];
        const uint32_t g3 = s.bConnectorType == 0 ? 1044480u : 61440u;
        const uint32_t phy[] = {0, 5464070, 0, 5464070, g3, 5464070};
        for (std::size_t i = 0; i < 6; ++i)
            PutLe32(k, 164 + 4 * i, phy[i]);
        k[408] = 0;
    }
    // Written after the connector defaults, so customer PHY values and the EQ step replace them.
    if (s.bSATAPara_Customer) {
        const uint32_t phy[] = {s.dwG1_Emphasis,  s.dwG1_Amplitude, s.dwG2_Emphasis,
                                s.dwG2_Amplitude, s.dwG3_Emphasis,  s.dwG3_Amplitude};
        for (std::size_t i = 0; i < 6; ++i)
            PutLe32(k, 164 + 4 * i, phy[i]);
        k[408] = s.bEQ_Step;
    }
    k[188] = s.bthrottle_max_dies;
    k[189] = s.bthrottle_lv_high;
    k[190] = s.bthrottle_lv_mid;
    k[191] = s.bthrottle_HYST;
    // Present positions, 4 x CE + channel within each die, as the die map counts them.
    std::memset(k.data() + 196, 0xFF, 64);
    std::memset(k.data() + 260, 0xFF, 128);
    int n = 0;
    for (int die = 0; die < AP_FlashSet.ucDiePerCE && die < 4; ++die)
        for (int e = 0; e < 8; ++e)
            for (int c = 0; c < 4; ++c)
                if (s.bBank_Ch_UI[c][e] == 1 && n < 64) {
                    const int pos = 32 * die + 4 * e + c;
                    k[260 + pos] = static_cast<uint8_t>(n);
                    k[196 + n] = static_cast<uint8_t>(pos);
                    ++n;
                }
    PutLe16(k, 388, inst.wThermalTS);
    k[390] = s.bInternalThermal;
    PutLe32(k, 392, s.bDramProfile);
    // The two words step with bVDNUM: 12 gives 3900 and 8000; 40 gives 4000 and 12500.
    if (s.bVDNUM <= 64) {
        PutLe32(k, 396, s.bVDNUM <= 8 ? 3650u : s.bVDNUM <= 16 ? 3900u : 4000u);
        PutLe32(k, 400, s.bVDNUM <= 8 ? 6000u : s.bVDNUM <= 16 ? 8000u : 12500u);
    }
    PutLe32(k, 404, s.dwRead_Disturb_pc);
    PutLe16(k, 412, inst.FixHSPD_BadBlkNum);
    PutLe16(k, 414, s.wNormalFactor);
    PutLe32(k, 416, s.dwReadDisturbOpenBlock);
    PutLe16(k, 420, Scaled925(s.wDCO_SYS));
    PutLe16(k, 422, s.wPerformance_set_Value[(luns - 1) % 64]);
    std::memcpy(k.data() + 424, s.b_die_2_cech_GDP, 64);
    PutLe16(k, 490, s.RmpPartialTHR);
    k[492] = s.bInternalMinThermal;
    k[493] = s.bInternalMaxThermal;
    k[494] = s.bInternalScale;
    PutLe16(k, 496, inst.wLogBlkUnit);

    // Logged after every field is written, since WriteLog reads the block back.
    WriteLog(port, k);
    if (s.EnSaveMPSetting) {
        char raw[32];
        std::snprintf(raw, sizeof raw, "DPD_D_%02d.raw", port + 1);
        WriteDumpFileLogged(raw, k.data(), k.size());
    }
    return true;
}

// The low bits come from the profile table for profiles 0 to 11, or 0 otherwise. The DQ width, DM
// ratio and ODT settings add 0x08, 0x10 and 0x20. Profile 5 with DQ width 1 gives 4 | 8 = 12.
uint16_t DramConfigFlags() {
    const AP_INIState_T& s = RunINIState();
    static constexpr uint8_t kProfile[] = {0, 1, 2, 3, 3, 4, 0, 1, 2, 3, 3, 4};
    uint16_t flags = s.bDramProfile < 12 ? kProfile[s.bDramProfile] : 0;
    if (s.bDRAM_DQ_WIDTH == 1)
        flags |= 0x08;
    if (s.bDRAM_DM_RATIO == 2)
        flags |= 0x10;
    if (s.bDRAM_ODT_SET == 1)
        flags |= 0x20;
    return flags;
}

// Fills the geometry section from AP_FlashSet, DefRatio and the DRAM flags; byte 10 is not
// written.
bool PackSysPageGeometry(std::span<uint8_t> image) {
    if (image.size() < kSysParamAreaEnd)
        return false;
    const AP_FlashSet_T& fs = AP_FlashSet;
    const std::span<uint8_t> g = image.subspan(kSysGeometryOffset, kSysGeometrySize);
    g[0] = fs.ucFlashMaker;
    g[1] = fs.ucCellType;
    PutLe16(g, 2, fs.wBlocks);
    PutLe16(g, 4, fs.wPages);
    PutLe16(g, 6, fs.wPageSize);
    g[8] = fs.ucDiePerCE;
    g[9] = fs.ucPlanes;
    g[11] = fs.ucLDPCMode;
    g[12] = fs.ucBlockShift;
    g[13] = fs.ucChannel;
    g[14] = fs.ucBank;
    g[15] = fs.ucCEPerPackage;
    PutLe16(g, 16, RunINIState().DefRatio);
    PutLe16(g, 18, DramConfigFlags());
    return true;
}

bool PackSysPageTiming(std::span<uint8_t> image) {
    if (image.size() < kSysParamAreaEnd)
        return false;
    PackNandTimingSet(image, kSysTimingOffset, AP_FwSet.timing_setting_after_setfeature[0]);
    return true;
}

// Unpacks into the global records and the INI state's FwChannelSet.
bool UnpackSysParamPage(AP_Instance_T& instance, std::span<const uint8_t> image) {
    return UnpackSysParamPage(instance, image,
                              SysParamRecords{&AP_FlashSet, &AP_Flash, &AP_FwSet, RunINIState().FwChannelSet});
}

// Reverses PackSysPageGeometry, except for the DRAM flags. From the FWDPD block it reads back only
// the LDPC threshold, extend block, ResRatio, switches and bank and channel sets. It also copies
// the 64-byte firmware info text.
bool UnpackSysParamPage(AP_Instance_T& /*instance*/, std::span<const uint8_t> image, const SysParamRecords& to) {
    if (image.size() < kSysParamAreaEnd)
        return false;
    const std::span<const uint8_t> g = image.subspan(kSysGeometryOffset, kSysGeometrySize);
    AP_FlashSet_T& fs = *to.flashSet;
    AP_Flash_T& flash = *to.flash;
    AP_FwSet_T& fw = *to.fwSet;
    fs.ucFlashMaker = g[0];
    fs.ucCellType = g[1];
    fs.wBlocks = GetLe16(g, 2);
    fs.wPages = GetLe16(g, 4);
    fs.wPageSize = GetLe16(g, 6);
    fs.ucDiePerCE = g[8];
    fs.ucPlanes = g[9];
    fs.ucLDPCMode = g[11];
    fs.ucBlockShift = g[12];
    fs.ucChannel = g[13];
    fs.ucBank = g[14];
    fs.ucCEPerPackage = g[15];
    fw.DefRatio = GetLe16(g, 16);
    const std::span<const uint8_t> k = image.subspan(kFwDpdOffset, kFwDpdSize);
    uint16_t* readEmpty[] = {&fw.LDPCRate1ReadEmptyThreshold, &fw.LDPCRate2ReadEmptyThreshold,
                             &fw.LDPCRate3ReadEmptyThreshold, &fw.LDPCRate4ReadEmptyThreshold};
    // The LDPC mode just read from the image picks which threshold gets the word at 112.
    if (fs.ucLDPCMode < 4)
        *readEmpty[fs.ucLDPCMode] = GetLe16(k, 112);
    flash.wExtendBlock = GetLe16(k, 100);
    fw.ResRatio = GetLe16(k, 92);
    const uint32_t f0 = GetLe32(k, 148), f1 = GetLe32(k, 152);
    auto set = [&flash](int i, bool on) {
        if (uint8_t* p = FlashFunctionSwitch(flash, i))
            *p = on ? 1 : 0;
    };
    // Mirrors the packing in BuildFwDpdBlock; switch 16 and switches 49 to 51 keep their current
    // values.
    for (int i = 0; i < 32; ++i)
        if (i != 16)
            set(i, (f0 >> i) & 1u);
    for (int i = 0; i < 12; ++i)
        set(32 + i, (f1 >> i) & 1u);
    set(45, (f1 >> 12) & 1u);
    set(44, (f1 >> 13) & 1u);
    set(46, (f1 >> 14) & 1u);
    set(47, (f1 >> 15) & 1u);
    set(48, (f1 >> 16) & 1u);
    std::memcpy(flash.FwBankSet, k.data() + 16, 8);
    std::memcpy(to.fwChannelSet, k.data() + 24, 4);
    std::memcpy(fw.FwInfo, image.data() + kSysIdTextOffset, 64);
    // The ID text at byte 766 is compared by prefix; a match loads both fixed loader signatures.
    const char* id = reinterpret_cast<const char*>(image.data() + 766);
    if (std::memcmp(id, "ZKO", 3) == 0 || std::memcmp(id, "QH5515", 6) == 0 || std::memcmp(id, "QH5513", 6) == 0) {
        // Switches 53 and 54 lie outside the 52-switch group: nothing to clear there.
        std::memcpy(flash.LoaderBlocksSignature, kLoaderBlocksSignature, sizeof kLoaderBlocksSignature);
        std::memcpy(flash.LoaderConfigSignature, kLoaderConfigSignature, sizeof kLoaderConfigSignature);
    }
    return true;
}

void UnpackSysPageReserved() {}

// Takes the first two set bits among the low four of byte 28 as loader block numbers: 0b1010 gives
// blocks 1 and 3. With fewer than two set bits the remaining entries keep their old values, and
// the result is still true.
bool PickLoaderBlocks(AP_Instance_T& instance, std::span<const uint8_t> area) {
    if (area.size() < 29)
        return false;
    const uint8_t map = area[28];
    int m = 0;
    for (uint16_t bit = 0; bit < 4 && m < 2; ++bit)
        if (map & (1u << bit))
            instance.wLoaderBlock[m++] = bit;
    return true;
}

// Matches the first 16 bytes of the page against the current loader-block signature.
bool IsLoaderBlockSignature(std::span<const uint8_t> page) {
    return page.size() >= 16 && std::memcmp(page.data(), AP_Flash.LoaderBlocksSignature, 16) == 0;
}

bool UnpackSysPageWordTable(std::span<const uint8_t> page) {
    return UnpackSysPageWordTable(page, wPageMap);
}

// Reads kPageMapEntries little-endian words starting at byte 928 of the page.
bool UnpackSysPageWordTable(std::span<const uint8_t> page, uint16_t (&pageMap)[kPageMapEntries]) {
    if (page.size() < 1184)
        return false;
    for (int i = 0; i < kPageMapEntries; ++i)
        pageMap[i] = GetLe16(page, 928 + 2 * static_cast<std::size_t>(i));
    return true;
}

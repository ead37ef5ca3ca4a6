#pragma once
// AP_FwSet: firmware settings ([FwSetting] part, TMC timing sets, copies made by the
// flash derivation) and the system firmware's code map. In-memory only.
#include <cstdint>

#pragma pack(push, 1)
// One NAND interface timing set as TMC.ini fills it (160 bytes).
struct NandTimingSet_T {
    uint16_t NPU; // only set 0's value is used
    uint8_t bData_IF;
    uint8_t bTiming_mode;
    uint8_t bDQS_n;
    uint8_t bRE;
    uint8_t bODT;
    uint8_t bOutput_Drive_Strength;
    uint8_t bScramble;
    uint8_t bnops_rty_th0;
    uint8_t bnops_rty_th1;
    uint8_t bnops_rty_th2;
    uint8_t bnops_rty_th3;
    uint8_t bVref;
    uint16_t wnops_tmr_unit0;
    uint16_t wnops_tmr_unit1;
    uint16_t wnops_tmr_unit2;
    uint16_t wnops_tmr_unit3;
    uint16_t wnifc_timing_set;
    uint8_t bReserved0[2];
    uint32_t dnphy_io_tx[4];
    uint32_t dnphy_io_rx[4];
    uint32_t dnphy_io_delay[4];
    uint32_t dnphy_delay_sel[4];
    uint32_t dnifc_dps_mask[4];
    uint32_t dnphy_actl_con[4];
    uint32_t dnifc_cur_odt_ctl[4];
    uint32_t pll_flash_actl;
    uint8_t bReserved1[18];
};
static_assert(sizeof(NandTimingSet_T) == 160);

// One entry of the system firmware's bin code map.
struct SysBinCodeMap_T {
    uint16_t wFirstPage;
    uint16_t wLastPage;
    uint32_t dwBinCodeOffset;
};
#pragma pack(pop)

inline constexpr int kMaxCodeParts = 16;
inline constexpr int kSysBinCodeMapEntries = 160;

struct AP_FwSet_T {
    // [FwSetting]
    uint8_t ThermalSensorType;
    uint8_t NBTFlushPairPage;
    uint8_t CustomerID;
    uint32_t CustomizeUserLBA;
    uint8_t EnIoPadTimingSettingProfile;
    uint8_t Set_Timingmode; // also the parameter INI's TMC_Type
    uint8_t EnRegMap;
    uint8_t SPI_IPC_Config;
    uint8_t HSPDThreshold;
    uint16_t IdleHandleTime;
    // TMC.ini
    char TMCNote[50];
    NandTimingSet_T timing_setting_after_setfeature[2]; // set 0 best, set 1 default
    uint8_t ExThermalSensorType;
    uint16_t LDPCRate1ReadEmptyThreshold;
    uint16_t LDPCRate2ReadEmptyThreshold;
    uint16_t LDPCRate3ReadEmptyThreshold;
    uint16_t LDPCRate4ReadEmptyThreshold;

    // System firmware code map (binary-file checks).
    uint8_t bCodeCount;
    uint32_t dwCodeFileOffset[kMaxCodeParts]; // each code part's offset in the file
    uint32_t dwOffset[kMaxCodeParts];         // its controller memory address (load value)
    uint32_t dwLenth[kMaxCodeParts];          // its length
    uint8_t bCodeBankCount;
    SysBinCodeMap_T SysBinCodeMap[kSysBinCodeMapEntries];

    // Copies made by the flash derivation.
    uint8_t ucInterfaceMode; // timing-interface code from the flash interface code
    uint8_t ucInterface;     // copy of the flash interface code
    uint8_t DrvCurrent;
    uint16_t DefRatio;
    uint16_t ResRatio;
    uint8_t FlashID[6];
    uint8_t FlashID2[6];
    uint8_t bFlashID2Valid;
    uint8_t bEnSPI;
    uint8_t bEnOPAL;
    uint8_t bEnAES;
    uint8_t bEnSM4;
    uint8_t bEnATA_SECURITY;
    uint8_t bEnIEEE;
    uint8_t bEnKEYMode;
    uint8_t bEnAESMode;

    // Unpacked from a drive's system parameter page.
    char FwInfo[64];         // firmware information text
    char ControllerModel[7]; // 6 bytes of the controller model text and a NUL
    uint8_t RSAPublicKey[256];
    char sFwCodePath[260];
};
extern AP_FwSet_T AP_FwSet;

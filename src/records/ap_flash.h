#pragma once
// The chosen flash part: its geometry (AP_FlashSet) and the compact geometry with the
// flash switch group (AP_Flash). In-memory only; filled by the flash derivation.
#include <cstdint>

inline constexpr int kPageMapEntries = 128;

struct AP_FlashSet_T {
    uint8_t ucFlashMaker;
    uint8_t ucCellType; // 0 SLC, 1 MLC, 2 TLC, 3 QLC
    uint16_t wBlocks;
    uint16_t wPages;    // pages per block
    uint16_t wPageSize; // KB
    uint8_t ucDiePerCE;
    uint8_t ucChannel; // channels in use (MPChannel)
    uint8_t ucBank;    // CEs per channel in use (MPBank)
    uint8_t ucCEPerPackage;
    uint8_t ucLDPCMode;
    uint8_t ucBlockShift;
    char FlashFullName[32];
    uint16_t wPageMap[kPageMapEntries]; // logical -> physical page
    uint8_t ucPlanes;
};
extern AP_FlashSet_T AP_FlashSet;

// The logical-to-physical page map of the selected flash, under its program-wide name.
inline uint16_t (&wPageMap)[kPageMapEntries] = AP_FlashSet.wPageMap;

inline constexpr char kLoaderBlocksSignature[] = "LDBK BLOCKS V00";
inline constexpr char kLoaderConfigSignature[] = "LDBK CONFIG V00";

struct AP_Flash_T {
    // Compact geometry record (FillFlashGeometry), in this order.
    uint16_t wICBlock;          // blocks of one CE
    uint16_t wBlockPerDiePlane; // blocks per die and plane group
    uint16_t wPagesNum;         // pages per block
    uint8_t ucDieNum;           // dies per CE
    uint8_t ucSectorPerPage;    // page-size code: sectors per page
    uint8_t FwBankSet[8];

    uint16_t wExtendBlock;
    uint16_t wDieOffset;
    uint8_t PairPageId;
    uint8_t ucInterface;
    uint32_t dwEndurance;
    uint8_t bOPCmdType;
    uint8_t ucNandmem;
    uint8_t ucFlashParamByte;
    uint16_t GPIO;
    char LoaderBlocksSignature[16]; // "LDBK BLOCKS V00"
    char LoaderConfigSignature[16]; // "LDBK CONFIG V00"
    uint8_t bLoaderFlag[3];

    // The flash switch group: copies of the AP_INIState fields of the same names.
    uint8_t enKeepEraseCount;
    uint8_t bEnIntelB0KB;
    uint8_t RemapEnable;
    uint8_t bCB_Mode;
    uint8_t bEnSPI;
    uint8_t enDeviceSleep;
    uint8_t enTrimCmd;
    uint8_t bEnSuperDie;
    uint8_t bDisableSmartC2;
    uint8_t EnAssertionHang;
    uint8_t bDisableHIPM;
    uint8_t bDisableDIPM;
    uint8_t bDisableAESMode;
    uint8_t enPesquinSmartC7;
    uint8_t bEnPureSLC;
    uint8_t bNoOpCode;
    uint8_t bEnVirtualDieRaid;
    uint8_t bEnPLD;
    uint8_t WriteProtectAbort;
    uint8_t QuickErase;
    uint8_t En_Pro_DS_Delay;
    uint8_t EnPld_lock_cpu;
    uint8_t EnSmart05Enable;
    uint8_t EnSmartB1Enable;
    uint8_t EnSmartC7Enable;
    uint8_t EnSmartDisplayRawDataEnable;
    uint8_t bEnPLP;
    uint8_t bEnSkipPF;
    uint8_t bEnSSC;
    uint8_t EnSmartC4Enable;
    uint8_t EnVREFEnable;
    uint8_t EnSmartC7_Display;
    uint8_t KeepSATASpeed;
    uint8_t bEnOPAL;
    uint8_t bEnSaveLog;
    uint8_t bEnAES;
    uint8_t bEnSM4;
    uint8_t bEnATA_SECURITY;
    uint8_t bEnIEEE;
    uint8_t bEnThermalThrottle;
    uint8_t EnSmart01Enable;
    uint8_t EnSmartC5Enable;
    uint8_t EnSaveUncInfo;
    uint8_t EnSmartA9Enable;
    uint8_t EnSmartA9_Display;
    uint8_t EnPowerLossDetect;
    uint8_t EnSata2WorkAround;
    uint8_t EnDisableLBA48;
    // Derived pairs.
    uint8_t bAESMode1;
    uint8_t bAESMode2;
    uint8_t bKEYMode1;
    uint8_t bKEYMode2;
};
extern AP_Flash_T AP_Flash;

/*
 * Holds the settings of the burn-in and sorting firmware read from the [RDT] and [TestItems] keys,
 * the limits and levels that grade its results, and result data kept per port. Fields take INI
 * keys except those marked as having no key or as derived, such as the two float capacities and
 * dwMinNeedSLC. The per-port parts, wRsltBlk and bSortResult, are sized by kRdtPorts. wRsltBlk
 * alone holds 128 x 4 x 16 two-byte entries, 16,384 bytes, far more than the rest of the record.
 */
#pragma once
// AP_RDT_Param: the [RDT] settings of the burn-in/sorting firmware and the grading of its
// results, the per-port result-block table and the derived block budgets. In-memory only.
#include <cstdint>

// Bounds wRsltBlk's first index and bSortResult's length, so ports run from 0 to 127. It has the
// same value as kRunStatePorts but is a separate constant.
inline constexpr int kRdtPorts = 128;
// kRdtChannels and kRdtBanks bound wRsltBlk's second and third index, so each port has 4 x 16 = 64
// die slots.
inline constexpr int kRdtChannels = 4;
inline constexpr int kRdtBanks = 16;
inline constexpr int kDieLocationEntries = 33;

struct AP_RDT_Param_T {
    // A fixed 40-byte text field; written through StoreText it holds at most 39 characters and a
    // NUL.
    char RdtLogPath[40];
    uint16_t EccOverStop;
    // The five shared limits, filled from the Sort or the Rdt keys by bRDTSortMode.
    uint16_t wRdtMaxBadBlockPerPlane;
    uint16_t wRdtMaxBadBlockPerDie;
    uint16_t wRdtMaxReadFailBlock;
    uint16_t wRdtPgFailPerPlane;
    uint16_t wRdtEraseFailPerPlane;
    uint8_t BBTh_Bytool;
    uint16_t wRDTBadperDrive; // key AllBadperDrive
    uint16_t ProgramBadperDrive;
    uint16_t EraseBadperDrive;
    uint16_t RdtMaxHighPageFailBlock;
    uint16_t ZeroBitThreshold;
    uint16_t PassLED;
    uint16_t LDPCTLCThreshold;
    uint16_t LDPCSLCThreshold;
    uint16_t LDPCMLCThreshold;
    uint16_t LDPCSLC_MThreshold;
    uint8_t LED_Feature;
    uint16_t RunLightOn_10MilliSec;
    uint16_t RunLightOff_10MilliSec;
    uint16_t PassLightOn_10MilliSec;
    uint16_t PassLightOff_10MilliSec;
    uint16_t FailLightOn_10MilliSec;
    uint16_t FailLightOff_10MilliSec;
    uint16_t LED_AddLoopThFail_LightOn;
    uint16_t LED_AddLoopThFail_LightOff;
    uint16_t LED_OnlyLoopThFail_LightOn;
    uint16_t LED_OnlyLoopThFail_LightOff;
    uint8_t LED_lastLoopCheck;
    uint8_t bPattern_Index4UI;
    uint8_t Pattern_Feature;
    uint16_t Test_Pattern_Value1;
    uint16_t Test_Pattern_Value2;
    uint16_t Test_Pattern_Value3;
    uint16_t Test_Pattern_Value4;
    uint16_t Test_Pattern_Value5;
    uint8_t EnRDTTask;
    uint8_t EnScanFactoryBad;
    uint8_t EnEraseAll;
    uint8_t EnRDTSetRunTime;
    uint16_t NANDTestTime;
    uint16_t NANDTestLoops;
    uint16_t NANDSLCTestLoops;
    uint8_t FailQuitTest;
    uint8_t EnNANDTest;
    uint8_t FastRDTSort;
    uint8_t SkipEraseStatus;
    uint8_t SkipProgStatus;
    uint16_t WaitTime;
    uint8_t EnLTSTask;
    uint16_t DRAMTestTime;
    uint8_t EnReRDTTask;
    uint8_t FailLEDMode;
    uint8_t ScreenOrder;
    uint16_t RdtScanBlock;
    uint8_t SetECCOverPass;
    uint8_t FragPageCount;
    // Four page ranges, fragments 0 to 3, each given by a start and a stop page number.
    uint16_t Frag0PageNoStart;
    uint16_t Frag0PageNoStop;
    uint16_t Frag1PageNoStart;
    uint16_t Frag1PageNoStop;
    uint16_t Frag2PageNoStart;
    uint16_t Frag2PageNoStop;
    uint16_t Frag3PageNoStart;
    uint16_t Frag3PageNoStop;

    uint8_t CheckPPTmode; // [TestItems]
    uint8_t EnECCInfo;
    uint8_t EnSaveLocation;
    // One entry for each index 0 to 32 (kDieLocationEntries).
    uint8_t DieLocation[kDieLocationEntries];
    uint8_t EnAutoGetNand;
    uint8_t ucEnReadIDOnly;
    uint8_t EnCheckID;
    uint16_t wSpecialTestCase;
    uint8_t RDTSearchRange;
    uint16_t RdtMaxFactoryBadBlockPerDie;
    uint8_t DumpRAWFile;
    uint8_t RDTOffLineMode;
    uint8_t bLED_OP;
    uint16_t ReadLoop;
    uint16_t SLCReadLoop;
    uint8_t bRDTSortMode;
    uint8_t RunSortingMode; // 0 SORT, 1 SATA Link, 2 sorting board, 3 board + SATA Link, 6 board + SPI
    uint8_t ShowNandStatus;
    uint16_t tProgThreshold;
    uint8_t TLCShiftReadCnt;
    uint8_t SLCShiftReadCnt;
    uint8_t Retrytype;
    uint16_t TLCtProgThreshold;
    uint8_t EntProgTh;
    uint8_t EnPagetProgTh;
    uint16_t TLCtProgThAssigmPage;
    uint16_t TLCtProgPageStart;
    uint16_t TLCtProgPageEnd;
    uint8_t Block_RW;
    uint8_t EnDummyRead;
    uint8_t EnNandIndex;
    uint8_t ErrorBit_TH;
    uint8_t EnPECycle;
    uint16_t PEBlockUStart;
    uint16_t PEBlockUEnd;
    uint16_t SLC_CustomPageLevel;
    uint16_t TLC_CustomPageLevel;
    uint16_t CustomFullBlockUStar;
    uint16_t CustomFullBlockUEnd;
    uint8_t FBB_Level;
    uint8_t PowerThrottle;
    uint8_t CheckRDTCode;
    uint8_t EnSuperDie;
    uint8_t MarkCacheFailDie;

    // Result block of each die slot per port (0 = none); written by the sort-result workers.
    uint16_t wRsltBlk[kRdtPorts][kRdtChannels][kRdtBanks];

    uint16_t BlockUnitStageWR;
    uint8_t EnRefineLDPCTh;
    uint8_t SetRefineLDPCTh;
    uint8_t EnFastBlockCheck;
    uint16_t FastBlockCheckLoop;
    uint8_t FastBlock_CSBits;
    uint8_t StepTestCheck;
    uint8_t RetryTableIndex;
    uint8_t N18ReclaimCheck;
    uint8_t FRetryindERetry;
    uint16_t DelaySectoRun;
    uint8_t RecordLastLoop;
    uint8_t RecordMinErrBit;
    uint8_t ChecktproCount;
    // Ten separately named fields rather than an array, so code reaches each one by name, not by
    // an index.
    uint16_t TproBlock1;
    uint16_t TproBlock2;
    uint16_t TproBlock3;
    uint16_t TproBlock4;
    uint16_t TproBlock5;
    uint16_t TproBlock6;
    uint16_t TproBlock7;
    uint16_t TproBlock8;
    uint16_t TproBlock9;
    uint16_t TproBlock10;
    uint8_t EnableUartLog;
    uint8_t GDPGetResult;

    // FullCapacity_Sort and Capacity_Sort each repeat the five shared limits above, in the same
    // order.
    uint16_t FullCapacity_SortMaxBadBlockPerPlane;
    uint16_t FullCapacity_SortMaxBadBlockPerDie;
    uint16_t FullCapacity_SortMaxReadFailBlock;
    uint16_t FullCapacity_SortPgFailPerPlane;
    uint16_t FullCapacity_SortEraseFailPerPlane;
    uint16_t Capacity_SortMaxBadBlockPerPlane;
    uint16_t Capacity_SortMaxBadBlockPerDie;
    uint16_t Capacity_SortMaxReadFailBlock;
    uint16_t Capacity_SortPgFailPerPlane;
    uint16_t Capacity_SortEraseFailPerPlane;
    uint16_t SortCapacity;
    uint16_t SortFullCapacity;
    // For example, SortCapacity 925 gives fSortCapacity 92.5.
    float fSortCapacity;     // SortCapacity x 0.1
    float fSortFullCapacity; // SortFullCapacity x 0.1

    uint8_t BadBlockOverstop;
    uint8_t RDTStop;
    uint8_t Advance_TH;
    uint8_t SkipCheckFlashID;
    uint8_t EnableCache;
    uint8_t InheritFailResult;
    uint16_t Advance_PF;
    uint16_t Advance_ES;
    uint16_t Advance_ECC;
    uint16_t Advance_BBP;
    uint16_t Advance_BBD;
    uint16_t Advance_BBDr;
    uint16_t Advance_Thremal;
    uint32_t dwMinNeedSLC; // derived
    uint8_t DirSkipSN;
    // Indexed by port 0 to 127, one byte each, the same range as wRsltBlk's first index.
    uint8_t bSortResult[kRdtPorts]; // one sort result byte per port
    uint8_t AdjustBBThreshold;
    uint8_t ResultFilter; // 0 "By RDT", 1 "By Tool"
    uint8_t AutoSorting;
    uint8_t RDT_Bin;
    // Five grading levels: LevelN_Bin and LevelN_Value with the same N belong together.
    uint8_t Level1_Bin;
    uint8_t Level2_Bin;
    uint8_t Level3_Bin;
    uint8_t Level4_Bin;
    uint8_t Level5_Bin;
    uint16_t Level1_Value;
    uint16_t Level2_Value;
    uint16_t Level3_Value;
    uint16_t Level4_Value;
    uint16_t Level5_Value;

    uint8_t EnSaveDiskResult; // no INI key: mirrors the "Auto Save All Disk Result" check box

    // No INI key: written by the settings pages only.
    uint8_t bTestFactoryBB;
    uint8_t bSkipTestBB;
    uint16_t wTestBBReserved; // cleared by every page-to-record transfer
    uint16_t wAdvLB1;         // the advanced per-die threshold edits, kept to show them again
    uint16_t wAdvLB2;
    uint16_t wAdvPF;
    uint16_t wAdvTP1;
    uint16_t wAdvTP2;
};
// The one program-wide instance, defined in records.cpp and zero at start.
extern AP_RDT_Param_T AP_RDT_Param;

#pragma once
// AP_Param: host paths of the binaries and files chosen for the flash and the mode.
// Every path is a NUL-terminated text of at most 259 characters.
#include <cstddef>

inline constexpr std::size_t kHostPathSize = 260;

struct AP_Param_T {
    char sSysBin[kHostPathSize];
    char sTestBin[kHostPathSize]; // TEST, SORT or RDT image
    char sK1FwBin[kHostPathSize]; // the K 1 firmware: the SYS image the binary-file check chose
    char sGDPBin[kHostPathSize];
    char sOPALBin[kHostPathSize];
    char sDummyBin[kHostPathSize];
    char sRSAPubKey[kHostPathSize];
    char sCertificate[kHostPathSize];
    char sROWC[kHostPathSize];
    char sLDPCBin1[kHostPathSize];
    char sLDPCBin2[kHostPathSize];
    // The seven command and operation tables.
    char sDEFAULTCmd[kHostPathSize];
    char sDEFAULTOp[kHostPathSize];
    char sBESTCmd[kHostPathSize];
    char sBESTOp[kHostPathSize];
    char sSDRCmdTAL[kHostPathSize];
    char sDDRCmdTAL[kHostPathSize];
    char sOpTAL[kHostPathSize];
    char NandMENSDR[kHostPathSize];
    char NandMENDDR[kHostPathSize];
    char ExRetrytable[kHostPathSize];
    char sParaIni[kHostPathSize]; // the chosen parameter INI
    char sTMCIni[kHostPathSize];
    char sCachePattern[kHostPathSize];
    char sCompareTable1[kHostPathSize];
    char sCompareTable2[kHostPathSize];
    char sMPProfile[kHostPathSize];
    char sMPProfileName[kHostPathSize];
    // The MP DPD file picked on the settings pages: full path and file name.
    char sMPDpd[kHostPathSize];
    char sMPDpdName[kHostPathSize];
};
extern AP_Param_T AP_Param;

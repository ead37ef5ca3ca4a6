#pragma once
// AP_OtSet: version and time texts set when a run starts, firmware block budgets and the
// firmware-side copies of the identity texts. In-memory only.
#include <cstdint>

struct AP_OtSet_T {
    char sDOZVer[16];
    char sGDPVer[16];
    char sMPTime[16];
    uint16_t wFwNeedBU;
    uint32_t dwTotalNeedDataBU;
    // Identity texts for the IDENTIFY data and the NAND setting pages.
    char FirmwareVer[10];
    char ModelNum[42];
    char OUI[8];
    char MSID[34];
};
extern AP_OtSet_T AP_OtSet;

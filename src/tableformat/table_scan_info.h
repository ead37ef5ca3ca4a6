#pragma once
// What the scan of the fixed-SLC and firmware region at the bottom of a die finds; the
// port keeps it for the system table page and the firmware parameter block.
#include <cstdint>

struct TableScanInfo {
    uint16_t wScanBlockUnit = 0;       // left unchanged when the scan never gets there
    uint16_t BadCount = 0;             // SBUs with a bad cell
    uint16_t TotalGoodBU = 0;          // normal units less the bad SBUs
    uint16_t wHSPD_BLK_Qnty_Count = 0; // the HSPD bound
    uint16_t FixHSPD_BadBlkNum = 0;    // bad SBUs inside the fixed region
    uint16_t wFwLogBlockUnit = 0;      // unit at which the firmware-log quantity is reached
};

// The fixed-SLC and firmware region at the bottom of a die.
#include <vector>

#include "flashtables/remap_passes.h"
#include "zavuv/log.h"

void ScanBlockUnit(const _VectorInfo& vi, TableScanInfo& scan) {
    const uint16_t normal = vi.geo.NormalUnits();
    // A normal unit is flagged when any of its entries has a bad cell. badSbus counts every such
    // entry, including entries at or above normal.
    std::vector<bool> bad(normal, false);
    unsigned badSbus = 0;
    for (const SuperBlockBadInfo& e : vi.SBUInfo) {
        if (e.wBadCount == 0)
            continue;
        ++badSbus;
        if (e.wBlockUnit < normal)
            bad[e.wBlockUnit] = true;
    }
    const unsigned logQnty = vi.set.FwLogBlkUnitQnty;
    unsigned good = 0;
    // Starts at unit 4/ucPlanes, e.g. 2 for two planes, and counts good units. The
    // FwLogBlkUnitQnty-th good unit becomes the log unit, and the first good unit past bQBT_Qnty
    // plus the log count becomes the scan unit. If no unit qualifies, both fields keep their
    // earlier values.
    for (unsigned bu = 4u / vi.geo.ucPlanes; bu < normal; ++bu) {
        if (bad[bu])
            continue;
        ++good;
        if (logQnty != 0 && good == logQnty)
            scan.wFwLogBlockUnit = static_cast<uint16_t>(bu);
        if (good > vi.set.bQBT_Qnty + logQnty) {
            scan.wScanBlockUnit = static_cast<uint16_t>(bu);
            break;
        }
    }
    scan.BadCount = static_cast<uint16_t>(badSbus);
    scan.TotalGoodBU = static_cast<uint16_t>(normal - badSbus);

    const unsigned fixedEnd = unsigned(vi.set.wHSPDCFixRation) + vi.set.wFW_BLKQnty;
    unsigned run = 0;
    scan.wHSPD_BLK_Qnty_Count = 0;
    // Counts good units from unit 1, and the unit where the count reaches fixedEnd is stored. For
    // example, fixedEnd 3 with unit 2 bad: units 1, 3 and 4 are good, so 4 is stored.
    for (unsigned bu = 1; bu < normal; ++bu) {
        run += bad[bu] ? 0 : 1;
        if (run == fixedEnd) {
            scan.wHSPD_BLK_Qnty_Count = static_cast<uint16_t>(bu);
            break;
        }
    }
    LogPrint("Scan fix bad from 0x%x to 0x%x\n", scan.wScanBlockUnit, fixedEnd);
    unsigned fixBad = 0;
    // Counts bad entries whose unit lies in [wScanBlockUnit, fixedEnd).
    for (const SuperBlockBadInfo& e : vi.SBUInfo) {
        if (e.wBadCount == 0 || e.wBlockUnit < scan.wScanBlockUnit || e.wBlockUnit >= fixedEnd)
            continue;
        ++fixBad;
        LogPrint("wCurBU=%d wFixSLCRegion_BadCount=%u\n", e.wBlockUnit, fixBad);
    }
    scan.FixHSPD_BadBlkNum = static_cast<uint16_t>(fixBad);
    LogPrint("ScanBlockUnit %d\n", scan.wScanBlockUnit);
    LogPrint("BadCount is %d\n", scan.BadCount);
    LogPrint("TotalGoodBU is %d\n", scan.TotalGoodBU);
    LogPrint("wHSPD_BLK_Qnty_Count is %d\n", scan.wHSPD_BLK_Qnty_Count);
    LogPrint("FixHSPD_BadBlkNum is %d\n", scan.FixHSPD_BadBlkNum);
    LogPrint("wHSPDCFixRation %d\n", vi.set.wHSPDCFixRation);
    LogPrint("wFW_BLKQnty %d\n", vi.set.wFW_BLKQnty);
}

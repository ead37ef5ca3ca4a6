/*
 * Derives per-die unit counts and the page size from a TableGeometry, fills TableGeometry and
 * TableSettings by copying fields, and converts defect-page plane masks to GIDs and back.
 * CaptureTableGeometry takes its sizes from AP_FlashSet and AP_Flash, and only the die map, bank
 * set and super-die switch from the settings record.
 */
#include "tableformat/table_geometry.h"

#include <algorithm>
#include <cstring>

#include "records/ap_flash.h"
#include "records/ap_inistate.h"

uint16_t TableGeometry::NormalUnits() const {
    return static_cast<uint16_t>(wBlocks / ucPlanes / ucDiePerCE);
}

// Extended blocks are counted per die, so they are added after the per-CE split and before the
// plane division: 4096 blocks, 2 dies, 8 extended and 2 planes give (2048 + 8) / 2 = 1028 units.
uint16_t TableGeometry::TotalUnits() const {
    return static_cast<uint16_t>((wBlocks / ucDiePerCE + wExtendBlock) / ucPlanes);
}

uint32_t TableGeometry::PageSize() const {
    // 32 sectors give 16384 bytes; 64 would give 32768, which is capped to one table slot.
    return std::min<uint32_t>(uint32_t(ucSectorPerPage) * 512u, 16384u);
}

TableGeometry CaptureTableGeometry(const AP_INIState_T& ini) {
    TableGeometry g;
    g.ucChannel = std::min<uint8_t>(AP_FlashSet.ucChannel, kTableChannels);
    g.ucDiePerCE = std::max<uint8_t>(AP_FlashSet.ucDiePerCE, 1);
    // Uses the already clamped ucDiePerCE, so the divisor is at least 1 and ucBank x ucDiePerCE
    // stays within 16 slots; for example, 2 dies per CE allow at most 8 CEs.
    g.ucBank = std::min<uint8_t>(AP_FlashSet.ucBank, static_cast<uint8_t>(kTableSlots / g.ucDiePerCE));
    g.ucPlanes = std::clamp<uint8_t>(AP_FlashSet.ucPlanes, 1, kTablePlanes);
    g.ucSectorPerPage = AP_Flash.ucSectorPerPage;
    g.wBlocks = AP_FlashSet.wBlocks;
    g.wExtendBlock = AP_Flash.wExtendBlock;
    g.wDieOffset = AP_Flash.wDieOffset;
    g.bSuperDie = ini.bEnSuperDie == 1 && g.ucDiePerCE > 1;
    std::memcpy(g.dieMap, ini.b_die_2_cech_GDP, sizeof g.dieMap);
    std::memcpy(g.fwBankSet, ini.FwBankSet, sizeof g.fwBankSet);
    return g;
}

TableSettings CaptureTableSettings(const AP_INIState_T& ini) {
    TableSettings s;
    s.RmpFilter = ini.RmpFilter;
    s.RmpTHR = ini.RmpTHR;
    s.VRmpTHR = ini.VRmpTHR;
    s.RmpPartialTHR = ini.RmpPartialTHR;
    s.bPartialRemapPolicy = ini.bPartialRemapPolicy;
    s.bEnPartialGood = ini.bEnPartialGood;
    s.bQBT_Qnty = ini.bQBT_Qnty;
    s.FwLogBlkUnitQnty = ini.FwLogBlkUnitQnty;
    s.bLunNumCount = ini.bLunNumCount;
    s.wDozFunBitMap = ini.wDozFunBitMap;
    s.wFW_BLKQnty = ini.wFW_BLKQnty;
    s.wHSPDCFixRation = ini.wHSPDCFixRation;
    s.blastBadRation = ini.blastBadRation;
    s.bRmpPoolRatio = ini.bRmpPoolRatio;
    s.wPerPlaneBad = ini.wPerPlaneBad;
    s.wCreatePerPlanBad = ini.wCreatePerPlanBad;
    s.wDisableDozLog = ini.wDisableDozLog;
    std::memcpy(s.bBank_Ch_Remap, ini.bBank_Ch_Remap, sizeof s.bBank_Ch_Remap);
    return s;
}

uint8_t AllPlanesMask(const TableGeometry& geo) {
    return static_cast<uint8_t>((1u << geo.ucPlanes) - 1u);
}

uint8_t PlaneMaskToGid(const TableGeometry& geo, uint8_t planeByte) {
    if (geo.ucPlanes > 3)
        return planeByte;
    // With two planes, byte 0x32 gives plane bits 0x2, so GID 1, and 0x31 is returned.
    const uint8_t bits = planeByte & 0x0F & AllPlanesMask(geo);
    uint8_t gid = 0;
    if (bits == 0)
        gid = 2;
    else if (bits == 2)
        gid = 1;
    return static_cast<uint8_t>((planeByte & 0xF0) | gid);
}

uint8_t GidToPlaneMask(const TableGeometry& geo, uint8_t gid) {
    if (geo.ucPlanes > 3)
        return gid;
    if (gid == 0)
        return 1;
    if (gid == 1)
        return 2;
    return 0;
}

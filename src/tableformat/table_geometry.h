#pragma once
// The geometry and settings one table-engine call works with, captured once from the
// settings records so that the call reads nothing shared while it runs.
#include <cstdint>

struct AP_INIState_T;

inline constexpr int kTableChannels = 4; // channels a table knows
inline constexpr int kTableSlots = 16;   // die slots (banks) per channel
inline constexpr int kTablePlanes = 4;   // planes per die
inline constexpr int kDieMapBytes = 64;  // b_die_2_cech_GDP

struct TableGeometry {
    uint8_t ucChannel = 0;             // channels in use, at most 4
    uint8_t ucBank = 0;                // CEs per channel
    uint8_t ucDiePerCE = 1;            // dies (LUNs) per CE
    uint8_t ucPlanes = 1;              // 1, 2 or 4
    uint8_t ucSectorPerPage = 0;       // page size in 512-byte sectors
    uint16_t wBlocks = 0;              // blocks per CE
    uint16_t wExtendBlock = 0;         // extended blocks per die
    uint16_t wDieOffset = 0;           // LUN 1 offset in block units (super-die form)
    bool bSuperDie = false;            // EnSuperDie is 1 and a CE has more than one die
    uint8_t dieMap[kDieMapBytes] = {}; // b_die_2_cech_GDP, index channel + 4 x slot
    uint8_t fwBankSet[8] = {};         // FwBankSet: CE codes of the firmware

    // Die slots per channel (CE count x dies per CE), at most 16.
    int Banks() const {
        return int(ucBank) * int(ucDiePerCE) < kTableSlots ? int(ucBank) * int(ucDiePerCE) : kTableSlots;
    }
    // True when slot s of channel c is a present die.
    bool Present(int channel, int slot) const {
        if (channel < 0 || channel >= kTableChannels || slot < 0 || slot >= kTableSlots)
            return false;
        return dieMap[channel + 4 * slot] != 0xFF;
    }
    // Block units per die (the normal units) and with the extended blocks (the total).
    uint16_t NormalUnits() const;
    uint16_t TotalUnits() const;
    // Page size in bytes, at most one 16 KB table slot.
    uint32_t PageSize() const;
};

// The work settings of the remap passes, reserve pools, list operations and parsers.
struct TableSettings {
    uint16_t RmpFilter = 0;
    uint16_t RmpTHR = 0;
    uint16_t VRmpTHR = 0;
    uint16_t RmpPartialTHR = 0;
    uint8_t bPartialRemapPolicy = 0;
    uint8_t bEnPartialGood = 0;
    uint8_t bQBT_Qnty = 3;
    uint16_t FwLogBlkUnitQnty = 0;
    uint8_t bLunNumCount = 0;
    uint16_t wDozFunBitMap = 0;
    uint16_t wFW_BLKQnty = 0;
    uint16_t wHSPDCFixRation = 0;
    uint8_t blastBadRation = 10;
    uint8_t bRmpPoolRatio = 50;
    uint16_t wPerPlaneBad = 0;      // per-plane early-ratio criterion ([FwSetting] PerPlaneBad)
    uint16_t wCreatePerPlanBad = 0; // per-plane bad top-up of the defect list ([RDSetting] PerPlaneBad)
    uint16_t wDisableDozLog = 0;
    uint8_t bBank_Ch_Remap[4][8] = {};
};

// Geometry from the selected flash (AP_FlashSet, AP_Flash) and the die map and switches of
// the given settings record; values out of the table range are clamped (planes 1..4,
// channels up to 4, slots up to 16, at least one die per CE).
TableGeometry CaptureTableGeometry(const AP_INIState_T& ini);
TableSettings CaptureTableSettings(const AP_INIState_T& ini);

// True when EnSuperDie is 1 and a CE has more than one die (as captured).
inline bool IsSuperDieMode(const TableGeometry& geo) {
    return geo.bSuperDie;
}

// Byte with bits 0..planes-1 set.
uint8_t AllPlanesMask(const TableGeometry& geo);
// Plane bitmap to the GID of a defect page entry. With more than 3 planes the byte is kept;
// otherwise the high nibble is kept and the plane bits (low nibble AND AllPlanesMask) are
// coded: 0 -> 2, 2 -> 1, any other -> 0.
uint8_t PlaneMaskToGid(const TableGeometry& geo, uint8_t planeByte);
// The reverse for the low nibble of a GID: with more than 3 planes unchanged; else
// 0 -> 1, 1 -> 2, any other -> 0.
uint8_t GidToPlaneMask(const TableGeometry& geo, uint8_t gid);

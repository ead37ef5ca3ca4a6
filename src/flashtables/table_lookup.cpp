/*
 * Finds and removes records in a work record's remap, virtual-remap and defect vectors, and merges
 * one bad-block record into a zero-terminated list.
 */
#include "flashtables/table_lookup.h"

#include "flashtables/bad_list.h"

namespace {

// Guards every array index below; out-of-range arguments give 0 or false instead of a read.
bool InRange(int channel, int bank, int plane) {
    return channel >= 0 && channel < kTableChannels && bank >= 0 && bank < kTableSlots && plane >= 0 &&
           plane < kTablePlanes;
}

} // namespace

int MergeBadBlockRec(std::span<BadBlockRec> list, BadBlockRec rec) {
    const std::size_t n = BadListCount(list);
    for (std::size_t i = 0; i < n; ++i) {
        if (BadRecUnit(list[i]) == BadRecUnit(rec) && BadRecChBank(list[i]) == BadRecChBank(rec)) {
            // A cleared plane bit marks a bad plane. For example, existing 0x3D and new 0x8B give
            // low 0xD & 0xB = 0x9 and high 0x80, so 0x89 is stored.
            const uint8_t low = BadRecPlanes(list[i]) & BadRecPlanes(rec) & 0x0F;
            const auto planeByte = static_cast<uint8_t>((BadRecPlanes(rec) & 0xF0) | low);
            list[i] = MakeBadBlockRec(BadRecChBank(rec), planeByte, BadRecUnit(rec));
            return 0;
        }
    }
    return BadListAppend(list, rec) ? 1 : -1;
}

// Out-of-range arguments also return 0, the same value as a unit with no record.
uint16_t FindRemapDB(int channel, int bank, int plane, uint16_t unit, const _VectorInfo& vi) {
    if (!InRange(channel, bank, plane))
        return 0;
    for (const RmpRecord& r : vi.RmpVec[channel][bank][plane])
        if (r.wGoodBlock == unit && r.bPlane == plane)
            return r.wDefectBlock;
    return 0;
}

// bGid holds one bit per plane; a clear bit marks the plane bad in that unit.
int IsDefectPlaneBad(int channel, int bank, int plane, uint16_t unit, const _VectorInfo& vi) {
    if (!InRange(channel, bank, plane))
        return 0;
    for (const DozDefRecord& d : vi.DefVec[channel][bank])
        if (d.wBlockUnit == unit && (d.bGid & (1u << plane)) == 0)
            return 1;
    return 0;
}

bool RemoveRemapEntry(int channel, int bank, int plane, uint16_t db, _VectorInfo& vi) {
    if (!InRange(channel, bank, plane))
        return false;
    auto& v = vi.RmpVec[channel][bank][plane];
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->wDefectBlock == db && it->bPlane == plane) {
            v.erase(it);
            return true;
        }
    return false;
}

bool RemoveVirtRemapEntry(int channel, int bank, int plane, uint16_t unit, _VectorInfo& vi) {
    if (!InRange(channel, bank, plane))
        return false;
    // For example, unit 100 on 4 planes at plane 2 gives block 402; the product is cut to 16 bits.
    const auto block = static_cast<uint16_t>(unit * vi.geo.ucPlanes + plane);
    auto& v = vi.VRmpVec[channel][bank];
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->wDefectBlock == block) {
            v.erase(it);
            return true;
        }
    return false;
}

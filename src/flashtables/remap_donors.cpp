/*
 * Finds donor entries for bad cells by scanning vi.SBUInfo or vi.ExtSBUInfo for an entry whose (c,
 * s, p) cell is kPlaneGood. The index forms return positions (-1 for none), and the unit forms map
 * them through UnitAt. VirtDonorFinder gives FindVirtDonorIndex's answers but remembers, per die,
 * where the spent entries at the end of SBUInfo stop.
 */
#include "flashtables/remap_donors.h"

namespace {

// Maps the "none" index -1 to unit 0.
uint16_t UnitAt(const std::vector<SuperBlockBadInfo>& v, int i) {
    return i < 0 ? 0 : v[std::size_t(i)].wBlockUnit;
}

} // namespace

int FindDonorIndex(int c, int s, int p, uint16_t bu, bool useBound, uint16_t bound, const _VectorInfo& vi) {
    // The search runs backwards and stops at bu's own entry, so only entries after it can donate;
    // units 0 and 1 are skipped.
    for (int i = int(vi.SBUInfo.size()) - 1; i >= 0; --i) {
        const SuperBlockBadInfo& e = vi.SBUInfo[std::size_t(i)];
        if (e.wBlockUnit == bu)
            return -1;
        if (e.bState[c][s][p] != kPlaneGood || e.wBlockUnit <= 1)
            continue;
        // Same side of bound: with bound 100 and bu 50, entries of unit 100 or more are skipped.
        if (useBound && (e.wBlockUnit < bound) != (bu < bound))
            continue;
        return i;
    }
    return -1;
}

int FindPartialDonorIndex(int c, int s, int p, uint16_t boundaryBU, const _VectorInfo& vi) {
    // The search runs forwards and stops at the boundary entry; the donor's SBU must have fewer
    // than RmpPartialTHR bad cells.
    for (std::size_t i = 0; i < vi.SBUInfo.size(); ++i) {
        const SuperBlockBadInfo& e = vi.SBUInfo[i];
        if (e.wBlockUnit == boundaryBU)
            return -1;
        if (e.bState[c][s][p] == kPlaneGood && e.wBadCount < vi.set.RmpPartialTHR && e.wBlockUnit > 1)
            return int(i);
    }
    return -1;
}

int FindExtDonorIndex(int c, int s, int p, const _VectorInfo& vi) {
    for (std::size_t i = 0; i < vi.ExtSBUInfo.size(); ++i)
        if (vi.ExtSBUInfo[i].bState[c][s][p] == kPlaneGood)
            return int(i);
    return -1;
}

namespace {

// The backward search of a virtual donor from entry `from` down.
int VirtDonorBelow(int from, int c, int s, uint16_t bu, uint16_t lowerBound, const _VectorInfo& vi, int& donorPlane) {
    // An entry is skipped if it is bu's, clean, below lowerBound, or has any plane of (c, s)
    // virtually replaced. Otherwise its lowest good plane is the donor, and an entry with no good
    // plane falls through.
    const int planes = vi.geo.ucPlanes;
    for (int i = from; i >= 0; --i) {
        const SuperBlockBadInfo& e = vi.SBUInfo[std::size_t(i)];
        if (e.wBlockUnit == bu || e.wBadCount == 0 || e.wBlockUnit < lowerBound)
            continue;
        bool usable = true;
        for (int q = 0; q < planes && usable; ++q)
            usable = e.bState[c][s][q] != kPlaneVirtRemapped && e.bState[c][s][q] != kPlaneDonorVirtRemapped;
        if (!usable)
            continue;
        for (int q = 0; q < planes; ++q)
            if (e.bState[c][s][q] == kPlaneGood) {
                donorPlane = q;
                return i;
            }
    }
    return -1;
}

} // namespace

int FindVirtDonorIndex(int c, int s, uint16_t bu, uint16_t lowerBound, const _VectorInfo& vi, int& donorPlane) {
    return VirtDonorBelow(int(vi.SBUInfo.size()) - 1, c, s, bu, lowerBound, vi, donorPlane);
}

VirtDonorFinder::VirtDonorFinder(const _VectorInfo& vi, uint16_t lowerBound) : vi_(vi), lowerBound_(lowerBound) {
    // Each die's search starts at the last entry; c and s must stay below 4 and 16.
    for (auto& channel : top_)
        for (int& top : channel)
            top = int(vi.SBUInfo.size()) - 1;
}

// Holds only the tests that stay true for the rest of a pass; the bu and bad-count tests depend on
// the call and stay in VirtDonorBelow.
bool VirtDonorFinder::Spent(const SuperBlockBadInfo& e, int c, int s) const {
    if (e.wBlockUnit < lowerBound_)
        return true;
    bool free = false;
    for (int q = 0; q < vi_.geo.ucPlanes; ++q) {
        const uint8_t code = e.bState[c][s][q];
        if (code == kPlaneVirtRemapped || code == kPlaneDonorVirtRemapped)
            return true;
        free = free || code == kPlaneGood;
    }
    return !free;
}

int VirtDonorFinder::Find(int c, int s, uint16_t bu, int& donorPlane) {
    int& top = top_[c][s];
    // top only moves down past spent entries, then the ordinary backward search runs from there.
    while (top >= 0 && Spent(vi_.SBUInfo[std::size_t(top)], c, s))
        --top;
    return VirtDonorBelow(top, c, s, bu, lowerBound_, vi_, donorPlane);
}

uint16_t FindDonorInSBU(int c, int s, int p, uint16_t bu, const _VectorInfo& vi) {
    return UnitAt(vi.SBUInfo, FindDonorIndex(c, s, p, bu, false, 0, vi));
}

uint16_t FindDonorInRange(int c, int s, int p, uint16_t bu, uint16_t bound, const _VectorInfo& vi) {
    return UnitAt(vi.SBUInfo, FindDonorIndex(c, s, p, bu, true, bound, vi));
}

uint16_t FindPartialDonor(int c, int s, int p, uint16_t boundaryBU, const _VectorInfo& vi) {
    return UnitAt(vi.SBUInfo, FindPartialDonorIndex(c, s, p, boundaryBU, vi));
}

uint16_t FindExtDonor(int c, int s, int p, const _VectorInfo& vi) {
    return UnitAt(vi.ExtSBUInfo, FindExtDonorIndex(c, s, p, vi));
}

uint16_t FindVirtDonor(int c, int s, uint16_t bu, uint16_t lowerBound, const _VectorInfo& vi, int& donorPlane) {
    return UnitAt(vi.SBUInfo, FindVirtDonorIndex(c, s, bu, lowerBound, vi, donorPlane));
}

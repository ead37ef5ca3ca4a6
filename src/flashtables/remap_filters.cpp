/*
 * Decides whether one plane cell is replaced, in a full and a partial form, from its state code,
 * unit, SBU bad count, threshold and the RmpFilter bits. RmpFilter 3 uses only the threshold test,
 * bit 0 uses the bad-count route for units with bad cells, and the rest goes to the shared
 * threshold and loader rule. Cells of units 2 and up not decided there fall back to the state
 * code.
 */
#include "flashtables/remap_filters.h"

#include "zavuv/log.h"

namespace {

// Rules 3 and 5, shared by both filters.
int ThresholdOrLoaderRule(uint8_t code, uint16_t bu, uint16_t threshold, const _VectorInfo& vi, int plane,
                          bool& decided) {
    // With bit 1 and a threshold, only bad cells of units above it are replaced; otherwise units 2
    // and up are left undecided.
    decided = true;
    if ((vi.set.RmpFilter & 0x02) && threshold > 0)
        return bu > 0 && code == kPlaneBad && bu > threshold;
    if (bu >= 2) {
        decided = false;
        return 0;
    }
    // Units 0 and 1 hold the loader blocks: only blocks above both are replaced.
    const unsigned block = unsigned(bu) * vi.geo.ucPlanes + unsigned(plane);
    if (code == kPlaneBad && block > vi.bLdrBlock[0] && block > vi.bLdrBlock[1]) {
        LogPrint("Skip Ldr Block=%d,%d but remap block:%d\n", vi.bLdrBlock[0], vi.bLdrBlock[1], block);
        return 1;
    }
    return 0;
}

} // namespace

int RemapPolicyAllows(uint16_t badCount, const _VectorInfo& vi) {
    // Policy 2 needs fewer bad cells than LUN count x planes, policy 1 more than RmpPartialTHR,
    // and any other value always allows.
    switch (vi.set.bPartialRemapPolicy) {
    case 2:
        return badCount < unsigned(vi.set.bLunNumCount) * vi.geo.ucPlanes;
    case 1:
        return badCount > vi.set.RmpPartialTHR;
    default:
        return 1;
    }
}

int ShouldRemapPlane(uint8_t code, uint16_t bu, uint16_t badCount, uint16_t threshold, const _VectorInfo& vi,
                     int plane) {
    const uint16_t filter = vi.set.RmpFilter;
    if (filter == 3)
        return (code == kPlaneBad && bu > 0 && threshold > 0 && bu > threshold) ? RemapPolicyAllows(badCount, vi) : 0;
    // Units without bad cells skip this route and go to the threshold rule.
    if ((filter & 0x01) && badCount > 0)
        return code == kPlaneBad ? RemapPolicyAllows(badCount, vi) : 0;
    bool decided = false;
    const int result = ThresholdOrLoaderRule(code, bu, threshold, vi, plane, decided);
    if (decided)
        return result;
    return code == kPlaneBad;
}

int ShouldRemapPlanePartial(uint8_t code, uint16_t bu, uint16_t badCount, uint16_t threshold, const _VectorInfo& vi,
                            int plane) {
    const uint16_t filter = vi.set.RmpFilter;
    const uint16_t partial = vi.set.RmpPartialTHR;
    if (filter == 3)
        return partial > 0 && badCount > 0 && code == kPlaneBad && badCount < partial && bu > 0 && threshold > 0 &&
               bu > threshold;
    if ((filter & 0x01) && badCount > 0)
        return code == kPlaneBad && badCount < partial;
    bool decided = false;
    const int result = ThresholdOrLoaderRule(code, bu, threshold, vi, plane, decided);
    if (decided)
        return result;
    // The partial form also takes kPlaneDonor cells and never consults RemapPolicyAllows.
    return code == kPlaneBad || code == kPlaneDonor;
}

#pragma once
// Donor searches: where a bad plane cell finds its replacement. Each returns the donor unit,
// 0 when there is none; the *Index forms give the donor's position in SBUInfo (ExtSBUInfo
// for FindExtDonorIndex), -1 when there is none.
#include <cstdint>

#include "tableformat/vector_info.h"

// Backwards from the last SBUInfo entry down to (not including) the entry of bu: the first
// free cell (c, s, p) of a unit above 1.
uint16_t FindDonorInSBU(int c, int s, int p, uint16_t bu, const _VectorInfo& vi);
// As FindDonorInSBU, the donor on the same side of bound as bu.
uint16_t FindDonorInRange(int c, int s, int p, uint16_t bu, uint16_t bound, const _VectorInfo& vi);
// Forwards from the first SBUInfo entry up to (not including) the entry of the boundary unit:
// the first free cell of a unit above 1 whose SBU has fewer than RmpPartialTHR bad cells.
uint16_t FindPartialDonor(int c, int s, int p, uint16_t boundaryBU, const _VectorInfo& vi);
// The first ExtSBUInfo entry with the cell free.
uint16_t FindExtDonor(int c, int s, int p, const _VectorInfo& vi);
// Backwards over the whole SBUInfo, skipping the entry of bu, clean entries, entries below
// lowerBound and entries where a plane of (c, s) is virtually replaced (code 4 or 8): the
// lowest free plane of the first usable entry (its plane in donorPlane).
uint16_t FindVirtDonor(int c, int s, uint16_t bu, uint16_t lowerBound, const _VectorInfo& vi, int& donorPlane);

int FindDonorIndex(int c, int s, int p, uint16_t bu, bool useBound, uint16_t bound, const _VectorInfo& vi);
int FindPartialDonorIndex(int c, int s, int p, uint16_t boundaryBU, const _VectorInfo& vi);
int FindExtDonorIndex(int c, int s, int p, const _VectorInfo& vi);
int FindVirtDonorIndex(int c, int s, uint16_t bu, uint16_t lowerBound, const _VectorInfo& vi, int& donorPlane);

// FindVirtDonorIndex for the cells of one virtual remap pass, which neither reorders SBUInfo
// nor frees a cell nor takes a virtual replacement back: an entry below the lower bound, with
// a virtually replaced plane of (c, s) or without a free plane of (c, s) stays unusable for
// that die for the rest of the pass. Each die keeps the position below which its search
// starts, past the run of such entries at the end of SBUInfo, so a search does not walk the
// spent donors again; the answers are those of FindVirtDonorIndex.
class VirtDonorFinder {
public:
    VirtDonorFinder(const _VectorInfo& vi, uint16_t lowerBound);
    int Find(int c, int s, uint16_t bu, int& donorPlane);

private:
    bool Spent(const SuperBlockBadInfo& e, int c, int s) const;

    const _VectorInfo& vi_;
    uint16_t lowerBound_;
    int top_[4][16];
};

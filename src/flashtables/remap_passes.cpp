/*
 * Runs the remap passes over SBUInfo in its current order. Each pass visits the bad cells of every
 * entry, filters them through the policy check, asks a donor finder for a replacement and hands
 * both to Replace. Replace tries the firmware hash and then records the entry in RmpVec or
 * VRmpVec. The normal, partial and extended passes take the same channel, slot and plane of
 * another unit. The two virtual passes record unit*planes+plane numbers and may take a different
 * plane. Every pass shares the caller's hash counters.
 */
#include "flashtables/remap_passes.h"

#include <algorithm>

#include "flashtables/pass_recount.h"
#include "flashtables/remap_donors.h"
#include "flashtables/remap_filters.h"
#include "flashtables/reserve_pool.h"
#include "flashtables/state_rows.h"
#include "flashtables/table_log.h"

namespace {

// ShouldRemapPlane admits a bad cell (code 0) only: the other codes, by far the most cells,
// are passed over without the call.
inline bool AdmitsBadCell(uint8_t code, uint16_t bu, uint16_t badCount, uint16_t threshold, const _VectorInfo& vi,
                          int plane) {
    return code == kPlaneBad && ShouldRemapPlane(code, bu, badCount, threshold, vi, plane) != 0;
}

// Packs a replacement: good unit, defect unit, the channel/slot byte and the plane.
RmpRecord Entry(uint16_t gb, uint16_t db, int c, int s, int p) {
    return RmpRecord{gb, db, ChBankByte(c, s), static_cast<uint8_t>(p)};
}

// The step every pass shares once a donor is found: when the entry fits the remap hash it
// is recorded and the bad cell and the donor cell get their codes; otherwise the bad cell
// is marked refused (7). Returns whether the entry was recorded.
bool Replace(_VectorInfo& vi, RemapHashCounters& counters, SuperBlockBadInfo& e, int c, int s, int p,
             std::vector<RmpRecord>& into, RmpRecord rec, uint8_t badCode, uint8_t& donorCell, uint8_t donorCode) {
    // The hash is tried before anything changes, so a refused cell gets no entry and its donor
    // cell keeps its code, free for another bad cell.
    if (RemapHashCheck(c, s, p, RemapHashKeyBU(e.wBlockUnit, s, vi.geo), counters, vi) != 1) {
        e.bState[c][s][p] = kPlaneHashReject;
        return false;
    }
    into.push_back(rec);
    e.bState[c][s][p] = badCode;
    donorCell = donorCode;
    return true;
}

} // namespace

void RemapNormalPass(_VectorInfo& vi, RemapHashCounters& counters) {
    const long maxPlaneBad = MaxPlaneBadCount(vi);
    // The last maxPlaneBad entries, the worst SBUs, stay unrepaired and serve as donors.
    const long stopAfter = vi.set.bEnPartialGood == 0 ? long(vi.SBUInfo.size()) - maxPlaneBad : 0;
    const bool inRange = (vi.set.wDozFunBitMap & 0x01) != 0;
    long processed = 0;
    for (std::size_t i = 0; i < vi.SBUInfo.size(); ++i) {
        if (stopAfter > 0 && processed == stopAfter)
            break;
        ++processed;
        SuperBlockBadInfo& e = vi.SBUInfo[i];
        ForEachCellHolding(vi.geo, e, {kPlaneBad}, [&](int c, int s, int p) {
            if (!AdmitsBadCell(e.bState[c][s][p], e.wBlockUnit, e.wBadCount, vi.set.RmpTHR, vi, p))
                return;
            // inRange comes from bit 0 of wDozFunBitMap; the donor cell is taken at the same
            // channel, slot and plane.
            const int d = FindDonorIndex(c, s, p, e.wBlockUnit, inRange, vi.wHSPDBound, vi);
            if (d < 0)
                return;
            SuperBlockBadInfo& donor = vi.SBUInfo[std::size_t(d)];
            Replace(vi, counters, e, c, s, p, vi.RmpVec[c][s][p], Entry(donor.wBlockUnit, e.wBlockUnit, c, s, p),
                    kPlaneRemapped, donor.bState[c][s][p], kPlaneDonor);
        });
    }
}

void RemapPartialPass(_VectorInfo& vi, RemapHashCounters& counters) {
    MaxPlaneBadCount(vi); // only its log line is wanted here
    const uint16_t threshold = vi.set.RmpPartialTHR;
    int first = -1;
    // The first entry above RmpPartialTHR gives the boundary unit for the donor finder; with no
    // such entry the pass changes nothing.
    for (std::size_t i = 0; i < vi.SBUInfo.size() && first < 0; ++i)
        if (vi.SBUInfo[i].wBadCount > threshold)
            first = int(i);
    if (first < 0)
        return;
    const uint16_t boundary = vi.SBUInfo[std::size_t(first)].wBlockUnit;
    LogPrint("Boundary BU:0x%04X\n", boundary);
    PassRecount recount;
    for (std::size_t i = 0; i < vi.SBUInfo.size(); ++i) {
        // Entries at or below the threshold are not repaired.
        if (vi.SBUInfo[i].wBadCount <= threshold)
            continue;
        ForEachCellHolding(vi.geo, vi.SBUInfo[i], {kPlaneBad}, [&](int c, int s, int p) {
            SuperBlockBadInfo& e = vi.SBUInfo[i];
            if (!AdmitsBadCell(e.bState[c][s][p], e.wBlockUnit, e.wBadCount, vi.set.RmpTHR, vi, p))
                return;
            const int d = FindPartialDonorIndex(c, s, p, boundary, vi);
            if (d < 0)
                return;
            SuperBlockBadInfo& donor = vi.SBUInfo[std::size_t(d)];
            Replace(vi, counters, e, c, s, p, vi.RmpVec[c][s][p], Entry(donor.wBlockUnit, e.wBlockUnit, c, s, p),
                    kPlaneRemapped, donor.bState[c][s][p], kPlaneDonor);
            // The recount runs after every attempt here, whether the entry was recorded or
            // refused.
            recount.After(vi, &e, &donor);
        });
    }
}

void RemapExtendPass(_VectorInfo& vi, RemapHashCounters& counters) {
    for (SuperBlockBadInfo& e : vi.SBUInfo) {
        ForEachCellHolding(vi.geo, e, {kPlaneBad}, [&](int c, int s, int p) {
            if (!AdmitsBadCell(e.bState[c][s][p], e.wBlockUnit, e.wBadCount, vi.set.RmpTHR, vi, p))
                return;
            const int d = FindExtDonorIndex(c, s, p, vi);
            if (d < 0)
                return;
            SuperBlockBadInfo& ext = vi.ExtSBUInfo[std::size_t(d)];
            // The extended cell is used up: it becomes a bad cell of its unit.
            Replace(vi, counters, e, c, s, p, vi.RmpVec[c][s][p], Entry(ext.wBlockUnit, e.wBlockUnit, c, s, p),
                    kPlaneExtRemapped, ext.bState[c][s][p], kPlaneBad);
        });
    }
}

void VirtRemapExtendPass(_VectorInfo& vi, RemapHashCounters& counters) {
    const int planes = vi.geo.ucPlanes;
    PassRecount recount;
    for (SuperBlockBadInfo& e : vi.SBUInfo) {
        ForEachCellHolding(vi.geo, e, {kPlaneBad}, [&](int c, int s, int p) {
            if (!AdmitsBadCell(e.bState[c][s][p], e.wBlockUnit, e.wBadCount, vi.set.VRmpTHR, vi, p))
                return;
            int d = -1, q = 0;
            // Each plane of the extended units is tried in turn. The loop's ++q runs once more
            // after a hit, so a hit at plane 1 leaves q at 2, and the decrement below brings it
            // back to 1.
            for (; q < planes && d < 0; ++q)
                d = FindExtDonorIndex(c, s, q, vi);
            if (d < 0)
                return;
            --q; // the plane that found the donor
            SuperBlockBadInfo& ext = vi.ExtSBUInfo[std::size_t(d)];
            // Virtual numbers are unit*planes+plane: with 4 planes, extended unit 0x10 at plane 1
            // gives 0x41.
            const RmpRecord rec = Entry(static_cast<uint16_t>(ext.wBlockUnit * planes + q),
                                        static_cast<uint16_t>(e.wBlockUnit * planes + p), c, s, p);
            // Virtual entries go to the per-slot VRmpVec, not the per-plane vector; the recount
            // runs only when the entry was recorded.
            if (Replace(vi, counters, e, c, s, p, vi.VRmpVec[c][s], rec, kPlaneVirtRemapped, ext.bState[c][s][q],
                        kPlaneBad))
                recount.After(vi, &e, &ext);
        });
    }
}

void VirtRemapPass(_VectorInfo& vi, RemapHashCounters& counters, uint16_t lowerBound) {
    const int planes = vi.geo.ucPlanes;
    const long total = long(vi.SBUInfo.size()) * planes;
    const long virMaxBad = MaxDieBadCount(vi);
    const long spare = total - virMaxBad;
    // E.g. 100 entries, 4 planes, virMaxBad 37: spare 363, maxRmp (363+3)/4 = 91. A negative spare
    // is divided toward zero. When maxRmp is zero or below, processed never equals it and no cap
    // applies.
    const long maxRmp = spare >= 0 ? (spare + planes - 1) / planes : spare / planes; // ceiling
    LogPrint("VIR MAX BAD = %ld, TOTAL BLK=%ld, MAX RMP=%ld\r", virMaxBad, total, maxRmp);
    PassRecount recount;
    VirtDonorFinder donors(vi, lowerBound);
    long processed = 0;
    for (std::size_t i = 0; i < vi.SBUInfo.size(); ++i) {
        // Units at or below the lower bound are skipped and do not count toward maxRmp.
        if (vi.SBUInfo[i].wBlockUnit <= lowerBound)
            continue;
        ForEachCellHolding(vi.geo, vi.SBUInfo[i], {kPlaneBad, kPlaneDonor}, [&](int c, int s, int p) {
            SuperBlockBadInfo& e = vi.SBUInfo[i];
            const uint8_t code = e.bState[c][s][p];
            // Only a bad cell or a donor cell can be admitted (ShouldRemapPlanePartial).
            if ((code != kPlaneBad && code != kPlaneDonor) ||
                !ShouldRemapPlanePartial(code, e.wBlockUnit, e.wBadCount, vi.set.VRmpTHR, vi, p))
                return;
            int donorPlane = 0;
            const int d = donors.Find(c, s, e.wBlockUnit, donorPlane);
            if (d < 0)
                return;
            SuperBlockBadInfo& donor = vi.SBUInfo[std::size_t(d)];
            const RmpRecord rec = Entry(static_cast<uint16_t>(donor.wBlockUnit * planes + donorPlane),
                                        static_cast<uint16_t>(e.wBlockUnit * planes + p), c, s, p);
            // A cell that was a donor becomes kPlaneDonorVirtRemapped, a bad cell
            // kPlaneVirtRemapped; the chosen donor plane becomes kPlaneVirtDonor.
            const uint8_t badCode = code == kPlaneDonor ? kPlaneDonorVirtRemapped : kPlaneVirtRemapped;
            if (Replace(vi, counters, e, c, s, p, vi.VRmpVec[c][s], rec, badCode, donor.bState[c][s][donorPlane],
                        kPlaneVirtDonor))
                recount.After(vi, &e, &donor);
        });
        if (++processed == maxRmp)
            break;
    }
}

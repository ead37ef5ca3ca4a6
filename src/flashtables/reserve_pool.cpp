/*
 * Builds the reserve entries and counts the remap page generators draw on. CollectReserveBlocks
 * sizes every reserve vector through ReserveRoom. It then turns each good cell of an SBUInfo entry
 * above the partial-good threshold into a reserve entry and marks that cell as reserve. It also
 * adds every good cell of the extended units. PickLaterReserveBUs then appends whole normal units,
 * from the top down, that have no SBUInfo entry. The remaining functions derive the virtual-plane
 * bitmap and the entry and bad-block counts from the remap, virtual-remap and defect vectors,
 * logging what they find.
 */
#include "flashtables/reserve_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "flashtables/sbu_info.h"
#include "flashtables/table_log.h"

namespace {

template <typename Fn> void ForEachPresent(const TableGeometry& geo, Fn&& fn) {
    // Visits each present (channel, slot) pair channel by channel. Slots run up to geo.Banks(); in
    // super-die mode, slots at or above ucBank belong to the second LUN.
    const int banks = geo.Banks();
    for (int c = 0; c < geo.ucChannel; ++c)
        for (int s = 0; s < banks; ++s)
            if (geo.Present(c, s))
                fn(c, s);
}

RmpRecord Reserve(uint16_t bu, int c, int s, int p) {
    // Every reserve entry carries kReserveDefectBlock together with the unit, and the channel,
    // slot and plane it came from.
    return RmpRecord{bu, kReserveDefectBlock, ChBankByte(c, s), static_cast<uint8_t>(p)};
}

// The later-reserve units PickLaterReserveBUs looks for: ceiling(normal units x the pool
// ratio), computed in single precision as the firmware does.
int LaterReserveTarget(const _VectorInfo& vi, float& ratio) {
    // The ratio is returned through the out parameter so callers can log it. A zero in either
    // setting gives a target of 0.
    ratio = float(vi.set.blastBadRation) * float(vi.set.bRmpPoolRatio) * 0.00001f;
    return static_cast<uint16_t>(std::ceil(float(vi.geo.NormalUnits()) * ratio));
}

// Room in every reserve vector for what the collection and the later-reserve pick append
// (counted on the cells as they stand), so the vectors are filled without moving.
void ReserveRoom(_VectorInfo& vi, uint16_t threshold) {
    // Cells are indexed (c*kTableSlots+s)*kTablePlanes+p, the same layout bState is read with as a
    // flat array. One index therefore serves present, room and the cells.
    constexpr std::size_t kCells = sizeof(SuperBlockBadInfo::bState);
    uint8_t present[kCells] = {}; // 1 for a cell of a present die and plane
    ForEachPresent(vi.geo, [&](int c, int s) {
        for (int p = 0; p < vi.geo.ucPlanes; ++p)
            present[std::size_t((c * kTableSlots + s) * kTablePlanes + p)] = 1;
    });
    uint32_t room[kCells] = {};
    auto countFree = [&](const SuperBlockBadInfo& e) {
        const uint8_t* cells = &e.bState[0][0][0];
        for (std::size_t i = 0; i < kCells; ++i)
            room[i] += uint32_t(cells[i] == kPlaneGood) & present[i];
    };
    // Uses the same threshold test as CollectReserveBlocks, so the room matches the SBUInfo cells
    // that will be reserved.
    for (const SuperBlockBadInfo& e : vi.SBUInfo)
        if (e.wBadCount > threshold)
            countFree(e);
    for (const SuperBlockBadInfo& e : vi.ExtSBUInfo)
        countFree(e);
    float ratio = 0;
    // Each later pick adds one entry per present cell, and at most kLaterReserveSlots units are
    // picked.
    const std::size_t later = std::size_t(std::min(LaterReserveTarget(vi, ratio), kLaterReserveSlots));
    ForEachPresent(vi.geo, [&](int c, int s) {
        for (int p = 0; p < vi.geo.ucPlanes; ++p) {
            std::vector<RmpRecord>& v = vi.RsvVec[c][s][p];
            v.reserve(v.size() + room[std::size_t((c * kTableSlots + s) * kTablePlanes + p)] + later);
        }
    });
}

} // namespace

void CollectReserveBlocks(_VectorInfo& vi) {
    // Without partial-good the threshold is 0, so every entry with any bad cell gives up its good
    // cells. With partial-good, only entries with more than RmpPartialTHR bad cells do.
    const uint16_t threshold = vi.set.bEnPartialGood == 1 ? vi.set.RmpPartialTHR : 0;
    ReserveRoom(vi, threshold);
    bool recounted = false;
    for (SuperBlockBadInfo& e : vi.SBUInfo) {
        if (e.wBadCount <= threshold)
            continue;
        ForEachPresent(vi.geo, [&](int c, int s) {
            for (int p = 0; p < vi.geo.ucPlanes; ++p) {
                if (e.bState[c][s][p] != kPlaneGood)
                    continue;
                vi.RsvVec[c][s][p].push_back(Reserve(e.wBlockUnit, c, s, p));
                e.bState[c][s][p] = kPlaneReserve;
                // The first reserve recounts every entry (counts left stale by the passes
                // matter to the entries after this one). Later reserves need none: a good
                // cell becoming a reserve cell changes no bad count.
                if (!recounted) {
                    RecountSBUBadInfo(vi);
                    recounted = true;
                }
            }
        });
    }
    // Extended units give up all their good cells, and those cells are left unmarked.
    for (const SuperBlockBadInfo& e : vi.ExtSBUInfo)
        ForEachPresent(vi.geo, [&](int c, int s) {
            for (int p = 0; p < vi.geo.ucPlanes; ++p)
                if (e.bState[c][s][p] == kPlaneGood)
                    vi.RsvVec[c][s][p].push_back(Reserve(e.wBlockUnit, c, s, p));
        });
}

void PickLaterReserveBUs(_VectorInfo& vi) {
    const uint16_t normal = vi.geo.NormalUnits();
    float fRmpPoolRatio = 0;
    const int wTargetCnt = LaterReserveTarget(vi, fRmpPoolRatio);
    const int wStartBU = int(normal) - 1;
    LogPrint("fRmpPoolRatio=%f wTargetCnt=%d, wStartBU=%d\n", double(fRmpPoolRatio), wTargetCnt, wStartBU);

    // Any SBUInfo entry excludes its unit, whatever its bad count. Entries at or above normal are
    // ignored so the flags stay in range.
    std::vector<bool> hasEntry(normal, false);
    for (const SuperBlockBadInfo& e : vi.SBUInfo)
        if (e.wBlockUnit < normal)
            hasEntry[e.wBlockUnit] = true;
    int picked = 0;
    // The search runs downward from the last normal unit and stops before unit 2. It breaks once
    // the target or kLaterReserveSlots picks is reached, or at once when the target is 0.
    for (int bu = wStartBU; bu > 2; --bu) {
        if (wTargetCnt == 0 || picked == wTargetCnt || picked == kLaterReserveSlots) {
            LogPrint("JUMP EXIT. wCount=%d, wTargetCnt=%d\n", picked, wTargetCnt);
            break;
        }
        if (hasEntry[bu])
            continue;
        ForEachPresent(vi.geo, [&](int c, int s) {
            for (int p = 0; p < vi.geo.ucPlanes; ++p)
                vi.RsvVec[c][s][p].push_back(Reserve(static_cast<uint16_t>(bu), c, s, p));
        });
        PFT_LOG(vi, "Pick BU:0x%04X as Later Reserve BU\n", bu);
        // The check at the top of the loop keeps picked below kLaterReserveSlots, so this write
        // stays inside wLaterReserveBU.
        vi.wLaterReserveBU[picked++] = static_cast<uint16_t>(bu);
    }
}

bool MarkVirtualPlanes(_VectorInfo& vi) {
    // Clearing first leaves only bits for the current VRmpVec entries.
    std::memset(vi.bVirtualPlaneMap, 0, sizeof vi.bVirtualPlaneMap);
    bool ok = true;
    ForEachPresent(vi.geo, [&](int c, int s) {
        for (const RmpRecord& r : vi.VRmpVec[c][s]) {
            // A virtual DB is a block number; dividing by the plane count gives its SBU, marked as
            // bit sbu&7 of byte sbu>>3. For example, DB 37 on 2 planes is SBU 18, bit 2 of byte 2.
            const uint32_t sbu = r.wDefectBlock / vi.geo.ucPlanes;
            if ((sbu >> 3) < sizeof vi.bVirtualPlaneMap) {
                vi.bVirtualPlaneMap[sbu >> 3] |= static_cast<uint8_t>(1u << (sbu & 7));
                continue;
            }
            // The firmware would take the unit for one without a virtual replacement.
            RefuseTables(vi, {TableRefusal::VirtualPlaneMap, static_cast<uint8_t>(c), 0, sbu});
            ok = false;
        }
    });
    // The map is complete at this point; the rest only logs it.
    if (!TableTraceOn(vi))
        return ok;
    // Only whole bytes of normal units are dumped, capped at the map size. With 1001 normal units,
    // 125 bytes cover units 0 to 999.
    const std::size_t bytes = std::min<std::size_t>(vi.geo.NormalUnits() / 8, sizeof vi.bVirtualPlaneMap);
    PFT_LOG(vi, "===Virtual Info===\n");
    for (std::size_t i = 0; i < bytes; ++i)
        for (int b = 0; b < 8; ++b)
            if (vi.bVirtualPlaneMap[i] & (1u << b))
                PFT_LOG(vi, "SBU#0x%04X is Virtual Plane\n", unsigned(i * 8 + b));
    PFT_LOG(vi, "\n");
    PFT_LOG(vi, "===Virtual Info RAW===\n");
    for (std::size_t i = 0; i < bytes; ++i) {
        if (i != 0 && i % 16 == 0)
            PFT_LOG(vi, "\n");
        PFT_LOG(vi, " %02X", vi.bVirtualPlaneMap[i]);
    }
    PFT_LOG(vi, "\n");
    return ok;
}

uint16_t GetMaxReservedRemapPerPlane(_VectorInfo& vi) {
    long remap = 0, virt = 0;
    ForEachPresent(vi.geo, [&](int c, int s) {
        // All kTablePlanes remap vectors of a die are summed, not just ucPlanes of them;
        // virtual-remap vectors are one per die.
        for (int p = 0; p < kTablePlanes; ++p)
            remap += long(vi.RmpVec[c][s][p].size());
        virt += long(vi.VRmpVec[c][s].size());
    });
    // In super-die mode each of the ucBank slots counts as one die; otherwise every die per chip
    // enable counts.
    const long dies = vi.geo.bSuperDie ? long(vi.geo.ucChannel) * vi.geo.ucBank
                                       : long(vi.geo.ucChannel) * vi.geo.ucBank * vi.geo.ucDiePerCE;
    const long cells = dies * vi.geo.ucPlanes;
    // Spare entries under 8064 split evenly over the cells, truncated. For example, 64 cells and
    // 6000 used entries give 2064/64 = 32.
    long budget = cells > 0 ? (8064 - remap - virt) / cells : 0;
    PFT_LOG(vi, "Remap Cnt = %ld, VirtRemap Cnt = %ld\n", remap, virt);
    PFT_LOG(vi, "Max Reserved Remap Per Plane = %ld\n", budget);
    if (budget < 0)
        budget = 0; // more entries than the firmware holds: no spare entries at all
    return static_cast<uint16_t>(budget);
}

uint16_t CountChannelRemap(int channel, _VectorInfo& vi, const RemapCounts& counts) {
    if (channel < 0 || channel >= kTableChannels)
        return 0;
    unsigned valid = 0;
    for (int s = 0; s < vi.geo.Banks(); ++s)
        if (vi.geo.Present(channel, s))
            for (int p = 0; p < kTablePlanes; ++p)
                valid += unsigned(vi.RmpVec[channel][s][p].size());
    PFT_LOG(vi, "CH:%d Valid Remap = %u\n", channel, valid);
    // Reserved remap counts are read from w[2 + channel].
    const unsigned all = valid + counts.w[2 + channel];
    PFT_LOG(vi, "CH:%d Valid + Rsvd Remap = %u\n", channel, all);
    return static_cast<uint16_t>(all);
}

uint16_t CountChannelVirtRemap(int channel, _VectorInfo& vi, const RemapCounts& counts) {
    if (channel < 0 || channel >= kTableChannels)
        return 0;
    unsigned valid = 0;
    for (int s = 0; s < vi.geo.Banks(); ++s)
        if (vi.geo.Present(channel, s))
            valid += unsigned(vi.VRmpVec[channel][s].size());
    PFT_LOG(vi, "CH:%d Valid V-Remap = %u\n", channel, valid);
    // Reserved virtual-remap counts are read from w[8 + channel].
    const unsigned all = valid + counts.w[8 + channel];
    PFT_LOG(vi, "CH:%d Valid + Rsvd V-Remap = %u\n", channel, all);
    return static_cast<uint16_t>(all);
}

uint16_t MaxPlaneBadCount(_VectorInfo& vi) {
    unsigned best = 0;
    int bc = 0, bs = 0, bp = 0;
    ForEachPresent(vi.geo, [&](int c, int s) {
        unsigned count[kTablePlanes] = {};
        for (const DozDefRecord& d : vi.DefVec[c][s])
            for (int p = 0; p < vi.geo.ucPlanes; ++p)
                if ((d.bGid & (1u << p)) == 0)
                    ++count[p];
        for (int p = 0; p < vi.geo.ucPlanes; ++p)
            if (count[p] > best) {
                best = count[p];
                bc = c, bs = s, bp = p;
            }
    });
    PFT_LOG(vi, "MAX Bad C:%d B:%d PL:%d Plane Count = %u\n", bc, bs, bp, best);
    return static_cast<uint16_t>(best);
}

uint16_t MaxDieBadCount(_VectorInfo& vi) {
    unsigned best = 0;
    int bc = 0, bs = 0;
    ForEachPresent(vi.geo, [&](int c, int s) {
        unsigned count = 0;
        for (const DozDefRecord& d : vi.DefVec[c][s])
            for (int p = 0; p < vi.geo.ucPlanes; ++p)
                if ((d.bGid & (1u << p)) == 0)
                    ++count;
        // Ties keep the earlier die; the count sums bad planes over all of the die's records.
        if (count > best) {
            best = count;
            bc = c, bs = s;
        }
    });
    PFT_LOG(vi, "MAX Bad C:%d B:%d Count = %u\n", bc, bs, best);
    return static_cast<uint16_t>(best);
}

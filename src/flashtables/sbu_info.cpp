/*
 * Builds and maintains the super-block bad info of a work record. FillDefectVectors splits a
 * merged bad-block list into per-die defect vectors for normal and extended units. InitSBUInfo and
 * InitExtSBUInfo turn those vectors into SuperBlockBadInfo entries whose cells start good and are
 * marked bad from each defect record, counted per entry and per LUN. Passes later change cell
 * codes through the setters, and BadCellCounter recounts the bad codes over present cells. The
 * sorts reorder entries and remap vectors stably, and the lookups return the first matching GB or
 * 0.
 */
#include "flashtables/sbu_info.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "flashtables/table_log.h"

namespace {

// The plane defaults to 0 for lookups that have no plane index.
bool InRange(int channel, int slot, int plane = 0) {
    return channel >= 0 && channel < kTableChannels && slot >= 0 && slot < kTableSlots && plane >= 0 &&
           plane < kTablePlanes;
}

SuperBlockBadInfo FreshEntry(uint16_t bu) {
    SuperBlockBadInfo e;
    // Zeroing first makes every count and other field start at 0 before the cells are set to
    // kPlaneGood.
    std::memset(&e, 0, sizeof e);
    e.wBlockUnit = bu;
    std::memset(e.bState, kPlaneGood, sizeof e.bState);
    return e;
}

// Marks the bad planes of one defect record in an entry and counts them.
void MarkDefect(SuperBlockBadInfo& e, int c, int s, const DozDefRecord& d, const _VectorInfo& vi) {
    for (int p = 0; p < vi.geo.ucPlanes; ++p) {
        // A set bGid bit is a good plane and is left untouched.
        if (d.bGid & (1u << p))
            continue;
        e.bState[c][s][p] = kPlaneBad;
        ++e.wBadCount;
        if (vi.geo.bSuperDie)
            ++(s < vi.geo.ucBank ? e.wBadCountL0 : e.wBadCountL1);
    }
}

// One pass over the given defect vectors: entries for units [first, end), either only the
// units with a defect (dense false) or every unit.
void BuildEntries(std::vector<DozDefRecord> (&vecs)[4][16], uint16_t first, uint16_t end, bool everyUnit,
                  std::vector<SuperBlockBadInfo>& out, const _VectorInfo& vi) {
    // The output is cleared first, so an empty range leaves no entries.
    out.clear();
    if (end <= first)
        return;
    // Each unit's slot holds -1 for no entry, 0 for wanted, and then the entry's position in out.
    std::vector<int> index(end - first, -1);
    const int banks = vi.geo.Banks();
    auto forEach = [&](auto&& fn) {
        for (int c = 0; c < vi.geo.ucChannel; ++c)
            for (int s = 0; s < banks; ++s)
                if (vi.geo.Present(c, s))
                    for (const DozDefRecord& d : vecs[c][s])
                        if (d.wBlockUnit >= first && d.wBlockUnit < end)
                            fn(c, s, d);
    };
    if (everyUnit) {
        for (uint32_t bu = first; bu < end; ++bu)
            index[bu - first] = 0;
    } else {
        forEach([&](int, int, const DozDefRecord& d) { index[d.wBlockUnit - first] = 0; });
    }
    // Entries are created in ascending unit order, so out is sorted by unit. For example, records
    // on units 7 and 3 with first 0 give entries 3 then 7, with index[3]=0 and index[7]=1.
    for (uint32_t bu = first; bu < end; ++bu) {
        if (index[bu - first] < 0)
            continue;
        index[bu - first] = static_cast<int>(out.size());
        out.push_back(FreshEntry(static_cast<uint16_t>(bu)));
    }
    // A second pass over the same records marks the bad planes now that every entry exists.
    forEach([&](int c, int s, const DozDefRecord& d) { MarkDefect(out[index[d.wBlockUnit - first]], c, s, d, vi); });
}

SuperBlockBadInfo* FirstOf(std::vector<SuperBlockBadInfo>& v, uint16_t bu) {
    for (SuperBlockBadInfo& e : v)
        if (e.wBlockUnit == bu)
            return &e;
    return nullptr;
}

} // namespace

void FillDefectVectors(std::span<const BadBlockRec> list, _VectorInfo& vi) {
    const uint16_t normal = vi.geo.NormalUnits();
    const uint16_t total = vi.geo.TotalUnits();
    std::vector<BadBlockRec> kept;
    for (BadBlockRec r : list) {
        // A zero record ends the list; anything after it is ignored.
        if (r == 0)
            break;
        if (BadRecSlot(r) >= kTableSlots || BadRecUnit(r) >= total)
            continue;
        kept.push_back(r);
    }
    // The stable sort keeps list order among records of one unit.
    std::stable_sort(kept.begin(), kept.end(),
                     [](BadBlockRec a, BadBlockRec b) { return BadRecUnit(a) < BadRecUnit(b); });
    for (BadBlockRec r : kept) {
        const DozDefRecord d{BadRecUnit(r), BadRecPlanes(r), BadRecChBank(r), {0, 0}};
        // Units below the normal count go to DefVec and the rest to ExtDefVec.
        auto& vec = BadRecUnit(r) < normal ? vi.DefVec : vi.ExtDefVec;
        vec[BadRecChannel(r)][BadRecSlot(r)].push_back(d);
    }
}

void InitSBUInfo(_VectorInfo& vi) {
    // DefVec only holds normal units, so only normal units with a defect get an entry, even though
    // the end passed is TotalUnits.
    BuildEntries(vi.DefVec, 0, vi.geo.TotalUnits(), false, vi.SBUInfo, vi);
}

void InitExtSBUInfo(_VectorInfo& vi) {
    PFT_LOG(vi, "Init Ext SBU Info\n");
    // Every extended unit gets an entry, even one with no defect.
    BuildEntries(vi.ExtDefVec, vi.geo.NormalUnits(), vi.geo.TotalUnits(), true, vi.ExtSBUInfo, vi);
}

void SetSBUState(int channel, int slot, int plane, uint16_t bu, uint8_t code, _VectorInfo& vi) {
    if (!InRange(channel, slot, plane))
        return;
    // This is a linear search over SBUInfo on every call.
    if (SuperBlockBadInfo* e = FirstOf(vi.SBUInfo, bu))
        e->bState[channel][slot][plane] = code;
}

void SetExtSBUState(int channel, int slot, int plane, uint16_t bu, uint8_t code, _VectorInfo& vi) {
    if (!InRange(channel, slot, plane))
        return;
    if (SuperBlockBadInfo* e = FirstOf(vi.ExtSBUInfo, bu))
        e->bState[channel][slot][plane] = code;
}

BadCellCounter::BadCellCounter(const TableGeometry& geo) : superDie_(geo.bSuperDie) {
    // Channels and planes are capped at the table bounds so the mask indices stay inside the
    // arrays.
    const int channels = std::min<int>(geo.ucChannel, kTableChannels);
    const int banks = geo.Banks();
    const int planes = std::min<int>(geo.ucPlanes, kTablePlanes);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < banks; ++s) {
            if (!geo.Present(c, s))
                continue;
            for (int p = 0; p < planes; ++p) {
                const std::size_t i = std::size_t((c * kTableSlots + s) * kTablePlanes + p);
                present_[i] = 1;
                lun0_[i] = s < geo.ucBank ? 1 : 0;
            }
        }
}

namespace {

constexpr std::size_t kStateCells = sizeof(SuperBlockBadInfo::bState);
// The chunked loop in CountBadCells covers every cell only if the cell count is a multiple of 128.
static_assert(kStateCells % 128 == 0);

// Bad cells (codes 0, 5, 6, 7) among those the mask marks, in byte-wide sums of 128 cells
// that the compiler turns into vector code.
unsigned CountBadCells(const uint8_t* cells, const uint8_t* mask) {
    // The three donor and reject codes are consecutive, so a single unsigned subtraction can test
    // all three.
    static_assert(IsBadPlaneState(kPlaneBad) && IsBadPlaneState(kPlaneDonor) && IsBadPlaneState(kPlaneVirtDonor) &&
                  IsBadPlaneState(kPlaneHashReject) && kPlaneDonor + 1 == kPlaneVirtDonor &&
                  kPlaneVirtDonor + 1 == kPlaneHashReject);
    unsigned total = 0;
    for (std::size_t from = 0; from < kStateCells; from += 128) {
        // A byte sum of at most 128 ones cannot wrap before it is added to total.
        uint8_t sum = 0;
        for (std::size_t i = from; i < from + 128; ++i) {
            const uint8_t v = cells[i];
            // Codes below kPlaneDonor wrap to large bytes, so only the three consecutive codes
            // pass the < 3 test.
            const auto bad = static_cast<uint8_t>((v == kPlaneBad) | (uint8_t(v - kPlaneDonor) < 3));
            sum = static_cast<uint8_t>(sum + (bad & mask[i]));
        }
        total += sum;
    }
    return total;
}

} // namespace

void BadCellCounter::Recount(SuperBlockBadInfo& e) const {
    const uint8_t* cells = &e.bState[0][0][0];
    const unsigned all = CountBadCells(cells, present_);
    e.wBadCount = static_cast<uint16_t>(all);
    // LUN counts are only kept in super-die mode. L1 is the present bad cells that are not in the
    // LUN-0 mask.
    if (superDie_) {
        const unsigned l0 = CountBadCells(cells, lun0_);
        e.wBadCountL0 = static_cast<uint16_t>(l0);
        e.wBadCountL1 = static_cast<uint16_t>(all - l0);
    }
}

void RecountSBUEntry(SuperBlockBadInfo& e, const TableGeometry& geo) {
    BadCellCounter(geo).Recount(e);
}

void RecountSBUBadInfo(_VectorInfo& vi) {
    const BadCellCounter counter(vi.geo);
    for (SuperBlockBadInfo& e : vi.SBUInfo)
        counter.Recount(e);
    for (SuperBlockBadInfo& e : vi.ExtSBUInfo)
        counter.Recount(e);
}

namespace {

// A stable sort of the entries by a 16-bit key. The entries are large: the order is found on
// (key, position) pairs, and each entry then moves once, along the cycles of the order.
template <typename Key> void StableSortEntries(std::vector<SuperBlockBadInfo>& v, Key key) {
    // A vector already in order returns without copying any entry.
    const std::size_t n = v.size();
    bool sorted = true;
    for (std::size_t i = 1; i < n && sorted; ++i)
        sorted = key(v[i - 1]) <= key(v[i]);
    if (sorted)
        return;
    std::vector<uint64_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = uint64_t(key(v[i])) << 32 | i;
    std::sort(order.begin(), order.end());
    // Entry i takes the entry at position from(i); a finished place points to itself.
    auto from = [&](std::size_t i) { return std::size_t(order[i] & 0xFFFFFFFFu); };
    // Each cycle rotates with one held copy. For example, froms [2,0,1]: place 0 takes entry 2,
    // place 2 takes entry 1, and place 1 takes the held entry 0.
    for (std::size_t start = 0; start < n; ++start) {
        if (from(start) == start)
            continue;
        const SuperBlockBadInfo held = v[start];
        std::size_t at = start;
        for (std::size_t next = from(at); next != start; next = from(at)) {
            v[at] = v[next];
            // Pointing a finished place at itself makes later starts inside the same cycle skip
            // it.
            order[at] = at;
            at = next;
        }
        v[at] = held;
        order[at] = at;
    }
}

} // namespace

void SortSBUByBadCount(_VectorInfo& vi) {
    StableSortEntries(vi.SBUInfo, [](const SuperBlockBadInfo& e) { return e.wBadCount; });
}

void SortSBUByBlockUnit(_VectorInfo& vi) {
    StableSortEntries(vi.SBUInfo, [](const SuperBlockBadInfo& e) { return e.wBlockUnit; });
}

namespace {
void SortByDefect(std::vector<RmpRecord>& v) {
    auto byDefect = [](const RmpRecord& a, const RmpRecord& b) { return a.wDefectBlock < b.wDefectBlock; };
    // Reserve entries all share one DB and are mostly in order already: a stable sort of an
    // ordered vector leaves it as it is.
    if (!std::is_sorted(v.begin(), v.end(), byDefect))
        std::stable_sort(v.begin(), v.end(), byDefect);
}
} // namespace

void SortRemapVectors(_VectorInfo& vi) {
    // Channels run to kTableChannels, and Present decides which dies are sorted.
    for (int c = 0; c < kTableChannels; ++c)
        for (int s = 0; s < kTableSlots; ++s)
            if (vi.geo.Present(c, s))
                for (auto& v : vi.RmpVec[c][s])
                    SortByDefect(v);
}

void SortVirtRemapVectors(_VectorInfo& vi) {
    for (int c = 0; c < kTableChannels; ++c)
        for (int s = 0; s < kTableSlots; ++s)
            if (vi.geo.Present(c, s))
                SortByDefect(vi.VRmpVec[c][s]);
}

void SortReserveVectors(_VectorInfo& vi) {
    for (int c = 0; c < kTableChannels; ++c)
        for (int s = 0; s < kTableSlots; ++s)
            if (vi.geo.Present(c, s))
                for (auto& v : vi.RsvVec[c][s])
                    SortByDefect(v);
}

void SortU16Ascending(uint16_t* values, std::size_t n) {
    std::stable_sort(values, values + n);
}

uint16_t FindRemapGB(int channel, int slot, int plane, uint16_t bu, const _VectorInfo& vi) {
    if (!InRange(channel, slot, plane))
        return 0;
    // The record's own bPlane must match as well as the vector's plane index.
    for (const RmpRecord& r : vi.RmpVec[channel][slot][plane])
        if (r.wDefectBlock == bu && r.bPlane == plane)
            return r.wGoodBlock;
    return 0;
}

uint16_t FindVirtRemapGB(int channel, int slot, uint16_t block, const _VectorInfo& vi) {
    if (!InRange(channel, slot))
        return 0;
    for (const RmpRecord& r : vi.VRmpVec[channel][slot])
        if (r.wDefectBlock == block)
            return r.wGoodBlock;
    return 0;
}

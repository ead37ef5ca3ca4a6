#include "flashtables/sbu_info.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "flashtables/table_log.h"

namespace {

bool InRange(int channel, int slot, int plane = 0) {
    return channel >= 0 && channel < kTableChannels && slot >= 0 && slot < kTableSlots && plane >= 0 &&
           plane < kTablePlanes;
}

SuperBlockBadInfo FreshEntry(uint16_t bu) {
    SuperBlockBadInfo e;
    std::memset(&e, 0, sizeof e);
    e.wBlockUnit = bu;
    std::memset(e.bState, kPlaneGood, sizeof e.bState);
    return e;
}

// Marks the bad planes of one defect record in an entry and counts them.
void MarkDefect(SuperBlockBadInfo& e, int c, int s, const DozDefRecord& d, const _VectorInfo& vi) {
    for (int p = 0; p < vi.geo.ucPlanes; ++p) {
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
    out.clear();
    if (end <= first)
        return;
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
    for (uint32_t bu = first; bu < end; ++bu) {
        if (index[bu - first] < 0)
            continue;
        index[bu - first] = static_cast<int>(out.size());
        out.push_back(FreshEntry(static_cast<uint16_t>(bu)));
    }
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
        if (r == 0)
            break;
        if (BadRecSlot(r) >= kTableSlots || BadRecUnit(r) >= total)
            continue;
        kept.push_back(r);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](BadBlockRec a, BadBlockRec b) { return BadRecUnit(a) < BadRecUnit(b); });
    for (BadBlockRec r : kept) {
        const DozDefRecord d{BadRecUnit(r), BadRecPlanes(r), BadRecChBank(r), {0, 0}};
        auto& vec = BadRecUnit(r) < normal ? vi.DefVec : vi.ExtDefVec;
        vec[BadRecChannel(r)][BadRecSlot(r)].push_back(d);
    }
}

void InitSBUInfo(_VectorInfo& vi) {
    BuildEntries(vi.DefVec, 0, vi.geo.TotalUnits(), false, vi.SBUInfo, vi);
}

void InitExtSBUInfo(_VectorInfo& vi) {
    PFT_LOG(vi, "Init Ext SBU Info\n");
    BuildEntries(vi.ExtDefVec, vi.geo.NormalUnits(), vi.geo.TotalUnits(), true, vi.ExtSBUInfo, vi);
}

void SetSBUState(int channel, int slot, int plane, uint16_t bu, uint8_t code, _VectorInfo& vi) {
    if (!InRange(channel, slot, plane))
        return;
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
    const int channels = std::min<int>(geo.ucChannel, kTableChannels);
    const int banks = geo.Banks();
    const int planes = std::min<int>(geo.ucPlanes, kTablePlanes);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < banks; ++s) {
            if (!geo.Present(c, s))
                continue;
            uint8_t* lun = s < geo.ucBank ? lun0_ : lun1_;
            for (int p = 0; p < planes; ++p)
                lun[std::size_t((c * kTableSlots + s) * kTablePlanes + p)] = 1;
        }
}

void BadCellCounter::Recount(SuperBlockBadInfo& e) const {
    const uint8_t* cells = &e.bState[0][0][0];
    unsigned l0 = 0, l1 = 0;
    for (std::size_t i = 0; i < kCells; ++i) {
        const unsigned bad = IsBadPlaneState(cells[i]) ? 1u : 0u;
        l0 += bad & lun0_[i];
        l1 += bad & lun1_[i];
    }
    e.wBadCount = static_cast<uint16_t>(l0 + l1);
    if (superDie_) {
        e.wBadCountL0 = static_cast<uint16_t>(l0);
        e.wBadCountL1 = static_cast<uint16_t>(l1);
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

void SortSBUByBadCount(_VectorInfo& vi) {
    std::stable_sort(vi.SBUInfo.begin(), vi.SBUInfo.end(),
                     [](const SuperBlockBadInfo& a, const SuperBlockBadInfo& b) { return a.wBadCount < b.wBadCount; });
}

void SortSBUByBlockUnit(_VectorInfo& vi) {
    std::stable_sort(vi.SBUInfo.begin(), vi.SBUInfo.end(), [](const SuperBlockBadInfo& a, const SuperBlockBadInfo& b) {
        return a.wBlockUnit < b.wBlockUnit;
    });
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

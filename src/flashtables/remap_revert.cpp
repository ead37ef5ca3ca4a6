// Return of replacements that an SBU cannot use: it stays bad anyway.
#include <vector>

#include "flashtables/pass_recount.h"
#include "flashtables/remap_passes.h"
#include "flashtables/state_rows.h"
#include "flashtables/table_lookup.h"
#include "zavuv/log.h"

namespace {

// The first SBUInfo entry of each unit, looked up by unit. The revert changes states only,
// never the order of SBUInfo, so the positions stay valid through it.
class FirstEntryOf {
public:
    explicit FirstEntryOf(const _VectorInfo& vi) {
        for (std::size_t i = 0; i < vi.SBUInfo.size(); ++i) {
            const uint16_t bu = vi.SBUInfo[i].wBlockUnit;
            if (bu >= index_.size())
                index_.resize(std::size_t(bu) + 1, -1);
            if (index_[bu] < 0)
                index_[bu] = static_cast<int>(i);
        }
    }
    SuperBlockBadInfo* operator()(_VectorInfo& vi, uint16_t bu) const {
        return bu < index_.size() && index_[bu] >= 0 ? &vi.SBUInfo[std::size_t(index_[bu])] : nullptr;
    }

private:
    std::vector<int> index_;
};

} // namespace

// A replacement taken from an extended unit (code 3, or an extended virtual donor) has no
// SBUInfo entry to free: that extended cell stays used.
void RevertNoUseRemap(_VectorInfo& vi) {
    LogPrint("Revert No Use Remap\n");
    const uint16_t threshold = vi.set.bEnPartialGood != 0 ? vi.set.RmpPartialTHR : 0;
    const int planes = vi.geo.ucPlanes;
    PassRecount recount;
    const FirstEntryOf entryOf(vi);
    for (std::size_t i = 0; i < vi.SBUInfo.size(); ++i) {
        if (vi.SBUInfo[i].wBadCount <= threshold)
            continue;
        SuperBlockBadInfo& e = vi.SBUInfo[i];
        auto revertCell = [&](int c, int s, int p) {
            const uint8_t code = e.bState[c][s][p];
            if (code == kPlaneRemapped || code == kPlaneExtRemapped) {
                const uint16_t gb = FindRemapGB(c, s, p, e.wBlockUnit, vi);
                if (gb == 0)
                    return;
                RemoveRemapEntry(c, s, p, e.wBlockUnit, vi);
                e.bState[c][s][p] = kPlaneBad;
                SuperBlockBadInfo* donor = entryOf(vi, gb);
                if (donor)
                    donor->bState[c][s][p] = kPlaneGood;
                recount.After(vi, &e, donor);
            } else if (code == kPlaneVirtRemapped || code == kPlaneDonorVirtRemapped) {
                const uint16_t gb = FindVirtRemapGB(c, s, static_cast<uint16_t>(e.wBlockUnit * planes + p), vi);
                if (gb == 0)
                    return;
                RemoveVirtRemapEntry(c, s, p, e.wBlockUnit, vi);
                e.bState[c][s][p] = kPlaneBad;
                SuperBlockBadInfo* donor = entryOf(vi, static_cast<uint16_t>(gb / planes));
                if (donor)
                    donor->bState[c][s][gb % planes] = kPlaneGood;
                recount.After(vi, &e, donor);
            }
        };
        ForEachCellHolding(vi.geo, e, {kPlaneRemapped, kPlaneExtRemapped, kPlaneVirtRemapped, kPlaneDonorVirtRemapped},
                           revertCell);
    }
}

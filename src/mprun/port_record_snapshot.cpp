/*
 * Copies every port record under its registry lock for a redraw to work on. It then writes back
 * only the fields whose bytes the redraw changed. The two vectors start equal, and taken is never
 * edited, so a byte difference between them marks the redraw's own change.
 */
#include "mprun/port_record_snapshot.h"

#include "mprun/port_run_fields.h"
#include "mprun/worker_registry.h"

#include <cstring>

namespace {

// Copies one field of `from` into `to` when the redraw changed it.
template <typename T>
void PutBackField(T PortDevInfo::*field, const PortDevInfo& taken, const PortDevInfo& changed, PortDevInfo& live) {
    // Compares raw bytes, so any change counts, even inside a char array past its terminator.
    if (std::memcmp(&(taken.*field), &(changed.*field), sizeof(T)) != 0)
        std::memcpy(&(live.*field), &(changed.*field), sizeof(T));
}

} // namespace

PortRecordSnapshot TakePortRecords(WorkerRegistry& registry) {
    PortRecordSnapshot snap;
    snap.taken.resize(kPortDevInfoCount);
    for (int p = 0; p < kPortDevInfoCount; ++p)
        registry.Read(p, [&snap, p] { snap.taken[static_cast<std::size_t>(p)] = gPortDevInfo[p]; });
    snap.records = snap.taken;
    return snap;
}

void PutBackPortRecords(WorkerRegistry& registry, const PortRecordSnapshot& snap) {
    for (int p = 0; p < kPortDevInfoCount && static_cast<std::size_t>(p) < snap.records.size(); ++p) {
        const auto i = static_cast<std::size_t>(p);
        const PortDevInfo& taken = snap.taken[i];
        const PortDevInfo& changed = snap.records[i];
        registry.Read(p, [&] {
            PortDevInfo& live = gPortDevInfo[p];
            // The result lives in the run bytes rather than a named field, so it is compared and
            // written back through its accessors.
            if (PortResult(taken) != PortResult(changed))
                SetPortResult(live, PortResult(changed));
            PutBackField(&PortDevInfo::nExecuteStatus, taken, changed, live);
            PutBackField(&PortDevInfo::dwCapacityMB, taken, changed, live);
            PutBackField(&PortDevInfo::sSerialNumber, taken, changed, live);
            PutBackField(&PortDevInfo::sWWN, taken, changed, live);
        });
    }
}

#pragma once
// The port records as the panel redraw sees them while workers may write theirs: each record
// copied under its port lock, and the redraw's own writes (the counted result, the state of a
// passed SORT port, the capacity, the identifiers of bar-code mode 2) put back under the lock,
// only the fields the redraw changed, so a worker's write to any other field stays.
#include "zavuv/usb_topology_record.h"

#include <vector>

class WorkerRegistry;

struct PortRecordSnapshot {
    std::vector<PortDevInfo> taken;   // as read
    std::vector<PortDevInfo> records; // the redraw reads and changes these
};

PortRecordSnapshot TakePortRecords(WorkerRegistry& registry);
void PutBackPortRecords(WorkerRegistry& registry, const PortRecordSnapshot& snapshot);

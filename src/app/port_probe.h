#pragma once
// The device queries behind a port panel, run off the UI thread by a per-port probe when a
// port changes: capacity for a passed port, the mode queries and the partition predicates
// for an idle one. One command at a time per port: the probe, like every other command
// stream, takes the port's device lock (platform::PortDeviceLock); a probe that finds it
// busy gives nothing and the panel keeps the last result.
#include "app/panel_model.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// The partition queries: the partition table kind (non-zero: GPT or MBR present) and whether
// an NTFS data partition is there. Not installed: the device library's own.
struct PartitionQueries {
    std::function<int(uint8_t port)> partitionTableType;
    std::function<int(uint8_t port)> hasNTFSDataPartition;
};
void SetPartitionQueries(PartitionQueries queries);

// 1 when the drive runs its normal firmware (both mode queries 0) and holds a partition table.
int IsDiskInitialized(uint8_t port);
// 1 when the drive runs its normal firmware, holds an NTFS data partition and the partition
// check is on (EnNoCheckPartition 0).
int IsNTFSPartitionFound(uint8_t port);

enum class ProbeKind { Passed, Idle };
// One probe under the port's device lock; nullopt when the port is busy.
std::optional<PortProbeResult> TryProbePort(uint8_t port, ProbeKind kind);

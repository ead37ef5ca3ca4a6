/*
 * Runs one port's device queries under that port's device lock. The two partition queries can be
 * replaced through a mutex-guarded PartitionQueries, which each query copies before use; an empty
 * function falls back to the VP_ library call. A partition answer counts only when neither the
 * loader-mode nor the GDP-mode query reports a nonzero value.
 */
#include "app/port_probe.h"

#include "platform/clock.h"
#include "platform/station_owners.h"
#include "records/ap_inistate.h"
#include "zavuv/mode_control.h"
#include "zavuv/partition_probe.h"

#include <array>

namespace {

std::mutex g_queriesLock;
PartitionQueries g_queries;

// The copy is taken under the lock, so a concurrent SetPartitionQueries cannot swap the functions
// while they run.
PartitionQueries Queries() {
    std::lock_guard<std::mutex> g(g_queriesLock);
    return g_queries;
}

bool NormalFirmware(uint8_t port) {
    return VP_IsLoaderMode(port) == 0 && VP_IsGDPMode(port) == 0;
}

} // namespace

void SetPartitionQueries(PartitionQueries queries) {
    std::lock_guard<std::mutex> g(g_queriesLock);
    g_queries = std::move(queries);
}

int IsDiskInitialized(uint8_t port) {
    const PartitionQueries q = Queries();
    if (!NormalFirmware(port))
        return 0;
    return (q.partitionTableType ? q.partitionTableType(port) : VP_GetPartitionTableType(port)) != 0 ? 1 : 0;
}

int IsNTFSPartitionFound(uint8_t port) {
    const PartitionQueries q = Queries();
    if (!NormalFirmware(port))
        return 0;
    const int ntfs = q.hasNTFSDataPartition ? q.hasNTFSDataPartition(port) : VP_HasNTFSDataPartition(port);
    return ntfs != 0 && AP_INIState.EnNoCheckPartition == 0 ? 1 : 0;
}

// try_to_lock returns at once when another command stream holds the port. Each mode query runs
// only when the previous ones returned 0, so a drive in loader mode gets no GDP or RDT query, and
// fields that are not queried keep their PortProbeResult defaults. The partition-table check runs
// only when no NTFS partition was found.
std::optional<PortProbeResult> TryProbePort(uint8_t port, ProbeKind kind) {
    std::unique_lock<platform::PortDeviceMutex> lock(platform::PortDeviceLock(port), std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt;
    PortProbeResult r;
    if (kind == ProbeKind::Passed) {
        platform::SleepMs(50);
        r.capacityMB = static_cast<uint32_t>(VP_GetCapacityMB(port));
        return r;
    }
    r.loaderMode = VP_IsLoaderMode(port);
    if (r.loaderMode == 0)
        r.gdpMode = VP_IsGDPMode(port);
    if (r.loaderMode == 0 && r.gdpMode == 0)
        r.rdtMode = VP_IsRDTMode(port);
    r.ntfsFound = IsNTFSPartitionFound(port);
    if (r.ntfsFound == 0)
        r.diskInitialized = IsDiskInitialized(port);
    return r;
}

// Which USB topology, disk list and volume operations the program sees: the simulated
// fixture's when one is installed, else the host's own (sysfs).
#include "platform/disk_source.h"
#include "platform/linux/sysfs_disk_source.h"
#include "platform/linux/sysfs_usb_topology.h"
#include "platform/linux/sysfs_volume_ops.h"
#include "platform/usb_topology_source.h"
#include "platform/volume_ops.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<UsbTopologySource*> g_usb{nullptr};
std::atomic<DiskSource*> g_disks{nullptr};
std::atomic<VolumeOps*> g_volumes{nullptr};
} // namespace

UsbTopologySource& CurrentUsbTopology() {
    if (UsbTopologySource* s = g_usb.load())
        return *s;
    static sysfs::SysfsUsbTopology host;
    return host;
}
void SetUsbTopologySource(UsbTopologySource* source) {
    g_usb.store(source);
}

DiskSource& CurrentDiskSource() {
    if (DiskSource* s = g_disks.load())
        return *s;
    static sysfs::SysfsDiskSource host;
    return host;
}
void SetDiskSource(DiskSource* source) {
    g_disks.store(source);
}

VolumeOps& CurrentVolumeOps() {
    if (VolumeOps* s = g_volumes.load())
        return *s;
    static sysfs::SysfsVolumeOps host;
    return host;
}
void SetVolumeOps(VolumeOps* ops) {
    g_volumes.store(ops);
}

} // namespace platform

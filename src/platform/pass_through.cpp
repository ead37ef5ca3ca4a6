#include "platform/pass_through.h"

#include "platform/linux/sg_io.h"
#include "platform/stop.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<DeviceBackend*> g_sim{nullptr};
}

void SetSimBackend(DeviceBackend* backend) {
    g_sim.store(backend);
}
DeviceBackend* SimBackend() {
    return g_sim.load();
}

IoStatus ScsiPassThrough(const std::string& path, ScsiRequest& req) {
    if (ThreadStopRequested())
        return IoStatus::Stopped;
    if (IsSimPath(path)) {
        DeviceBackend* sim = SimBackend();
        return sim ? sim->Scsi(path, req) : IoStatus::OpenFailed;
    }
    return linuxio::Scsi(path, req);
}

IoStatus AtaPassThrough(const std::string& path, AtaRequest& req) {
    if (ThreadStopRequested())
        return IoStatus::Stopped;
    if (IsSimPath(path)) {
        DeviceBackend* sim = SimBackend();
        return sim ? sim->Ata(path, req) : IoStatus::OpenFailed;
    }
    return linuxio::Ata(path, req);
}

IoStatus GetStorageDeviceNumber(const std::string& path, StorageDeviceNumber& out) {
    if (IsSimPath(path)) {
        DeviceBackend* sim = SimBackend();
        return sim ? sim->DeviceNumber(path, out) : IoStatus::OpenFailed;
    }
    return linuxio::DeviceNumber(path, out);
}

} // namespace platform

#include "platform/pass_through.h"

#include "platform/linux/sg_io.h"
#include "platform/stop.h"

#include <algorithm>
#include <atomic>

namespace platform {
namespace {
std::atomic<DeviceBackend*> g_sim{nullptr};

// The simulated fixture reports the bytes it moved; unless it names a residue of its own,
// the residue is the rest of the length.
template <class Request> IoStatus WithResidue(IoStatus status, Request& req) {
    if (req.residue == 0)
        req.residue = static_cast<int>(req.dataLen - std::min(req.transferred, req.dataLen));
    return status;
}
} // namespace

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
        return sim ? WithResidue(sim->Scsi(path, req), req) : IoStatus::OpenFailed;
    }
    return linuxio::Scsi(path, req);
}

IoStatus AtaPassThrough(const std::string& path, AtaRequest& req) {
    if (ThreadStopRequested())
        return IoStatus::Stopped;
    if (IsSimPath(path)) {
        DeviceBackend* sim = SimBackend();
        return sim ? WithResidue(sim->Ata(path, req), req) : IoStatus::OpenFailed;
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

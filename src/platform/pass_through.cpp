/*
 * Sends SCSI and ATA pass-through requests to the simulated backend for "sim:" paths and to the
 * Linux SG_IO layer for all others, after checking the calling thread's stop flag. The socket
 * variants wrap each send in InSocket, which tries the remembered node first, looks the socket's
 * node up again once, and remembers the node that worked. The backend pointer is process-wide and
 * set by SetSimBackend, and the caller must keep the object alive while requests may use it.
 */
#include "platform/pass_through.h"

#include "platform/linux/sg_io.h"
#include "platform/port_socket.h"
#include "platform/stop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace platform {
namespace {
// Atomic, so a test can install or remove the backend while worker threads load it.
std::atomic<DeviceBackend*> g_sim{nullptr};

// The simulated fixture reports the bytes it moved; unless it names a residue of its own,
// the residue is the rest of the length.
template <class Request> IoStatus WithResidue(IoStatus status, Request& req) {
    // Example: dataLen 512 and transferred 200 give residue 312. The min keeps a transferred value
    // above dataLen at 0 instead of wrapping. A residue the backend set itself is kept.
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

namespace {

// One request on the node of a socket: the node last reached there (or path) first; when it
// does not open or holds another socket's device, the socket's node found again, once.
template <class Request, class Send>
IoStatus InSocket(const std::string& path, const std::string& socket, Request& req, Send send) {
    // The gate lets a send go on only when the opened node's USB device belongs to this socket.
    const NodeGate gate = [&socket](const std::string& device) { return DeviceInSocket(device, socket); };
    std::string node = RememberedSocketNode(socket);
    if (node.empty())
        node = path;
    // With no remembered node and an empty path, this counts as a failed open, so the lookup below
    // runs.
    IoStatus status = node.empty() ? IoStatus::OpenFailed : send(node, gate);
    if (status != IoStatus::OpenFailed && status != IoStatus::OtherDevice) {
        // A stopped request sent nothing, so its node is not confirmed and is not remembered.
        if (status != IoStatus::Stopped)
            RememberSocketNode(socket, node);
        return status;
    }
    const std::string found = FindSocketNode(socket);
    if (found.empty()) {
        // Forgets the stale node so the next request does not try it first.
        RememberSocketNode(socket, {});
        req.lastError = ENODEV; // the socket holds no drive
        return IoStatus::OpenFailed;
    }
    // Clears the first attempt's error so lastError describes only the retry.
    req.lastError = 0;
    status = send(found, gate);
    if (status == IoStatus::OtherDevice) {
        // Gone again between the look and the open: a drive that is not there.
        req.lastError = ENODEV;
        return IoStatus::OpenFailed;
    }
    if (status != IoStatus::OpenFailed && status != IoStatus::Stopped)
        RememberSocketNode(socket, found);
    return status;
}

} // namespace

IoStatus ScsiPassThrough(const std::string& path, ScsiRequest& req, const std::string& socket) {
    if (socket.empty())
        return ScsiPassThrough(path, req);
    if (ThreadStopRequested())
        return IoStatus::Stopped;
    // InSocket calls this lambda at most twice. "sim:" nodes go through the gated backend calls,
    // so the gate runs between open and send.
    return InSocket(path, socket, req, [&req](const std::string& node, const NodeGate& gate) {
        if (IsSimPath(node)) {
            DeviceBackend* sim = SimBackend();
            return sim ? WithResidue(sim->ScsiGated(node, req, gate), req) : IoStatus::OpenFailed;
        }
        return linuxio::Scsi(node, req, &gate);
    });
}

IoStatus AtaPassThrough(const std::string& path, AtaRequest& req, const std::string& socket) {
    if (socket.empty())
        return AtaPassThrough(path, req);
    if (ThreadStopRequested())
        return IoStatus::Stopped;
    return InSocket(path, socket, req, [&req](const std::string& node, const NodeGate& gate) {
        if (IsSimPath(node)) {
            DeviceBackend* sim = SimBackend();
            return sim ? WithResidue(sim->AtaGated(node, req, gate), req) : IoStatus::OpenFailed;
        }
        return linuxio::Ata(node, req, &gate);
    });
}

std::string UsbDeviceOfNode(const std::string& path) {
    if (IsSimPath(path)) {
        DeviceBackend* sim = SimBackend();
        return sim ? sim->UsbDeviceOf(path) : std::string();
    }
    return linuxio::UsbDeviceOf(path);
}

IoStatus GetStorageDeviceNumber(const std::string& path, StorageDeviceNumber& out) {
    if (IsSimPath(path)) {
        DeviceBackend* sim = SimBackend();
        return sim ? sim->DeviceNumber(path, out) : IoStatus::OpenFailed;
    }
    return linuxio::DeviceNumber(path, out);
}

} // namespace platform

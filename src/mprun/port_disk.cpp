#include "mprun/port_disk.h"

#include "platform/port_socket.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"
#include "zavuv/volume.h"

#include <cstring>

namespace mprun {

namespace {

std::string BoundNode(int port) {
    const char* bound = gPortDevInfo[port].sDevicePath;
    return {bound, strnlen(bound, sizeof gPortDevInfo[port].sDevicePath)};
}

} // namespace

std::string PortDiskToWrite(int port) {
    const std::string path = PortDiskPath(port);
    if (path.empty()) {
        LogPrint("######### - Port(%d) holds no disk now\n", port + 1);
        return {};
    }
    if (const std::string host = SystemVolumeOf(path); !host.empty()) {
        LogPrint("Remove System Disk:%s from tool!\n", host.c_str());
        return {};
    }
    return path;
}

std::string PortNodeNow(int port) {
    if (port < 0 || port >= kPortDevInfoCount)
        return {};
    const std::string& socket = AP_Instance[port].socket;
    if (socket.empty())
        return BoundNode(port);
    // The node the socket holds now; an empty socket by its own key, never by the node the pass
    // bound (the kernel gives that number to whichever drive comes next).
    const std::string node = PortDiskPath(port);
    return node.empty() ? platform::SocketKey(socket) : node;
}

} // namespace mprun

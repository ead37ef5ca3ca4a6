#include "mprun/port_disk.h"

#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"
#include "zavuv/volume.h"

#include <cstring>

namespace mprun {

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
    // A port on a socket: the node the socket holds now, else the node the pass bound.
    std::string node = AP_Instance[port].socket.empty() ? std::string() : PortDiskPath(port);
    if (node.empty()) {
        const char* bound = gPortDevInfo[port].sDevicePath;
        node.assign(bound, strnlen(bound, sizeof gPortDevInfo[port].sDevicePath));
    }
    return node;
}

} // namespace mprun

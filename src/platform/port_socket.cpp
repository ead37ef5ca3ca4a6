#include "platform/port_socket.h"

#include "platform/disk_source.h"
#include "platform/pass_through.h"

#include <map>
#include <mutex>
#include <vector>

namespace platform {

namespace {

std::mutex g_mutex;
std::map<std::string, std::string> g_nodes; // socket: the node last reached there

} // namespace

bool DeviceInSocket(const std::string& usbDevice, const std::string& socket, UsbTopologySource& usb) {
    if (usbDevice.empty() || socket.empty())
        return false;
    return usbDevice == socket || usb.SocketOf(usbDevice) == socket;
}

bool DeviceInSocket(const std::string& usbDevice, const std::string& socket) {
    return DeviceInSocket(usbDevice, socket, CurrentUsbTopology());
}

std::string FindSocketNode(const std::string& socket) {
    if (socket.empty())
        return {};
    DiskSource& disks = CurrentDiskSource();
    std::vector<DiskInterface> ifaces;
    std::vector<DiskDrive> drives;
    if (!disks.ListDiskInterfaces(ifaces) || !disks.ListDiskDrives(drives))
        return {};
    UsbTopologySource& usb = CurrentUsbTopology();
    for (const DiskDrive& d : drives) {
        if (!DeviceInSocket(d.parentId, socket, usb))
            continue;
        for (const DiskInterface& i : ifaces)
            if (i.diskId == d.diskId && !i.devicePath.empty())
                return i.devicePath;
    }
    return {};
}

std::string SocketNode(const std::string& socket, const std::string& hint) {
    if (socket.empty())
        return hint;
    if (!hint.empty() && DeviceInSocket(UsbDeviceOfNode(hint), socket))
        return hint;
    if (const std::string last = RememberedSocketNode(socket);
        !last.empty() && last != hint && DeviceInSocket(UsbDeviceOfNode(last), socket))
        return last;
    // Found or not: a socket found empty forgets the node it had.
    std::string found = FindSocketNode(socket);
    RememberSocketNode(socket, found);
    return found;
}

std::string RememberedSocketNode(const std::string& socket) {
    std::lock_guard guard(g_mutex);
    const auto it = g_nodes.find(socket);
    return it == g_nodes.end() ? std::string() : it->second;
}

void RememberSocketNode(const std::string& socket, const std::string& node) {
    if (socket.empty())
        return;
    std::lock_guard guard(g_mutex);
    if (node.empty())
        g_nodes.erase(socket);
    else
        g_nodes[socket] = node;
}

std::string SocketKey(const std::string& socket) {
    if (socket.empty())
        return {};
    std::string key = "usb-" + socket;
    for (char& c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' ||
              c == '_'))
            c = '_';
    return key;
}

} // namespace platform

/*
 * Maps a USB socket name to the disk node now in it, and keeps the node last reached for each
 * socket. SocketNode tries the caller's hint first, then the remembered node, checking each by the
 * socket its USB device sits in. Only then does it list every disk through FindSocketNode and
 * store the result, an empty one included. Remembered nodes live in slots made once per socket in
 * a global map and cached per thread, so a read or write locks only that socket's slot.
 */
#include "platform/port_socket.h"

#include "platform/disk_source.h"
#include "platform/pass_through.h"

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// The node last reached in a socket, with a lock of its own: the command path of one port
// takes only its own socket's lock, never one that every port shares.
struct SocketSlot {
    std::mutex mutex;
    std::string node;
};

std::mutex g_slotsMutex; // guards g_slots; taken once per socket and thread
std::map<std::string, std::unique_ptr<SocketSlot>> g_slots; // never shrinks: slots stay valid

SocketSlot& SlotOf(const std::string& socket) {
    // Each thread caches its slot pointers, so after its first visit to a socket it skips the
    // global lock; this depends on g_slots never erasing an entry.
    thread_local std::unordered_map<std::string, SocketSlot*> mine;
    if (const auto it = mine.find(socket); it != mine.end())
        return *it->second;
    SocketSlot* slot = nullptr;
    {
        std::lock_guard guard(g_slotsMutex);
        std::unique_ptr<SocketSlot>& owned = g_slots[socket];
        if (!owned)
            owned = std::make_unique<SocketSlot>();
        slot = owned.get();
    }
    mine.emplace(socket, slot);
    return *slot;
}

} // namespace

bool DeviceInSocket(const std::string& usbDevice, const std::string& socket, UsbTopologySource& usb) {
    if (usbDevice.empty() || socket.empty())
        return false;
    // Plain equality covers the socket's own device; for any other device, the topology source
    // decides which socket it belongs to.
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
    // Skipping last when it equals hint avoids checking a node a second time after it has already
    // failed as the hint.
    if (const std::string last = RememberedSocketNode(socket);
        !last.empty() && last != hint && DeviceInSocket(UsbDeviceOfNode(last), socket))
        return last;
    // Found or not: a socket found empty forgets the node it had.
    std::string found = FindSocketNode(socket);
    RememberSocketNode(socket, found);
    return found;
}

std::string RememberedSocketNode(const std::string& socket) {
    if (socket.empty())
        return {};
    SocketSlot& slot = SlotOf(socket);
    std::lock_guard guard(slot.mutex);
    return slot.node;
}

void RememberSocketNode(const std::string& socket, const std::string& node) {
    if (socket.empty())
        return;
    SocketSlot& slot = SlotOf(socket);
    std::lock_guard guard(slot.mutex);
    slot.node = node;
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

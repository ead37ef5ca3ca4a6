#pragma once
// The USB hub tree as the topology walk sees it: the hub interfaces present, and the
// queries a walk makes on an open hub (its port count, what is connected on a port, the
// name of a connected hub, the driver key of a connected device) plus the lookup of a
// device's instance id by its driver key. The Linux backend reads sysfs; the simulated
// fixture gives its own hubs. Handles are small integers valid until CloseHub.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Connection status of a hub port.
enum UsbConnectionStatus : uint32_t {
    kUsbNoDeviceConnected = 0,
    kUsbDeviceConnected = 1,
    kUsbDeviceFailedEnumeration = 2,
    kUsbDeviceGeneralFailure = 3,
    kUsbDeviceCausedOvercurrent = 4,
    kUsbDeviceNotEnoughPower = 5,
};

struct UsbNodeInformation {
    uint8_t numberOfPorts = 0; // downstream ports of the hub
    bool busPowered = false;
};

struct UsbConnectionInformation {
    uint32_t connectionIndex = 0; // the port asked about (1-based)
    uint32_t connectionStatus = kUsbNoDeviceConnected;
    bool deviceIsHub = false;
    uint8_t bcdUSB[2] = {0, 0}; // device descriptor bcdUSB, low byte first
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
};

class UsbTopologySource {
public:
    virtual ~UsbTopologySource() = default;

    // Device paths of the hub interfaces present, in a fixed order. Root hubs carry
    // "root_hub20" (USB 2, or a USB 2 root hub joined with its USB 3 peer) or "root_hub30"
    // (USB 3 alone) in their path. False when the list cannot be obtained.
    virtual bool ListHubInterfaces(std::vector<std::string>& paths) = 0;

    // Opens a hub by its interface path or by the connection name of a connected hub.
    // Returns a handle > 0, or -1 (LastError() tells why).
    virtual int OpenHub(const std::string& pathOrName) = 0;
    virtual void CloseHub(int handle) = 0;

    // The hub queries; false when the query failed (LastError() tells why).
    virtual bool NodeInformation(int handle, UsbNodeInformation& out) = 0;
    virtual bool NodeConnectionInformation(int handle, uint32_t port, UsbConnectionInformation& out) = 0;
    virtual bool NodeConnectionName(int handle, uint32_t port, std::string& name) = 0;
    virtual bool NodeConnectionDriverKeyName(int handle, uint32_t port, std::string& key) = 0;

    // The instance id of the device whose driver key equals key (without regard to case).
    virtual bool FindDeviceInstanceByDriverKey(const std::string& key, std::string& instanceId) = 0;

    // The error of the last failed call (an errno value), 0 after a success.
    virtual int LastError() const = 0;

    // The socket a USB device sits on, by a name of the socket that does not depend on the
    // speed the device enumerated at (a USB 3 device of a socket with a USB 2 side is named by
    // that side), so that a device that came back at the socket's other speed is found on its
    // port. Works for a device already gone (its hub is asked). Default: the name itself.
    virtual std::string SocketOf(const std::string& deviceName) { return deviceName; }
    // The socket of an open hub's port, named as SocketOf names a device on it, whether a device
    // is on it or not; false when the source cannot name it. Default: none.
    virtual bool NodeSocketName(int /*handle*/, uint32_t /*port*/, std::string& /*socket*/) { return false; }
    // The sequence number of the last device event: the kernel's count of its events, or the
    // fixture's own. Events numbered above it happened after it was read. Default: 0.
    virtual uint64_t DeviceEventSeqnum() { return 0; }
};

// A hub came or went (or its links changed): the sockets the host's topology keeps by device name
// are looked up again. Cheap; any thread.
void UsbTopologyChanged();

// The source in use: the one installed (simulated fixture), else the host's sysfs.
UsbTopologySource& CurrentUsbTopology();
// Installs a source for the process (nullptr goes back to the host). The caller keeps it alive.
void SetUsbTopologySource(UsbTopologySource* source);

} // namespace platform

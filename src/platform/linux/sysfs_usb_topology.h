#pragma once
// The USB hub tree read from sysfs (/sys/bus/usb/devices). Root hubs come in bus order,
// ports in port order. One physical socket shows as a USB 2 and a USB 3 hub port joined by
// a "peer" link; such a pair is one port here (the USB 2 side gives the order, USB 3 ports
// without a USB 2 peer follow), so that a socket keeps its number whatever speed a drive
// enumerates at. A USB 3 root hub whose ports are peers of a USB 2 root hub is not listed
// on its own. A device's driver key and instance id are both its sysfs name ("2-1.3").
#include "platform/linux/sysfs_tree.h"
#include "platform/usb_topology_source.h"

#include <map>
#include <mutex>

namespace platform::sysfs {

class SysfsUsbTopology : public UsbTopologySource {
public:
    explicit SysfsUsbTopology(Roots roots = {});

    bool ListHubInterfaces(std::vector<std::string>& paths) override;
    int OpenHub(const std::string& pathOrName) override;
    void CloseHub(int handle) override;
    bool NodeInformation(int handle, UsbNodeInformation& out) override;
    bool NodeConnectionInformation(int handle, uint32_t port, UsbConnectionInformation& out) override;
    bool NodeConnectionName(int handle, uint32_t port, std::string& name) override;
    bool NodeConnectionDriverKeyName(int handle, uint32_t port, std::string& key) override;
    bool FindDeviceInstanceByDriverKey(const std::string& key, std::string& instanceId) override;
    int LastError() const override;
    // A device of a USB 3 hub port joined to a USB 2 port by its peer link is named by the USB 2
    // side's name ("4-1.3" on the peer of "2-1" port 3 gives "2-1.3"). Each thread keeps the
    // answers it had, fixed by the topology, until UsbTopologyChanged: a port's check of the node
    // it opened then reads no sysfs and waits on no other port.
    std::string SocketOf(const std::string& deviceName) override;
    // A socket is named by its USB 2 side, as SocketOf names the device on it.
    bool NodeSocketName(int handle, uint32_t port, std::string& socket) override;
    // /sys/kernel/uevent_seqnum (0 when it cannot be read).
    uint64_t DeviceEventSeqnum() override;

private:
    // One socket: its USB 2 side and/or its USB 3 side (hub device name and port number).
    struct Socket {
        std::string hub2;
        int port2 = 0;
        std::string hub3;
        int port3 = 0;
    };
    struct OpenedHub {
        std::vector<Socket> sockets;
    };

    bool Fail(int error);
    const OpenedHub* Find(int handle);
    // The socket of an open hub's port, or nullptr (lastError_ tells why). The caller holds mutex_.
    const Socket* SocketAt(int handle, uint32_t port);
    // The device on a socket ("" when none); fails (false) when a side's port is gone.
    bool DeviceOn(const Socket& s, std::string& device);
    std::string WalkSocketOf(const std::string& deviceName, bool& fixed) const;

    Roots roots_;
    uint64_t id_; // tells the threads' cached sockets of one instance from another's
    mutable std::mutex mutex_;
    std::map<int, OpenedHub> open_;
    int next_ = 1;
    int lastError_ = 0;
};

} // namespace platform::sysfs

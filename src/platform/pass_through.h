#pragma once
// Pass-through requests on a device path: the SCSI route (a CDB with an optional data
// phase) and the native ATA route (task files). Paths starting with "sim:" go to the
// simulated fixture that is installed with SetSimBackend; all others go to the Linux
// backend (SG_IO). Every request fails at once with Stopped when the calling thread's
// port stop flag is set.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class XferDir : uint8_t { None, In, Out };

enum class IoStatus : uint8_t {
    Ok,            // the request went to the device and came back (look at the statuses)
    OpenFailed,    // the device could not be opened (missing, gone, no rights)
    ControlFailed, // the request itself failed (lastError tells why)
    Stopped,       // the port's stop flag was set; nothing was sent
    OtherDevice,   // the node opened sits in another socket than the one asked for; nothing was sent
};

struct ScsiRequest {
    std::array<uint8_t, 16> cdb{};
    uint8_t cdbLen = 0;
    XferDir dir = XferDir::None;
    uint8_t* data = nullptr;
    uint32_t dataLen = 0;
    uint32_t timeoutSec = 10;
    // Results.
    uint32_t transferred = 0; // bytes moved in the data phase
    int residue = 0;          // bytes not moved, as the route reported them (raw, unchecked)
    uint8_t scsiStatus = 0;   // SCSI status byte (0 good, 2 CHECK CONDITION, ...)
    int lastError = 0;        // 0, or errno / host or driver status of the route
    std::array<uint8_t, 32> sense{};
    uint8_t senseLen = 0;
};

struct AtaTaskFile {
    uint8_t features = 0; // error register on return
    uint8_t count = 0;
    uint8_t lbaLow = 0;
    uint8_t lbaMid = 0;
    uint8_t lbaHigh = 0;
    uint8_t device = 0;
    uint8_t command = 0; // status register on return
    uint8_t reserved = 0;
};

// Flags of the ATA route (the meaning of the operating system's ATA pass-through flags).
enum AtaFlag : uint16_t {
    kAtaDrdyRequired = 0x01,
    kAtaDataIn = 0x02,
    kAtaDataOut = 0x04,
    kAta48Bit = 0x08,
    kAtaUseDma = 0x10,
};

struct AtaRequest {
    AtaTaskFile current;  // in: the command; out: error register first, status in the command position
    AtaTaskFile previous; // 48-bit commands: the high bytes
    uint16_t flags = 0;   // AtaFlag bits
    uint8_t* data = nullptr;
    uint32_t dataLen = 0;
    uint32_t timeoutSec = 10;
    int lastError = 0;
    uint32_t transferred = 0; // bytes moved in the data phase
    int residue = 0;          // bytes not moved, as the route reported them (raw, unchecked)
};

struct StorageDeviceNumber {
    uint32_t DeviceType = 0;
    uint32_t DeviceNumber = 0;
    uint32_t PartitionNumber = 0;
};

IoStatus ScsiPassThrough(const std::string& path, ScsiRequest& req);
IoStatus AtaPassThrough(const std::string& path, AtaRequest& req);
IoStatus GetStorageDeviceNumber(const std::string& path, StorageDeviceNumber& out);

// The same requests for a port, which is its USB socket (named as UsbTopologySource::SocketOf
// names it; "" asks no socket). Right after the open, the opened node must sit in the socket (its
// nearest USB device is the socket's, at either speed): the open descriptor pins the device, so
// the kernel cannot give the number to another drive until the request ends. When it does not,
// or the node does not open, the socket's node is found again (port_socket.h), opened and checked
// once more; a socket without a disk fails as a drive that is gone (OpenFailed, ENODEV), and
// another socket's drive never gets the request.
IoStatus ScsiPassThrough(const std::string& path, ScsiRequest& req, const std::string& socket);
IoStatus AtaPassThrough(const std::string& path, AtaRequest& req, const std::string& socket);

// Between a request's open and its send: given the USB device the opened node hangs under (its
// sysfs name, "2-1.3"; "" when it hangs on none or has left), it answers whether the request goes
// on. A request it stops sends nothing and ends OtherDevice.
using NodeGate = std::function<bool(const std::string& usbDevice)>;

// The simulated fixture's side of the requests above.
class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual IoStatus Scsi(const std::string& path, ScsiRequest& req) = 0;
    virtual IoStatus Ata(const std::string& path, AtaRequest& req) = 0;
    virtual IoStatus DeviceNumber(const std::string& path, StorageDeviceNumber& out) = 0;
    // The requests with a gate between the open and the send. A backend whose nodes hang on no
    // USB device tells the gate "".
    virtual IoStatus ScsiGated(const std::string& path, ScsiRequest& req, const NodeGate& gate) {
        return gate("") ? Scsi(path, req) : IoStatus::OtherDevice;
    }
    virtual IoStatus AtaGated(const std::string& path, AtaRequest& req, const NodeGate& gate) {
        return gate("") ? Ata(path, req) : IoStatus::OtherDevice;
    }
    // The USB device the node behind path hangs under now ("" when none, or no such node).
    virtual std::string UsbDeviceOf(const std::string& path) {
        (void)path;
        return {};
    }
};

// The USB device the node behind path hangs under now (sysfs name; "" when none or no node).
std::string UsbDeviceOfNode(const std::string& path);

// Installs the backend for "sim:" paths (nullptr removes it: such paths then fail to open).
// The caller keeps ownership.
void SetSimBackend(DeviceBackend* backend);
DeviceBackend* SimBackend();

inline bool IsSimPath(const std::string& path) {
    return path.rfind("sim:", 0) == 0;
}

} // namespace platform

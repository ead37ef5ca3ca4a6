#pragma once
// The kernel's device events as the device-change handling needs them: USB devices added
// or removed (subsystem "usb", type "usb_device"), and the sg and block nodes of a disk
// that appear (a disk can follow its USB device by more than a second). Poll Fd() for
// readability (a QSocketNotifier) and call Receive() until it gives nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct UdevEvent {
    enum class Kind { UsbAdd, UsbRemove, DiskAdd };
    Kind kind = Kind::UsbAdd;
    std::string sysPath; // the device's sysfs path
    uint64_t seqnum = 0; // the kernel's sequence number of the event (0: none given)
};

// The name of a USB device from its sysfs path ("/sys/devices/.../usb2/2-1/2-1.3" gives "2-1.3"):
// the last component, lower case, which is how the hub walk names the device of a port.
std::string UsbDeviceNameOf(std::string_view sysPath);

class UdevMonitor {
public:
    UdevMonitor();
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    // Opens the monitor on the kernel's event socket. False (and Fd() -1) when it cannot.
    bool Open();
    int Fd() const;
    // The next event of interest; nullopt when none is waiting.
    std::optional<UdevEvent> Receive();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform

#pragma once
// Arrival and removal of a USB device, as the device-change handling of the main window
// receives them (from the system's device monitor, or from the simulated fixture).
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct DeviceChangeEvent {
    enum class Kind { Arrival, Removal };
    Kind kind = Kind::Arrival;
    std::string instanceId; // the USB device's instance id ("2-1.3")
    std::string devicePath; // the disk's device path when the device is a disk, else ""
    // When it happened: the kernel's event sequence number (the fixture's own counter in
    // simulation); 0 when the source gave none.
    uint64_t seqnum = 0;
};

using DeviceChangeListener = std::function<void(const DeviceChangeEvent&)>;

} // namespace platform

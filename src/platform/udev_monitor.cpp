/*
 * Turns the kernel's udev events into UdevEvent values, and names a USB device from its sysfs
 * path. Open builds a fresh context and monitor filtered to USB devices, scsi_generic nodes and
 * block disks; on any failure it leaves an empty Impl, so Fd() gives -1 and Receive() nullopt.
 * Receive reads queued devices until one maps to an event. Impl drops the monitor before the
 * context.
 */
#include "platform/udev_monitor.h"

#include <cctype>
#include <cstring>
#include <libudev.h>

namespace platform {

std::string UsbDeviceNameOf(std::string_view sysPath) {
    // Trailing slashes go first, so "/sys/.../2-1.3/" still gives "2-1.3"; a path without a slash
    // is kept whole, and one of slashes alone gives "".
    while (!sysPath.empty() && sysPath.back() == '/')
        sysPath.remove_suffix(1);
    const std::size_t slash = sysPath.rfind('/');
    std::string name(slash == std::string_view::npos ? sysPath : sysPath.substr(slash + 1));
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

struct UdevMonitor::Impl {
    udev* ctx = nullptr;
    udev_monitor* mon = nullptr;
    ~Impl() {
        if (mon != nullptr)
            udev_monitor_unref(mon);
        if (ctx != nullptr)
            udev_unref(ctx);
    }
};

UdevMonitor::UdevMonitor() : impl_(std::make_unique<Impl>()) {}
UdevMonitor::~UdevMonitor() = default;

bool UdevMonitor::Open() {
    // Opening again drops the previous monitor and context before making new ones.
    impl_ = std::make_unique<Impl>();
    impl_->ctx = udev_new();
    if (impl_->ctx == nullptr)
        return false;
    impl_->mon = udev_monitor_new_from_netlink(impl_->ctx, "udev");
    if (impl_->mon == nullptr || udev_monitor_filter_add_match_subsystem_devtype(impl_->mon, "usb", "usb_device") < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(impl_->mon, "scsi_generic", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(impl_->mon, "block", "disk") < 0 ||
        udev_monitor_enable_receiving(impl_->mon) < 0) {
        impl_ = std::make_unique<Impl>();
        return false;
    }
    return true;
}

int UdevMonitor::Fd() const {
    return impl_->mon == nullptr ? -1 : udev_monitor_get_fd(impl_->mon);
}

std::optional<UdevEvent> UdevMonitor::Receive() {
    if (impl_->mon == nullptr)
        return std::nullopt;
    // Devices that map to no event are skipped here, e.g. a "bind" action on a USB device or a
    // disk "remove".
    while (udev_device* dev = udev_monitor_receive_device(impl_->mon)) {
        const char* action = udev_device_get_action(dev);
        const char* subsystem = udev_device_get_subsystem(dev);
        const char* path = udev_device_get_syspath(dev);
        std::optional<UdevEvent> e;
        if (action != nullptr && subsystem != nullptr) {
            const bool add = std::strcmp(action, "add") == 0;
            const bool remove = std::strcmp(action, "remove") == 0;
            if (std::strcmp(subsystem, "usb") == 0 && (add || remove))
                e = UdevEvent{add ? UdevEvent::Kind::UsbAdd : UdevEvent::Kind::UsbRemove, path ? path : "",
                              udev_device_get_seqnum(dev)};
            else if (add)
                e = UdevEvent{UdevEvent::Kind::DiskAdd, path ? path : "", udev_device_get_seqnum(dev)};
        }
        // The event's path is already copied into a std::string, so the device can be released
        // before it is returned.
        udev_device_unref(dev);
        if (e)
            return e;
    }
    return std::nullopt;
}

} // namespace platform

/*
 * Builds the disk lists of a DiskSource from sysfs under roots_. ListDisks walks the sorted names
 * in the block folder and keeps those with a device link. It fills each disk's interface and drive
 * records from its attributes, its sg node and the USB devices above it. Each public list runs
 * ListDisks afresh and keeps one part of its result, so nothing is cached between calls. Disks
 * named by HostDiskReasons go to the host list and never reach the other two.
 */
#include "platform/linux/sysfs_disk_source.h"

#include <algorithm>
#include <cctype>

namespace platform::sysfs {

namespace fs = std::filesystem;

namespace {

// "8:16" -> 8 << 20 | 16; 0 when malformed.
uint32_t PackDevNumber(const std::string& majMin) {
    // Rejects a missing, leading or trailing colon and text over 20 characters; a second colon
    // fails the digit test below, so "1:2:3" gives 0.
    const size_t colon = majMin.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= majMin.size() || majMin.size() > 20)
        return 0;
    uint64_t major = 0, minor = 0;
    for (size_t i = 0; i < majMin.size(); ++i) {
        if (i == colon)
            continue;
        if (!std::isdigit(static_cast<unsigned char>(majMin[i])))
            return 0;
        uint64_t& v = i < colon ? major : minor;
        // Each part is capped at 0xFFFFF as it is read, and the major is then cut to 12 bits, so
        // "4096:1" packs with major 0.
        v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(majMin[i] - '0'), 0xFFFFF);
    }
    return static_cast<uint32_t>(((major & 0xFFF) << 20) | (minor & 0xFFFFF));
}

// 0 for missing, empty, non-digit or over-five-digit text; five digits keep std::stoul at most
// 99999.
uint32_t SmallInt(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 5 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return 0;
    return static_cast<uint32_t>(std::stoul(*text));
}

// A name holding a colon is not taken, and the folder must hold idVendor, busnum and devnum.
bool IsUsbDevice(const fs::path& dir) {
    std::error_code ec;
    const std::string name = dir.filename().string();
    return name.find(':') == std::string::npos && fs::exists(dir / "idVendor", ec) && fs::exists(dir / "busnum", ec) &&
           fs::exists(dir / "devnum", ec);
}

// True when the USB device's "version" (bcdUSB) is 1.10.
bool ReportsUsb11(const fs::path& dir) {
    std::string version = ReadAttr(dir / "version").value_or("");
    // Spaces are removed first, so padded text such as " 1.10" still matches.
    version.erase(std::remove(version.begin(), version.end(), ' '), version.end());
    return version == "1.10";
}

} // namespace

// Both outputs are cleared first. The result is false only when the block folder is missing or the
// sysfs root cannot be resolved, and then both stay empty.
bool SysfsDiskSource::ListDisks(std::vector<Disk>& out, std::vector<HostDisk>* host) {
    out.clear();
    if (host)
        host->clear();
    std::error_code ec;
    const fs::path blockDir = roots_.sys / "block";
    if (!fs::is_directory(blockDir, ec))
        return false;
    const fs::path sysRoot = fs::canonical(roots_.sys, ec);
    if (ec)
        return false;
    const std::map<std::string, std::string> hostDisks = HostDiskReasons(roots_);
    for (const std::string& name : ListNames(blockDir)) {
        if (!IsDeviceName(name))
            continue;
        const fs::path device = fs::canonical(blockDir / name / "device", ec);
        if (ec)
            continue; // virtual block devices (loop, ram, dm, md) have no device
        Disk d;
        d.iface.diskId = name;
        d.iface.vendorModel = ReadAttr(blockDir / name / "device" / "vendor").value_or("") + " " +
                              ReadAttr(blockDir / name / "device" / "model").value_or("");
        const std::vector<std::string> sg = ListNames(blockDir / name / "device" / "scsi_generic");
        // The sg node is used only when the device folder lists exactly one scsi_generic entry
        // with a valid name; otherwise the block's own name under roots_.dev is used.
        d.iface.devicePath = (roots_.dev / (sg.size() == 1 && IsDeviceName(sg[0]) ? sg[0] : name)).string();

        // The nearest USB device above the disk, and the USB 1.1 device nearest the root.
        for (fs::path p = device.parent_path(); p != sysRoot && p.has_relative_path() && p != p.parent_path();
             p = p.parent_path()) {
            // The walk goes upward from the device's parent and stops at the sysfs root or the
            // file system root. parentId is set by the first hit only, while usb11Device is
            // overwritten on each later hit, so it keeps the one highest up.
            if (!IsUsbDevice(p))
                continue;
            if (d.drive.parentId.empty()) {
                d.drive.parentId = p.filename().string();
                // Bus in the high 16 bits, device number in the low ones: bus 2, device 5 gives
                // 0x20005.
                d.drive.parentInst = (SmallInt(ReadAttr(p / "busnum")) << 16) | SmallInt(ReadAttr(p / "devnum"));
            }
            if (ReportsUsb11(p))
                d.drive.usb11Device = p.filename().string();
        }
        if (!d.drive.parentId.empty()) {
            d.iface.enumerator = "USBSTOR";
        } else {
            // An unresolvable subsystem link gives "unknown", which the upper-casing turns into
            // "UNKNOWN"; "scsi" becomes "SCSI".
            std::string subsystem = fs::canonical(blockDir / name / "device" / "subsystem", ec).filename().string();
            if (ec)
                subsystem = "unknown";
            std::transform(subsystem.begin(), subsystem.end(), subsystem.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            d.iface.enumerator = subsystem;
        }
        std::transform(d.drive.parentId.begin(), d.drive.parentId.end(), d.drive.parentId.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        d.drive.diskId = name;
        // For sdb under a USB device this is USBSTOR\sdb.
        d.drive.instanceId = d.iface.enumerator + "\\" + name;
        d.drive.devInst = PackDevNumber(ReadAttr(blockDir / name / "dev").value_or(""));
        // A host disk is left out of out even when host is null, so it never shows in the other
        // two lists.
        if (auto h = hostDisks.find(name); h != hostDisks.end()) {
            if (host)
                host->push_back(HostDisk{name, d.drive.parentId, h->second});
            continue;
        }
        out.push_back(std::move(d));
    }
    return true;
}

// Each list runs a full scan; ListHostDisks keeps only the host part.
bool SysfsDiskSource::ListDiskInterfaces(std::vector<DiskInterface>& out) {
    std::vector<Disk> disks;
    out.clear();
    if (!ListDisks(disks))
        return false;
    for (Disk& d : disks)
        out.push_back(std::move(d.iface));
    return true;
}

bool SysfsDiskSource::ListDiskDrives(std::vector<DiskDrive>& out) {
    std::vector<Disk> disks;
    out.clear();
    if (!ListDisks(disks))
        return false;
    for (Disk& d : disks)
        out.push_back(std::move(d.drive));
    return true;
}

bool SysfsDiskSource::ListHostDisks(std::vector<HostDisk>& out) {
    std::vector<Disk> disks;
    return ListDisks(disks, &out);
}

} // namespace platform::sysfs

/*
 * Builds the lines that say why devices found by discovery go unused. One pass covers each port of
 * the walk that holds a connected device but no chip. It matches the port's lower-cased device
 * instance id against bound disk records and host disks. A second pass covers each unbound disk
 * record and asks the listed disk drives why it hangs on no port.
 */
#include "app/unused_disks.h"

#include "app/port_discovery.h"
#include "platform/disk_source.h"
#include "records/fixed_text.h"
#include "zavuv/disk_enum.h"
#include "zavuv/str_printf.h"
#include "zavuv/usb_topology_record.h"

#include <algorithm>

namespace app {

namespace {

// The text of a fixed-size record field, as a string.
template <std::size_t N> std::string Field(const char (&field)[N]) {
    return std::string(settings::FieldText(field));
}

// Why a disk hangs on no port of the walk: a USB 1.1 device at or above it (the walk takes
// such a port as not connected), else it is on no USB port at all.
std::string WhyUnbound(const DevInfoRecord& d, const std::vector<platform::DiskDrive>& drives) {
    const std::string parent = Field(d.sParentId);
    for (const platform::DiskDrive& drive : drives) {
        // Only a drive with the disk's non-empty parent id and a recorded USB 1.1 device decides
        // the answer; the first such drive wins.
        if (parent.empty() || drive.parentId != parent || drive.usb11Device.empty())
            continue;
        // The USB 1.1 device is either the disk's parent itself or something further up the chain.
        return drive.usb11Device == parent ? "on a USB 1.1 device" : "behind a USB 1.1 hub";
    }
    return "on no USB port";
}

} // namespace

std::vector<std::string> UnusedDeviceLines(std::span<const DevInfoRecord> devInfo) {
    std::vector<std::string> lines;
    std::vector<platform::HostDisk> hostDisks;
    platform::CurrentDiskSource().ListHostDisks(hostDisks);
    // Capped by both counts so that neither port table is read past its end; j is zero-based, and
    // the printed port number is j + 1.
    for (int j = 0; j < std::min(g_TotalPortCount, kPortDevInfoCount); ++j) {
        if (gPortDevInfo[j].nChipType != 0 || gUSBPortDevInfo[j].nPortConnect == 0)
            continue;
        std::string id = Field(gUSBPortDevInfo[j].sDeviceInstanceId);
        // Lower-cased so that it compares with the parent ids of the disk records and host disks.
        StrLower(id.data());
        auto disk = std::find_if(devInfo.begin(), devInfo.end(),
                                 [&](const DevInfoRecord& d) { return d.bBound != 0 && Field(d.sParentId) == id; });
        auto host = std::find_if(hostDisks.begin(), hostDisks.end(),
                                 [&](const platform::HostDisk& h) { return !id.empty() && h.parentId == id; });
        // A bound disk record wins over a host disk; a port that matches neither holds some other
        // USB device.
        if (disk != devInfo.end())
            lines.push_back(
                StrPrintf("Port(%d): %s behind an unknown bridge, not used", j + 1, disk->Detail.DevicePath));
        else if (host != hostDisks.end())
            lines.push_back(StrPrintf("Port(%d): a system disk (%s), not used", j + 1, host->systemVolume.c_str()));
        else
            lines.push_back(StrPrintf("Port(%d): a USB device that is no disk", j + 1));
    }
    std::vector<platform::DiskDrive> drives;
    platform::CurrentDiskSource().ListDiskDrives(drives);
    for (const DevInfoRecord& d : devInfo)
        if (d.Detail.DevicePath[0] != '\0' && d.bBound == 0)
            lines.push_back(StrPrintf("Disk %s: %s, not used", d.Detail.DevicePath, WhyUnbound(d, drives).c_str()));
    return lines;
}

} // namespace app

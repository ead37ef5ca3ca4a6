/*
 * Lists the volumes on a disk, opens and dismounts them, clears a disk's partition layout and maps
 * a port to its disk node, all through platform::CurrentVolumeOps(). DismountDiskVolumes chains
 * the others: GetDiskLetters collects names, OpenVolume resolves each one, and DismountVolume acts
 * on it. Volumes flagged hostVolume are skipped by GetDiskLetter, refused by DismountVolume and
 * reported by SystemVolumeOf.
 */
#include "zavuv/volume.h"

#include "platform/port_socket.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

namespace {

// Device types as the disk's device number reports them.
constexpr int kDeviceTypeCdRom = 2;
// Used only in the DeviceType log line: a CdRom volume logs 2, and any other kind logs 7.
constexpr int kDeviceTypeDisk = 7;

} // namespace

int GetDiskLetter(const std::string& diskPath, std::string& letter) {
    std::vector<platform::VolumeInfo> volumes;
    if (!platform::CurrentVolumeOps().ListVolumes(diskPath, volumes))
        return 0;
    for (const platform::VolumeInfo& v : volumes) {
        // The first non-host volume in list order wins; if every volume is a host volume, 0 is
        // returned and letter is left unchanged.
        if (v.hostVolume)
            continue;
        letter = v.name;
        return 1;
    }
    return 0;
}

int GetDiskLetters(const std::string& diskPath, std::span<std::string> letters, int* count) {
    std::vector<platform::VolumeInfo> volumes;
    if (!platform::CurrentVolumeOps().ListVolumes(diskPath, volumes))
        return 0;
    int stored = 0;
    // The cap counts list positions, including the Remote volumes skipped below, so a disk with 25
    // volumes whose first 3 are remote stores at most 17 names.
    for (std::size_t i = 0; i < volumes.size() && i < static_cast<std::size_t>(kMaxDiskLetters); ++i) {
        const platform::VolumeInfo& v = volumes[i];
        if (v.kind == platform::VolumeKind::Remote)
            continue;
        // Once letters is full, later volumes are only logged; the call still returns 1 with the
        // count stored so far.
        if (static_cast<std::size_t>(stored) >= letters.size()) {
            LogPrint("######### - %s: volume %s not kept, %d already\n", diskPath.c_str(), v.name.c_str(), stored);
            continue;
        }
        letters[static_cast<std::size_t>(stored++)] = v.name;
        LogPrint("######### - sdn.PartitionNumber is %d, sdn2.PartitionNumber is %d\n", 0,
                 static_cast<int>(v.partitionNumber));
        LogPrint("######### - *diskLetter is %s\n", v.name.c_str());
        LogPrint("######### - DeviceType is %d\n",
                 v.kind == platform::VolumeKind::CdRom ? kDeviceTypeCdRom : kDeviceTypeDisk);
        LogPrint("######### - DiskCount is %d\n", stored);
    }
    // A disk with no local volume leaves *count unwritten, so callers must check the return value
    // first.
    if (stored == 0)
        return 0;
    if (count)
        *count = stored;
    return 1;
}

VolumeHandle OpenVolume(const std::string& letter) {
    VolumeHandle handle;
    platform::VolumeInfo info = platform::CurrentVolumeOps().ResolveVolume(letter);
    // A CdRom volume gets valid but not writable; any other kind returns a default handle with
    // valid false and an empty info.
    switch (info.kind) {
    case platform::VolumeKind::Removable:
    case platform::VolumeKind::Fixed:
        handle.writable = true;
        [[fallthrough]];
    case platform::VolumeKind::CdRom:
        handle.valid = true;
        handle.info = std::move(info);
        break;
    default:
        break;
    }
    return handle;
}

int DismountVolume(const VolumeHandle& volume, int* lastError) {
    int error = 0;
    // The error reaches the caller only when lastError is given; every failure path returns 0.
    const auto fail = [&](int e) {
        if (lastError)
            *lastError = e;
        return 0;
    };
    // Catches handles that OpenVolume left invalid because their kind matched no case.
    if (!volume.valid)
        return fail(EBADF);
    if (volume.info.hostVolume) {
        LogPrint("######### - %s lies on the system disk, not dismounted\n", volume.info.name.c_str());
        return fail(EPERM);
    }
    if (!platform::CurrentVolumeOps().Dismount(volume.info, error)) {
        LogPrint("######### - Dismount %s Error: %d\n", volume.info.name.c_str(), error);
        return fail(error);
    }
    return 1;
}

int DismountDiskVolumes(const std::string& diskPath) {
    std::array<std::string, kMaxDiskLetters> letters;
    int count = 0;
    if (GetDiskLetters(diskPath, letters, &count) != 1)
        return 0;
    int dismounted = 0;
    for (int i = 0; i < count; ++i) {
        const VolumeHandle volume = OpenVolume(letters[static_cast<std::size_t>(i)]);
        // Skips volumes without a mount point, including those OpenVolume did not open (their info
        // stays default); they are not counted.
        if (volume.info.mountPoint.empty())
            continue;
        LogPrint("######### - Target Device is %s\n", volume.info.mountPoint.c_str());
        int error = 0;
        if (DismountVolume(volume, &error) != 0)
            ++dismounted;
        else
            LogPrint("DismountVolume Error: %ld\n", static_cast<long>(error));
    }
    return dismounted;
}

bool DeleteDriveLayout(const std::string& diskPath) {
    int error = 0;
    // The logged code comes from the volume ops; a result outside the four cases falls through to
    // false without a log line.
    switch (platform::CurrentVolumeOps().DeleteDriveLayout(diskPath, error)) {
    case platform::LayoutResult::Ok:
        return true;
    case platform::LayoutResult::OpenFailed:
        LogPrint("CreateFile Error: %ld\n", static_cast<long>(error));
        return false;
    case platform::LayoutResult::DeleteFailed:
        LogPrint("IOCTL_DISK_DELETE_DRIVE_LAYOUT Error: %ld\n", static_cast<long>(error));
        return false;
    case platform::LayoutResult::UpdateFailed:
        LogPrint("IOCTL_DISK_UPDATE_PROPERTIES Error: %ld\n", static_cast<long>(error));
        return false;
    }
    return false;
}

std::string PortDiskPath(int port) {
    // An out-of-range port gives "", the same result as a socket that holds no disk.
    if (port < 0 || port >= kApPortCount)
        return {};
    const AP_Instance_T& inst = AP_Instance[port];
    return platform::SocketNode(inst.socket, inst.path);
}

std::string SystemVolumeOf(const std::string& diskPath) {
    std::vector<platform::VolumeInfo> volumes;
    // An empty path returns "" without asking the volume ops.
    if (diskPath.empty() || !platform::CurrentVolumeOps().ListVolumes(diskPath, volumes))
        return {};
    const auto host = std::find_if(volumes.begin(), volumes.end(), [](const auto& v) { return v.hostVolume; });
    return host == volumes.end() ? std::string() : host->name;
}

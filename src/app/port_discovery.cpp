#include "app/port_discovery.h"

#include "app/main_globals.h"
#include "app/owed_values.h"
#include "app/port_probe.h"
#include "app/power_on_order.h"
#include "records/ap_inistate.h"

#include "platform/clock.h"
#include "platform/disk_source.h"
#include "platform/port_socket.h"
#include "platform/station_owners.h"
#include "platform/usb_topology_source.h"
#include "platform/volume_ops.h"
#include "records/fixed_text.h"
#include "records/switches.h"
#include "settings/notifier.h"
#include "zavuv/ap_instance.h"
#include "zavuv/disk_enum.h"
#include "zavuv/disk_enum_bridge.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/usb_topology.h"
#include "zavuv/usb_topology_record.h"
#include "zavuv/volume.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

int g_TotalPortCount = 0;
int g_nChipConnectedNum = 0;

namespace {

constexpr int kWalkTries = 10;
constexpr uint32_t kWalkSettleMs = 1000;
constexpr int kFailedWalkPortCount = 100;

bool g_walkClean = false;

using settings::FieldText;

template <std::size_t N> void LowerInPlace(char (&field)[N]) {
    for (std::size_t i = 0; i < N && field[i] != '\0'; ++i)
        field[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(field[i])));
}

// A host without any hub interface has nothing to walk: that walk is clean.
bool NoHubInterfaces() {
    std::vector<std::string> hubs;
    return platform::CurrentUsbTopology().ListHubInterfaces(hubs) && hubs.empty();
}

// Kind of a device path: 1 "ide", 2 "scsi", 3 "usbstor" (tested in that order), else 0.
int PathKindOf(const char* path) {
    if (PathHasWord(path, "ide"))
        return 1;
    if (PathHasWord(path, "scsi"))
        return 2;
    if (PathHasWord(path, "usbstor"))
        return 3;
    return 0;
}

// The volumes of the port's disk into its record, as far as the record holds them (a name
// that does not fit is left out, never cut).
void ReadDiskLetters(int port, PortDevInfo& rec) {
    std::memset(rec.sVolumes, 0, sizeof rec.sVolumes);
    std::array<std::string, kPortVolumeCount> letters;
    int count = 0;
    if (GetDiskLetters(rec.sDevicePath, letters, &count) != 1)
        return;
    for (int i = 0; i < count; ++i) {
        const std::string& name = letters[static_cast<std::size_t>(i)];
        if (name.size() < kPortVolumeNameSize)
            settings::StoreText(rec.sVolumes[i], name);
        else
            LogPrint("######### - Port %d volume name of %d characters too long, left out\n", port,
                     static_cast<int>(name.size()));
    }
    LogPrint("######### - Port %d is %s\n", port, rec.sDevicePath);
    LogPrint("######### - Port %d is Disk:%s\n", port, letters[0].c_str());
    LogPrint("######### - Port %d is count %d\n", port, count);
}

// Binds the first unbound disk of devInfo whose parent is the port's USB device. True when one was bound.
bool BindDisk(int port, std::span<DevInfoRecord> devInfo, int count) {
    PortDevInfo& rec = gPortDevInfo[port];
    LowerInPlace(rec.sDeviceInstanceId);
    const std::string_view id = FieldText(rec.sDeviceInstanceId);
    // A port whose instance id could not be read matches nothing: a disk on no USB device
    // (a host SATA or SAS disk) has an empty parent id too.
    if (id.empty())
        return false;
    for (int k = 0; k < count; ++k) {
        DevInfoRecord& disk = devInfo[static_cast<std::size_t>(k)];
        if (disk.bBound != 0 || FieldText(disk.sParentId) != id)
            continue;
        const std::string_view path = FieldText(disk.Detail.DevicePath);
        LogPrint("######### - gZQGlobal.DevInfo[%d].deviceInterfaceDetailData.DevicePath is %s\n", k,
                 std::string(path).c_str());
        if (path.size() >= sizeof rec.sDevicePath) {
            // The port's path field cannot hold it: a cut path would open another device.
            LogPrint("######### - Port(%d) device path of %d characters too long, not bound\n", port + 1,
                     static_cast<int>(path.size()));
            continue;
        }
        std::memset(rec.sDevicePath, 0, sizeof rec.sDevicePath);
        std::memcpy(rec.sDevicePath, path.data(), path.size());
        LogPrint("######### - deviceInterfaceDetailData.DevicePath is %s\n", rec.sDevicePath);
        LogPrint("######### - deviceInterfaceDetailData.DevicePath is %s\n", rec.sDevicePath);
        rec.hDevInst = disk.hDevInst;
        rec.hParentInst = disk.hParentInst;
        AP_Instance_T& inst = AP_Instance[port];
        inst.path.assign(path);
        // The port is its socket: its commands reach only the drive there, whatever node it has.
        inst.socket = platform::CurrentUsbTopology().SocketOf(std::string(id));
        platform::RememberSocketNode(inst.socket, inst.path);
        inst.bUSBPath = 1;
        inst.bATAPath = 0;
        rec.nChipType = GetChipID(static_cast<uint8_t>(port));
        disk.bBound = 1;
        SataUsbSwitch(static_cast<uint8_t>(port));
        ReadDiskLetters(port, rec);
        if (const std::string host = SystemVolumeOf(inst.path); !host.empty()) {
            LogPrint("Remove System Disk:%s from tool!\n", host.c_str());
            rec.nChipType = 0;
        }
        return true;
    }
    return false;
}

// A disk that holds the host's own system never reaches the disk list; when one hangs on
// the port's USB device the log says so, so that the operator learns why the port stays empty.
void LogSystemDiskOn(int port, const std::vector<platform::HostDisk>& hostDisks) {
    const std::string_view id = FieldText(gPortDevInfo[port].sDeviceInstanceId);
    if (id.empty())
        return;
    for (const platform::HostDisk& h : hostDisks)
        if (h.parentId == id)
            LogPrint("Remove System Disk:%s from tool!\n", h.systemVolume.c_str());
}

} // namespace

int iScanUSBDevice(std::span<DevInfoRecord> devInfo) {
    LogPrint("@@@@@ fn iScanUSBDevice\n");
    std::memset(gUSBPortDevInfo, 0, sizeof gUSBPortDevInfo);
    bool clean = false;
    for (int n = 1; n <= kWalkTries && !clean; ++n) {
        LogPrint("fn SetupDi DisplayUSB Do %d \n", n);
        gUSBEnumStatus = 0;
        g_TotalPortCount = SetupDi_DisplayUSB();
        platform::SleepMs(kWalkSettleMs);
        if (gUSBEnumStatus == 0xFF || (g_TotalPortCount == 0 && NoHubInterfaces())) {
            LogPrint("SetupDi_DisplayUSB Done\n");
            clean = true;
        }
    }
    LogPrint("TotalUSBPortCount = %d \n", g_TotalPortCount);
    g_walkClean = clean;
    if (!clean) {
        settings::ShowMessage("PC Device I/O Control Busy. Please click refresh!");
        g_TotalPortCount = kFailedWalkPortCount;
        return 0;
    }
    g_TotalPortCount = std::clamp(g_TotalPortCount, 0, kPortDevInfoCount);
    int count = static_cast<int>(std::min<std::size_t>(devInfo.size(), kDevInfoCount));
    if (EnumDiskDevInfo(devInfo.data(), &count) != 1)
        count = 0;
    LogPrint("@@@@@ DeviceCount = %d \n", count);
    return count;
}

bool LastUSBWalkClean() {
    return g_walkClean;
}

namespace {

// What the operator gave for the port's drive (its bar codes, a typed box's values) and what
// runs sent to it: they leave with the drive, so none reaches the next drive on the port.
void ForgetOperatorValues(int port) {
    std::memset(gZQGlobal.PortSN[port], 0, sizeof gZQGlobal.PortSN[port]);
    std::memset(gZQGlobal.PortWWN[port], 0, sizeof gZQGlobal.PortWWN[port]);
    std::memset(gZQGlobal.PortPPID[port], 0, sizeof gZQGlobal.PortPPID[port]);
    std::memset(gZQGlobal.PortPSID[port], 0, sizeof gZQGlobal.PortPSID[port]);
    AP_Instance[port].sSentSN.clear();
    AP_Instance[port].sSentWWN.clear();
    AP_Instance[port].sRunSN.clear();
    AP_Instance[port].sRunWWN.clear();
}

} // namespace

void ClearPortRecord(int port) {
    gPortDevInfo[port] = PortDevInfo{};
    AP_Instance_T& inst = AP_Instance[port];
    inst.path.clear();
    inst.socket.clear();
    std::memset(inst.sOldSN, 0, sizeof inst.sOldSN);
    ForgetOperatorValues(port);
}

void ForgetPortDrive(int port) {
    PortDevInfo& rec = gPortDevInfo[port];
    PortDevInfo fresh{};
    // The discovery fields come first in the record (presence to capacity), the handles later.
    std::memcpy(&fresh, &rec, offsetof(PortDevInfo, nErrorCode));
    fresh.hDevInst = rec.hDevInst;
    fresh.hParentInst = rec.hParentInst;
    rec = fresh;
    ForgetOperatorValues(port);
}

void ForgetLeftDriveKeepingResult(int port) {
    PortDevInfo& rec = gPortDevInfo[port];
    std::memset(rec.sSerialNumber, 0, sizeof rec.sSerialNumber);
    std::memset(rec.sWWN, 0, sizeof rec.sWWN);
    std::memset(rec.sPPID, 0, sizeof rec.sPPID);
    std::memset(rec.sPSID, 0, sizeof rec.sPSID);
    std::memset(AP_Instance[port].sOldSN, 0, sizeof AP_Instance[port].sOldSN);
    ForgetOperatorValues(port);
    app::ClearOwedValue(port); // the drive left
}

void EmptyPortKeepingResult(int port) {
    ForgetLeftDriveKeepingResult(port);
    PortDevInfo& rec = gPortDevInfo[port];
    // The discovery fields come first in the record (presence to capacity), the handles later.
    std::memset(&rec, 0, offsetof(PortDevInfo, nErrorCode));
    rec.hDevInst = 0;
    rec.hParentInst = 0;
    AP_Instance[port].path.clear();
    AP_Instance[port].socket.clear();
}

int GetZQChipConnectedNum(std::span<DevInfoRecord> devInfo) {
    const int count = iScanUSBDevice(devInfo);
    std::vector<platform::HostDisk> hostDisks;
    platform::CurrentDiskSource().ListHostDisks(hostDisks);
    g_nChipConnectedNum = 0;
    const int ports = std::min(g_TotalPortCount, kPortDevInfoCount);
    for (int j = 0; j < ports; ++j) {
        PortDevInfo& rec = gPortDevInfo[j];
        const PortDevInfo& walked = gUSBPortDevInfo[j];
        if (walked.nPortConnect != 0) {
            rec.nPortConnect = walked.nPortConnect;
            std::memcpy(rec.sDeviceInstanceId, walked.sDeviceInstanceId, sizeof rec.sDeviceInstanceId);
            rec.nPortChipConnect = 0;
        }
        rec.nChipType = 0;
        // One command at a time per port: a probe waits for the pass's work on this port.
        std::lock_guard<platform::PortDeviceMutex> deviceLock(platform::PortDeviceLock(j));
        if (rec.nPortConnect != 1) {
            PowerOnSeqRemove(AP_INIState.PowerOnSeq_DevicePortNum, j);
            continue;
        }
        if (!BindDisk(j, devInfo, count))
            LogSystemDiskOn(j, hostDisks);

        const auto port = static_cast<uint8_t>(j);
        if (rec.nChipType != 0) {
            if (VP_EnableVendorCmd(port, true)) {
                LogPrint("^___________________________________^PortChipConnect USB Port %d \n", j + 1);
                rec.nPortChipConnect = 1;
                ++g_nChipConnectedNum;
                if (AP_INIState.bEnPowerOnSeq != 0)
                    PowerOnSeqEnter(AP_INIState.PowerOnSeq_DevicePortNum, j);
                if (const int kind = PathKindOf(rec.sDevicePath); kind != 0)
                    rec.nPathKind = kind;
            } else {
                rec.nPortConnect = 0;
                rec.nPortChipConnect = 0;
                LogPrint("######### - [Port%d] VP_EnableVendorCmd fail!\n", j + 1);
            }
            rec.dwCapacityMB = static_cast<uint32_t>(VP_GetCapacityMB(port));
        } else {
            LogPrint("T___________________________________T PortChipConnect USB Port %d  is ZQCHIP_UNKNOWN  \n", j + 1);
            ClearPortRecord(j);
            PowerOnSeqRemove(AP_INIState.PowerOnSeq_DevicePortNum, j);
        }
    }
    PowerOnSeqAlign(AP_INIState.PowerOnSeq_DevicePortNum, AP_INIState.DevicePortNum,
                    AP_INIState.EnAutoAlignmentByPortMapping != 0, AP_INIState.bEnPowerOnSeq != 0,
                    AP_INIState.EnPinMapping != 0);
    LogPrint("##################### Get ZQChipConnectedNum ,ConnectedNum =  %d \n", g_nChipConnectedNum);
    return g_nChipConnectedNum;
}

void SataUsbSwitch(uint8_t port) {
    const int type = GetChipID(port);
    if (IsSupportedBridge(type)) {
        AP_Instance[port].bUSBPath = 0;
        LogPrint("SATA PATH\r\n");
    } else if (type == kBridgeOldFamily) {
        AP_Instance[port].bUSBPath = 1;
        LogPrint("USB PATH\r\n");
    }
    if (type == 1 || type == 14) {
        // The transport reads the working copy of the setting; it follows at once, as the
        // one shared byte did.
        SataBusMode.store(1, std::memory_order_relaxed);
        gWorkingSataBusMode.store(1, std::memory_order_relaxed);
        gBridgeModeFlag.store(1, std::memory_order_relaxed);
    }
}

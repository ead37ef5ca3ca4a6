#pragma once
// PortDevInfo: the per-port device record. gUSBPortDevInfo is filled by the USB topology
// walk (port number n is entry n-1); gPortDevInfo is the main window's port table that port
// discovery copies it into and the run writes. Fields keep their order and widths, except
// that handles are plain integers of our platform layer and the four drive letters are four
// volume names (a mount point, or the partition node of an unmounted volume).
#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr int kPortDevInfoCount = 128;
constexpr int kPortVolumeCount = 4;
constexpr std::size_t kPortVolumeNameSize = 256;
constexpr int kPortItemStatusCount = 44;

struct PortDevInfo {
    int32_t nPortConnect;     // 1: a device was found on the port
    int32_t nPortChipConnect; // 1: bridge identified and vendor command set enabled
    int32_t nChipType;        // BridgeChipType
    int32_t nPathKind;        // 1, 2 or 3 by the kind of disk path
    uint8_t bDiscoveryFields[84];
    int32_t hHubHandle; // hub the device hangs on; valid only while the walk runs
    char sDriverKey[80];
    char sDeviceInstanceId[80];
    char sDevicePath[260];
    char sVolumes[kPortVolumeCount][kPortVolumeNameSize]; // the drive's volumes
    uint32_t dwCapacityMB;
    uint8_t bFurtherFields[8];
    int32_t nErrorCode; // ErrorCodeTable row
    int32_t nErrorSubCode;
    uint8_t bRunFields[17]; // the port's result first
    char sSerialNumber[50];
    char sWWN[18];
    char sPPID[25];
    char sPSID[34];
    uint8_t bFurtherRunField[4];
    uint32_t hDevInst;
    uint32_t hParentInst;
    int32_t nItemStatus[kPortItemStatusCount];
    int32_t nExecuteStatus;
    uint8_t bFurtherRunFields[8];
    int32_t nRDTState;
    int32_t nRDTResult;
};

static_assert(std::is_trivially_copyable_v<PortDevInfo> && std::is_standard_layout_v<PortDevInfo>);

extern PortDevInfo gUSBPortDevInfo[kPortDevInfoCount];
extern PortDevInfo gPortDevInfo[kPortDevInfoCount];

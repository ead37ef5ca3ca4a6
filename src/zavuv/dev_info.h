#pragma once
// The disk-interface records that disk enumeration fills for port discovery: one per disk
// interface, with the device path to open and the instance id of the USB device above the
// disk. The main window's global record holds 256 of them.
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little);

constexpr int kDevInfoCount = 256;
constexpr std::size_t kDevInfoParentIdSize = 128;
constexpr std::size_t kDevInfoDevicePathSize = 1392;

#pragma pack(push, 1)
// The interface detail as the system returns it: a size word, then the DevicePath text.
struct DevInfoInterfaceDetail {
    uint32_t cbSize;
    char DevicePath[kDevInfoDevicePathSize];
};

struct DevInfoRecord {
    uint8_t bPortDiscovery[16];           // port discovery's own fields
    char sParentId[kDevInfoParentIdSize]; // instance id of the disk's parent (the USB device), lower case
    DevInfoInterfaceDetail Detail;
    uint32_t hDevInst;    // the disk drive's device instance handle
    uint32_t hParentInst; // its parent's device instance handle
    uint32_t bBound;      // set by port discovery when a port took this disk
    uint8_t bReserved[4];
};
#pragma pack(pop)

static_assert(sizeof(DevInfoInterfaceDetail) == 1396);
static_assert(sizeof(DevInfoRecord) == 1556);
static_assert(offsetof(DevInfoRecord, sParentId) == 16);
static_assert(offsetof(DevInfoRecord, Detail) == 144);
static_assert(offsetof(DevInfoRecord, hDevInst) == 1540);
static_assert(offsetof(DevInfoRecord, hParentInst) == 1544);
static_assert(offsetof(DevInfoRecord, bBound) == 1548);

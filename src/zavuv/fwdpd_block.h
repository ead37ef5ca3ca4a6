#pragma once
// The system parameter area of a system firmware image: the NAND timing record at 784,
// the 540-byte FWDPD block at 944 (the firmware's run-time parameters) and the geometry
// record at 1484. Built from the settings before a system image goes to flash, and
// unpacked again from an area read back from a drive.
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/ap_flash.h"
#include "records/ap_fwset.h"

struct AP_Instance_T;

inline constexpr std::size_t kSysIdTextOffset = 720;
inline constexpr std::size_t kSysTimingOffset = 784;
inline constexpr std::size_t kSysTimingSize = 140;
inline constexpr std::size_t kFwDpdOffset = 944;
inline constexpr std::size_t kFwDpdSize = 540;
inline constexpr std::size_t kSysGeometryOffset = 1484;
inline constexpr std::size_t kSysGeometrySize = 20;
inline constexpr std::size_t kSysParamAreaEnd = kSysGeometryOffset + kSysGeometrySize;

// Switch i of the flash switch group of AP_Flash (0-51: the 48 copied switches, then the
// AES and KEY mode pairs); nullptr for any other index.
uint8_t* FlashFunctionSwitch(int index);
// The same switch of the given flash record.
uint8_t* FlashFunctionSwitch(AP_Flash_T& flash, int index);

// Builds the block at image + 944 (offsets no row writes keep the image's bytes), writes the
// FWDPD log and, with EnSaveMPSetting, the raw copy. False (nothing written) when the image
// is shorter than the area.
bool BuildFwDpdBlock(uint8_t port, std::span<uint8_t> image);
bool PackSysPageGeometry(std::span<uint8_t> image);
bool PackSysPageTiming(std::span<uint8_t> image);
// The DRAM configuration flags of the geometry record (+18).
uint16_t DramConfigFlags();

// The records an unpack writes: the program-wide ones, or one port's own copies (the
// firmware-side checks unpack what a drive gave into the port's records only).
struct SysParamRecords {
    AP_FlashSet_T* flashSet;
    AP_Flash_T* flash;
    AP_FwSet_T* fwSet;
    uint8_t* fwChannelSet; // 4 bytes
};

// From a system parameter area read back from a drive running its system firmware, into
// AP_FlashSet, AP_Flash, AP_FwSet and the calling thread's FwChannelSet, or into the given
// records.
bool UnpackSysParamPage(AP_Instance_T& instance, std::span<const uint8_t> image);
bool UnpackSysParamPage(AP_Instance_T& instance, std::span<const uint8_t> image, const SysParamRecords& to);
void UnpackSysPageReserved();
// Block +28 (map byte of channel 0, CE 0): its first two set bits among bits 0-3 become the
// loader block numbers; fewer leave the rest unchanged.
bool PickLoaderBlocks(AP_Instance_T& instance, std::span<const uint8_t> area);
bool IsLoaderBlockSignature(std::span<const uint8_t> page);
// wPageMap (or the given map) from bytes 928-1183 of a loader info page.
bool UnpackSysPageWordTable(std::span<const uint8_t> page);
bool UnpackSysPageWordTable(std::span<const uint8_t> page, uint16_t (&pageMap)[kPageMapEntries]);

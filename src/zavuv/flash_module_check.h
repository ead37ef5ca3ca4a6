#pragma once
// The flash module test item: flash ID scan, CE map, UNIC and VID checks and, in SORT mode,
// the M26/N28 check and the tProg measurement. Failures go into the caller's check-result
// buffer as GdpErrorLog records; the VID failures into the port's scan-result list.
#include <cstddef>
#include <cstdint>
#include <span>

// Check-result buffer: byte 0 starts at 1 and counts failures, byte 1 holds the code of the
// last check that ran, the failure records follow from byte 34, 32 bytes each.
inline constexpr std::size_t kCheckCountOffset = 0;
inline constexpr std::size_t kCheckCodeOffset = 1;
inline constexpr std::size_t kCheckRecordsOffset = 34;

// Codes of the checks (and the bId of their records).
inline constexpr uint8_t kCheckCeMap = 128;
inline constexpr uint8_t kCheckFlashId = 131;
inline constexpr uint8_t kCheckCeMapCell = 135;
inline constexpr uint8_t kCheckTProg = 137;
inline constexpr uint8_t kCheckVid = 139;
inline constexpr uint8_t kCheckM26N28 = 140;
inline constexpr uint8_t kCheckUnic = 141;

// Marker of a VID failure in the scan-result list.
inline constexpr uint8_t kScanMarkerVid = 0x66;

// True when every enabled check passed. buffer: the 128 KB result buffer (records that
// would not fit are left out and logged).
bool VP_PROC_CheckFlashModule(uint8_t port, std::span<uint8_t> buffer);

// Records written from kCheckRecordsOffset on (bId not 0), in order.
int CheckRecordCount(std::span<const uint8_t> buffer);

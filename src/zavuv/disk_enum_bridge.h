#pragma once
// Bridge identification: the chip in front of a port's drive, told by the tag in bytes
// 36-39 of its INQUIRY data.
#include <cstdint>
#include <span>

enum BridgeChipType : int {
    kBridgeUnknown = 0,    // no tag matched, or the query failed
    kBridgeOldFamily = 10, // the maker's older controller family: takes vendor blocks directly (bridge path)
    // 1, 4, 7, 8, 9, 11, 12, 13, 14: the maker's USB-to-SATA bridges (SATA path); 1 and 14
    // also make port discovery force SataBusMode 1.
};

// Looks the tag of 40 bytes of INQUIRY data up in the bridge tag table (first matching row wins).
int ChipTypeFromInquiry(std::span<const uint8_t> inquiry);

// The bridge type of a port's drive: 7 without any I/O when [Setting] EnNoCheckBridge is
// set; else INQUIRY into a zeroed 512-byte buffer (dumped as "ZQ_GetChipID.raw"), 0 when
// it fails.
int GetChipID(uint8_t port);

// True for the USB-to-SATA bridge types 1, 4, 7, 8, 9, 11, 12, 13, 14.
bool IsSupportedBridge(int type);

#pragma once
// The lowest layer that touches a drive: one pass-through request on the device bound to a
// port. Results follow the device library's convention (integers, no exceptions).
#include "platform/pass_through.h"

#include <array>
#include <cstdint>
#include <string>

// Results of PortPassThrough and AtaCdbPassThrough.
enum PassThroughResult : int {
    kPtOk = 1,             // the command completed
    kPtTimeout = 0,        // ATA route: the command outlasted its time-out
    kPtNoDevice = -1,      // no device path (ATA route: also a bad length or a failed control call)
    kPtFailed = -2,        // the command failed
    kPtUncorrectable = -3, // ATA route: uncorrectable data on a 48-bit READ DMA EXT
};

// Time-outs of the dispatcher, seconds.
constexpr uint32_t kBridgeReadTimeoutSec = 300;
constexpr uint32_t kSataReadTimeoutSec = 10;
constexpr uint32_t kAtaRouteTimeoutSec = 10;
// Default of the SCSICMDTOValue setting (write time-out).
constexpr uint32_t kDefaultScsiCmdTimeoutSec = 10;

// minRead of PortPassThrough: the read must move its whole data length.
constexpr uint32_t kWholeLength = 0xFFFFFFFFu;

// Sends one command to the device of a port, the drive in the port's socket only (the node
// opened is checked against the socket, found again when it moved; a socket without a drive
// fails as a drive that is gone): ATA route when the port's bATAPath is set,
// else the SCSI route (reads: 300 s on a bridge path, 10 s on a SATA path; writes and
// commands without data: SCSICMDTOValue seconds). Fails at once when the port's stop flag
// is set. dataLen 0 means no data phase. A read fails (logged, -2) when it moved fewer than
// minRead bytes (at most dataLen): callers name fewer only for replies that are shorter than
// their buffer by nature; the ATA route always needs the whole length. The residue the route
// reports is trusted, also a residue of the whole length with good status.
int PortPassThrough(uint8_t port, bool isRead, const uint8_t* cdb, uint8_t cdbLen, uint8_t* data, uint32_t dataLen,
                    bool ext48, uint32_t minRead = kWholeLength);
// Whether the last PortPassThrough of this thread failed because the port's socket held no drive
// (its device had left the bus).
bool LastRequestFoundSocketEmpty();

// SCSI route: 1 success, 0 failure. transferred (may be null) receives the bytes moved.
int ReadSCSICommandWithTimeOutValue(const std::string& path, const uint8_t* cdb, uint8_t cdbLen, uint8_t* data,
                                    uint32_t dataLen, uint32_t* transferred, uint32_t timeoutSec);
int WriteSCSICommandWithTimeOutValue(const std::string& path, const uint8_t* cdb, uint8_t cdbLen, uint8_t* data,
                                     uint32_t dataLen, uint32_t* transferred, uint32_t timeoutSec);

// Native ATA route: the task files are taken from an ATA PASS-THROUGH(12) block, or from an
// ATA PASS-THROUGH(16) block when ext48 is set; a shorter block is refused with -1. Results
// as PassThroughResult. With a socket, the node opened must sit in it (platform::AtaPassThrough).
int AtaCdbPassThrough(const std::string& path, bool isRead, const uint8_t* cdb, uint8_t cdbLen, uint8_t* data,
                      int dataLen, bool ext48, uint32_t timeoutSec, const std::string& socket = {});

// Task file bytes: features, count, LBA low, mid, high, device, command, reserved. On return
// the current task file holds the error register first and the status in the command
// position. Results: 1 ERR clear, 0 ERR set, open failed or a read that moved fewer bytes
// than its length, -1 bad length or failed call, and -3 from the 48-bit read (command 0x25
// with data) when the error register has UNC.
using AtaTaskFileBytes = std::array<uint8_t, 8>;
int ReadATACommandWithTimeOutValue(const std::string& path, AtaTaskFileBytes& current, uint8_t* data, int dataLen,
                                   uint32_t timeoutSec);
int WriteATACommandWithTimeOutValue(const std::string& path, AtaTaskFileBytes& current, uint8_t* data, int dataLen,
                                    uint32_t timeoutSec);
int ReadATACommandWithTimeOutValueExt(const std::string& path, AtaTaskFileBytes& current,
                                      const AtaTaskFileBytes& previous, uint8_t* data, int dataLen,
                                      uint32_t timeoutSec);
int WriteATACommandWithTimeOutValueExt(const std::string& path, AtaTaskFileBytes& current,
                                       const AtaTaskFileBytes& previous, uint8_t* data, int dataLen,
                                       uint32_t timeoutSec);

// Device type, device number and partition number of the disk behind a path (12 bytes).
using STORAGE_DEVICE_NUMBER = platform::StorageDeviceNumber;
static_assert(sizeof(STORAGE_DEVICE_NUMBER) == 12);
bool GetStorageDeviceNumber(const std::string& path, STORAGE_DEVICE_NUMBER* out);

#pragma once
// Test steps run through the drive's own system firmware after the download: the R/W test
// (LBA ranges written, read back and compared over the drive, then trimmed; the ends of the
// drive, flush and the SATA link error register), the SMART clear/preset and the unlock of
// the firmware's vendor access.
#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "zavuv/ap_instance.h"

// The R/W-test step (1-39) at which a port's last R/W test failed, per port: the error viewer
// reads the port's own entry.
extern std::array<std::atomic<uint8_t>, kApPortCount> gRWTestStep;

// What the test buffer must hold: the largest range (128 sectors).
inline constexpr std::size_t kRWTestBufferBytes = 128 * 512;
// A region: 1 GiB of LBAs.
inline constexpr uint64_t kRWTestRegionSectors = 0x200000;
// Test-buffer word when the jump into the system firmware failed.
inline constexpr uint32_t kSysJumpFailed = 4;

// The regions the test visits on a drive of capacityMB: R = capacityMB / 1024 regions, stride
// (R + 16) / 16, regions 0, S, 2S, ... below R (about sixteen spread over the drive).
std::vector<uint32_t> RWTestRegions(uint64_t capacityMB);
// One DATA SET MANAGEMENT range entry: bits 0-47 the LBA, 48-63 the sector count.
uint64_t TrimEntry(uint64_t lba, uint16_t sectors);

// VP_JumpToSystem, then the vendor commands switched on: a drive that already runs its system
// firmware (as after its boot from the download) is answered 1 by the jump without them.
// 1 when the system firmware runs with vendor commands enabled.
int JumpToSystemFirmware(uint8_t port, uint8_t* identify512);

// True when every step passed; on failure gRWTestStep[port] holds the step, or the buffer's
// first 32-bit word is 4 when the jump into the system firmware failed. The buffer must hold
// kRWTestBufferBytes; on a failed LBA step its first 20 bytes hold the LBA test's record.
bool FW_RWTest(uint8_t port, std::span<uint8_t> buffer);
// sector: 512 bytes; receives 4 on a failed jump, and is the SMART preset's data sector.
bool FW_ClearSetSmart(uint8_t port, std::span<uint8_t> sector);
bool FW_UnlockSYSFW(uint8_t port, std::span<uint8_t> unused = {});

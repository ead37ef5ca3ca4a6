#pragma once
// Controller operations without a job poll: the vendor-command switch, the jumps into the
// boot loader and into code in controller RAM, writing code into RAM, the flash and DRAM
// diagnostics and the controller test buffer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Set by the device-information dialog around its flash-module read: the loader jump then
// leaves out its 500 ms pause.
extern std::atomic<bool> gSkipLoaderWait;
// Numbers the raw dumps of VA_WriteCodeToMem (one counter for all ports).
extern std::atomic<uint32_t> gCodeDumpCount;

// Controller test buffer: 64 sectors (16,384 words) at this controller address.
inline constexpr uint32_t kTestBufferAddress = 0xD0080000;
inline constexpr uint32_t kTestBufferSectors = 64;
inline constexpr std::size_t kTestBufferBytes = kTestBufferSectors * 512;

// SET FEATURES 0xDA with count 0x41 (enable) or 0x46 (disable); bridge-path ports send
// nothing and answer true.
bool EnableVendorCmd(uint8_t port, bool enable);
// Sends loader event `event`; events 1 and 3 then wait for the loader's model number and
// enable vendor commands again. 1 entered (or event sent), 0 failed.
int VA_JumpToLoader(uint8_t port, uint8_t event);
bool VA_JumpToPRAM(uint8_t port);
// The jump into program RAM as VA_JumpToPRAM makes it, with how it ended: the code runs; the
// jump command failed; the first command after the wait (500 ms + Delay) found no drive in the
// port's socket (the drive left the bus at the jump and was not back); or another failure of
// that command.
enum class PramJump : uint8_t { Runs, JumpFailed, NotBack, EnableFailed };
PramJump JumpToPRAM(uint8_t port);
// The words of a drive that left the bus at its jump into program RAM and did not answer the
// first command, sent 500 ms + delayMs (+ moreMs) after the jump.
std::string LeftBusAtProgramRamJump(uint32_t delayMs, uint32_t moreMs = 0);
// Writes sectors x 512 bytes of data into controller RAM at address (memory type 1). The
// dump after it covers at most 0x20000 bytes and never more than `available` bytes from
// data (0: the chunk itself).
bool VA_WriteCodeToMem(uint8_t port, uint8_t* data, uint32_t sectors, uint32_t address, std::size_t available = 0);
// 1 PASS, 0 FAIL, 2 command failed; *errorCode gets the firmware's code (0xFF: none).
int VA_FlashDiagnostic(uint8_t port, uint8_t type, uint16_t param16, uint8_t param8, uint8_t* errorCode);
bool VA_DramDiagnostic(uint8_t port, uint8_t* result);
bool VA_InitDram(uint8_t port, uint8_t* setup);
// Test-buffer check: buffers of kTestBufferBytes.
bool VA_TST_WritePattern(uint8_t port, std::span<uint8_t> buffer, uint8_t selector, uint16_t seed);
bool VA_TST_VerifyPattern(uint8_t port, std::span<uint8_t> buffer, uint8_t selector, uint16_t seed);
bool VA_TST_BufferTest(uint8_t port, std::span<uint8_t> buffer, uint8_t selector);

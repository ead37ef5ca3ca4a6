#pragma once
// Firmware into controller RAM: the GDP program from gGdpImage (VP_LoadGDP) and an RDT/SORT
// test image from a file (VP_LoadSORT, VP_LoadRDT), written in 64 KB (UDMA) or 32 KB chunks
// and started by the jump into program RAM.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

inline constexpr std::size_t kRamImageSize = 0x3C000;
inline constexpr uint8_t kRamImageFill = 0x66;
inline constexpr std::size_t kGdpInitBlockSize = 16384;
inline constexpr std::size_t kCopyBufferMinSize = 0x20000;
inline constexpr std::size_t kCopyBufferFillSize = 0x10000;

// GdpInitBlock (sent by VC_GDP_Init): the GDP flash parameter page at 0, the two LDPC pages
// at 512 and 4608; bytes from 8704 on are the caller's.
inline constexpr std::size_t kInitFlashParamOffset = 0;
inline constexpr std::size_t kInitLdpcPage1Offset = 512;
inline constexpr std::size_t kInitLdpcPage2Offset = 4608;

// Set around runs and reload commands: VP_LoadGDP then reloads a port that already runs GDP.
extern std::atomic<bool> bForceReloadGDP;

// Chunk size of RAM writes: 0x10000 in UDMA mode (working SataBusMode 2), else 0x8000.
std::size_t RamChunkBytes();

// initBlock must hold kGdpInitBlockSize bytes. 1 loaded and initialised, 0 failed.
int VP_LoadGDP(uint8_t port, std::span<uint8_t> initBlock, uint8_t* result, uint32_t ramAddress);
// Why the last VP_LoadGDP on this thread failed when the first command after its jump into
// program RAM found no drive in the port's socket (LeftBusAtProgramRamJump's words); "" after
// any other outcome.
std::string LoadGdpLeftBusWhy();
bool WriteGDPToMem(uint8_t port, uint32_t ramAddress);
// The image file must not be longer than kRamImageSize (refused otherwise). copyBuffer
// (at least kCopyBufferMinSize) receives the first 0x10000 bytes as written, except for a
// patched write of an image without "RDT_" at 768, which leaves it untouched.
bool VP_WriteCodeToMem(uint8_t port, std::span<uint8_t> copyBuffer, const std::filesystem::path& file,
                       uint32_t ramAddress, bool patch);
bool VP_LoadSORT(uint8_t port, std::span<uint8_t> copyBuffer, uint8_t* result, uint32_t ramAddress);
bool VP_LoadRDT(uint8_t port, std::span<uint8_t> copyBuffer, uint8_t* result, uint32_t ramAddress);

struct AP_FlashSet_T;
struct AP_Flash_T;
bool VP_FillFlashGeometry(const AP_FlashSet_T& set, AP_Flash_T& geometry);

#pragma once
// The SPI NOR image of drives that boot their RDT/SORT firmware from SPI flash: a tag block,
// the bin with its head pages patched, its checksum, the two GDP LDPC blocks and the RDT
// pattern page; the SPI erase; and the 64-byte SPI boot header of the MP download.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr uint32_t kSpiTagBytes = 32;
inline constexpr uint32_t kSpiLdpc1Offset = 0x3A000;
inline constexpr uint32_t kSpiLdpc2Offset = 0x3B000;
inline constexpr uint32_t kSpiPatternOffset = 0x3C000;
inline constexpr uint32_t kSpiIpcConfigOffset = 0x2000;
inline constexpr std::size_t kSpiBootHeaderBytes = 64;

// The 32-byte tag block of a bin of binBytes.
std::array<uint8_t, kSpiTagBytes> SpiTagBlock(uint32_t binBytes);
// The 64-byte boot header; its bytes sum to 0 modulo 256.
std::array<uint8_t, kSpiBootHeaderBytes> SpiBootHeader();
// Pages of a bin in the SPI image: (size + 4) / page bytes, plus 1 when size is not a
// multiple of the page bytes.
uint32_t SpiBinPages(uint64_t size, std::size_t pageBytes);

// GDP program 5; true when it ran and returned status 23.
bool VP_GDP_EraseSPI(uint8_t port);
// One bin only: the fixed blocks at 0x3A000 on follow it, so a second bin, or a bin reaching
// into them, is refused (nothing is written).
bool VP_DownloadCodeToSPI(uint8_t port, std::span<uint8_t> buffer, std::string_view serial, std::string_view wwn);

#pragma once
// CRC-32 of buffers and files: the common reflected CRC-32 (polynomial 0x04C11DB7,
// initial value 0xFFFFFFFF, final complement), the checksum of zlib and Ethernet.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

// The low `bits` bits of value in mirrored order (bit 0 becomes bit bits-1); bits 1-32.
std::uint32_t ReflectBits(std::uint32_t value, int bits);

// CRC-32 of data. crc is the result over the data before this chunk (0 to start), so a
// long input can be checksummed chunk by chunk: Crc32Buffer(b, Crc32Buffer(a)) equals the
// CRC of a followed by b.
std::uint32_t Crc32Buffer(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

// CRC-32 of the whole file; a missing or unreadable file gives the CRC of no bytes, 0.
std::uint32_t GetFileCRC32(const std::filesystem::path& path);

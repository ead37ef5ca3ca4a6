#pragma once
// The common reflected CRC-32 (polynomial 0x04C11DB7, initial value 0xFFFFFFFF, final
// complement): the checksum of zlib, Ethernet and the GPT partition table.
#include <cstdint>
#include <span>

namespace platform {

// CRC-32 of data. crc is the result over the data before this chunk (0 to start), so a long
// input can be checksummed chunk by chunk: Crc32(b, Crc32(a)) equals the CRC of a then b.
std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

} // namespace platform

#include "platform/crc32.h"

#include <array>

namespace platform {

namespace {

// Entry i is the CRC of the byte i, from the mirrored polynomial.
constexpr std::array<std::uint32_t, 256> MakeTable() {
    constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320;
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ kReflectedPolynomial : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc) {
    std::uint32_t c = ~crc;
    for (const std::uint8_t byte : data)
        c = kTable[(c ^ byte) & 0xFF] ^ (c >> 8);
    return ~c;
}

} // namespace platform

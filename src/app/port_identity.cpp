/*
 * Decodes a drive's 512-byte IDENTIFY DEVICE data and reads that data from a port.
 * ReadPortIdentity checks the port index and its worker sector, zeroes the sector, sends IDENTIFY
 * into it and hands the first 512 bytes to DecodeIdentify. DecodeIdentify takes the texts through
 * AtaText and the sector count through Word.
 */
#include "app/port_identity.h"

#include "zavuv/ap_instance.h"
#include "zavuv/std_cmd.h"
#include "zavuv/text_helpers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::size_t kIdentifySize = 512;

// Copies bytes from firstByte into a 40-byte buffer, so bytes must not exceed 40 (the model field
// uses all 40). It swaps each byte pair, stops at the first NUL and trims blanks at both ends; an
// all-blank field gives an empty string.
std::string AtaText(std::span<const uint8_t, kIdentifySize> data, std::size_t firstByte, std::size_t bytes) {
    std::array<uint8_t, 40> raw{};
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(firstByte), bytes, raw.begin());
    SwapBytePairs(std::span<uint8_t>(raw.data(), bytes));
    std::string text;
    for (std::size_t i = 0; i < bytes && raw[i] != 0; ++i)
        text += raw[i] >= 0x20 && raw[i] <= 0x7E ? static_cast<char>(raw[i]) : '?';
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Little-endian word: word 60 is byte 120 plus byte 121 shifted left by 8.
uint16_t Word(std::span<const uint8_t, kIdentifySize> data, std::size_t word) {
    return static_cast<uint16_t>(data[word * 2] | (data[word * 2 + 1] << 8));
}

} // namespace

PortIdentity DecodeIdentify(std::span<const uint8_t, 512> data) {
    PortIdentity id;
    id.serial = AtaText(data, 20, 20);
    id.firmware = AtaText(data, 46, 8);
    id.model = AtaText(data, 54, 40);
    const uint32_t lba28 = Word(data, 60) | (static_cast<uint32_t>(Word(data, 61)) << 16);
    if (lba28 != 0x0FFFFFFF) {
        id.sectors = lba28;
    } else {
        // w runs 2, 1, 0, so the count is word 102 << 32 | word 101 << 16 | word 100.
        for (int w = 2; w >= 0; --w)
            id.sectors = (id.sectors << 16) | Word(data, 100 + static_cast<std::size_t>(w));
    }
    return id;
}

int ReadPortIdentity(uint8_t port, PortIdentity& out) {
    if (port >= kApPortCount)
        return 2;
    const std::span<uint8_t> sector = AP_Instance[port].pWorkerSector;
    if (sector.size() < kIdentifySize)
        return 2;
    // Bytes the command does not write then read as zero.
    std::fill(sector.begin(), sector.end(), uint8_t{0});
    if (VC_STD_Identify(port, sector.data(), 1) != 1)
        return 2;
    out = DecodeIdentify(sector.first<kIdentifySize>());
    return 1;
}

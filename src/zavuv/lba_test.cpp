/*
 * Writes a word pattern that depends on the LBA to one port with the standard DMA commands, reads
 * it back and checks it. Each entry point first checks the span against the sector count. The
 * pattern is then built or checked in the caller's own buffer, which afterwards holds the data
 * read or, after a mismatch, the failure record.
 */
#include "zavuv/lba_test.h"

#include "platform/clock.h"
#include "zavuv/log.h"
#include "zavuv/std_cmd.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::size_t kWordsPerSector = 256;

// Zero sectors is refused as well as a short buffer, so no empty transfer is issued; the port is
// logged 1-based.
bool Fits(uint8_t port, const char* op, std::span<uint8_t> buffer, uint32_t sectors) {
    if (sectors > 0 && buffer.size() >= static_cast<std::size_t>(sectors) * 512)
        return true;
    LogPrint("Port(%d) %s: buffer of %zu bytes for %u sectors\n", port + 1, op, buffer.size(), sectors);
    return false;
}

uint16_t PatternWord(uint64_t lba, std::size_t i) {
    // The 64-bit product is cut to 16 bits, so the pattern repeats every 256 sectors: lba 3, word
    // 5 gives 773, and lba 259, word 5 gives 773 too.
    return static_cast<uint16_t>(lba * kWordsPerSector + i);
}

void FillPattern(std::span<uint8_t> buffer, uint32_t sectors, uint64_t lba) {
    for (std::size_t i = 0; i < sectors * kWordsPerSector; ++i) {
        const uint16_t w = PatternWord(lba, i);
        // Low byte first, so each word sits little-endian in the buffer, as Compare reads it back.
        buffer[2 * i] = static_cast<uint8_t>(w);
        buffer[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
}

void Put32(std::span<uint8_t> buffer, std::size_t word, uint32_t v) {
    for (int b = 0; b < 4; ++b)
        buffer[4 * word + b] = static_cast<uint8_t>(v >> (8 * b));
}

bool Compare(std::span<uint8_t> buffer, uint32_t sectors, uint64_t lba) {
    for (std::size_t i = 0; i < sectors * kWordsPerSector; ++i) {
        const auto got = static_cast<uint16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
        const uint16_t expected = PatternWord(lba, i);
        if (got == expected)
            continue;
        // Only the first mismatching word is reported; the record overwrites the first 20 bytes of
        // the data that was read.
        Put32(buffer, 0, kLbaFailCompare);
        Put32(buffer, 1, static_cast<uint32_t>(lba));
        Put32(buffer, 2, expected);
        Put32(buffer, 3, got);
        Put32(buffer, 4, static_cast<uint32_t>(i));
        return false;
    }
    return true;
}

} // namespace

bool VA_W_R_Compare(uint8_t port, std::span<uint8_t> buffer, uint32_t sectors, uint64_t lba) {
    if (!Fits(port, "VA_W_R_Compare", buffer, sectors))
        return false;
    FillPattern(buffer, sectors, lba);
    if (VC_STD_WriteDMA(port, buffer.data(), sectors, lba) != 1)
        return false;
    // Zeroing before the read-back keeps the pattern just written from passing the compare if the
    // read leaves the buffer untouched.
    std::fill_n(buffer.begin(), static_cast<std::size_t>(sectors) * 512, uint8_t{0});
    if (VC_STD_FlushCache(port) != 1)
        return false;
    platform::SleepMs(10);
    if (VC_STD_ReadDMA(port, buffer.data(), sectors, lba) != 1)
        return false;
    return Compare(buffer, sectors, lba);
}

bool VA_R_Compare(uint8_t port, std::span<uint8_t> buffer, uint32_t sectors, uint64_t lba) {
    if (!Fits(port, "VA_R_Compare", buffer, sectors))
        return false;
    if (VC_STD_ReadDMA(port, buffer.data(), sectors, lba) != 1)
        return false;
    return Compare(buffer, sectors, lba);
}

// Returns 1 or 0 as an int, where the other three entry points return bool.
int VA_W_Zero(uint8_t port, std::span<uint8_t> buffer, uint32_t sectors, uint64_t lba) {
    if (!Fits(port, "VA_W_Zero", buffer, sectors))
        return 0;
    std::fill_n(buffer.begin(), static_cast<std::size_t>(sectors) * 512, uint8_t{0});
    return VC_STD_WriteDMA(port, buffer.data(), sectors, lba) == 1 ? 1 : 0;
}

bool VA_W_Pattern(uint8_t port, std::span<uint8_t> buffer, uint32_t sectors, uint64_t lba) {
    if (!Fits(port, "VA_W_Pattern", buffer, sectors))
        return false;
    FillPattern(buffer, sectors, lba);
    return VC_STD_WriteDMA(port, buffer.data(), sectors, lba) == 1;
}

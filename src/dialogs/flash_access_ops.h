#pragma once
// The flash access tool's rules without the window: the geometry checks
// made before any command, the written page image and the sweep report.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the tool can address: at most 4 channels of pages of at most 32 sectors.
struct AccessGeometry {
    int channels = 0;
    int sectorsPerPage = 0;
};

// Why an action is refused before any command, or empty. channel -1: all channels; page -1:
// no typed page to check against the page map.
std::optional<std::string> AccessRefusal(const AccessGeometry& g, int channel, int writePage);

// Why a typed channel, bank, block or page is refused before any command, or empty: a value
// outside what the command's field of `bits` bits holds, which the conversion would turn into
// another number (block 65537 into block 1). `what` names the field ("Block").
std::optional<std::string> AddressRefusal(std::string_view what, int64_t value, int bits);

// The ECC mode byte: the LDPC rate index, with 0x10 for TLC.
uint8_t AccessModeByte(int rateIndex, bool tlc);

// The write's page image for `channels` slots: with mode byte 0 the first 8,192 bytes of the
// first page hold the pattern, else the whole page; the rest is zero; slot 0 is copied into
// the other channels' slots.
std::vector<uint8_t> WritePageImage(uint8_t modeByte, uint8_t pattern, std::size_t pageBytes, int channels);

// The sweep report of a loop-result sector: "MaxLoop", each channel and CE's counts, the
// total error bits and the total failing loops.
std::vector<std::string> SweepReportLines(std::span<const uint8_t> sector, int channels, int ces);

#pragma once
// DozTableSet: the table engine's output for one port, the buffers the preformat and the
// download's writers read. Slot = kind code + channel; the partial-good pages are 20..23.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::size_t kDozTableSlots = 54;
inline constexpr std::size_t kDozTableSlotSize = 16384;
inline constexpr std::size_t kDozTablePagesSize = kDozTableSlots * kDozTableSlotSize;
inline constexpr std::size_t kDefRatioSize = 512;
inline constexpr std::size_t kVirtualPlaneMapSize = 2048;
static_assert(kDozTablePagesSize == 884736);

// Byte offsets inside pDefRatio.
inline constexpr std::size_t kDefRatioEarlySbuBad = 256;   // u16
inline constexpr std::size_t kDefRatioEarlyPlaneBad = 258; // u32

struct DozTableSet {
    std::vector<uint8_t> pTablePages = std::vector<uint8_t>(kDozTablePagesSize);
    std::vector<uint8_t> pDefRatio = std::vector<uint8_t>(kDefRatioSize);
    std::vector<uint8_t> pVirtualPlaneMap = std::vector<uint8_t>(kVirtualPlaneMapSize);

    // The 16 KB slot; an index out of range gives an empty span.
    std::span<uint8_t> Slot(std::size_t slot);
    // wDefRatio[channel][slot] (index channel x 16 + slot).
    uint16_t DefRatio(int channel, int slot) const;
    void SetDefRatio(int channel, int slot, uint16_t value);
    void SetEarlyCounts(uint16_t sbuBad, uint32_t planeBad);
};

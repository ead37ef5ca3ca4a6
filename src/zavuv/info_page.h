#pragma once
// The info page of the loader blocks (logical page 0): signatures, flash configuration
// shifts, timing constants, the loader-block position table, the code-page table and the
// logical-to-physical page map that the boot loader reads at power-on.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

inline constexpr std::size_t kInfoPageBytes = 16384;
inline constexpr std::size_t kInfoConfigOffset = 512;
inline constexpr std::size_t kInfoPositionTableOffset = 544;
inline constexpr std::size_t kInfoCodeTableOffset = 672;
inline constexpr std::size_t kInfoPageMapOffset = 928;
inline constexpr std::size_t kInfoRecordOffset = 1184;
inline constexpr std::size_t kInfoCodeEntrySize = 16;

// Pages of a dummy file of `kb` KB: one page holds sectors-per-page / 2 KB.
uint32_t DummyBinPages(uint64_t kb);

// The logical page at which the info page lays down the dummy bin (EnWriteDummyBin or the
// 8K-page switch on): after the code parts, the code banks and the MP setting page, all known
// from the settings and the system firmware's code map before anything is written.
uint32_t DummyBinStartPage();

// Builds the info page into page (at least kInfoPageBytes) and fills the code-page table,
// the code map's page tables, the dummy start page and the upload's page ranges. False on a
// CE or channel that the MP lists do not map. The dummy bin's entry takes the size of the file
// the settings name, or dummyFileBytes when given (a file read before).
bool BuildInfoPage(uint8_t port, std::span<uint8_t> page, std::optional<uint64_t> dummyFileBytes = std::nullopt);
// Builds the page and writes it to logical page 0.
bool VP_FillInfoPage(uint8_t port, std::span<uint8_t> buffer, std::optional<uint64_t> dummyFileBytes = std::nullopt);

#pragma once
// The RDT pattern page that the RDT/SORT firmware takes its test parameters from: the
// 3209-byte RDT_PATTERN_PAGE record (fields little-endian at unaligned offsets), the
// read-retry table at 1024, the tag header at 3072 and the DRAM configuration at 3184.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::size_t kRdtPatternRecordSize = 3209;
inline constexpr std::size_t kRdtRetryTableOffset = 1024;
inline constexpr std::size_t kRdtTagHeaderOffset = 3072;
inline constexpr std::size_t kRdtDramConfigOffset = 3184;
inline constexpr std::size_t kRdtPatternPageMin = 4096;

// The record at page[0..3209) (bytes it names no field for are 0xAA). Writes back ReadLoop,
// SLCReadLoop (0 becomes 1) and BlockUnitStageWR as the record takes them.
void BuildRdtPatternRecord(uint8_t port, std::span<uint8_t> page, std::string_view serial);
// The whole page (page-slot sized, at least 4096 bytes): fill, retry table, record, retry
// table again, tag header, DRAM configuration.
bool AssembleRdtPatternPage(uint8_t port, std::span<uint8_t> page, std::string_view serial);

// SORT tool mode, logical pages 5-53 (pattern pages, then the MP-tool INI and K1 firmware
// pages with [Setting] EnK1K2K3, 0x5A filler pages). False on a failed write, a missing K1
// firmware file, or one longer than logical pages 12-53.
bool VP_WritePatternPages(uint8_t port, std::string_view serial, std::span<uint8_t> buffer);
// True when one loader block holds the page at one of logical pages 5-9.
bool VP_CheckPatternPage(uint8_t port, std::string_view serial, std::span<uint8_t> buffer);

#pragma once
// The RDT pattern page that the RDT/SORT firmware takes its test parameters from: the
// 3209-byte RDT_PATTERN_PAGE record (fields little-endian at unaligned offsets), the
// read-retry table at 1024, the tag header at 3072 and the DRAM configuration at 3184.
#include "zavuv/retry_tables.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t kRdtPatternRecordSize = 3209;
inline constexpr std::size_t kRdtRetryTableOffset = 1024;
inline constexpr std::size_t kRdtTagHeaderOffset = 3072;
inline constexpr std::size_t kRdtDramConfigOffset = 3184;
inline constexpr std::size_t kRdtPatternPageMin = 4096;

// The record at page[0..3209) (bytes it names no field for are 0xAA), with the shift read
// counts of the retry-table selection. Writes back ReadLoop, SLCReadLoop (0 becomes 1) and
// BlockUnitStageWR as the record takes them.
void BuildRdtPatternRecord(uint8_t port, std::span<uint8_t> page, std::string_view serial,
                           const RetryShiftCounts& shift);
// The whole page (page-slot sized, at least 4096 bytes): fill, retry table, record, retry
// table again, tag header, DRAM configuration.
bool AssembleRdtPatternPage(uint8_t port, std::span<uint8_t> page, std::string_view serial);

// The K 1 pages (SORT tool mode with [Setting] EnK1K2K3), which K 2 reads back: the settings
// text in logical page 10, of which K 2 takes the first 16,384 bytes, so the text and its NUL
// must fit the smaller of the page and those bytes; the firmware's header in page 11 and the
// firmware in whole pages from page 12 up to page 53, of which K 2 takes at most 0x78000 bytes.
inline constexpr std::size_t kK1SettingsPageBytes = 16384;
inline constexpr int kK1FirmwareFirstPage = 12;
inline constexpr int kK1FirmwareLastPage = 53;
inline constexpr std::uint64_t kK1FirmwareMaxBytes = 0x78000;

// The bytes the settings text and its NUL may take on a page of pageBytes.
std::size_t K1SettingsRoom(std::size_t pageBytes);
// "" when the settings text fits page 10 with its NUL, else the refusal naming its size.
std::string K1SettingsTextRefusal(std::size_t textBytes, std::size_t pageBytes);
// "" when the file at path can be stored as the K 1 firmware on pages of pageBytes (a regular
// file, not empty, within the pages and the bytes K 2 takes), else why not. size: its size.
std::string K1FirmwareRefusal(const std::filesystem::path& path, std::size_t pageBytes, std::uint64_t& size);

// The settings text of page 10, set on the UI thread before a run's workers start (the run's
// settings as a lean INI); while none is set (nullopt), the INI engine's main text.
void SetK1SettingsText(std::optional<std::string> text);
std::string K1SettingsText();

// Before a SORT download with EnK1K2K3 writes anything: false, logged with the size, when
// the settings text or the K 1 firmware (AP_Param.sK1FwBin) would not reach K 2 whole.
bool VP_CheckK1Pages(uint8_t port);

// SORT tool mode, logical pages 5-53 (pattern pages, then with [Setting] EnK1K2K3 the K 1
// pages: the settings text, the header and the K 1 firmware; 0x5A filler pages). False on a
// failed write or on K 1 pages that VP_CheckK1Pages refuses.
bool VP_WritePatternPages(uint8_t port, std::string_view serial, std::span<uint8_t> buffer);
// True when one loader block holds the page at one of logical pages 5-9.
bool VP_CheckPatternPage(uint8_t port, std::string_view serial, std::span<uint8_t> buffer);

#pragma once
// The checks of what a drive keeps in its loader block for a restart (the settings text, the
// image header and the image): each answers "" when acceptable, else the refusal's reason.
// Nothing of a drive's copy is used before these have passed.
#include "settings/ini_path_keys.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mprun {

inline constexpr std::size_t kStoredIniBytes = 16384;
inline constexpr std::size_t kStoredImageMaxBytes = 0x78000;
// K 2's image pages: numbers are 8 bits and each goes through the page map.
inline constexpr int kStoredImageFirstPage = 12;
inline constexpr int kStoredImageLastPage = 254;
// K 3's image: 4096 bytes in page 53, the rest from page 54 on.
inline constexpr std::size_t kSysImageHeadBytes = 4096;
inline constexpr int kSysImageMaxPages = 201;

// A value of a settings text read by the INI engine's rules (exact "[section]" line, the first
// "key=" line in it); nothing when the section or key is missing.
std::optional<std::string> StoredIniValue(std::string_view text, std::string_view section, std::string_view key);

// Checks the settings page: a NUL within its first 16,384 bytes, CR, LF and TAB the only
// control characters, a [Setting] section, [FlashSetting] FlashUniName equal to flashName,
// and each path key equal to current(key) or inside the program folder. text is set to the
// settings text (up to the NUL) when it passes.
std::string CheckStoredIni(std::span<const uint8_t> page, std::string_view flashName,
                           const std::filesystem::path& programDir,
                           const std::function<std::string(const settings::IniPathKey&)>& current, std::string& text);

// K 2's image header (page 11): bytes 0-3 the size, big-endian; byte 4 the first page; byte 5
// the page count.
struct StoredImageHeader {
    uint32_t size = 0;
    int firstPage = 0;
    int pageCount = 0;
};
StoredImageHeader ReadStoredImageHeader(std::span<const uint8_t> page);
// K 2: a size above 0, pages from 12 on and up to 254 (and within the page-map entries),
// exactly the pages the size needs, all within the image buffer.
std::string CheckK2Header(const StoredImageHeader& h, std::size_t pageBytes, int pageMapEntries);
// K 3 (from page 23's FwBinInfo: size, page count): a size above 0, at most 201 pages and the
// size within 4096 + count pages, within the image buffer.
std::string CheckK3Info(uint32_t size, int pageCount, std::size_t pageBytes);
// The image itself: the SYS tag, at most 16 code parts, each inside the image. With pageBytes
// (K 3's copy: the download writes each code part from a page of its own, and K 3 reads the
// pages back as one run after the image's first 4096 bytes) a part before the last that does
// not fill whole pages is refused, since the next part on the drive does not follow it in the
// run; 0 sets no such rule.
std::string CheckStoredImage(std::span<const uint8_t> image, std::size_t pageBytes = 0);

// K 1 before its START: what K 2 would refuse of the pages the SORT download is to write, as
// the operator's message naming the size; "" when they would reach K 2 whole. settingsText:
// the settings the page is to hold (their lean INI); firmware: the K 1 firmware.
std::string K1Refusal(const std::string& settingsText, std::size_t pageBytes, const std::filesystem::path& firmware);

} // namespace mprun

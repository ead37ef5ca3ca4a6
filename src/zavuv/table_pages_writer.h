#pragma once
// The table pages of the loader blocks in MP tool mode (logical pages 3-45): the firmware's
// tables in the order the table engine produced them, with the DOZ information page (23),
// the erase-count pages (24, 25), the marker pages after a preformat (26-29) and the TCG
// (OPAL) image (30-45).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr int kOpalImagePages = 16;
inline constexpr std::size_t kOpalHeadBytes = 20;
inline constexpr std::size_t kOpalMsidOffset1 = 8260;
inline constexpr std::size_t kOpalMsidOffset2 = 8404;
inline constexpr std::size_t kOpalPsidOffset = 65492;

// The DOZ information page into page (page-slot sized, at least 7168 bytes).
bool BuildDozInfoPage(uint8_t port, std::span<uint8_t> page, std::string_view serial, std::string_view wwn);

enum class OpalResult { Built, NoFile, TooLong };
// The 16-page TCG image (page k at k x page bytes); a file that does not fit after the head
// is refused (nothing is written for it).
OpalResult BuildOpalImage(uint8_t port, std::span<uint8_t> image, std::string_view psid);

// tablePages: logical pages 3-53 as the table-page reader hands them over, one page slot each
// (logical page i at (i - 3) x page bytes). False on a failed write, on fewer than 51 pages, or
// on a TCG file too long for its image.
bool VP_WriteTables(uint8_t port, std::span<uint8_t> buffer, std::span<const uint8_t> tablePages, std::string_view psid,
                    std::string_view serial, std::string_view wwn);

// The PSID as logs show it: its first four characters, the rest masked.
std::string MaskedPsid(std::string_view psid);

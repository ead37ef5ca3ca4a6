#pragma once
// The firmware's IDENTIFY image in the system-firmware head page, the drive's capacity from
// IDENTIFY or READ CAPACITY, and the LBA write/read/compare tests with their failure record.
#include "records/ap_inistate.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The IDENTIFY image starts at this byte of the head page: ToolMode 0 (MP) and 1 (SORT).
inline constexpr std::size_t kIdentifyInHeadPageMp = 96;
inline constexpr std::size_t kIdentifyInHeadPageSort = 60;

// Edits the head page in place from the settings, the serial number and the WWN text.
// Texts are cut at their field widths, never inside a UTF-8 character (START refuses a
// serial number longer than its 20 bytes); hexadecimal texts are read only to their end.
// The log shows the texts as they are written.
void VA_WriteIdentifyData(uint8_t port, std::span<uint8_t> page, bool write, const char* sn, const char* wwn);
// Words 108-111 as 16 hexadecimal digits (upper case, word 108 first) of the IDENTIFY image a
// download writes for the WWN text under the settings s (its ToolMode, OUI and enWWN, and the
// custom words of the identify data): what a drive that received the WWN reports.
std::string ImageWwnText(std::string_view wwn, const AP_INIState_T& s);
// Words 108-111 of an IDENTIFY reply in the same form; empty for a reply shorter than 224 bytes.
std::string IdentifyWwnText(std::span<const uint8_t> identify);
// The six hexadecimal digits (upper case) that the OUI text gives the WWN: each character's
// digit value, 0 for a place the text does not reach.
std::string WwnOuiDigits(std::string_view oui);
// Sector count of IDENTIFY words 60-61, or words 100-102 when 60-61 read 0x0FFFFFFF; 0 on failure.
uint64_t VA_GetMaxLBAFromIdentify(uint8_t port);
// Last LBA from READ CAPACITY(10); 0 on failure.
uint32_t VA_GetMaxLBAFromCapacity(uint8_t port);
uint64_t VA_GetMaxLBA(uint8_t port);

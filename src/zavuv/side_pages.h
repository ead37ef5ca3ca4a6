#pragma once
// The side pages of the loader blocks besides the info page and the tables: LDPC tables
// (logical 1, 2), the RDT firmware's LDPC tables (3, 4 in SORT tool mode), the NAND command
// tables (46, 47), the partial-good pages (48-51) and the MP-tool INI pages (52, 53).
// buffer holds one page slot per channel; every function returns false on the first failed
// write. A missing input file gives the page's fill and a log line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Reads up to dest.size() bytes of the file named by an INI-style path into dest; false when
// the file cannot be opened (dest unchanged).
bool ReadFilePrefix(std::string_view pathText, std::span<uint8_t> dest);

// Logical pages 1 and 2 from the LDPC table files the settings name, read as each page is built.
bool VP_WriteLDPCPage(uint8_t port, std::span<uint8_t> buffer);
// The same pages from tables read before (the first 4096 bytes of each; fewer leave zeros):
// no file is opened.
bool VP_WriteLDPCPageFrom(uint8_t port, std::span<uint8_t> buffer, std::span<const uint8_t> table1,
                          std::span<const uint8_t> table2);
bool VP_WriteRdtLDPCPage(uint8_t port, std::span<uint8_t> buffer);
bool VP_WriteNandTablePage(uint8_t port, std::span<uint8_t> buffer);
bool VP_WritePartialGoodPage(uint8_t port);
// Page 52 keeps the settings for K 3, which takes the text up to its NUL within the first
// 16,384 bytes of the page: the text and its NUL must fit K1SettingsRoom of the page (the
// room of K 1's settings page). A text that does not fit is never cut: the page then keeps an
// empty text (logged), which K 3 refuses.
bool VP_WriteMPToolIniPage(uint8_t port, std::span<uint8_t> buffer);
// The settings text of page 52, set on the UI thread before an MP run's workers start: the
// settings whole when they fit, else their lean form (settings::MPToolIniPageText); while none
// is set (nullopt), the INI engine's main text.
void SetMPToolIniPageText(std::optional<std::string> text);

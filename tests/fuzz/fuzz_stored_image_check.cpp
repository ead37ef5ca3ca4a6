// Arbitrary bytes as what a drive keeps for a restart: the settings page, the image header or
// record and the image. The checks must answer for any bytes, never read past them, and pass
// only a text that ends within the page and holds no other control characters.
#include "mprun/stored_image_check.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> in(data, size);
    std::string text;
    const std::string why = mprun::CheckStoredIni(
        in, "WBG", "/opt/vorlane", [](const settings::IniPathKey&) { return std::string(); }, text);
    if (why.empty()) {
        if (text.size() >= mprun::kStoredIniBytes || text.find('\0') != std::string::npos)
            __builtin_trap();
        for (const char c : text)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F)
                __builtin_trap();
    }
    const mprun::StoredImageHeader h = mprun::ReadStoredImageHeader(in);
    for (const std::size_t page : {std::size_t{2048}, std::size_t{16384}}) {
        if (mprun::CheckK2Header(h, page, 128).empty() &&
            (h.firstPage < 12 || h.firstPage + h.pageCount > 128 || std::size_t(h.pageCount) * page > 0x78000))
            __builtin_trap();
        if (mprun::CheckK3Info(h.size, h.firstPage, page).empty() && h.firstPage > 201)
            __builtin_trap();
    }
    (void)mprun::CheckStoredImage(in, size % 2 == 0 ? 2048 : 0);
    return 0;
}

/*
 * Window-free checks and builders behind the flash access tool: refusal messages for the flash
 * geometry and for typed addresses, the ECC mode byte, the page image to write and the sweep
 * report. Each function works only on its arguments. A refusal comes back as message text, and
 * nullopt means the action may go ahead.
 */
#include "dialogs/flash_access_ops.h"

#include "zavuv/str_printf.h"

#include <algorithm>

// The checks run in order and the first one that fails gives the message. Channel -1 skips the
// channel check, and page -1 passes because only pages above 127 are refused.
std::optional<std::string> AccessRefusal(const AccessGeometry& g, int channel, int writePage) {
    if (g.channels < 1 || g.channels > 4)
        return StrPrintf("The flash has %d channels; this tool serves 1 to 4.", g.channels);
    if (g.sectorsPerPage < 1 || g.sectorsPerPage > 32)
        return StrPrintf("A page of %d sectors is outside what this tool serves (1 to 32).", g.sectorsPerPage);
    if (channel >= 0 && (channel >= g.channels || channel > 3))
        return StrPrintf("Channel %d is outside the flash's %d channels.", channel, g.channels);
    if (writePage > 127)
        return StrPrintf("Page %d is outside the page map (0 to 127).", writePage);
    return std::nullopt;
}

std::optional<std::string> AddressRefusal(std::string_view what, int64_t value, int bits) {
    // For example, bits 16 gives a top of 65535: 0 to 65535 pass, 65537 is refused, and so is any
    // negative value.
    const int64_t top = (int64_t{1} << bits) - 1;
    if (value >= 0 && value <= top)
        return std::nullopt;
    return StrPrintf("%.*s %lld is outside 0 to %lld; nothing was sent.", static_cast<int>(what.size()), what.data(),
                     static_cast<long long>(value), static_cast<long long>(top));
}

uint8_t AccessModeByte(int rateIndex, bool tlc) {
    // Only the low 4 bits of the rate index are kept, so index 3 with TLC gives 0x13 and index 17
    // gives 0x01.
    return static_cast<uint8_t>((rateIndex & 0x0F) | (tlc ? 0x10 : 0));
}

std::vector<uint8_t> WritePageImage(uint8_t modeByte, uint8_t pattern, std::size_t pageBytes, int channels) {
    std::vector<uint8_t> image(pageBytes * static_cast<std::size_t>(std::max(channels, 1)), 0);
    // With pageBytes 16384, mode 0 and 2 channels, bytes 0 to 8191 hold the pattern and 8192 to
    // 16383 stay zero. That whole first page is then copied to bytes 16384 to 32767.
    const std::size_t filled = modeByte == 0 ? std::min<std::size_t>(8192, pageBytes) : pageBytes;
    std::fill_n(image.begin(), filled, pattern);
    for (int c = 1; c < channels; ++c)
        std::copy_n(image.begin(), pageBytes, image.begin() + static_cast<std::ptrdiff_t>(pageBytes * c));
    return image;
}

std::vector<std::string> SweepReportLines(std::span<const uint8_t> s, int channels, int ces) {
    // Word w is the little-endian 32-bit value at byte 4 * w. Bytes past the sector's end read as
    // 0.
    auto word = [&](std::size_t w) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) {
            const std::size_t at = w * 4 + static_cast<std::size_t>(i);
            v = (v << 8) | (at < s.size() ? s[at] : 0);
        }
        return static_cast<int32_t>(v);
    };
    std::vector<std::string> lines;
    const int32_t maxLoop = word(0);
    lines.push_back(StrPrintf("MaxLoop = %d \n", maxLoop));
    // For channel 1 and CE 2, the count shown over MaxLoop is word 43 and the bracketed value is
    // word 11. The caps of 4 and 8 keep both arrays below word 65.
    for (int c = 0; c < std::min(channels, 4); ++c)
        for (int k = 0; k < std::min(ces, 8); ++k)
            lines.push_back(StrPrintf("ErrorBitCnt[%d][%d] = (%d/%d)|(%d) \n", c, k,
                                      word(33 + static_cast<std::size_t>(c * 8 + k)), maxLoop,
                                      word(1 + static_cast<std::size_t>(c * 8 + k))));
    lines.push_back(StrPrintf("TotalErrorBit = %d \n", word(65)));
    lines.push_back(StrPrintf("TotalErrorCnt = %d \n", word(66)));
    return lines;
}

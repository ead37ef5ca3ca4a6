/*
 * Turns colour texts into values and back through one table of identifiers: StringToColor tries
 * each identifier with letter case ignored, then a whole decimal number, and ColorToString gives
 * the first identifier whose value matches, else the decimal number.
 */
#include "settings/colour_names.h"

#include <charconv>
#include <cstring>
#include <strings.h>

namespace settings {
namespace {

// Some values appear under two names (clSilver and clLtGray are both 0xC0C0C0), so ColorToString
// gives the name listed first.
constexpr NamedColour kColours[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clLtGray", 0xC0C0C0},
    {"clDkGray", 0x808080},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
    {"clScrollBar", 0xFF000000},
    {"clBackground", 0xFF000001},
    {"clActiveCaption", 0xFF000002},
    {"clInactiveCaption", 0xFF000003},
    {"clMenu", 0xFF000004},
    {"clWindow", 0xFF000005},
    {"clWindowFrame", 0xFF000006},
    {"clMenuText", 0xFF000007},
    {"clWindowText", 0xFF000008},
    {"clCaptionText", 0xFF000009},
    {"clActiveBorder", 0xFF00000A},
    {"clInactiveBorder", 0xFF00000B},
    {"clAppWorkSpace", 0xFF00000C},
    {"clHighlight", 0xFF00000D},
    {"clHighlightText", 0xFF00000E},
    {"clBtnFace", 0xFF00000F},
    {"clBtnShadow", 0xFF000010},
    {"clGrayText", 0xFF000011},
    {"clBtnText", 0xFF000012},
    {"clInactiveCaptionText", 0xFF000013},
    {"clBtnHighlight", 0xFF000014},
    {"cl3DDkShadow", 0xFF000015},
    {"cl3DLight", 0xFF000016},
    {"clInfoText", 0xFF000017},
    {"clInfoBk", 0xFF000018},
};

} // namespace

std::optional<int32_t> StringToColor(std::string_view text) {
    for (const NamedColour& c : kColours) {
        // Comparing lengths first keeps a prefix such as "clRe" from matching "clRed".
        if (text.size() == std::strlen(c.name) && strncasecmp(text.data(), c.name, text.size()) == 0)
            return static_cast<int32_t>(c.value);
    }
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The range allows signed and unsigned 32-bit forms, so "4278190088" and "-16777208" both give
    // 0xFF000008, the value of clWindowText; a trailing character or a leading '+' is refused.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < INT32_MIN || v > UINT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

std::string ColorToString(int32_t colour) {
    for (const NamedColour& c : kColours) {
        if (static_cast<int32_t>(c.value) == colour)
            return c.name;
    }
    // A value with no name is written signed, and StringToColor reads that text back to the same
    // value.
    return std::to_string(colour);
}

std::span<const NamedColour> NamedColours() {
    return kColours;
}

} // namespace settings

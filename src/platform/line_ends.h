#pragma once
// Text files whose lines end in lone CRs. The settings readers end a line at LF, so such a text
// reads as one line: every key at its default, and a later save writes that over the file.
// Such a file is refused, never read or written.
#include <string_view>

namespace platform {

// What a refusal says after the file's name.
inline constexpr std::string_view kCrOnlyLineEndsText =
    "has CR-only line ends: save it with CR LF or LF; nothing is read or written";

// True when text holds a CR and no LF, or a CR followed by anything but CR or LF. CR CR LF and a
// last line ending in a CR read as the lines they are meant to be, and are not refused.
inline bool HasCrOnlyLineEnds(std::string_view text) {
    std::size_t cr = text.find('\r');
    if (cr == std::string_view::npos)
        return false;
    if (text.find('\n') == std::string_view::npos)
        return true;
    for (; cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
        if (cr + 1 < text.size() && text[cr + 1] != '\r' && text[cr + 1] != '\n')
            return true;
    }
    return false;
}

// A line without the CRs before its LF, as the INI engine reads it: a text saved with CR LF and
// converted once more ends its lines in CR CR LF, and reads as the same text.
inline std::string_view WithoutLineEndCrs(std::string_view line) {
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace platform

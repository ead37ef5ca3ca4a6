#include "app/style_file.h"

#include "platform/bounded_read.h"
#include "platform/line_ends.h"
#include "platform/whole_file.h"
#include "settings/profile_ini.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <utility>

namespace app {

namespace {

constexpr const char* kStyle = "Style";
constexpr const char* kMain = "Main";

// Splits at runs of blanks and tabs.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            ++i;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

std::optional<int> Number(std::string_view w) {
    int v = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || end != w.data() + w.size() || v < 0 || v > kStyleNumberMax)
        return std::nullopt;
    return v;
}

// A [Main] value: a decimal in 0..max, else the default.
int ReadMain(const settings::ProfileIni& ini, const char* key, int def, int max) {
    const auto v = Number(ini.ReadString(kMain, key, ""));
    return v && *v <= max ? *v : def;
}

// What stands at the file's name. It is read without waiting and within a bound, so that a
// FIFO or a device in its place never holds the start or the close. A NUL byte makes the file
// unreadable as a profile (the line that holds it, a section header perhaps, no longer counts):
// such a file, like one too large or unreadable, is damaged. The text is the file's when Whole.
enum class StyleText { Absent, Whole, Damaged, NotAFile };
struct StyleRead {
    StyleText kind = StyleText::Absent;
    std::string text;
};

StyleRead ReadStyleText(const std::filesystem::path& file) {
    platform::RegularFileRead read =
        platform::ReadRegularFile(file, platform::kStartFileMaxBytes, platform::ReadLinks::Follow);
    switch (read.status) {
    case platform::RegularFileRead::Status::Missing:
        return {};
    case platform::RegularFileRead::Status::Read:
        // A NUL byte, or lines ending in lone CRs (read as one line), leave no layout to read.
        if (read.text.find('\0') != std::string::npos || platform::HasCrOnlyLineEnds(read.text))
            return {StyleText::Damaged, {}};
        return {StyleText::Whole, std::move(read.text)};
    case platform::RegularFileRead::Status::NotRegular:
        return {StyleText::NotAFile, {}};
    default:
        return {StyleText::Damaged, {}};
    }
}

} // namespace

std::optional<Rect> ParseStyleValue(std::string_view value) {
    const auto words = Words(value);
    if (words.size() != 8)
        return std::nullopt;
    int n[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        if (words[2 * i].size() > static_cast<std::size_t>(kStyleWordMax))
            return std::nullopt;
        const auto v = Number(words[2 * i + 1]);
        if (!v)
            return std::nullopt;
        n[i] = *v;
    }
    return Rect{n[0], n[1], n[2], n[3]};
}

std::string FormatStyleValue(const Rect& r) {
    return StrPrintf("Left %d Top %d Width %d Height %d", r.left, r.top, r.width, r.height);
}

std::optional<StyleLayout> ReadStyleFile(const std::filesystem::path& file, const Rect& centred, const Size& largest) {
    const StyleRead read = ReadStyleText(file);
    if (read.kind == StyleText::Damaged)
        LogPrint("######### - %s holds a NUL byte or CR-only line ends, or cannot be read: the layout is not read, the "
                 "close writes it anew\n",
                 file.string().c_str());
    if (read.kind != StyleText::Whole)
        return std::nullopt;
    const settings::ProfileIni ini(file, read.text);
    StyleLayout layout;
    for (int p = 0; p < kPortCount; ++p) {
        const std::string value = ini.ReadString(kStyle, PortControlName(PortControl::PortPanel, p), "NULL");
        if (value == "NULL")
            continue;
        if (const auto r = ParseStyleValue(value))
            layout.panels.emplace_back(p, *r);
    }
    layout.window = {ReadMain(ini, "Left", centred.left, kStyleNumberMax),
                     ReadMain(ini, "Top", centred.top, kStyleNumberMax),
                     ReadMain(ini, "Width", kStyleDefaultWidth, std::min(largest.width, kStyleNumberMax)),
                     ReadMain(ini, "Height", kStyleDefaultHeight, std::min(largest.height, kStyleNumberMax))};
    return layout;
}

bool WriteStyleFile(const std::filesystem::path& file, const std::vector<NamedRect>& panels, const Rect& window) {
    const auto write = [&](settings::ProfileIni& ini) {
        bool ok = true;
        for (const std::string& key : ini.ReadSection(kStyle))
            ok = ok && ini.DeleteKey(kStyle, key);
        for (const NamedRect& p : panels)
            ok = ok && ini.WriteString(kStyle, p.name, FormatStyleValue(p.rect));
        return ok && ini.WriteString(kMain, "Left", std::to_string(window.left)) &&
               ini.WriteString(kMain, "Top", std::to_string(window.top)) &&
               ini.WriteString(kMain, "Width", std::to_string(window.width)) &&
               ini.WriteString(kMain, "Height", std::to_string(window.height));
    };
    const StyleRead read = ReadStyleText(file);
    if (read.kind == StyleText::NotAFile) {
        // A FIFO, a device or a folder in its place is no layout of ours: it is left as it is.
        LogPrint("######### - %s is not a regular file: the layout is not written\n", file.string().c_str());
        return false;
    }
    // The file's other lines are kept; a damaged file keeps nothing: the layout alone is
    // written, whole.
    settings::ProfileIni ini(file, read.text);
    ini.HoldSaves();
    return write(ini) && platform::WriteFileWhole(file, ini.Text());
}

} // namespace app

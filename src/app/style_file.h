#pragma once
// Style.cs: the window layout kept between runs, an INI file in the program folder.
//   [Style] PortPanel<p> = "Left 0 Top 26 Width 988 Height 26" for every port panel
//   [Main]  Left, Top, Width, Height of the main window
// A [Style] value is read as four words each followed by a number; an entry whose words are
// longer than 11 characters, whose numbers are not four decimals in 0..32767, or that reads
// "NULL" is ignored.
#include "app/port_panel_layout.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

constexpr int kStyleWordMax = 11;
constexpr int kStyleNumberMax = 32767;

// The four numbers of a [Style] value, as Left, Top, Width, Height; nothing for a value to ignore.
std::optional<Rect> ParseStyleValue(std::string_view value);
// "Left %d Top %d Width %d Height %d".
std::string FormatStyleValue(const Rect& r);

struct StyleLayout {
    // One entry per port panel 0..127 that the file sets.
    std::vector<std::pair<int, Rect>> panels;
    Rect window; // [Main], defaults filled in
};

constexpr int kStyleDefaultWidth = 1000;
constexpr int kStyleDefaultHeight = 700;

struct Size {
    int width = kStyleNumberMax;
    int height = kStyleNumberMax;
};

// Reads Style.cs; centred is the window's place when [Main] lacks Left or Top. A [Main] value
// that is not a decimal in 0..32767, or a Width or Height beyond largest (the desktop), takes
// its default, so that a damaged file never makes a window the screen cannot hold.
// Nothing when the file does not exist, is no regular file, or holds a NUL byte (damaged).
std::optional<StyleLayout> ReadStyleFile(const std::filesystem::path& file, const Rect& centred,
                                         const Size& largest = {});

struct NamedRect {
    std::string name;
    Rect rect;
};
// Replaces the [Style] section by one entry per panel (in the given order) and writes [Main].
// A file that holds a NUL byte is replaced by these two sections alone. A FIFO, a device or a
// folder in the file's place is left as it is. False when the file was not written.
bool WriteStyleFile(const std::filesystem::path& file, const std::vector<NamedRect>& panels, const Rect& window);

} // namespace app

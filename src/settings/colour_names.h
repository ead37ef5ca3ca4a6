#pragma once
// Colours as the settings hold them: the UI framework's colour identifiers ("clWindowText",
// "clRed") or a decimal number (0x00BBGGRR, or a system colour 0xFF0000nn).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace settings {

struct NamedColour {
    const char* name;
    uint32_t value;
};

// The colour of a text: an identifier (letter case ignored) or a number; nothing otherwise.
std::optional<int32_t> StringToColor(std::string_view text);
// The text Apply stores for a colour: its first identifier, else its decimal number.
std::string ColorToString(int32_t colour);
// Every identifier in table order: the standard, the extended, the special and the system
// colours.
std::span<const NamedColour> NamedColours();
// The system colours the settings load puts in place of an empty colour text.
constexpr int32_t kClWindowText = static_cast<int32_t>(0xFF000008u);
constexpr int32_t kClWindow = static_cast<int32_t>(0xFF000005u);

} // namespace settings

#pragma once
// [Setting] Delay: the milliseconds the program waits, past its own 500, for a drive that left
// the bus at a mode change. The record keeps it in 16 bits, so a text that is not a whole number
// from 0 to 65535 is refused as it stands, never read as another number.
#include <string>
#include <string_view>

namespace settings {

inline constexpr int kDelayDefaultMs = 100; // a missing or empty key
inline constexpr int kDelayMaxMs = 65535;

// Why a Delay text cannot be taken, naming the key, the text and the range; empty when it is a
// whole number from 0 to 65535 (digits only) or empty (the default).
std::string DelayRefusal(std::string_view text);

// The refusal of the Delay the settings in force were read with; empty when it was taken. START
// refuses while it is set, and the settings' save-back leaves the key's text as the file holds it.
std::string LoadedDelayRefusal();
void SetLoadedDelayRefusal(std::string refusal);

} // namespace settings

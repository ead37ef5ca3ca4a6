#pragma once
// The conversions between the texts of the settings pages and the record fields: the
// framework's strict text-to-number rules for the page kinds (Number, Number64, Hex and the
// float edits), the LED times, the SMART attribute edits, and the texts the refresh shows.
#include <cstdint>
#include <string>
#include <string_view>

#include "zavuv/convert.h"

namespace settings {

// Number: signed 32-bit with the strict conversion; the caller stores the low-order bytes.
Converted<std::int64_t> PageNumber(std::string_view text);
// Number for the 32-bit fields shown unsigned: 0 .. 4294967295 (and any 32-bit Number).
Converted<std::int64_t> PageNumberU32(std::string_view text);
// Number64: 64-bit with the strict conversion.
Converted<std::int64_t> PageNumber64(std::string_view text);
// Hex: "0x" in front of the text, then as Number.
Converted<std::int64_t> PageHex(std::string_view text);
// Number with an empty text taken as 0 (advanced thresholds).
Converted<std::int64_t> PageNumberOrZero(std::string_view text);
// Float edits.
Converted<double> PageFloat(std::string_view text);

// LED time edit ("1.5" seconds) to units of 10 ms: empty text is 0; otherwise the text must
// be a floating-point value, and the result is the decimal value x 100 truncated toward
// zero, worked out on the decimal digits (1.15 gives 115, 1.157 gives 115, -0.5 gives -50).
// The caller keeps the low 16 bits.
Converted<std::int64_t> LedTimeFromText(std::string_view text);
// 150 -> "1.5", 115 -> "1.15", 100 -> "1", 5 -> "0.05".
std::string LedTimeText(std::uint16_t units);

// SMART attribute edit: "0x" and at least one hexadecimal digit, read up to the first
// non-hexadecimal character; 0 for any other text, never an error. 32-bit result.
std::uint32_t SmartAttrFromText(std::string_view text);

// Texts of the refresh.
std::string DecimalText(std::int64_t value);
std::string HexText(std::uint32_t value, int digits); // upper case, zero-padded to digits (0: none)
std::string Float41Text(double value);                // "%4.1f"

} // namespace settings

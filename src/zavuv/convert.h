#pragma once
// Strict text-to-number conversions with the UI framework's rules, used where settings
// texts (settings pages, INI lists, flash list tokens) become numbers.
//
// Integers: leading blanks are skipped; then an optional sign; then decimal digits, or
// hexadecimal digits after "$", "x", "X", "0x" or "0X". Nothing may follow the digits
// (not even a blank). A decimal value must fit the signed type; a positive hexadecimal value
// may use every bit of the type and is taken as the two's-complement pattern ($FFFFFFFF is
// -1); a negative one must fit the signed type ("-$80000000" converts, "-$80000001" does not).
// Floats: blanks may lead and trail; sign, digits with an optional "." and an optional
// exponent ("e"/"E", optional sign, digits); at least one mantissa digit; no hexadecimal.
//
// A text that does not convert gives ok = false and the framework's error text:
// "'<text>' is not a valid integer value" or "'<text>' is not a valid floating point value".
#include <cstdint>
#include <string>
#include <string_view>

template <typename T> struct Converted {
    bool ok = false;
    T value{};
    std::string error; // empty when ok
};

Converted<std::int32_t> StrToInt(std::string_view text);
Converted<std::int64_t> StrToInt64(std::string_view text);
Converted<double> StrToFloat(std::string_view text);

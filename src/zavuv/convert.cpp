/*
 * Parses text into int32, int64 and double under the rules stated in convert.h. Each result is a
 * Converted carrying ok, value and an error text, and nothing is thrown. Integers are read digit
 * by digit into the unsigned type, with an overflow bound checked before each digit, and then
 * turned into the signed value. Floats are first checked for their shape and only then passed to
 * strtod_l with a C locale, so the decimal point is always '.'.
 */
#include "zavuv/convert.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h> // NOLINT(modernize-deprecated-headers): POSIX newlocale/locale_t live here

namespace {

std::string IntegerError(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid integer value";
}

std::string FloatError(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid floating point value";
}

// Returns -1 for any character that is not a digit of base, and the caller treats that as an
// error. Letters count only in base 16.
int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    }
    return v;
}

template <typename T> Converted<T> ParseInteger(std::string_view text) {
    using U = std::make_unsigned_t<T>;
    Converted<T> out;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    // The sign comes before the hexadecimal marker, so "-$10" and "-0x10" are accepted and "$-10"
    // is refused.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    // A lone "x", "X" or "$" also marks hexadecimal. "0x" needs two characters, so the text "0"
    // stays decimal.
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Largest magnitude: every bit for a positive hexadecimal text, else the signed range. A
    // negative hexadecimal text beyond it would wrap ("-$FFFFFFFF" would be 1), so it is refused.
    const U limit = base == 16 && !negative ? std::numeric_limits<U>::max()
                                            : static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1u : 0u);
    U value = 0;
    std::size_t digits = 0;
    // Any character after the digits, a blank included, fails DigitValue and refuses the whole
    // text.
    for (; i < text.size(); ++i, ++digits) {
        const int d = DigitValue(text[i], base);
        // value x base + d stays within limit exactly when value <= (limit - d) / base. For int32
        // decimal, value 214748364 accepts d = 7 and refuses d = 8, because (2147483647 - 8) / 10
        // = 214748363.
        if (d < 0 || value > (limit - static_cast<U>(d)) / static_cast<U>(base)) {
            out.error = IntegerError(text);
            return out;
        }
        value = static_cast<U>(value * static_cast<U>(base) + static_cast<U>(d));
    }
    // An empty text, or a sign or marker with no digits after it, is refused.
    if (digits == 0) {
        out.error = IntegerError(text);
        return out;
    }
    if (negative) {
        // Negation is done in the unsigned type: 5 becomes 2^32 - 5, which converts to -5. A
        // magnitude of 2^31 maps to itself and gives -2147483648.
        value = static_cast<U>(U{0} - value);
    }
    out.ok = true;
    out.value = static_cast<T>(value); // two's complement (C++20)
    return out;
}

bool SkipDigits(std::string_view text, std::size_t& i) {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    return i > start;
}

// Numbers are written with "." whatever the process locale says.
locale_t CLocale() {
    // Created once, on the first call, and kept for the life of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
}

} // namespace

Converted<std::int32_t> StrToInt(std::string_view text) {
    return ParseInteger<std::int32_t>(text);
}

Converted<std::int64_t> StrToInt64(std::string_view text) {
    return ParseInteger<std::int64_t>(text);
}

Converted<double> StrToFloat(std::string_view text) {
    Converted<double> out;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    // start is taken before the sign, so the sign goes into the text that strtod_l reads.
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    // The mantissa needs digits on at least one side of the point: "5." and ".5" pass, while "."
    // alone does not.
    bool mantissa = SkipDigits(text, i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa = SkipDigits(text, i) || mantissa;
    }
    bool valid = mantissa;
    // An "e" needs at least one digit after its optional sign, so "1e" and "1e+" are refused.
    if (valid && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            ++i;
        }
        valid = SkipDigits(text, i);
    }
    const std::size_t end = i;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    // Any text left after the trailing blanks is refused, for example "1.5x", or "0x1A", whose
    // scan stops at "x".
    if (!valid || i != text.size()) {
        out.error = FloatError(text);
        return out;
    }
    // Only the checked number, without blanks, is passed to strtod_l.
    const std::string number(text.substr(start, end - start));
    errno = 0;
    const double value = strtod_l(number.c_str(), nullptr, CLocale());
    // Only overflow to infinity is an error. Underflow can also set ERANGE but returns a tiny or
    // zero value, which is accepted.
    if (errno == ERANGE && std::isinf(value)) {
        out.error = FloatError(text); // beyond the range of a double
        return out;
    }
    out.ok = true;
    out.value = value;
    return out;
}

/*
 * Converts the texts of the settings pages to record values and record values back to the texts
 * the refresh shows. The integer kinds are built on StrToInt, StrToInt64 and StrToFloat, and they
 * widen each result to a Converted<std::int64_t> so that callers handle one result type.
 * LedTimeFromText lets StrToFloat accept or reject the text and then reads the decimal digits
 * itself, so the x100 result comes from the digits and not from binary floating-point arithmetic.
 * SmartAttrFromText never reports an error; any text it cannot read gives 0.
 */
#include "settings/page_values.h"

#include "zavuv/text_helpers.h"

#include <cstdio>

namespace settings {

namespace {

// Keeps ok and error and casts the value; c is taken by value, so its error string can be moved
// out.
template <typename T> Converted<std::int64_t> Widen(Converted<T> c) {
    return {c.ok, static_cast<std::int64_t>(c.value), std::move(c.error)};
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

Converted<std::int64_t> PageNumber(std::string_view text) {
    return Widen(StrToInt(text));
}

Converted<std::int64_t> PageNumberU32(std::string_view text) {
    Converted<std::int64_t> c = StrToInt64(text);
    // Accepts -2147483648 through 4294967295 of what StrToInt64 accepted. For example,
    // "4294967296" converts but is rejected here with this message, while a text StrToInt64
    // refuses keeps that function's own error.
    if (c.ok && (c.value > 4294967295LL || c.value < INT32_MIN))
        return {false, 0, "'" + std::string(text) + "' is not a valid integer value"};
    return c;
}

Converted<std::int64_t> PageNumber64(std::string_view text) {
    return StrToInt64(text);
}

Converted<std::int64_t> PageHex(std::string_view text) {
    // The error names the prefixed text, as the conversion saw it.
    return Widen(StrToInt("0x" + std::string(text)));
}

Converted<std::int64_t> PageNumberOrZero(std::string_view text) {
    // Only the exact empty text counts as 0; a text of blanks still goes through the strict
    // conversion.
    if (text.empty())
        return {true, 0, {}};
    return PageNumber(text);
}

Converted<double> PageFloat(std::string_view text) {
    return StrToFloat(text);
}

Converted<std::int64_t> LedTimeFromText(std::string_view text) {
    if (text.empty())
        return {true, 0, {}};
    // This parse only validates the text; its double value is not used, and the digits below give
    // the result.
    const Converted<double> f = StrToFloat(text);
    if (!f.ok)
        return {false, 0, f.error};
    // The text is a valid float: blanks, sign, digits, optional '.', digits, optional exponent.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // digits gathers every mantissa digit without the point, and point counts the digits before
    // '.'; for example, "1.157" gives digits "1157" and point 1.
    std::string digits;
    long point = -1;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i]))
            digits += text[i];
        else if (text[i] == '.' && point < 0)
            point = static_cast<long>(digits.size());
        else
            break;
    }
    // With no '.', every digit is an integer digit.
    if (point < 0)
        point = static_cast<long>(digits.size());
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            expNegative = text[i++] == '-';
        for (; i < text.size() && IsDigit(text[i]); ++i)
            exponent = exponent < 100000 ? exponent * 10 + (text[i] - '0') : exponent;
        if (expNegative)
            exponent = -exponent;
    }
    // Integer part of value x 100: the digits before position point + exponent + 2, kept
    // modulo 2^32 (only the low 16 bits are stored).
    const long end = point + exponent + 2;
    std::uint32_t units = 0;
    for (long k = 0; k < end; ++k) {
        // Positions past the last digit read as 0, which scales the value up by the exponent.
        const int d = k < static_cast<long>(digits.size()) ? digits[static_cast<std::size_t>(k)] - '0' : 0;
        units = units * 10u + static_cast<std::uint32_t>(d);
        if (k > static_cast<long>(digits.size()) + 40)
            break; // further zeros keep the low bits at 0
    }
    std::int64_t value = units;
    // Before the sign is applied, units lies in 0 .. 4294967295; "-0.5" reads "050" as 50 and
    // returns -50.
    return {true, negative ? -value : value, {}};
}

std::string LedTimeText(std::uint16_t units) {
    std::string s = std::to_string(units / 100);
    // For example, 150 gives "1" and frac 50; "%02u" prints "50", and the single trailing zero is
    // dropped to give "1.5". A frac below 10 keeps its leading zero, so 5 gives "0.05".
    const unsigned frac = units % 100;
    if (frac != 0) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02u", frac);
        std::string f = buf;
        if (f.back() == '0')
            f.pop_back();
        s += "." + f;
    }
    return s;
}

std::uint32_t SmartAttrFromText(std::string_view text) {
    // Only a lower-case "0x" is accepted, so "0X1F" gives 0; a negative HexDigitValue marks a
    // non-hexadecimal character here.
    if (text.size() < 3 || text[0] != '0' || text[1] != 'x' || HexDigitValue(text[2]) < 0)
        return 0;
    std::uint32_t v = 0;
    for (std::size_t i = 2; i < text.size() && HexDigitValue(text[i]) >= 0; ++i)
        v = (v << 4) | static_cast<std::uint32_t>(HexDigitValue(text[i]));
    return v;
}

std::string DecimalText(std::int64_t value) {
    return std::to_string(value);
}

std::string HexText(std::uint32_t value, int digits) {
    char buf[16];
    // The width comes from digits, so (0x1F, 4) gives "001F" and 0 gives no padding; snprintf cuts
    // the text at 15 characters.
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

std::string Float41Text(double value) {
    char buf[64];
    // Prints one decimal in a field at least 4 wide, so 3.14159 gives " 3.1".
    std::snprintf(buf, sizeof buf, "%4.1f", value);
    return buf;
}

} // namespace settings

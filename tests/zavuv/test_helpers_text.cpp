/*
 * Tests the serial-number increment helpers and small text helpers. IncHex and IncDec append a
 * NUL, pass the string with its terminator as a span and strip it again, so each case runs on a
 * terminated field. Increments carry leftward from the last digit before a newline or NUL, wrap
 * all-top digits to zeros and leave the case of untouched digits as it was.
 */
#include "zavuv/serial_number.h"
#include "zavuv/text_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

std::string IncHex(std::string s) {
    s.push_back('\0');
    IncSerialHex(std::span<char>(s.data(), s.size()));
    s.pop_back();
    return s;
}

std::string IncDec(std::string s) {
    s.push_back('\0');
    IncSerialDec(std::span<char>(s.data(), s.size()));
    s.pop_back();
    return s;
}

TEST(SerialNumber, IncSerialHexCases) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"12AF", "12B0"}, {"FFFF", "0000"}, {"12a9", "12aA"},         {"00ff", "0100"},
        {"1E", "1F"},     {"1G", "10"},     {"12AF\nXY", "12B0\nXY"}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IncHex(c.in), c.out) << c.in;
    }
}

TEST(SerialNumber, IncSerialDecCases) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"0999", "1000"}, {"12X", "120"}, {"999", "000"}, {"A19", "A20"}, {"5\n", "6\n"}};
    for (const auto& c : cases) {
        EXPECT_EQ(IncDec(c.in), c.out) << c.in;
    }
}

TEST(SerialNumber, UnterminatedFullWidthFieldStaysInside) {
    std::array<char, 6> field{'A', '9', 'F', 'F', 'F', 'F'}; // no NUL at full width
    std::array<char, 2> after{'Z', 'Z'};
    // With no NUL the increment stops at the end of the span: "A9FFFF" carries through the Fs into
    // 9 + 1 = 'A'. The neighbouring array stays 'Z'.
    IncSerialHex(field);
    EXPECT_EQ(std::string(field.data(), field.size()), "AA0000");
    EXPECT_EQ(after[0], 'Z');
}

TEST(TextHelpers, HexDigitsBothWays) {
    EXPECT_EQ(HexCharValue('0'), 0);
    EXPECT_EQ(HexCharValue('9'), 9);
    EXPECT_EQ(HexCharValue('A'), 10);
    EXPECT_EQ(HexCharValue('f'), 15);
    // HexCharValue does not check its input: 'G' gives 'G' − 48 = 23, and ' ' gives 32 − 48,
    // wrapped to 240 as a byte.
    EXPECT_EQ(HexCharValue('G'), static_cast<std::uint8_t>('G' - 48));
    EXPECT_EQ(HexCharValue(' '), static_cast<std::uint8_t>(' ' - 48)); // wraps as a byte
    EXPECT_EQ(NibbleToHexChar(0x0A), 'A');
    // Only the low nibble is used: 0xF3 gives '3'.
    EXPECT_EQ(NibbleToHexChar(0xF3), '3');
    EXPECT_EQ(HexDigitValue('7'), 7);
    EXPECT_EQ(HexDigitValue('b'), 11);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // HexDigitValue returns −1 for any character outside 0-9, a-f and A-F.
    EXPECT_EQ(HexDigitValue('G'), -1);
    EXPECT_EQ(HexDigitValue('/'), -1);
}

TEST(TextHelpers, LengthsAndByteSwap) {
    const char text[] = "ab\ncd";
    // LineLength stops at the newline, or at the end of an array with no NUL, which gives 3 for
    // the full array.
    EXPECT_EQ(LineLength(text), 2u);
    const std::array<char, 3> full{'x', 'y', 'z'};
    EXPECT_EQ(LineLength(full), 3u);
    EXPECT_EQ(MinStrLen("abcdef", 4), 4u);
    EXPECT_EQ(MinStrLen("ab", 4), 2u);

    std::array<std::uint8_t, 5> id{'B', 'A', 'D', 'C', 'E'};
    // Each byte pair is swapped and the odd last byte stays in place.
    SwapBytePairs(id);
    EXPECT_EQ(id, (std::array<std::uint8_t, 5>{'A', 'B', 'C', 'D', 'E'}));
    // The static_assert shows LE16 and LE32 are usable at compile time and return the value
    // unchanged on this build.
    static_assert(LE16(0x1234) == 0x1234 && LE32(0x12345678) == 0x12345678);
}

} // namespace

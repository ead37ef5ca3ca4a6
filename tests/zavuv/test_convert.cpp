/*
 * Tests the text-to-number conversions. StrToInt takes leading spaces but no tab or trailing
 * blank, an optional sign, and decimal or hex after 0x, 0X, $ or x. It reads hex up to 32 bits as
 * two's complement, while a negative hex magnitude may reach only 0x80000000. StrToInt64 follows
 * the same rules over 64 bits. StrToFloat takes surrounding spaces, a bare leading or trailing
 * point and exponents, but not hex, nan, inf or overflowing values.
 */
#include "zavuv/convert.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(Convert, IntegerTextsThatConvert) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"12", 12},
        {"  -7", -7},
        {"+5", 5},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$1A0", 0x1A0},
        {"x10", 16},
        {"-$10", -16},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"$FFFFFFFF", -1},
        {"0x80000000", INT_MIN},
        {"-0x80000000", INT_MIN},
        {"-$7FFFFFFF", -INT_MAX},
    };
    for (const auto& c : cases) {
        const auto r = StrToInt(c.text);
        EXPECT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
        EXPECT_TRUE(r.error.empty());
    }
}

TEST(Convert, IntegerTextsThatDoNotConvert) {
    for (const char* text : {"",    " ",           "12 ",         "1A0",         "G1",         "0x",          "$",
                             "-",   "2147483648",  "-2147483649", "0x100000000", "1.5",        "1,2",         "\t5",
                             "--1", "-0x80000001", "-0xFFFFFFFF", "-$FFFF0001",  "-xFFFFFFFE", "-0x1FFFFFFFF"}) {
        const auto r = StrToInt(text);
        EXPECT_FALSE(r.ok) << text;
        // Every rejection gives the same message with the text quoted.
        EXPECT_EQ(r.error, std::string("'") + text + "' is not a valid integer value");
    }
}

TEST(Convert, Int64Range) {
    EXPECT_EQ(StrToInt64("9223372036854775807").value, LLONG_MAX);
    EXPECT_EQ(StrToInt64("-9223372036854775808").value, LLONG_MIN);
    // All 64 bits set reads as -1. "-0xFFFFFFFF", which StrToInt rejects, converts here because
    // its magnitude fits.
    EXPECT_EQ(StrToInt64("0xFFFFFFFFFFFFFFFF").value, -1);
    EXPECT_EQ(StrToInt64("4294967296").value, 4294967296LL);
    EXPECT_FALSE(StrToInt64("9223372036854775808").ok);
    EXPECT_FALSE(StrToInt64("0x10000000000000000").ok);
    EXPECT_EQ(StrToInt64("-0x8000000000000000").value, LLONG_MIN);
    EXPECT_EQ(StrToInt64("-0xFFFFFFFF").value, -0xFFFFFFFFLL);
    EXPECT_FALSE(StrToInt64("-0x8000000000000001").ok);
    EXPECT_FALSE(StrToInt64("-0xFFFFFFFFFFFFFFFF").ok);
}

TEST(Convert, FloatTexts) {
    const struct {
        const char* text;
        double value;
    } good[] = {{"1.5", 1.5}, {" 2 ", 2.0},    {"-0.25", -0.25}, {".5", 0.5},
                {"3.", 3.0},  {"1e3", 1000.0}, {"+2.5E-1", 0.25}};
    for (const auto& c : good) {
        const auto r = StrToFloat(c.text);
        EXPECT_TRUE(r.ok) << c.text;
        EXPECT_DOUBLE_EQ(r.value, c.value) << c.text;
    }
    // Unlike with integers, "0x10" and "$10" are not accepted, and "1e999" fails rather than
    // giving infinity.
    for (const char* text : {"", ".", "1e", "1.5x", "0x10", "$10", "1,5", "e5", "1e999", "nan", "inf"}) {
        const auto r = StrToFloat(text);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_EQ(r.error, std::string("'") + text + "' is not a valid floating point value");
    }
}

} // namespace

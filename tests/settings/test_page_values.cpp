// Page text conversions: the strict kinds, LED times on decimal digits, SMART attribute scan.
#include <gtest/gtest.h>

#include "settings/page_values.h"

using namespace settings;

TEST(PageValues, LedTimesWorkOnDecimalDigits) {
    struct Case {
        const char* text;
        std::int64_t units;
    } cases[] = {{"1.15", 115}, {"1.157", 115}, {"1.5", 150},  {"", 0},        {"0.29", 29},
                 {"2", 200},    {"-0.5", -50},  {"1e1", 1000}, {" 3.7 ", 370}, {"655.35", 65535}};
    for (const auto& c : cases) {
        const auto r = LedTimeFromText(c.text);
        EXPECT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.value, c.units) << c.text;
    }
    const auto bad = LedTimeFromText("1,5");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, "'1,5' is not a valid floating point value");
}

TEST(PageValues, LedTimeTextIsTheShortestDecimal) {
    EXPECT_EQ(LedTimeText(150), "1.5");
    EXPECT_EQ(LedTimeText(115), "1.15");
    EXPECT_EQ(LedTimeText(100), "1");
    EXPECT_EQ(LedTimeText(5), "0.05");
    EXPECT_EQ(LedTimeText(0), "0");
}

TEST(PageValues, IntegerKindsAndTheirErrors) {
    EXPECT_EQ(PageHex("1A0").value, 0x1A0);
    const auto g1 = PageHex("G1");
    EXPECT_FALSE(g1.ok);
    EXPECT_EQ(g1.error, "'0xG1' is not a valid integer value");
    EXPECT_EQ(PageNumber("300").value, 300);
    const auto empty = PageNumber("");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.error, "'' is not a valid integer value");
    EXPECT_TRUE(PageNumberOrZero("").ok);
    EXPECT_FALSE(PageNumberOrZero("x").ok);
    EXPECT_EQ(PageNumberU32("4294967295").value, 4294967295LL);
    EXPECT_FALSE(PageNumberU32("4294967296").ok);
    EXPECT_FALSE(PageNumber("4294967295").ok); // Number is signed 32-bit
}

TEST(PageValues, SmartAttributeScanNeverFails) {
    EXPECT_EQ(SmartAttrFromText("0x1F"), 0x1Fu);
    EXPECT_EQ(SmartAttrFromText("0x1Fzz"), 0x1Fu);
    EXPECT_EQ(SmartAttrFromText("1F"), 0u);
    EXPECT_EQ(SmartAttrFromText("0x"), 0u);
    EXPECT_EQ(SmartAttrFromText("0xFFFFFFFF"), 0xFFFFFFFFu);
}

TEST(PageValues, RefreshTexts) {
    EXPECT_EQ(HexText(0x1A0, 4), "01A0");
    EXPECT_EQ(HexText(0x12, 8), "00000012");
    EXPECT_EQ(HexText(0xAB, 0), "AB");
    EXPECT_EQ(Float41Text(12.25), "12.2");
    EXPECT_EQ(Float41Text(5), " 5.0");
}

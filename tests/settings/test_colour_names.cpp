// Colour texts of the settings: identifiers and numbers read, and the text a colour is
// stored as reads back as that colour.
#include "settings/colour_names.h"

#include <gtest/gtest.h>

namespace settings {
namespace {

TEST(ColourNames, ColourTexts) {
    EXPECT_EQ(StringToColor("clWindowText"), kClWindowText);
    EXPECT_EQ(StringToColor("clwindow"), kClWindow);
    EXPECT_EQ(StringToColor("clRed"), 0x0000FF); // 0x00BBGGRR
    EXPECT_EQ(StringToColor("255"), 255);
    EXPECT_EQ(StringToColor("-16777208"), kClWindowText);
    EXPECT_FALSE(StringToColor("").has_value());
    EXPECT_FALSE(StringToColor("clRedish").has_value());
    EXPECT_FALSE(StringToColor("12abc").has_value());
}

TEST(ColourNames, StoredTextsReadBack) {
    EXPECT_EQ(ColorToString(kClWindowText), "clWindowText");
    EXPECT_EQ(ColorToString(0x0000FF), "clRed");
    EXPECT_EQ(ColorToString(0xC0C0C0), "clSilver"); // the first of two names
    EXPECT_EQ(ColorToString(0x123456), "1193046");  // no name: the number
    for (const NamedColour& c : NamedColours())
        EXPECT_EQ(StringToColor(ColorToString(static_cast<int32_t>(c.value))), static_cast<int32_t>(c.value)) << c.name;
}

} // namespace
} // namespace settings

/*
 * Checks startup rules that turn settings into texts and control states: the MP time tag, capacity
 * texts, window caption, log folder, preformat item positions and sort tool caption. It also
 * covers FeatureRules, which returns ordered ControlRule entries plus test items to clear. Rules
 * are judged by the last one for each control and kind, as applying them in order would leave it.
 */
#include "app/startup_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace app;

TEST(StartupRules, TimeTagKeepsSevenHexDigits) {
    // Each tag is exactly seven uppercase hex digits, with leading zeros kept.
    EXPECT_EQ(MPTimeTag(3, 7, 9, 5, 6), "0CE9146");
    EXPECT_EQ(MPTimeTag(12, 31, 23, 59, 59), "33F7EFB");
    EXPECT_EQ(MPTimeTag(1, 1, 0, 0, 0), "0420000");
}

TEST(StartupRules, CapacityTexts) {
    struct Case {
        float cap;
        int ch, ce;
        const char* t1024;
        const char* t1000;
    } cases[] = {
        {100.0f, 2, 2, "100.00", "107.37"},
        {0.0f, 4, 8, "0.00", "0.00"},
        {100.0f, 0, 2, "0", "0"},
        {100.0f, 2, 0, "0", "0"},
    };
    for (const Case& c : cases) {
        const CapacityTexts t = CapacityTextsFor(c.cap, c.ch, c.ce);
        EXPECT_EQ(t.capacity1024, c.t1024) << c.cap << " " << c.ch << " " << c.ce;
        EXPECT_EQ(t.capacity1000, c.t1000) << c.cap << " " << c.ch << " " << c.ce;
    }
}

TEST(StartupRules, Caption) {
    const std::string base = "Dravo DVA7702/DVA7701 MP/SORT Tool A.0.09.019a_V2";
    EXPECT_EQ(CaptionText("N/A"), base);
    EXPECT_EQ(CaptionText(""), base);
    // A text starting with N/A, even with more after it, gives the bare caption, while "NA" is
    // appended after " - ".
    EXPECT_EQ(CaptionText("N/A line"), base);
    EXPECT_EQ(CaptionText("Line 3"), base + " - Line 3");
    EXPECT_EQ(CaptionText("NA"), base + " - NA");
}

TEST(StartupRules, LogFolderAlwaysEndsInSeparator) {
    const std::filesystem::path home = "/opt/vorlane";
    // A relative setting goes under home with backslashes turned into slashes. An absolute path
    // stays as it is, and either way ends in exactly one separator.
    EXPECT_EQ(LogFolderFromSetting("log", home), "/opt/vorlane/log/");
    EXPECT_EQ(LogFolderFromSetting("Logs\\Line3", home), "/opt/vorlane/Logs/Line3/");
    EXPECT_EQ(LogFolderFromSetting("/var/log/vorlane/", home), "/var/log/vorlane/");
    EXPECT_EQ(LogFolderFromSetting("/var/log/vorlane", home), "/var/log/vorlane/");
}

TEST(StartupRules, PreformatStackingClosesUpVisibleItems) {
    struct Case {
        bool rdt, sort, autoInh;
        std::optional<int> item4, item5;
    } cases[] = {
        {true, false, true, std::nullopt, 108},         {false, true, true, 86, 108},
        {false, true, false, 86, std::nullopt},         {false, false, true, std::nullopt, 86},
        {true, true, true, std::nullopt, std::nullopt}, {false, false, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Shown items close up from the top: item4 takes 86 and item5 takes 108 when both show.
        // Auto inheritance alone moves item5 up to 86, and a nullopt item is not placed.
        const PreformatTops t = PreformatStacking(c.rdt, c.sort, c.autoInh);
        EXPECT_EQ(t.item4, c.item4) << c.rdt << c.sort << c.autoInh;
        EXPECT_EQ(t.item5, c.item5) << c.rdt << c.sort << c.autoInh;
    }
}

namespace {

// The last rule of a kind for a control (later rules win, as when applied in order).
std::optional<bool> Last(const FeatureResult& r, const std::string& control, ControlRule::Kind kind) {
    // v is assigned on each match so the last rule wins; it stays nullopt when no rule matched.
    std::optional<bool> v;
    for (const ControlRule& rule : r.rules)
        if (rule.control == control && rule.kind == kind)
            v = rule.value;
    return v;
}

} // namespace

TEST(StartupRules, FeatureTableFromSettings) {
    auto s = std::make_unique<AP_INIState_T>();
    std::memset(s.get(), 0, sizeof *s);
    using K = ControlRule::Kind;

    // With every setting zero, features are hidden or disabled and test items 6 then 5 are
    // cleared. Chip mode 0 disables En_VD_CB, and a threshold of 0 gives no SortDA_CB rule.
    FeatureResult off = FeatureRules(*s, true, 2);
    EXPECT_EQ(Last(off, "CheckPower_GB", K::Visible), false);
    EXPECT_EQ(Last(off, "DramTest_GB", K::Enabled), false);
    EXPECT_EQ(off.clearedTestItems, (std::vector<int>{6, 5}));
    EXPECT_EQ(Last(off, "IDEMAGroupBox", K::Visible), false);
    EXPECT_EQ(Last(off, "7", K::TabVisible), false);
    EXPECT_EQ(Last(off, "WWNGroupBox", K::Enabled), false);
    EXPECT_EQ(Last(off, "En_VD_CB", K::Enabled), false); // chip mode 0 disables
    EXPECT_EQ(Last(off, "Enable_DS_ChB", K::Enabled), true);
    EXPECT_EQ(Last(off, "GroupBox31", K::Visible), false);
    EXPECT_EQ(Last(off, "OBJ_CheckPPGGBox", K::Enabled), false);
    EXPECT_EQ(Last(off, "NurbStation_CB", K::Visible), true);
    EXPECT_FALSE(Last(off, "SortDA_CB", K::Visible).has_value()); // threshold 0 leaves it

    s->bEnCheckPower = 1;
    s->bDramOnboard = 1;
    s->En_FWUI = 1;
    s->bChipMode = 5; // neither 0 nor 1: the four controls keep their state
    s->bEnOPAL = 1;
    s->enDeviceSleep = 1;
    s->TProgramTimeThreshold = 300;
    s->enWWN = 1;
    // Turning the features on reverses those rules. Chip mode 5 emits no En_VD_CB rule, and with
    // the second argument false and enWWN set there is no WWNGroupBox Enabled rule.
    FeatureResult on = FeatureRules(*s, false, 1);
    EXPECT_TRUE(on.clearedTestItems.empty());
    EXPECT_EQ(Last(on, "CheckPower_GB", K::Visible), true);
    EXPECT_EQ(Last(on, "GPIO_GB", K::Visible), true);
    EXPECT_EQ(Last(on, "7", K::TabVisible), true);
    EXPECT_FALSE(Last(on, "En_VD_CB", K::Enabled).has_value());
    EXPECT_EQ(Last(on, "EnableTCG_ChB", K::Enabled), false);
    // With these settings Enable_DS_ChB ends disabled, where all-zero settings enabled it.
    EXPECT_EQ(Last(on, "Enable_DS_ChB", K::Enabled), false);
    EXPECT_EQ(Last(on, "SortDA_CB", K::Visible), true);
    EXPECT_FALSE(Last(on, "WWNGroupBox", K::Enabled).has_value()); // locked: left alone
    EXPECT_EQ(Last(on, "OBJ_CheckPPGGBox", K::Enabled), true);
}

TEST(StartupRules, SortToolCaptions) {
    // Types 0, 3 and 6 have captions, the latter two padded with leading spaces; type 4 has none.
    EXPECT_EQ(SortToolCaption(0), "SORT");
    EXPECT_EQ(SortToolCaption(3), "     SORT-SortingBoard-SATA Link");
    EXPECT_EQ(SortToolCaption(6), "     SORT-SortingBoard with SPI");
    EXPECT_FALSE(SortToolCaption(4).has_value());
}


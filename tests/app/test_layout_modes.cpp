/*
 * Exercises the layout-mode logic through plain functions. Each button click takes the INI flags
 * by reference, may rewrite them, and returns a ModeChange; the tests check its buttons,
 * sequence-edit state, refusal and refresh against ButtonsFromFlags of the updated flags.
 * ResetLayout takes panel rectangles, connection states and widths, and either returns new
 * rectangles with their covering range or stops and hands back the places it was given.
 * FrameForWindow turns a window size into label and setting-page geometry.
 */
#include "app/layout_modes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Every field is zeroed first, so flags not named here, such as EnListStylePanel and
// DevicePortNum, start at 0. The mapping argument sets both the port-mapping flag and the
// barcode-sequence flag, which the clicks must keep equal.
AP_INIState_T Flags(bool mapping, bool power, bool pin, bool align) {
    AP_INIState_T ini;
    std::memset(&ini, 0, sizeof ini);
    ini.EnAutoAlignmentByPortMapping = mapping;
    ini.EnShowBarcodeInDeviceNumSequency = mapping;
    ini.bEnPowerOnSeq = power;
    ini.EnPinMapping = pin;
    ini.EnAutoAlignment = align;
    return ini;
}

// Each button from three starting states, out of a run: the buttons end as the flags say.
TEST(LayoutModes, InterlocksOutOfARun) {
    // Here start holds the flags before the click and is rewritten by the call. The after field is
    // the expected button row in the same order as the button numbers: mapping, power, pin,
    // alignment.
    struct Case {
        const char* what;
        AP_INIState_T start;
        int button; // 0 port mapping, 1 power, 2 pin, 3 alignment
        bool down;
        ModeButtons after;
        SeqEditState edits;
        bool refresh;
    } cases[] = {
        {"mapping on from alignment",
         Flags(0, 0, 0, 1),
         0,
         true,
         {true, false, false, false},
         SeqEditState::ShowEnabled,
         true},
        {"mapping on with power order",
         Flags(0, 1, 0, 1),
         0,
         true,
         {true, true, false, false},
         SeqEditState::ShowDisabled,
         true},
        {"mapping off clears power and pin",
         Flags(1, 1, 1, 0),
         0,
         false,
         {false, false, false, true},
         SeqEditState::HideEnabled,
         true},
        {"power on", Flags(1, 0, 0, 0), 1, true, {true, true, false, false}, SeqEditState::Disabled, false},
        {"power off clears pin",
         Flags(1, 1, 1, 0),
         1,
         false,
         {true, false, false, false},
         SeqEditState::Enabled,
         false},
        {"pin on only sets pin", Flags(1, 1, 0, 0), 2, true, {true, true, true, false}, SeqEditState::Unchanged, false},
        {"alignment on clears the others",
         Flags(1, 1, 1, 0),
         3,
         true,
         {false, false, false, true},
         SeqEditState::HideEnabled,
         false},
        {"alignment off turns mapping on",
         Flags(0, 0, 0, 1),
         3,
         false,
         {true, false, false, false},
         SeqEditState::ShowEnabled,
         false},
    };
    // The reference is not const because every click writes into c.start. The second EXPECT on
    // buttons then checks the returned buttons against the flags as the click left them: for
    // example, mapping off from Flags(1,1,1,0) must leave only alignment set.
    for (Case& c : cases) {
        ModeChange r;
        switch (c.button) {
        case 0:
            r = PortMappingClick(c.down, false, c.start);
            break;
        case 1:
            r = PowerMappingClick(c.down, c.start);
            break;
        case 2:
            r = PinClick(c.down, c.start);
            break;
        default:
            r = AlignmentClick(c.down, false, c.start);
            break;
        }
        EXPECT_FALSE(r.refused) << c.what;
        EXPECT_EQ(r.buttons, c.after) << c.what;
        EXPECT_EQ(r.buttons, ButtonsFromFlags(c.start)) << c.what;
        EXPECT_EQ(r.seqEdits, c.edits) << c.what;
        EXPECT_EQ(r.refresh, c.refresh) << c.what;
        // Every click keeps the barcode-sequence flag equal to the port-mapping flag.
        EXPECT_EQ(c.start.EnShowBarcodeInDeviceNumSequency, c.start.EnAutoAlignmentByPortMapping) << c.what;
    }
}

// In a run the mapping and alignment buttons go back to their flags; power order has no check.
TEST(LayoutModes, RunRefusesModeSwitches) {
    for (const AP_INIState_T& start : {Flags(0, 0, 0, 1), Flags(1, 1, 0, 0), Flags(1, 0, 1, 0)}) {
        AP_INIState_T ini = start;
        // The down argument is the opposite of the current flag, so each click asks for a real
        // change. In a run that change must still be refused, and the buttons must match the
        // untouched flags.
        ModeChange a = PortMappingClick(ini.EnAutoAlignmentByPortMapping == 0, true, ini);
        EXPECT_TRUE(a.refused);
        EXPECT_FALSE(a.refresh);
        EXPECT_EQ(a.buttons, ButtonsFromFlags(start));
        ModeChange b = AlignmentClick(ini.EnAutoAlignment == 0, true, ini);
        EXPECT_TRUE(b.refused);
        EXPECT_EQ(b.buttons, ButtonsFromFlags(start));
        // Comparing bytes against the starting copy shows that a refused click writes nothing into
        // the flags.
        EXPECT_EQ(std::memcmp(&ini, &start, sizeof ini), 0);
    }
    // The power click takes no run argument, so the same click goes through and sets its flag.
    AP_INIState_T ini = Flags(1, 0, 0, 0);
    EXPECT_FALSE(PowerMappingClick(true, ini).refused);
    EXPECT_EQ(ini.bEnPowerOnSeq, 1);
}

struct ResetCase {
    std::vector<app::Rect> panels;
    std::array<bool, 4> connected{};
    // Each input starts from a 1000-wide window; the tests then override scrollBoxWidth,
    // windowWidth and the other inputs as needed.
    ResetLayoutInput In() {
        ResetLayoutInput in;
        in.panels = panels;
        in.connected = connected;
        in.windowWidth = 1000;
        return in;
    }
};

TEST(LayoutModes, ResetLayoutGrid) {
    ResetCase c;
    c.panels.assign(4, app::Rect{3, 0, 300, 26});
    c.connected = {true, false, true, true};
    AP_INIState_T ini = Flags(0, 0, 0, 1);
    struct Width {
        int scrollBox;
        int step;
    } widths[] = {{988, 1}, {1976, 2}, {3000, 3}};
    for (const Width& w : widths) {
        ResetLayoutInput in = c.In();
        in.scrollBoxWidth = w.scrollBox;
        const ResetLayoutResult r = ResetLayout(in, ini);
        EXPECT_EQ(r.layoutStep, w.step);
        ASSERT_FALSE(r.stopped);
        // Window 1000 / template 988: one column; the unconnected port keeps its place.
        EXPECT_EQ(r.panels[0], (app::Rect{0, 0, 300, 26}));
        EXPECT_EQ(r.panels[1], (app::Rect{3, 0, 300, 26}));
        EXPECT_EQ(r.panels[2], (app::Rect{0, 26, 300, 26}));
        EXPECT_EQ(r.panels[3], (app::Rect{0, 52, 300, 26}));
        EXPECT_EQ(r.rangeWidth, 300);
        // Three connected panels, each 26 high and stacked from y 0, end at 52 + 26 = 78.
        EXPECT_EQ(r.rangeHeight, 78);
    }
    // A window two templates wide gives two columns, unless the list layout is on.
    ResetLayoutInput in = c.In();
    in.scrollBoxWidth = 1976;
    in.windowWidth = 1976;
    ResetLayoutResult r = ResetLayout(in, ini);
    // With two columns, connected panels fill each row left to right. Panel 2 sits beside panel 0
    // at x 300, and panel 3 wraps to y 26.
    EXPECT_EQ(r.panels[2], (app::Rect{300, 0, 300, 26}));
    EXPECT_EQ(r.panels[3], (app::Rect{0, 26, 300, 26}));
    ini.EnListStylePanel = 1;
    r = ResetLayout(in, ini);
    EXPECT_EQ(r.panels[2], (app::Rect{0, 26, 300, 26}));
}

TEST(LayoutModes, ResetLayoutStopsAndMaps) {
    ResetCase c;
    c.panels.assign(4, app::Rect{5, 7, 300, 40});
    c.connected = {true, true, false, false};
    AP_INIState_T ini = Flags(0, 0, 0, 1);
    ResetLayoutInput in = c.In();
    in.scrollBoxWidth = 988;
    in.pinDown = true;
    // Pin mode and a run in progress each stop the reset before any placement.
    EXPECT_TRUE(ResetLayout(in, ini).stopped);
    in.pinDown = false;
    in.runInProgress = true;
    EXPECT_TRUE(ResetLayout(in, ini).stopped);
    in.runInProgress = false;
    in.scrollBoxWidth = 300; // narrower than the template
    // A scroll box narrower than the 988 template cannot hold even one column, so the reset stops
    // and returns the panels unchanged.
    const ResetLayoutResult narrow = ResetLayout(in, ini);
    EXPECT_TRUE(narrow.stopped);
    EXPECT_EQ(narrow.panels, c.panels);

    // Port mapping: slot k stands at k x the old height, full background width, 26 high.
    ini = Flags(1, 0, 0, 0);
    // DevicePortNum is indexed by slot and holds a port counted from 1. Slot 3 holds port 1, so
    // panel 0 lands at 3 × 40 = 120; slot 0 holds port 2, so panel 1 lands at y 0.
    ini.DevicePortNum[3] = 1;
    ini.DevicePortNum[0] = 2;
    in.scrollBoxWidth = 988;
    in.backgroundWidth = 996;
    ResetLayoutResult r = ResetLayout(in, ini);
    EXPECT_EQ(r.panels[0], (app::Rect{0, 120, 996, 26}));
    EXPECT_EQ(r.panels[1], (app::Rect{0, 0, 996, 26}));
    // An invalid sequence aborts the mapping with the user message and leaves the panels where
    // they were.
    in.seqValid = false;
    r = ResetLayout(in, ini);
    EXPECT_EQ(r.message, "Please Check Seq. num ! [Don't repeat. Range 1~16]");
    EXPECT_EQ(r.panels, c.panels);

    // Neither mode: places stay, only the ranges are recomputed.
    ini = Flags(0, 0, 0, 0);
    in.seqValid = true;
    r = ResetLayout(in, ini);
    EXPECT_EQ(r.panels, c.panels);
    EXPECT_TRUE(r.rangesSet);
    // The ranges reach the far panel edges: 5 + 300 = 305 wide and 7 + 40 = 47 high.
    EXPECT_EQ(r.rangeWidth, 305);
    EXPECT_EQ(r.rangeHeight, 47);
}

TEST(LayoutModes, FrameForNarrowWindow) {
    const FrameResize f = FrameForWindow(300, 700);
    EXPECT_EQ(f.label2Left, -20); // truncates toward zero
    EXPECT_EQ(f.label2Top, 150);
    EXPECT_EQ(f.label3Left, -70);
    EXPECT_EQ(f.label3Top, 270);
    EXPECT_EQ(f.settingPagesWidth, 283);
    EXPECT_EQ(f.settingPagesHeight, 526);
    // Width 301 moves label2Left one step toward zero, to -19, which checks the rounding direction
    // of a negative result.
    EXPECT_EQ(FrameForWindow(301, 0).label2Left, -19);
}

} // namespace

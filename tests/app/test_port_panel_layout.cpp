/*
 * Checks the port panel geometry helpers. PortControlRect places each control of a port's panel
 * from the port index and a PanelLayoutInput. PanelLayoutStep picks how many panels share a grid
 * row from a width. The naming helpers build control names and label texts from zero-based ports.
 */
#include "app/port_panel_layout.h"

#include <gtest/gtest.h>

using namespace app;

// In list layout each panel is one 26-high row spanning backgroundWidth, so port 7's panel starts
// at 26 * 7 = 182. The other controls get rectangles relative to their panel.
TEST(PortPanelLayout, ListLayoutPlaces) {
    PanelLayoutInput in;
    in.listLayout = true;
    in.backgroundWidth = 1200;
    struct Case {
        PortControl c;
        Rect r;
    } cases[] = {
        {PortControl::PortPanel, {0, 26 * 7, 1200, 26}},      {PortControl::PortLEdit, {415, 1, 180, 22}},
        {PortControl::PortLEditWWN, {649, 1, 150, 22}},       {PortControl::PortBitBtn, {800, 2, 22, 22}},
        {PortControl::PortCheckBox, {627, 4, 17, 21}},        {PortControl::PortCGuage, {885, 2, 45, 22}},
        {PortControl::PortCGuageP, {850, 6, 42, 13}},         {PortControl::PortCycleCounterLabel, {810, 4, 45, 19}},
        {PortControl::StyletPgTimeBtn, {696, 2, 40, 20}},     {PortControl::StyleCFTBtn, {838, 2, 40, 22}},
        {PortControl::StyletSortResultBtn, {828, 2, 50, 22}}, {PortControl::Order_LabEdit, {960, 2, 22, 22}},
    };
    // PortControlPrefix names the failing control in the failure message.
    for (const Case& c : cases)
        EXPECT_EQ(PortControlRect(c.c, 7, in), c.r) << PortControlPrefix(c.c);
}

TEST(PortPanelLayout, GridLayoutStepAndPlace) {
    // 988 * 5 / 2 = 2470 fits two 988-wide panels per row; a width under one panel, or zero, still
    // yields one column.
    EXPECT_EQ(PanelLayoutStep(988 * 5 / 2), 2);
    EXPECT_EQ(PanelLayoutStep(500), 1); // narrower than one panel
    EXPECT_EQ(PanelLayoutStep(0), 1);
    PanelLayoutInput in;
    in.layoutStep = 2;
    // Step 2 puts index 5 in column 5 % 2 = 1, so left is 988, and in row 5 / 2 = 2, so top is 52.
    EXPECT_EQ(PortControlRect(PortControl::PortPanel, 5, in), (Rect{988, 2 * 26, 988, 26}));
    EXPECT_EQ(PortControlRect(PortControl::PortLEdit, 5, in), tmpl::StyleSNLEdit);
    in.layoutStep = 0; // never a division by zero
    // Step 0 is handled like a single column: index 5 lands in row 5, at top 130.
    EXPECT_EQ(PortControlRect(PortControl::PortPanel, 5, in), (Rect{0, 5 * 26, 988, 26}));
}

TEST(PortPanelLayout, RecoveryButtonInBothLayouts) {
    for (bool list : {false, true}) {
        PanelLayoutInput in;
        in.listLayout = list;
        in.recovery = true;
        // Recovery mode moves the sort-result button to left 290 and widens it by 10 in either
        // layout.
        const Rect r = PortControlRect(PortControl::StyletSortResultBtn, 3, in);
        EXPECT_EQ(r.left, 290);
        EXPECT_EQ(r.width, tmpl::StyletSortResultBtn.width + 10);
    }
    EXPECT_STREQ(SortButtonCaption(true), "Recovery");
    EXPECT_STREQ(SortButtonCaption(false), "Sorting");
}

TEST(PortPanelLayout, NamesAndLabels) {
    // Names append the index unpadded. Label texts show the port one-based, and SortResultName
    // pads to three digits after an underscore.
    EXPECT_EQ(PortControlName(PortControl::Order_LabEdit, 127), "Order_LabEdit127");
    EXPECT_EQ(PortControlName(PortControl::PortPanel, 0), "PortPanel0");
    EXPECT_EQ(SnLabelText(0), "Port:1  SN");
    EXPECT_EQ(WwnLabelText(0, false), "Port1:WWN");
    EXPECT_EQ(WwnLabelText(0, true), "WWN");
    EXPECT_EQ(SortResultName("Main_SR_GB", 15), "Main_SR_GB_015");
}

TEST(PortPanelLayout, LunGrid) {
    EXPECT_EQ(LunGroupName(3, 7), "Lun_GB_C3B7");
    EXPECT_EQ(LunCheckName(3, 7, 3), "Lun_CB_C3B7L3");
}

/*
 * Checks where UpdateDrawPanelModel places each connected port's panel, which tag it gets and how
 * its Seq. edit is shown. SetUp gives each place a 300x40 rect in a 1000-wide window with a 996
 * background width. Connect sets a running status so no probe text is involved. Grid mode fills
 * columns in port order, mapping mode uses DevicePortNum slots, and with neither mode nothing is
 * placed.
 */
#include "app/panel_model.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

class PanelPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&ini, 0, sizeof ini);
        for (auto& r : recs)
            r = PortDevInfo{};
        for (auto& p : places)
            p.rect = {3, 0, 300, 40};
        in.places = places;
        in.windowWidth = 1000;
        in.stylePanelWidth = 300;
        in.backgroundWidth = 996;
    }
    void Connect(int p) {
        recs[static_cast<std::size_t>(p)].nPortConnect = 1;
        recs[static_cast<std::size_t>(p)].nPortChipConnect = 1;
        recs[static_cast<std::size_t>(p)].nExecuteStatus = 2; // running: no probe text
    }
    PanelModel Redraw() { return UpdateDrawPanelModel(recs, ini, in); }
    std::array<PortDevInfo, kPortDevInfoCount> recs{};
    std::array<PanelPlace, kPortDevInfoCount> places{};
    AP_INIState_T ini{};
    PanelInputs in;
};

TEST_F(PanelPlacementTest, GridFillsColumnsInPortOrder) {
    ini.EnAutoAlignment = 1;
    for (int p : {0, 2, 5, 6})
        Connect(p);
    // Port 6, the fourth panel, wraps to top 40; the stored left of 3 is ignored.
    PanelModel m = Redraw();
    // 1000 / 300: three columns; Tag = panels placed before it.
    const struct { int port, left, top, tag; } expect[] = {{0, 0, 0, 0}, {2, 300, 0, 1}, {5, 600, 0, 2}, {6, 0, 40, 3}};
    for (const auto& e : expect) {
        const PortView& v = m.ports[static_cast<std::size_t>(e.port)];
        EXPECT_TRUE(v.placed);
        EXPECT_EQ(v.rect, (app::Rect{e.left, e.top, 300, 40})) << e.port;
        EXPECT_EQ(v.tag, e.tag);
        EXPECT_FALSE(v.orderShown);
    }
    EXPECT_FALSE(m.ports[1].placed);
    EXPECT_FALSE(m.seqButtonsShown);
    ini.EnListStylePanel = 1;
    // List style puts port 6 under three panels: 3 × 40 = 120.
    m = Redraw();
    EXPECT_EQ(m.ports[6].rect, (app::Rect{0, 120, 300, 40}));
}

// Slot 1 is held by unconnected port index 8 and slot 3 by port index 3, so port index 1 takes
// slot 2; slot n is drawn at top (n−1) × 40 at the background width.
TEST_F(PanelPlacementTest, SeqSlotsAndLowestFreeSlot) {
    ini.EnAutoAlignmentByPortMapping = 1;
    ini.DevicePortNum[2] = 4; // port 3 (index 3) typed into slot 3
    ini.DevicePortNum[0] = 9; // a port that is not connected holds slot 1
    for (int p : {1, 3})
        Connect(p);
    places[3].orderEmpty = false;
    PanelModel m = Redraw();
    EXPECT_TRUE(m.seqButtonsShown);
    const PortView& typed = m.ports[3];
    EXPECT_EQ(typed.rect, (app::Rect{0, 80, 996, 26}));
    EXPECT_TRUE(typed.tagSet);
    EXPECT_EQ(typed.tag, 2);
    EXPECT_EQ(typed.orderText, "3");
    // Port 2 has an empty Seq. edit: it takes the lowest free slot (slot 2), Tag unchanged.
    const PortView& free = m.ports[1];
    EXPECT_EQ(free.rect, (app::Rect{0, 40, 996, 26}));
    EXPECT_FALSE(free.tagSet);
    EXPECT_EQ(free.orderText, "2");
    // The chosen slot is written back into DevicePortNum.
    EXPECT_EQ(ini.DevicePortNum[1], 2);
    EXPECT_TRUE(free.orderShown);
    EXPECT_TRUE(free.orderEnabled);
    ini.bEnPowerOnSeq = 1;
    // Power-on sequencing disables the Seq. edit.
    EXPECT_FALSE(Redraw().ports[3].orderEnabled);
}

// Values 100 to 115 fill all 16 slots, leaving port 0 none.
TEST_F(PanelPlacementTest, AllSlotsTakenLeavesThePanel) {
    ini.EnAutoAlignmentByPortMapping = 1;
    for (int k = 0; k < 16; ++k)
        ini.DevicePortNum[k] = static_cast<uint8_t>(100 + k);
    Connect(0);
    const PanelModel m = Redraw();
    EXPECT_FALSE(m.ports[0].placed);
    EXPECT_FALSE(m.ports[0].orderTextSet);
}

TEST_F(PanelPlacementTest, BarcodeModeTwoTakesTheSlotsIdentifiers) {
    ini.EnAutoAlignmentByPortMapping = 1;
    ini.BarCodeInputMode = 2;
    ini.DevicePortNum[4] = 1;
    std::memset(ini.sDeviceSerialNum[4], 'S', sizeof ini.sDeviceSerialNum[4]); // full width, no NUL
    std::strcpy(ini.sDeviceWWN[4], "0123456789ABCDEFGHI");
    Connect(0);
    Redraw();
    // Exactly 40 S's are expected: the serial copy stops at the slot's width instead of running on
    // to a terminator.
    EXPECT_EQ(std::string(recs[0].sSerialNumber), std::string(40, 'S'));
    EXPECT_EQ(std::string(recs[0].sWWN), "0123456789ABCDEFG"); // bounded by the 18-byte field
}

TEST_F(PanelPlacementTest, NeitherModeKeepsPlaces) {
    Connect(0);
    const PanelModel m = Redraw();
    EXPECT_FALSE(m.ports[0].placed);
    EXPECT_FALSE(m.seqButtonsShown);
}

} // namespace

// The die-tile board as data: placement, saved order, counters' colours, LUN selector and
// the bad-block count table.
#include "records/records.h"
#include "results/tile_board.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

AP_INIState_T IdentityRemap(int channels, int banks) {
    AP_INIState_T ini{};
    std::memset(ini.bBank_Ch_Remap, 0xFF, sizeof ini.bBank_Ch_Remap);
    for (int c = 0; c < channels; ++c)
        for (int b = 0; b < banks; ++b)
            ini.bBank_Ch_Remap[c][b] = static_cast<uint8_t>(c << 4 | b);
    return ini;
}

TEST(TileBoard, PlacesOneTilePerRemappedPosition) {
    AP_INIState_T ini = IdentityRemap(4, 8);
    auto tiles = BuildTiles(ini, 4, 8, 10);
    ASSERT_EQ(tiles.size(), 32u);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const TilePlace& t = tiles[i];
        EXPECT_EQ(t.tag, static_cast<int>(i));
        EXPECT_EQ(t.ch, i / 8);
        EXPECT_EQ(t.bk, i % 8);
        EXPECT_EQ(t.left, 10 + 143 * t.bk);
        EXPECT_EQ(t.top, 105 * t.ch + 6);
    }
    EXPECT_EQ(tiles[9].caption, "                       [CH:1,BK:1]");
    // 0xFF leaves a position without a tile; a real bank of 8 or more has no place.
    ini.bBank_Ch_Remap[1][2] = 0xFF;
    ini.bBank_Ch_Remap[2][3] = 0x29;
    tiles = BuildTiles(ini, 4, 8, 10);
    EXPECT_EQ(tiles.size(), 30u);
    EXPECT_EQ(tiles.back().tag, 29);
}

TEST(TileBoard, SavedOrderRoundTrips) {
    const AP_INIState_T ini = IdentityRemap(2, 2);
    auto tiles = BuildTiles(ini, 2, 2, 0);
    uint8_t loc[33];
    std::memset(loc, 0, sizeof loc);
    loc[0] = 0x99; // the default "99": nothing is rearranged
    ApplySavedOrder(tiles, loc, sizeof loc, 2, 2, 0);
    EXPECT_EQ(tiles[0].left, 0);
    EXPECT_EQ(tiles[3].tag, 3);
    // A list of channels x banks entries followed by 0x99: slot k takes the tile it names.
    const uint8_t saved[] = {0x11, 0x10, 0x01, 0x00, 0x99};
    std::memcpy(loc, saved, sizeof saved);
    ApplySavedOrder(tiles, loc, sizeof loc, 2, 2, 0);
    EXPECT_EQ(tiles[3].tag, 0); // tile (1,1) in slot 0
    EXPECT_EQ(tiles[3].left, 0);
    EXPECT_EQ(tiles[3].top, 6);
    EXPECT_EQ(tiles[3].caption, "[00]");
    EXPECT_EQ(tiles[0].tag, 3);
    EXPECT_EQ(tiles[0].top, 105 + 6);
    uint8_t stored[33];
    std::memset(stored, 0x55, sizeof stored);
    StoreOrder(tiles, stored, sizeof stored, 2, 2);
    EXPECT_EQ(std::memcmp(stored, saved, 4), 0);
    EXPECT_EQ(stored[4], 0x55); // the terminator is left as it is
    // Without its terminator the list is ignored.
    auto fresh = BuildTiles(ini, 2, 2, 0);
    loc[4] = 0;
    ApplySavedOrder(fresh, loc, sizeof loc, 2, 2, 0);
    EXPECT_EQ(fresh[3].tag, 3);
}

TEST(TileBoard, CountersAreRedAtTheirLimit) {
    DieTileRecord r{};
    r.wBadBlockCount = 100;
    r.wPlane1BBs = 49;
    r.wFactoryBadNum = 900;
    SortThresholds l;
    l.maxBBPerDie = 100;
    l.maxBBPerPlane = 50;
    l.maxEFPerPlane = l.maxPFPerPlane = l.maxReadFailPerPlane = 8;
    const auto texts = TileCounterTexts(r, l, false);
    EXPECT_EQ(texts[0].text, "TBB:100");
    EXPECT_TRUE(texts[0].red);
    EXPECT_FALSE(texts[6].red); // P1 49 < 50
    EXPECT_FALSE(texts[4].red); // FBB never
    r.wBadBlockCount = 99;
    EXPECT_FALSE(TileCounterTexts(r, l, false)[0].red);
    r.wBadBlockCount = 100;
    EXPECT_FALSE(TileCounterTexts(r, l, true)[0].red); // graded by drive
    // The shape follows the RDT verdict byte, not the factory verdict.
    r.factoryVerdict = 1;
    EXPECT_EQ(TileColourOf(r), ShapeColour::Green);
    r.bResult = 0x02;
    EXPECT_EQ(TileColourOf(r), ShapeColour::Red);
    r.bResult = 0x82;
    EXPECT_EQ(TileColourOf(r), ShapeColour::Yellow);
}

TEST(TileBoard, LunSelectorAndCountTable) {
    struct Case {
        int luns;
        int panels, highlighted, radios;
    };
    for (const Case c : {Case{1, 0, -1, 1}, Case{2, 2, 1, 2}, Case{4, 4, 3, 4}, Case{8, 8, 7, 8}}) {
        const auto shown = LunPanelsShown(c.luns);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), true), c.panels) << c.luns;
        EXPECT_EQ(LunPanelHighlighted(c.luns), c.highlighted);
        const auto radios = LunRadiosEnabled(c.luns, {});
        EXPECT_EQ(std::count(radios.begin(), radios.end(), true), c.radios);
    }
    std::array<bool, 8> current{};
    current[5] = true;
    EXPECT_EQ(LunRadiosEnabled(3, current), current);
    SortingResultModel m;
    m.AllBBCount[8][2][7] = 12;
    m.FactoryBBCount[2][1][0] = 4;
    const auto all = BBInfoRows(m, false, 8);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2][0], "CH2");
    EXPECT_EQ(all[2][8], "12");
    EXPECT_EQ(BBInfoRows(m, true, 2)[1][1], "4");
    EXPECT_TRUE(BBInfoRows(m, true, 9).empty());
    // The worst tile: first maximum, none when all are 0.
    EXPECT_EQ(WorstTile(m), (std::pair<uint8_t, uint8_t>{2, 7}));
    EXPECT_FALSE(WorstTile(SortingResultModel{}).has_value());
}

} // namespace

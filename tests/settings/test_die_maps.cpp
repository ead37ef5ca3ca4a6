#include "flash_test_fixture.h"
#include "settings/die_maps.h"

#include <array>
#include <vector>

namespace {

constexpr uint8_t FF = kNoDie;

// Positions in use on the first `channels` channels and `ces` CEs, one LUN each, identity
// firmware channel and CE tables.
DieMapInput Grid(int channels, int ces, int banks) {
    DieMapInput in;
    for (auto& row : in.ui) {
        row.fill(FF);
    }
    for (auto& row : in.lunMap) {
        row.fill(FF);
    }
    for (int ch = 0; ch < channels; ++ch) {
        for (int ce = 0; ce < ces; ++ce) {
            in.ui[ch][ce] = 1;
            in.lunMap[ch][ce] = 1;
            in.boxes[ch][ce][0] = true;
        }
    }
    for (int i = 0; i < kMapChannels; ++i) {
        in.fwChannelSet[i] = static_cast<uint8_t>(i);
    }
    for (int j = 0; j < kMapBanks; ++j) {
        in.fwBankSet[j] = static_cast<uint8_t>(j);
    }
    in.banks = banks;
    return in;
}

std::vector<uint8_t> Head(const std::array<uint8_t, kDieTableEntries>& t, std::size_t n) {
    return {t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST(DieMaps, TwoChannelsFourCes) {
    const DieMapBuild b = BuildDieMaps(Grid(2, 4, 4));
    ASSERT_TRUE(b.maps) << b.error;
    const DieMaps& m = *b.maps;
    EXPECT_EQ(m.remap[0], (std::array<uint8_t, 8>{0x00, 0x01, 0x02, 0x03, FF, FF, FF, FF}));
    EXPECT_EQ(m.remap[1], (std::array<uint8_t, 8>{0x10, 0x11, 0x12, 0x13, FF, FF, FF, FF}));
    EXPECT_EQ(m.power[0], (std::array<uint8_t, 8>{2, 2, 2, 2, FF, FF, FF, FF}));
    EXPECT_EQ(m.power[1], m.power[0]);
    EXPECT_EQ(m.dieNumCount, 8);
    EXPECT_EQ(m.lunNumCount, 8);
    EXPECT_EQ(m.channelPresent, (std::array<bool, 4>{true, true, false, false}));
    EXPECT_EQ(m.cePresent, (std::array<bool, 8>{true, true, true, true, false, false, false, false}));
    // Firmware dies in slot order (LUN, CE, channel); the diagnostic table by logical channel
    // + 4 x CE, so two channels leave two empty entries in each group of four.
    EXPECT_EQ(Head(m.die2cechFW, 9), (std::vector<uint8_t>{0x00, 0x01, 0x04, 0x05, 0x08, 0x09, 0x0C, 0x0D, FF}));
    EXPECT_EQ(m.cech2dieFW[0x0D], 7);
    EXPECT_EQ(Head(m.die2cechGDP, 9), (std::vector<uint8_t>{0x00, 0x01, FF, FF, 0x04, 0x05, FF, FF, 0x08}));
    EXPECT_EQ(m.operatorView.substr(0, 48), "\nCH[0] |  (0)O  (1)O  (2)O  (3)O  (4)X  (5)X  (6");
}

TEST(DieMaps, RemovedPositionPacksAndDropsPower) {
    DieMapInput in = Grid(2, 4, 4);
    in.ui[1][0] = kDieRemoved;
    const DieMapBuild b = BuildDieMaps(in);
    ASSERT_TRUE(b.maps);
    EXPECT_EQ(b.maps->remap[1], (std::array<uint8_t, 8>{0x11, 0x12, 0x13, FF, FF, FF, FF, FF}));
    EXPECT_EQ(b.maps->power[0][0], 1);
    EXPECT_EQ(b.maps->power[1][0], FF);
    EXPECT_EQ(b.maps->dieNumCount, 7);
    // Channel 1 now ranks below channel 0 only by count; the view names ranks, not channels.
    EXPECT_NE(b.maps->operatorView.find("\nCH[1] |  (0)X  (1)O"), std::string::npos);
}

TEST(DieMaps, LunBudgetOfPosition) {
    DieMapInput in = Grid(1, 1, 1);
    in.lunMap[0][0] = 2;
    in.boxes[0][0] = {true, true, true, true};
    const DieMapBuild b = BuildDieMaps(in);
    ASSERT_TRUE(b.maps);
    EXPECT_EQ(b.maps->lunNumCount, 4); // every ticked box counts
    EXPECT_EQ(Head(b.maps->die2cechFW, 3), (std::vector<uint8_t>{0x00, 0x20, FF}));
}

// Channel 0 LUN 0 unticked, LUN 1 ticked on both channels: the firmware list closes the
// holes in steps of 4 slots; the diagnostic table moves up by 4 and then left.
TEST(DieMaps, HolesClosedInFirmwareAndDiagnosticTables) {
    DieMapInput in = Grid(2, 1, 2);
    in.lunMap[0][0] = in.lunMap[1][0] = 2;
    in.boxes[0][0] = {false, true, false, false};
    in.boxes[1][0] = {true, true, false, false};
    const DieMapBuild b = BuildDieMaps(in);
    ASSERT_TRUE(b.maps);
    // Slots 1 (0x01), 32 (0x20), 33 (0x21): 0x20 moves down to the empty slot 0, 0x21 stops
    // at slot 5 above the occupied slot 1.
    EXPECT_EQ(Head(b.maps->die2cechFW, 4), (std::vector<uint8_t>{0x20, 0x01, 0x21, FF}));
    EXPECT_EQ(b.maps->cech2dieFW[0x21], 2);
    // Org: [1] = 0x01, [8] = 0x20, [9] = 0x21; up: 0x20 reaches [0], 0x21 stops at [5]; left.
    EXPECT_EQ(Head(b.maps->die2cechGDP, 8), (std::vector<uint8_t>{0x20, 0x01, FF, FF, 0x21, FF, FF, FF}));
}

TEST(DieMaps, OverflowsRefused) {
    DieMapInput all = Grid(4, 8, 8);
    for (auto& ch : all.boxes) {
        for (auto& ce : ch) {
            ce = {true, true, true, true};
        }
    }
    for (auto& row : all.lunMap) {
        row.fill(4);
    }
    DieMapBuild b = BuildDieMaps(all);
    EXPECT_FALSE(b.maps);
    EXPECT_EQ(b.error, "CH0 CE0 LUN2 does not fit the 64-entry die table");

    DieMapInput gdp = Grid(1, 1, 8); // 8 CEs: LUN 2 indexes from 64
    gdp.lunMap[0][0] = 4;
    gdp.boxes[0][0] = {true, true, true, false};
    b = BuildDieMaps(gdp);
    EXPECT_FALSE(b.maps);
    EXPECT_EQ(b.error, "CH0 CE0 LUN2 does not fit the 64-entry die table");
}

TEST(DieMaps, CommitWritesEveryMap) {
    ResetFlashSettingsState();
    const DieMapBuild b = BuildDieMaps(Grid(2, 4, 4));
    ASSERT_TRUE(b.maps);
    CommitDieMaps(*b.maps);
    EXPECT_EQ(AP_INIState.bBank_Ch_Remap[1][3], 0x13);
    EXPECT_EQ(AP_INIState.bBank_Ch_Power[0][0], 2);
    EXPECT_EQ(+AP_INIState.bDieNumCount, 8);
    EXPECT_EQ(+AP_INIState.bLunNumCount, 8);
    EXPECT_EQ(AP_INIState.b_die_2_cech_FW[7], 0x0D);
    EXPECT_EQ(AP_INIState.b_cech_2_die_FW[0x0D], 7);
    EXPECT_EQ(AP_INIState.b_die_2_cech_GDP[63], FF);
    ResetFlashSettingsState();
}

TEST(DieMaps, LunMapSetAndCbThreshold) {
    LunBoxes boxes{};
    boxes[0][0][0] = boxes[0][0][3] = boxes[0][7][1] = boxes[3][1][0] = true;
    EXPECT_EQ(LunMapSetFromBoxes(boxes), (std::array<uint32_t, 4>{0x20000009u, 0, 0, 0x10u}));
    const struct {
        uint8_t count;
        bool qdp;
        uint8_t expected;
    } cases[] = {{1, false, 2}, {3, false, 6}, {4, false, 4}, {2, true, 2}, {3, true, 3}, {1, true, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(AutoCbThreshold(c.count, c.qdp), c.expected) << +c.count << " " << c.qdp;
    }
}

TEST(DieMaps, ChangingScopeRestoresWhatItFound) {
    gDieMapChanging = true; // an unsaved die edit
    {
        DieMapChangingScope scope;
        gDieMapChanging = false; // whatever runs inside
    }
    EXPECT_TRUE(gDieMapChanging);
    gDieMapChanging = false;
    {
        DieMapChangingScope scope;
        EXPECT_TRUE(gDieMapChanging);
    }
    EXPECT_FALSE(gDieMapChanging);
}

} // namespace

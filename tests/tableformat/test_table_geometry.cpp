// Geometry helpers, the GID coding and the LUN-1 rule of the super-die form.
#include <gtest/gtest.h>

#include "records/records.h"
#include "table_test_geometry.h"
#include "tableformat/super_die_unit.h"
#include "tableformat/table_geometry.h"

namespace {

TEST(TableGeometry, UnitCountsAndPresence) {
    TableGeometry g = MakeTestGeometry(2, 2, 2, 4, 2048, 16);
    EXPECT_EQ(4, g.Banks());
    EXPECT_EQ(256, g.NormalUnits()); // 2048 / 4 / 2
    EXPECT_EQ(260, g.TotalUnits());  // (1024 + 16) / 4
    EXPECT_TRUE(g.Present(1, 3));
    EXPECT_FALSE(g.Present(2, 0)); // channel not in use
    EXPECT_FALSE(g.Present(0, 4));
    EXPECT_FALSE(g.Present(0, 16));
    EXPECT_EQ(16384u, g.PageSize());
    EXPECT_EQ(0x0F, AllPlanesMask(g));
}

// The two per-plane settings share a key name in two sections: [FwSetting] PerPlaneBad is the
// early-ratio criterion, [RDSetting] PerPlaneBad the top-up; the engine must not mix them.
TEST(TableGeometry, TopUpAndCriterionComeFromTheirOwnFields) {
    AP_INIState_T ini{};
    ini.wPerPlaneBad = 40;
    ini.wCreatePerPlanBad = 0;
    const TableSettings set = CaptureTableSettings(ini);
    EXPECT_EQ(set.wPerPlaneBad, 40);
    EXPECT_EQ(set.wCreatePerPlanBad, 0);
}

TEST(TableGeometry, CaptureClampsToTheTableRange) {
    AP_INIState_T ini{};
    ini.bEnSuperDie = 1;
    AP_FlashSet.ucChannel = 8;
    AP_FlashSet.ucBank = 8;
    AP_FlashSet.ucDiePerCE = 4;
    AP_FlashSet.ucPlanes = 0;
    AP_FlashSet.wBlocks = 4096;
    TableGeometry g = CaptureTableGeometry(ini);
    EXPECT_EQ(4, g.ucChannel);
    EXPECT_EQ(4, g.ucBank); // 16 slots / 4 dies
    EXPECT_EQ(1, g.ucPlanes);
    EXPECT_TRUE(g.bSuperDie);
    AP_FlashSet = {};
}

TEST(GidCoding, RoundTripsForOneTwoAndFourPlanes) {
    struct Case {
        int planes;
        uint8_t planeByte; // bitmap written
        uint8_t gid;       // as coded
        uint8_t readBack;  // GidToPlaneMask of the low nibble
    };
    const Case cases[] = {
        {2, 0x00, 0x02, 0x00},                        // both planes bad
        {2, 0x01, 0x00, 0x01},                        // plane 1 bad
        {2, 0x02, 0x01, 0x02},                        // plane 0 bad
        {2, 0xFE, 0xF1, 0x02},                        // plane 0 bad with high bits set: plane bits only
        {2, 0xFD, 0xF0, 0x01},                        // plane 1 bad
        {2, 0xFC, 0xF2, 0x00}, {2, 0x2E, 0x21, 0x02}, // flag nibble copied
        {1, 0xFE, 0xF2, 0x00},                        // the one plane bad
        {4, 0xFE, 0xFE, 0x0E},                        // four planes: unchanged
        {4, 0x2B, 0x2B, 0x0B},
    };
    for (const Case& c : cases) {
        TableGeometry g = MakeTestGeometry(1, 1, 1, c.planes, 1024);
        EXPECT_EQ(c.gid, PlaneMaskToGid(g, c.planeByte)) << c.planes << " " << int(c.planeByte);
        EXPECT_EQ(c.readBack, GidToPlaneMask(g, c.gid & 0x0F)) << c.planes << " " << int(c.planeByte);
    }
}

TEST(SuperDieUnit, Lun1RuleSeparatesTheDiesOfACe) {
    // 2 dies per CE, 4 planes, 2048 blocks per CE: 256 units per die.
    struct Case {
        int dieOffset;
        uint16_t stored;
        uint16_t value;
        bool lun1;
    };
    const Case cases[] = {
        {256, 255, 255, false}, {256, 256, 0, true}, // offset equal to the unit count: LUN 1 unit 0 stays LUN 1
        {300, 299, 299, false}, {300, 300, 0, true},     {300, 555, 255, true},
        {4096, 4096, 0, true},  {4096, 300, 300, false}, {100, 200, 200, false}, // ranges overlap: read as LUN 0
        {100, 256, 156, true},
    };
    for (const Case& c : cases) {
        TableGeometry g = MakeTestGeometry(1, 2, 2, 4, 2048, 0, c.dieOffset, true);
        SuperDieValue v = LoadSuperDieUnit(g, c.stored);
        EXPECT_EQ(c.value, v.value) << c.dieOffset << " " << c.stored;
        EXPECT_EQ(c.lun1, v.lun1) << c.dieOffset << " " << c.stored;
    }
    TableGeometry g = MakeTestGeometry(1, 2, 2, 4, 2048, 0, 256, true);
    for (uint16_t unit : {0, 1, 255}) {
        SuperDieValue u = LoadSuperDieUnit(g, StoreSuperDieUnit(g, unit, true));
        EXPECT_TRUE(u.lun1);
        EXPECT_EQ(unit, u.value);
        for (uint16_t plane = 0; plane < 4; ++plane) {
            const uint16_t block = static_cast<uint16_t>(unit * 4 + plane);
            SuperDieValue b = LoadSuperDieBlock(g, StoreSuperDieBlock(g, block, true));
            EXPECT_TRUE(b.lun1);
            EXPECT_EQ(block, b.value);
            EXPECT_FALSE(LoadSuperDieBlock(g, StoreSuperDieBlock(g, block, false)).lun1);
        }
    }
}

} // namespace

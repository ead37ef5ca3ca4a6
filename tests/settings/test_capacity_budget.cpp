#include "flash_test_fixture.h"
#include "settings/capacity_budget.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Byte copies of every record the budget may write.
struct RecordSnapshot {
    std::vector<unsigned char> ini, fw, ot, rdt;
    static std::vector<unsigned char> Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        return {b, b + n};
    }
    RecordSnapshot()
        : ini(Bytes(&AP_INIState, sizeof AP_INIState)), fw(Bytes(&AP_FwSet, sizeof AP_FwSet)),
          ot(Bytes(&AP_OtSet, sizeof AP_OtSet)), rdt(Bytes(&AP_RDT_Param, sizeof AP_RDT_Param)) {}
    bool operator==(const RecordSnapshot&) const = default;
};

class CapacityTest : public FlashSettingsTest {
protected:
    CapacityTest() { Defaults(); }
    ~CapacityTest() override { AP_RDT_Param = {}; }

    // Fresh records with the default part.
    static void Defaults() {
        ResetFlashSettingsState();
        AP_RDT_Param = {};
        // The sample TLC part: 1980 blocks of 2304 pages of 16 KB, one die per CE, two
        // planes; 2 channels x 2 CEs, 4 LUNs; SYS 23, FIX 40, VD 32, MERGE 5, LB 10.
        Geometry(2, 1980, 2304, 16, 1, 2);
        AP_INIState.bLunNumCount = 4;
        AP_INIState.wFW_BLKQnty = 23;
        AP_INIState.wHSPDC_BLKQnty = 40;
        AP_INIState.bVDNUM = 32;
        AP_INIState.bMergeBUNUM = 5;
        AP_INIState.blastBadRation = 10;
        AP_RDT_Param.wRdtMaxBadBlockPerPlane = 77; // an INI value
    }

    static void Geometry(uint8_t cell, uint16_t blocks, uint16_t pages, uint16_t pageKB, uint8_t dies, uint8_t planes) {
        AP_FlashSet.ucCellType = cell;
        AP_FlashSet.wBlocks = blocks;
        AP_FlashSet.wPages = pages;
        AP_FlashSet.wPageSize = pageKB;
        AP_FlashSet.ucDiePerCE = dies;
        AP_FlashSet.ucPlanes = planes;
        AP_FlashSet.ucChannel = 2;
        AP_FlashSet.ucBank = 2;
        AP_Flash.wICBlock = blocks;
        AP_Flash.wPagesNum = pages;
        AP_Flash.ucSectorPerPage = static_cast<uint8_t>(2 * pageKB);
    }
    // The QLC part: 1516 blocks of 3072 pages of 16 KB, two dies per CE, four planes, 8 LUNs,
    // pure SLC, no fixed-SLC blocks, AdjustBBThreshold on.
    static void QlcPureSlc() {
        Geometry(3, 1516, 3072, 16, 2, 4);
        AP_INIState.bLunNumCount = 8;
        AP_INIState.bEnPureSLC = 1;
        AP_INIState.wHSPDC_BLKQnty = 0;
        AP_INIState.bQBT_Qnty = 3;
        AP_RDT_Param.AdjustBBThreshold = 1;
    }
};

TEST_F(CapacityTest, IdemaRule) {
    EXPECT_EQ(IdemaSectorCount(120), 234441648u);
    EXPECT_EQ(IdemaSectorCount(480), 937703088u);
}

// TLC, 120 GB. T = 1980/1 x 4 / 1024 x (2304 x 32 / 2048) = 7.734375 x 36 = 278.4375.
// Ratio: 100 x 234441648 / (4 x 2304 x 32 x 1980) = 40 -> 60.0 -> 600.
// B = 990; wDataBU = ceil(120 x 2^20 / 2304 / 16 / 4 / 2 x 0.932) = ceil(397.65) = 398;
// roll = ceil(398 x 0.03) = 12; bad = 990 - 63 - 415 = 512; good = 478; ratio 512000/990 = 517.
// Adjust 0, RmpFilter 0: per die 1024, bad x 2 = 1024; per drive (990 - 63 - 415) x 8 = 4096.
TEST_F(CapacityTest, SetOnTlcPart) {
    const CapacityOutcome out = CalcIDEMAtoRatio("120", false);
    ASSERT_EQ(out.status, CapacityStatus::Stored) << out.message;
    EXPECT_EQ(out.budget.capacity1024, "120.00");
    EXPECT_EQ(out.budget.capacity1000, "128.85");
    const AP_INIState_T& s = AP_INIState;
    EXPECT_EQ(+s.wCapacitySectorLow, 234441648u);
    EXPECT_EQ(+s.wCapacitySectorHigh, 0u);
    EXPECT_FLOAT_EQ(+s.fIDEMACapacity, 120.0f);
    EXPECT_EQ(+s.IDEMACapacity, 1200);
    EXPECT_EQ(+s.ResRatio, 600);
    EXPECT_EQ(+AP_FwSet.ResRatio, 600);
    EXPECT_EQ(+AP_OtSet.wFwNeedBU, 63);
    EXPECT_EQ(+AP_OtSet.dwTotalNeedDataBU, 415u);
    EXPECT_EQ(+s.DefRatio, 517);
    EXPECT_EQ(+s.LimitDefRatioRate, 517);
    EXPECT_EQ(+AP_RDT_Param.wRdtMaxBadBlockPerDie, 1024);
    EXPECT_EQ(+AP_RDT_Param.wRdtMaxBadBlockPerPlane, 1024);
    EXPECT_EQ(+AP_RDT_Param.wRdtPgFailPerPlane, 1024);
    EXPECT_EQ(+AP_RDT_Param.wRdtEraseFailPerPlane, 1024);
    EXPECT_EQ(+AP_RDT_Param.wRdtMaxReadFailBlock, 1024);
    EXPECT_EQ(+AP_RDT_Param.wRDTBadperDrive, 4096);
    EXPECT_EQ(+s.wPerPlaneBad, 1024);
    EXPECT_EQ(+AP_RDT_Param.dwMinNeedSLC, 110u); // 4/2 + 0 + 63 + 45
    EXPECT_TRUE(notices.texts().empty());
}

// The budget variants on the TLC part at 120 GB (wDataBU 398 before page RAID).
TEST_F(CapacityTest, BudgetVariants) {
    struct Case {
        const char* name;
        void (*setup)();
        uint16_t defRatio, perPlaneBad;
        uint32_t totalNeedData;
    };
    const Case cases[] = {
        // Filter 2 with VRmpTHR set: no plane scaling; 512 per plane.
        {"filter 2", [] { AP_INIState.RmpFilter = 2, AP_INIState.VRmpTHR = 3; }, 517, 512, 415},
        // RAID, parity 1 of 2 planes: parity 398 / 64 = 6; super (404 x 4) / 32 = 50; roll
        // ceil(1.5) = 2; bad 927 - 57 x 32 / 4 = 471; good 456 + 63 = 519; ratio 475.
        {"virtual die raid", [] { AP_INIState.bEnVirtualDieRaid = 1, AP_INIState.bParityInfoPlaneNum = 1; }, 475, 942,
         456},
        // Page RAID entry 1: factor 1/1 + 1 = 2, wDataBU ceil(795.3) = 796; roll ceil(23.88) = 24;
        // bad 990 - 63 - 825 = 102; ratio 103.
        {"page raid 1", [] { AP_INIState.bPageRaid = 1, AP_INIState.bDiePageRaid[3] = 1; }, 103, 204, 825},
        // AdjustBBThreshold: the RDT limits keep their INI values, bad blocks unscaled.
        {"adjust", [] { AP_RDT_Param.AdjustBBThreshold = 1; }, 517, 512, 415},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Defaults();
        c.setup();
        const CapacityOutcome out = CalcIDEMAtoRatio("120", false);
        ASSERT_EQ(out.status, CapacityStatus::Stored) << out.message;
        EXPECT_EQ(+AP_INIState.DefRatio, c.defRatio);
        EXPECT_EQ(+AP_INIState.wPerPlaneBad, c.perPlaneBad);
        EXPECT_EQ(+AP_OtSet.dwTotalNeedDataBU, c.totalNeedData);
    }
    EXPECT_EQ(+AP_RDT_Param.wRdtMaxBadBlockPerPlane, 77); // the last case, adjust on
}

// QLC, pure SLC, 50 GB. P1 = 3072/4 = 768; T = 758 x 8 / 1024 x (768 x 32 / 2048) = 71.0625.
// Ratio 100 x 97696368 / (8 x 768 x 32 x 758) = 65 -> 350. B = (1516/4)/2 = 189; P2 = 768;
// wDataBU = ceil(124.27) = 125; roll ceil(3.75) = 4; bad 189 - 23 - 134 = 32; ratio 169.
TEST_F(CapacityTest, SetOnQlcPureSlcPart) {
    QlcPureSlc();
    const CapacityOutcome out = CalcIDEMAtoRatio("50", false);
    ASSERT_EQ(out.status, CapacityStatus::Stored) << out.message;
    EXPECT_EQ(+AP_INIState.wCapacitySectorLow, 97696368u);
    EXPECT_EQ(+AP_INIState.ResRatio, 350);
    EXPECT_EQ(+AP_INIState.DefRatio, 169);
    EXPECT_EQ(+AP_OtSet.wFwNeedBU, 23);
    EXPECT_EQ(+AP_OtSet.dwTotalNeedDataBU, 134u);
    EXPECT_EQ(+AP_INIState.wPerPlaneBad, 32);
    EXPECT_EQ(+AP_RDT_Param.dwMinNeedSLC, 72u); // 4/4 + 3 + 23 + 45
    EXPECT_EQ(+AP_RDT_Param.wRdtMaxBadBlockPerDie, 0);
}

TEST_F(CapacityTest, CapacityAboveRawSizeOnlyDuringDieMapEdit) {
    const RecordSnapshot before;
    const CapacityOutcome refused = CalcIDEMAtoRatio("279", false);
    EXPECT_EQ(refused.status, CapacityStatus::Refused);
    EXPECT_TRUE(refused.idleOnly);
    EXPECT_EQ(refused.message, "Please input a correct IDEMA capacity(279.000000)(less than or equal to 278.437500)");
    EXPECT_TRUE(RecordSnapshot() == before);
    AP_INIState.wHSPDC_BLKQnty = 0; // room for 279 GB: bad = 990 - 23 - (5 + 925 + 28) = 9
    EXPECT_EQ(CalcIDEMAtoRatio("279", true).status, CapacityStatus::Stored);
    EXPECT_EQ(+AP_INIState.IDEMACapacity, 2790);
}

// Under the raw size but a budget below zero: FIX 40 on the QLC part gives bad = -8.
TEST_F(CapacityTest, NegativeBudgetStopsRunsAndSaves) {
    QlcPureSlc();
    AP_INIState.wHSPDC_BLKQnty = 40;
    AP_INIState.DefRatio = 100;
    const CapacityOutcome out = CalcIDEMAtoRatio("50", false);
    EXPECT_EQ(out.status, CapacityStatus::BudgetRefused);
    EXPECT_EQ(out.message, "Please check IDEMA capacity: wBadBlock (-8) leaves no valid bad-block budget");
    EXPECT_EQ(+AP_INIState.DefRatio, kRefusedDefectRatio);
    EXPECT_EQ(+AP_INIState.LimitDefRatioRate, kRefusedDefectRatio);
    EXPECT_EQ(+AP_INIState.wPerPlaneBad, 0);
    EXPECT_EQ(+AP_INIState.wCapacitySectorLow, 0u);
}

TEST_F(CapacityTest, RefusalsStoreNothing) {
    struct Case {
        const char* name;
        const char* text;
        void (*setup)();
        const char* message;
    };
    const Case cases[] = {
        {"planes 0", "120", [] { AP_FlashSet.ucPlanes = 0; }, "Please check flash geometry: planes is 0"},
        {"N 0", "120", [] { AP_INIState.bLunNumCount = 0; }, "Please check flash geometry: bLunNumCount is 0"},
        {"N 65", "120", [] { AP_INIState.bPageRaid = 1, AP_INIState.bLunNumCount = 65; },
         "Please check flash geometry: bLunNumCount 65 is above the 64 entries of bDiePageRaid"},
        {"parity 0", "120", [] { AP_INIState.bEnVirtualDieRaid = 1; },
         "Please check flash geometry: bParityInfoPlaneNum 0 does not fit 2 planes"},
        {"parity 4", "120", [] { AP_INIState.bEnVirtualDieRaid = 1, AP_INIState.bParityInfoPlaneNum = 4; },
         "Please check flash geometry: bParityInfoPlaneNum 4 does not fit 2 planes"},
        {"B 0", "0.1", [] { AP_FlashSet.wBlocks = 1; }, "Please check flash geometry: B is 0"},
        {"negative", "-5", [] {}, "Please input a correct IDEMA capacity(not equal to 0)"},
        {"zero", "0", [] {}, "Please input a correct IDEMA capacity(not equal to 0)"},
        {"not a number", "abc", [] {}, "'abc' is not a valid floating point value"},
        {"empty", "", [] {}, "Please input a IDEMA capacity"},
        {"tenths past 16 bits", "6553.6", [] {},
         "Please input a correct IDEMA capacity(6553.600000)(less than or equal to 6553.500000)"},
        {"no CE", "120", [] { AP_FlashSet.ucBank = 0; }, "Please Check CH/CE number"},
        {"VD 0", "120",
         [] { AP_INIState.bEnVirtualDieRaid = 1, AP_INIState.bParityInfoPlaneNum = 1, AP_INIState.bVDNUM = 0; },
         "Please Check VD number(0) \n"},
        {"DiePageRaid 0", "120", [] { AP_INIState.bPageRaid = 1; }, "Please Check DiePageRaid(0) \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        const RecordSnapshot before;
        const CapacityOutcome out = CalcIDEMAtoRatio(c.text, false);
        EXPECT_EQ(out.status, CapacityStatus::Refused);
        EXPECT_EQ(out.message, c.message);
        EXPECT_TRUE(RecordSnapshot() == before);
        Defaults();
    }
}

// Restore on the pure-SLC QLC part: a quarter of the die capacity, 50.0; B = 1516/4 = 379
// (not per die); bad 379 - 23 - 134 = 222; ratio 222000/379 = 585.
TEST_F(CapacityTest, RestorePureSlcQlcQuarter) {
    QlcPureSlc();
    AP_INIState.fDieCapacity = 200.0f;
    const CapacityOutcome out = RestoreDefaultRatio();
    ASSERT_EQ(out.status, CapacityStatus::Stored) << out.message;
    EXPECT_EQ(out.budget.idemaText, "50.0");
    EXPECT_FLOAT_EQ(+AP_INIState.fIDEMACapacity, 50.0f);
    EXPECT_EQ(+AP_INIState.IDEMACapacity, 500);
    EXPECT_EQ(+AP_INIState.wCapacitySectorLow, 97696368u);
    EXPECT_EQ(+AP_INIState.ResRatio, 68);
    EXPECT_EQ(+AP_INIState.DiffRatioRange, 38);
    EXPECT_EQ(+AP_INIState.DefRatio, 585);
    EXPECT_EQ(+AP_INIState.LimitDefRatioRate, 585);
    EXPECT_EQ(+AP_INIState.wPerPlaneBad, 0); // left to "Set"
}

TEST_F(CapacityTest, RestoredDieCapacityRules) {
    AP_INIState.fDieCapacity = 240.0f;
    EXPECT_FLOAT_EQ(RestoredDieCapacity(true), 240.0f);
    AP_INIState.bEnPureSLC = 1;
    EXPECT_FLOAT_EQ(RestoredDieCapacity(true), 80.0f); // TLC: a third
    AP_FlashSet.ucCellType = 1;
    EXPECT_FLOAT_EQ(RestoredDieCapacity(true), 120.0f); // MLC: a half in "Restore"
    EXPECT_FLOAT_EQ(RestoredDieCapacity(false), 80.0f); // a third in the die-map rule
}

} // namespace

// Ratio, capacity and amount checks and the error records they leave for the error-log
// reader.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flashtables/table_checks.h"
#include "records/ap_otset.h"
#include "records/run_state.h"
#include "table_work_fixture.h"
#include "zavuv/ap_instance.h"
#include "zavuv/gdp_error_log.h"

namespace {

// buf[0] holds the number of records. Record i is 32 bytes at offset 1 + 32 x i.
GdpErrorLog RecordAt(const std::vector<uint8_t>& buf, int i) {
    GdpErrorLog r;
    std::memcpy(&r, buf.data() + 1 + 32 * i, sizeof r);
    return r;
}

TEST(CheckEarlyRatio, CriterionByRemapFilterAndTheBoundary) {
    struct Case {
        uint16_t filter, vthr;
        int planes;
        uint16_t earlyBad;
        int pass;
    };
    // Each pair puts one case at the largest early bad count that passes and one just above it: 20
    // for filter 0, 40 for filter 2 with VRmpTHR 5 on 2 planes, and 10 for filter 2 with VRmpTHR 0
    // on 4 planes.
    const Case cases[] = {
        {0, 0, 2, 20, 1}, {0, 0, 2, 21, 0}, {2, 5, 2, 40, 1}, {2, 5, 2, 41, 0}, {2, 0, 4, 10, 1}, {2, 0, 4, 11, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.filter << "/" << k.vthr << " " << k.earlyBad);
        _VectorInfo vi = MakeTableWork(MakeTestGeometry(2, 2, 1, k.planes, 100 * k.planes));
        vi.set.wPerPlaneBad = 40;
        vi.set.RmpFilter = k.filter;
        vi.set.VRmpTHR = k.vthr;
        DozTableSet tables;
        tables.SetEarlyCounts(k.earlyBad, 0);
        std::vector<uint8_t> buf(4096, 0x77);
        TableErrorRecords records(buf);
        EXPECT_EQ(k.pass, CheckEarlyRatio(0, tables, records, vi));
        // A pass leaves the buffer untouched (0x77). A failure writes a count of 1.
        EXPECT_EQ(k.pass ? 0x77 : 1, buf[0]);
        if (!k.pass) {
            const GdpErrorLog r = RecordAt(buf, 0);
            EXPECT_EQ(3, r.bId);
            EXPECT_EQ(2, r.bChannel);
            EXPECT_EQ(2, r.bBank);
            EXPECT_EQ(k.earlyBad, r.wBlock);
            // The record carries the early bad count as wBlock and the criterion used,
            // u16Criteria, as wPage.
            EXPECT_EQ(u16Criteria.load(), r.wPage);
        }
    }
}

TEST(CheckEarlyRatio, ADieOverTheCriterionIsRecordedButPasses) {
    _VectorInfo vi = MakeTableWork(MakeTestGeometry(2, 2, 1, 2, 200));
    vi.set.wPerPlaneBad = 2;
    vi.set.RmpFilter = 1;
    for (uint16_t u = 10; u < 13; ++u) {
        vi.SBUInfo.push_back(MakeSbu(u, 1));
        vi.SBUInfo.back().bState[1][0][1] = kPlaneBad;
    }
    vi.SBUInfo.push_back(MakeSbu(20, 1));
    // SBUs 10-12 give die (1,0) three bad cells, and SBU 20's cell on die (0,1) is remapped, so
    // that die's ratio stays 0.
    vi.SBUInfo.back().bState[0][1][0] = kPlaneRemapped; // repaired: not counted
    DozTableSet tables;
    std::vector<uint8_t> buf(4096, 0);
    TableErrorRecords records(buf);
    EXPECT_EQ(1, CheckEarlyRatio(0, tables, records, vi));
    EXPECT_EQ(3, tables.DefRatio(1, 0));
    EXPECT_EQ(0, tables.DefRatio(0, 1));
    ASSERT_EQ(1, buf[0]);
    const GdpErrorLog r = RecordAt(buf, 0);
    // 3 bad cells against a criterion of 2 on channel 1, bank 0 are logged, yet the result is
    // still 1.
    EXPECT_EQ((std::vector<int>{3, 1, 0, 3, 2}), (std::vector<int>{r.bId, r.bChannel, r.bBank, r.wBlock, r.wPage}));
}

TEST(CalcDefectRatio, CountsAboveThePartialThreshold) {
    _VectorInfo vi = MakeTableWork(MakeTestGeometry(1, 1, 1, 4, 400, 8));
    vi.set.bEnPartialGood = 1;
    vi.set.RmpPartialTHR = 1;
    vi.SBUInfo = {MakeSbu(5, 1), MakeSbu(6, 3), MakeSbu(7, 2)};
    vi.ExtSBUInfo = {MakeSbu(100, 4), MakeSbu(101, 1)};
    DozTableSet tables;
    CalcDefectRatio(5, &tables, vi);
    EXPECT_EQ(2, GetDefectBBCount(5));
    EXPECT_EQ(9u, GetModuleBad(5));
    uint16_t sbu;
    uint32_t planes;
    // The SBU count and the plane count are stored at bytes 256 and 258 of pDefRatio, and they
    // match what the port-5 getters return.
    std::memcpy(&sbu, tables.pDefRatio.data() + 256, 2);
    std::memcpy(&planes, tables.pDefRatio.data() + 258, 4);
    EXPECT_EQ(2, sbu);
    EXPECT_EQ(9u, planes);
}

class CheckCapacityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApInstances();
        // AP_OtSet is a global that SetUp changes, so it is copied here and restored in TearDown.
        saved = AP_OtSet;
        vi.set.bEnPartialGood = 1;
        vi.set.RmpPartialTHR = 2;
        vi.set.bLunNumCount = 2;
        vi.set.bQBT_Qnty = 3;
        AP_OtSet.wFwNeedBU = 10;
    }
    void TearDown() override { AP_OtSet = saved; }
    AP_OtSet_T saved{};
    _VectorInfo vi = MakeTableWork(MakeTestGeometry(1, 2, 1, 4, 800)); // 200 units per die
    std::vector<uint8_t> buf = std::vector<uint8_t>(4096, 0);
};

TEST_F(CheckCapacityTest, UsableMustExceedNeededAndRepairedSbusCountNothing) {
    // SBU 0 (at or below 4 / planes) is skipped, SBU 6 with 0 bad counts nowhere, SBU 7 is
    // a bad SBU, SBU 8 partial: usable = (200 - 1 - 10) x 2 x 4 - 2 = 1510.
    vi.SBUInfo = {MakeSbu(0, 5), MakeSbu(6, 0), MakeSbu(7, 3), MakeSbu(8, 2)};
    for (uint32_t need : {188u, 189u}) { // needed = 2 x need x 4: 1504 passes, 1512 fails
        SCOPED_TRACE(need);
        AP_OtSet.dwTotalNeedDataBU = need;
        TableErrorRecords records(buf);
        const int pass = CheckCapacity(1, records, vi);
        EXPECT_EQ(need == 188 ? 1 : 0, pass);
        // 10 firmware units plus 1, over 2 slots and 4 planes, plus the 2 partial cells: 90
        // unusable blocks. This is the same for both needs.
        EXPECT_EQ((10u + 1) * 2 * 4 + 2, AP_Instance[1].dwUserUnAvaiBlk);
        if (!pass) {
            EXPECT_EQ(1, buf[0]);
            const GdpErrorLog r = RecordAt(buf, 0);
            EXPECT_EQ(3, r.bId);
            EXPECT_EQ(0, r.wBlock);   // usable, high half
            EXPECT_EQ(1510, r.wPage); // low half
            // abData holds the needed amount big-endian: 0x05E8 = 1512 = 2 x 189 x 4.
            EXPECT_EQ((std::vector<uint8_t>{0, 0, 0x05, 0xE8}), std::vector<uint8_t>(r.abData, r.abData + 4));
        }
    }
    // Usable equal to needed does not meet the capacity.
    AP_OtSet.wFwNeedBU = 0;
    vi.set.bLunNumCount = 1;
    vi.SBUInfo.clear();
    TableErrorRecords records(buf);
    AP_OtSet.dwTotalNeedDataBU = 200;
    EXPECT_EQ(0, CheckCapacity(1, records, vi));
}

TEST_F(CheckCapacityTest, SlcNeedByPlanes) {
    // Usable SLC = 200 - largest plane bad count (0); need = 4 / planes + 3 + 10 + 45.
    AP_OtSet.dwTotalNeedDataBU = 1;
    for (int planes : {4, 2}) {
        SCOPED_TRACE(planes);
        // With 4 planes the need is 1 + 3 + 45 = 49, so a firmware need of 150 passes and 151
        // fails. Usable 200 must be more than the firmware need plus this amount.
        const int need = 4 / planes + 3 + 45;
        vi.geo = MakeTestGeometry(1, 2, 1, planes, 200 * planes);
        for (int fwNeed : {200 - need - 1, 200 - need}) {
            AP_OtSet.wFwNeedBU = static_cast<uint16_t>(fwNeed);
            TableErrorRecords records(buf);
            const int pass = CheckCapacity(0, records, vi);
            EXPECT_EQ(fwNeed == 200 - need - 1 ? 1 : 0, pass);
            if (!pass) {
                const GdpErrorLog r = RecordAt(buf, 0);
                EXPECT_EQ(4, r.bId);
                // Usable SLC (200) and the needed total (firmware need + need = 200) are logged as
                // wBlock and wPage.
                EXPECT_EQ(200, r.wBlock);
                EXPECT_EQ(200, r.wPage);
            }
        }
    }
}

TEST(CheckRemapAmount, PageLengthAndEntryLimits) {
    // One bank, 4 planes, 512-byte pages: 16 + 4 x (n + 7 headers and end) fits for n <= 117.
    TableGeometry geo = MakeTestGeometry(1, 1, 1, 4, 4000);
    geo.ucSectorPerPage = 1;
    std::vector<uint8_t> buf(4096, 0);
    for (int n : {117, 118}) {
        _VectorInfo vi = MakeTableWork(geo);
        for (int i = 0; i < n - 7; ++i)
            vi.RmpVec[0][0][i % 4].push_back({static_cast<uint16_t>(500 + i), static_cast<uint16_t>(10 + i), 0, 0});
        RemapCounts counts{};
        // The n - 7 remap entries plus these 7 spares fill n entries. n = 117 gives 16 + 4 x 124 =
        // 512 bytes, and 118 gives 516.
        counts.w[2] = 7; // spares on channel 0's page
        TableErrorRecords records(buf);
        EXPECT_EQ(n == 117 ? 1 : 0, CheckRemapAmount(records, counts, vi));
    }
    struct Case {
        uint16_t valid, spare, virt;
        int pass;
    };
    // Valid, spare and virtual entries pass up to a sum of 8192: 8000 + 0 + 192 and 8000 + 100 +
    // 92 pass, and one more fails.
    for (const Case& k :
         {Case{8000, 0, 192, 1}, Case{8000, 0, 193, 0}, Case{8000, 100, 92, 1}, Case{8000, 100, 93, 0}}) {
        _VectorInfo vi = MakeTableWork(MakeTestGeometry(1, 1, 1, 4, 4000));
        RemapCounts counts{};
        counts.w[0] = k.valid;
        counts.w[1] = k.spare;
        counts.w[6] = k.virt;
        // A die record of the early check comes first; the amount record follows it.
        std::fill(buf.begin(), buf.end(), 0);
        TableErrorRecords records(buf);
        uint8_t first[32] = {3};
        records.Append(first);
        EXPECT_EQ(k.pass, CheckRemapAmount(records, counts, vi));
        // The amount check appends after the existing record, so a failure raises the count from 1
        // to 2 and puts its bId 9 record at index 1.
        EXPECT_EQ(k.pass ? 1 : 2, buf[0]);
        if (!k.pass) {
            EXPECT_EQ(9, RecordAt(buf, 1).bId);
        }
    }
}

} // namespace

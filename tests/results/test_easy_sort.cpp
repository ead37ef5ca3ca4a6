// The easy grading end to end on simulated drives that carry an earlier burn-in's results,
// under the diagnostic program and under the burn-in firmware.
#include "result_drive_fixture.h"
#include "results/easy_sort.h"
#include "results/rdt_mark_result.h"
#include "results/sort_thresholds.h"
#include "sim/sim_faults.h"
#include "zavuv/gdp_program.h"

#include <algorithm>
#include <functional>

namespace {

using namespace result_test;

// One row of the grading table. run edits the fixture result run before the drive is built. noRun
// attaches the drive with no result run at all. drive adds faults once the drive exists. advance
// and thermalLimit are copied into AP_RDT_Param before grading, and both default to 0.
struct GradeCase {
    const char* name;
    std::function<void(sim::SimResultRun&)> run; // changes to the fixture run
    SortVerdict verdict;
    bool noRun = false;
    std::function<void(sim::SimDrive&)> drive = {}; // faults
    uint8_t advance = 0, thermalLimit = 0;
};

// Parameterised on the controller mode; the instantiation below runs every test in it under Gdp
// and under RdtSort.
class EasySortTest : public ResultDriveTest, public ::testing::WithParamInterface<sim::ControllerMode> {};

// Every case runs under both controller modes through the parameter. Each case starts from
// ResetRecords, the default geometry and a fresh FixtureRun, so one case's faults, tweaks or
// thresholds cannot carry into the next.
TEST_P(EasySortTest, GradesEveryCase) {
    const GradeCase cases[] = {
        {"pass", [](auto&) {}, SortVerdict::Pass},
        {"no result block", [](auto&) {}, SortVerdict::NoResult, true},
        {"a die without a block", [](auto& r) { r.dies[3].block = 0; }, SortVerdict::ResultLess},
        {"a failed page read", [](auto& r) { r.dies[3].block = 0; }, SortVerdict::Fail, false,
         [](sim::SimDrive& d) {
             // The run tweak here matches the "a die without a block" case, which gives
             // ResultLess. Adding one failing vendor-opcode command (times 1, after skip 4) turns
             // the verdict into Fail.
             sim::FaultRule f;
             f.action = sim::FaultAction::Fail;
             f.match = sim::FaultMatchKind::VendorOpcode;
             f.code = 0x89;
             f.skip = 4;
             f.times = 1;
             d.AddFault(f);
         }},
        {"die verdict bits", [](auto& r) { r.dies[5].bResult = 0x02; }, SortVerdict::Fail},
        {"10 units in plane 0 at a limit of 10",
         [](auto& r) {
             // The limit counts bad units per plane, and each entry {u, 1} adds unit u with mask
             // 1. Ten entries at a limit of 10 fail; the next case shows nine pass, so the limit
             // fails once the count reaches it.
             r.maxBBPerPlane = 10;
             r.dies[1].badUnits.clear();
             for (uint16_t u = 0; u < 10; ++u)
                 r.dies[1].badUnits.push_back({u, 1});
         },
         SortVerdict::Fail},
        {"9 units in plane 0 at a limit of 10",
         [](auto& r) {
             r.maxBBPerPlane = 10;
             r.dies[1].badUnits.clear();
             for (uint16_t u = 0; u < 9; ++u)
                 r.dies[1].badUnits.push_back({u, 1});
         },
         SortVerdict::Pass},
        {"BBB 100 of 100", [](auto& r) { r.maxBBPerDrive = 100, r.markCounts[0] = 100; }, SortVerdict::Fail},
        {"BBB 99 of 100", [](auto& r) { r.maxBBPerDrive = 100, r.markCounts[0] = 99; }, SortVerdict::Pass},
        {"too many table entries: left ungraded",
         [](auto& r) {
             // A bbNum of 64 leaves this die ungraded, so its nonzero bResult does not fail the
             // drive. Compare die 5 with bResult 0x02, which gives Fail.
             r.dies[2].bbNum = 64;
             r.dies[2].bResult = 1;
         },
         SortVerdict::Pass},
        {"cold drive, Advance on", [](auto& r) { r.tsad = 55; }, SortVerdict::Warning, false, {}, 1, 60},
        {"cold drive, Advance off", [](auto& r) { r.tsad = 55; }, SortVerdict::Pass, false, {}, 0, 60},
        {"tag die out of range", [](auto& r) { r.dies[0].tagDie = 64; }, SortVerdict::Fail},
    };
    // SCOPED_TRACE tags each failing expectation with the case name, since every case shares this
    // one test body.
    for (const GradeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRecords();
        UseGeometry({});
        sim::SimResultRun run = FixtureRun();
        c.run(run);
        // With noRun a null run pointer leaves the drive without result blocks, which gives
        // NoResult.
        auto d = ResultDrive(GetParam(), c.noRun ? nullptr : &run);
        // The fault hook runs after ResultDrive so the rule is added to the drive actually being
        // graded.
        if (c.drive)
            c.drive(*d);
        // The two cold-drive cases differ only here. A tsad of 55 under a limit of 60 gives
        // Warning with Advance_TH at 1 and Pass with it at 0.
        AP_RDT_Param.Advance_TH = c.advance;
        AP_RDT_Param.Advance_Thremal = c.thermalLimit;
        // 0x7777 is a sentinel, so the next check proves grading rewrote the port's row. With no
        // run the row comes back as 0, not as the sentinel.
        AP_RDT_Param.wRsltBlk[kSata][0][0] = 0x7777;
        EXPECT_EQ(GetEasySortResult(kSata), c.verdict);
        // The port's row is the scan's list, whatever it found.
        EXPECT_EQ(AP_RDT_Param.wRsltBlk[kSata][0][0], c.noRun ? 0 : run.dies[0].block);
    }
}

// Grading does more than return a verdict. It copies the run's mark counts, error-bit thresholds,
// loop counts and temperature into AP_Instance, and its limits into AP_RDT_Param.
TEST_P(EasySortTest, LeavesSummaryAndThresholds) {
    UseGeometry({});
    sim::SimResultRun run = FixtureRun();
    // The five mark counts land, in order, in the TBB, ECC, PF, EF and FBB summary slots checked
    // below.
    run.markCounts = {11, 12, 13, 14, 15};
    run.errBitTh = 41;
    run.slcErrBitTh = 31;
    run.totalLoops = 0x10003; // low half 3, minus 4 SLC loops: 65535
    run.slcLoops = 4;
    run.tsad = 77;
    run.maxBBPerPlane = 60;
    run.maxEFPerDrive = 9;
    ResultDrive(GetParam(), &run);
    EXPECT_EQ(GetEasySortResult(kSata), SortVerdict::Pass);
    const AP_Instance_T& inst = AP_Instance[kSata];
    EXPECT_EQ(inst.dwRdtSummary[kRdtTBB], 11u);
    EXPECT_EQ(inst.dwRdtSummary[kRdtECC], 12u);
    EXPECT_EQ(inst.dwRdtSummary[kRdtPF], 13u);
    EXPECT_EQ(inst.dwRdtSummary[kRdtEF], 14u);
    EXPECT_EQ(inst.dwRdtSummary[kRdtFBB], 15u);
    EXPECT_EQ(inst.ucRdtErrBitTh, 41);
    EXPECT_EQ(inst.ucRdtSlcErrBitTh, 31);
    EXPECT_EQ(inst.wRdtSlcLoops, 4);
    // 3 minus 4 reads back as 65535, so the subtraction wraps in 16 bits instead of stopping at
    // zero.
    EXPECT_EQ(inst.wRdtNonSlcLoops, 65535);
    EXPECT_EQ(inst.wRdtMaxTemp, 77);
    // The plane limit read from the run is visible through LoadSortThresholds and through
    // wRdtMaxBadBlockPerPlane. maxEFPerDrive reaches EraseBadperDrive.
    EXPECT_EQ(LoadSortThresholds().maxBBPerPlane, 60);
    EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerPlane, 60);
    EXPECT_EQ(AP_RDT_Param.EraseBadperDrive, 9);
}

// The name generator gives the two instantiations readable suffixes, Gdp and Rdt.
INSTANTIATE_TEST_SUITE_P(Modes, EasySortTest, ::testing::Values(sim::ControllerMode::Gdp, sim::ControllerMode::RdtSort),
                         [](const auto& info) { return info.param == sim::ControllerMode::Gdp ? "Gdp" : "Rdt"; });

// An unchanged fixture run must grade as Pass on each listed geometry. Different LUN, plane and
// page-size mixes are paired with either mode.
TEST_F(ResultDriveTest, GeometryVariantsGrade) {
    struct Case {
        ResultGeometry g;
        sim::ControllerMode mode;
    };
    for (const Case& c :
         {Case{{4, 2, 2, 2, 16}, sim::ControllerMode::RdtSort}, Case{{4, 2, 2, 2, 16}, sim::ControllerMode::Gdp},
          Case{{2, 2, 1, 4, 16}, sim::ControllerMode::Gdp}, Case{{2, 2, 1, 2, 8}, sim::ControllerMode::RdtSort}}) {
        // The trace prints the geometry and mode, so a failure names the variant that broke.
        SCOPED_TRACE(testing::Message() << int(c.g.luns) << " LUNs " << int(c.g.planes) << " planes " << c.g.pageKB
                                        << " KB " << sim::ModeName(c.mode));
        ResetRecords();
        UseGeometry(c.g);
        sim::SimResultRun run = FixtureRun();
        ResultDrive(c.mode, &run);
        EXPECT_EQ(GetEasySortResult(kSata), SortVerdict::Pass);
    }
}

// With 4 banks the highest bank is 3. The LUN-1 dies of banks 0 and 1 then sit in slots 3 + 1 + 0
// = 4 and 3 + 1 + 1 = 5.
TEST_F(ResultDriveTest, LunOneDieIsGradedFromTheSlotAboveTheHighestBank) {
    // 4 CEs x 2 LUNs on one channel: the LUN-1 die of UI bank 1 sits in bank slot 5.
    UseGeometry({1, 4, 2, 2, 16});
    sim::SimResultRun run = FixtureRun();
    // Only the LUN-1 die of CE 1 is given bResult 0x08, so a Fail verdict shows that slot 5 was
    // read and graded.
    for (auto& d : run.dies)
        if (d.ce == 1 && d.lun == 1)
            d.bResult = 0x08;
    ResultDrive(sim::ControllerMode::RdtSort, &run);
    EXPECT_EQ(GetEasySortResult(kSata), SortVerdict::Fail);
    EXPECT_NE(AP_RDT_Param.wRsltBlk[kSata][0][5], 0);
    // In the fixture's die order, dies[1] is LUN 1 of CE 0, so its block must land in slot 4.
    EXPECT_EQ(AP_RDT_Param.wRsltBlk[kSata][0][4], run.dies[1].block); // LUN 1 of CE 0
}

// RdtMarkRow maps each flash test result byte to a row; 0x20 and 0x00 both map to row 1. The rest
// of the test reads the mark page back from the drive.
TEST_F(ResultDriveTest, MarkResultRows) {
    struct Case {
        uint8_t flashTestResult;
        int row;
    };
    for (Case c : {Case{0x21, 78}, Case{0x20, 1}, Case{0x80, 103}, Case{0x50, 102}, Case{0x10, 100}, Case{0x0C, 91},
                   Case{0x00, 1}})
        EXPECT_EQ(RdtMarkRow(c.flashTestResult), c.row) << int(c.flashTestResult);

    UseGeometry({});
    sim::SimResultRun run = FixtureRun();
    run.flashTestResult = 0x21;
    auto d = ResultDrive(sim::ControllerMode::Gdp, &run);
    // The buffer holds four 16384-byte pages, enough for both slot values used below.
    std::vector<uint8_t> buffer(4 * 16384);
    EXPECT_EQ(VP_GetRDTMarkResult(kSata, buffer, 1, 1, run.dies[0].block), 78);
    // Row 78 is returned, but a non-pass row leaves bRDTMRsltFound clear.
    EXPECT_EQ(AP_Instance[kSata].bRDTMRsltFound, 0);
    // A page without "SORT" or a failed read gives 75; a pass keeps the block.
    EXPECT_EQ(VP_GetRDTMarkResult(kSata, buffer, 1, 1, 3), kRdtMarkReadFail);
    run.flashTestResult = 0x20;
    // The old result block is erased and every die's result moves to block 40. The run is reloaded
    // with the byte that maps to row 1, so the next read is a pass.
    d->EraseBlock(0, 0, run.dies[0].block);
    for (auto& die : run.dies)
        die.block = 40;
    ASSERT_TRUE(d->LoadResultRun(run));
    EXPECT_EQ(VP_GetRDTMarkResult(kSata, buffer, 0, 1, 40), 1);
    EXPECT_EQ(AP_Instance[kSata].bRDTMRsltFound, 1);
    EXPECT_EQ(AP_Instance[kSata].wRDTRsltBlock, 40);
    std::vector<uint8_t> small(8192);
    EXPECT_EQ(VP_GetRDTMarkResult(kSata, small, 1, 1, 40), kRdtMarkReadFail); // slot 1 is not in the buffer
}

// A BBB failure must log a line that names wRDTBadperDrive and its value. A bridge-attached port
// with the same run loaded still grades as NoResult.
TEST_F(ResultDriveTest, BbbFailureNamesItsLimitAndABridgePortHasNoResult) {
    UseGeometry({});
    sim::SimResultRun run = FixtureRun();
    run.maxBBPerDrive = 100;
    run.markCounts[0] = 100;
    ResultDrive(sim::ControllerMode::Gdp, &run);
    EXPECT_EQ(GetEasySortResult(kSata), SortVerdict::Fail);
    {
        // The log is read under logMutex, the lock that guards it.
        std::lock_guard lock(logMutex);
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.find("FailCount 3(AP_RDT_Param.wRDTBadperDrive = 100)") != std::string::npos;
        }));
    }
    // A bridge-path port answers neither mode query: nothing is graded.
    sim::SimDriveConfig cfg;
    // The bridge drive mirrors the fixture: Gdp mode, no factory bad blocks and the current
    // geometry. Only the path it is attached through differs.
    cfg.mode = sim::ControllerMode::Gdp;
    cfg.factoryBadPerMille = 0;
    cfg.geometry = SimGeometryOf();
    ASSERT_TRUE(AttachBridge(cfg)->LoadResultRun(run));
    EXPECT_EQ(GetEasySortResult(kBridge), SortVerdict::NoResult);
}

// SetProgramHang keeps the scan busy forever. GdpPollLimitScope caps polling at 5000 for this
// scope, so grading stops and reports NoResult instead of blocking the test.
TEST_F(ResultDriveTest, AScanThatStaysBusyEndsAtThePollLimitAsNoResult) {
    UseGeometry({});
    sim::SimResultRun run = FixtureRun();
    auto d = ResultDrive(sim::ControllerMode::RdtSort, &run);
    d->SetProgramHang(true);
    GdpPollLimitScope limit(5000);
    EXPECT_EQ(GetEasySortResult(kSata), SortVerdict::NoResult);
}

} // namespace

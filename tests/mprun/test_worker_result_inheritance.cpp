// The MP worker's result-block inheritance on a simulated drive that carries an earlier
// burn-in's results: the drive's result blocks reach the port's row of the program-wide
// table at once, the RDT mode accepts the drive through the real mark reader, and a failed
// mark ends the run with that reader's answer.
#include "mprun/port_worker.h"
#include "mprun/worker_registry.h"
#include "records/records.h"
#include "results/rdt_mark_result.h"
#include "results/result_drive_fixture.h"
#include "support/temp_dir.h"
#include "zavuv/port_buffers.h"

#include <gtest/gtest.h>

namespace {

using namespace result_test;

class NullUi : public PortWorkerUi {
public:
    void Caption(int, const std::string&) override {}
    void Gauge(int, int) override {}
    void Identifiers(int, const std::string&, const std::string&) override {}
    void Message(int, const std::string&) override {}
};

class WorkerInheritanceTest : public ResultDriveTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(AllocPortBuffers()); }
    static void TearDownTestSuite() { FreePortBuffers(); }
    WorkerInheritanceTest() {
        UseGeometry({});
        AP_Flash.wICBlock = kBlocks;
        run = FixtureRun();
        inputs->logPath = dir.path().string() + "/";
        inputs->mesLogRoot = dir.path();
        // The preformat item (row 9) brings the inheritance step; Download stays off.
        AP_INIState.enTestItemIndex[9] = 1;
        inputs->ticked[9] = true;
        inputs->tickedCount = 1;
    }
    ~WorkerInheritanceTest() override { std::memset(AP_RDT_Param.wRsltBlk, 0, sizeof AP_RDT_Param.wRsltBlk); }
    PortRunContext Run() {
        drive = ResultDrive(sim::ControllerMode::Gdp, &run);
        PortRunContext ctx;
        ctx.port = kSata;
        ctx.settings = std::make_unique<AP_INIState_T>(AP_INIState);
        ctx.inputs = inputs;
        ctx.ui = &ui;
        ctx.burnedSerialNum = "SN0001";
        EXPECT_EQ(ExecuteThread(ctx), THREAD_EXIT_DONE);
        return ctx;
    }
    void ExpectRowPublished() const {
        for (const auto& die : run.dies)
            EXPECT_EQ(AP_RDT_Param.wRsltBlk[kSata][die.channel][die.ce * geo.luns + die.lun], die.block)
                << int(die.channel) << "/" << int(die.ce);
    }

    testsupport::TempDir dir;
    std::shared_ptr<RunInputs> inputs = std::make_shared<RunInputs>();
    NullUi ui;
    sim::SimResultRun run;
    std::shared_ptr<sim::SimDrive> drive;
};

TEST_F(WorkerInheritanceTest, AutomaticInheritancePublishesTheDrivesResultBlocks) {
    AP_INIState.enAutoInherit = 1;
    const PortRunContext ctx = Run();
    EXPECT_TRUE(ctx.rsltBlkInherit);
    EXPECT_FALSE(Logged("Check sorting result fail"));
    ExpectRowPublished();
}

TEST_F(WorkerInheritanceTest, RdtInheritanceAcceptsOrRefusesTheDriveByItsMark) {
    AP_INIState.enInheritRDT = 1;
    {
        const PortRunContext ctx = Run();
        EXPECT_TRUE(ctx.rsltBlkInherit);
        EXPECT_FALSE(ctx.mesSortFail);
        ExpectRowPublished();
    }
    // The run found bad blocks over spec: the worker fails with the mark reader's own answer.
    run.flashTestResult = 0x02;
    bus.Detach("sata");
    const PortRunContext ctx = Run();
    std::vector<uint8_t> buffer(4 * 16384, 0);
    const sim::SimResultDie& die = run.dies[1];
    const int answer = VP_GetRDTMarkResult(kSata, buffer, die.channel, die.ce * geo.luns + die.lun, die.block);
    ASSERT_EQ(answer, 77); // P05
    EXPECT_FALSE(ctx.rsltBlkInherit);
    EXPECT_TRUE(ctx.mesSortFail);
    EXPECT_EQ(ctx.errorCode, answer);
}

} // namespace

// No lot starts by itself after a program start or an engineer's action: closed and started again
// with the last lot's drives in, the automatic start (EnAutoTest=3) waits for START and says why;
// the lot the station file keeps still tells when every drive was swapped since the start; START
// and Refresh still arm; an engineering action's rediscovery and a Port Mapping click after a lot
// arm nothing. Through the window on the demo's drives and the cart's.
#include "app/last_lot_file.h"
#include "auto_start_fixture.h"

#include "platform/station_owners.h"

#include <QAbstractButton>

namespace {

const QString kWaitsForStart = "the automatic start waits for START: the drives in the sockets may be the last lot's";

class AutoStartRestartTest : public AutoStartTest {
protected:
    AutoStartRestartTest() { in_ = {{1, "ssd1"}, {2, "ssd2"}, {3, "ssd3"}}; }
    // The first lot, armed by the operator's Refresh after the start, to its end.
    std::unique_ptr<TMainForm> FirstLot() {
        auto form = LineForm();
        EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
        Tick(*form);
        EXPECT_EQ(DailyLogLines().size(), 3u);
        AfterLot();
        return form;
    }
    qsizetype GateLines(qsizetype from = 0) const { return console_.mid(from).count(kWaitsForStart); }
};

enum class LotFile { Kept, Gone };

class RestartWithTheLotsDrivesTest : public AutoStartRestartTest, public ::testing::WithParamInterface<LotFile> {};

// Closed and started again with the last lot's drives in: no run, and the first pass says why. A
// reseat since the start changes nothing. Every drive swapped after the start: with the lot the
// station file keeps, that pass arms as after a run and the next lot runs once; without the file
// the automatic start still waits, and START runs the lot.
TEST_P(RestartWithTheLotsDrivesTest, NothingRunsUntilStartOrEveryDriveOfTheLotIsSwapped) {
    auto form = FirstLot();
    ASSERT_TRUE(std::filesystem::is_regular_file(Home() / app::kLastLotFile));
    if (GetParam() == LotFile::Gone)
        std::filesystem::remove(Home() / app::kLastLotFile);
    form = Restart(std::move(form));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    EXPECT_EQ(GateLines(), 1) << console_.join("\n").toStdString();
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));

    ASSERT_NO_FATAL_FAILURE(Swap(2, "ssd2"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    EXPECT_EQ(GateLines(), 2);

    ASSERT_NO_FATAL_FAILURE(SwapIn(1, "sys1"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(2, "new2"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(3, "sys3"));
    const qsizetype from = console_.size();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    if (GetParam() == LotFile::Kept) {
        EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
        EXPECT_EQ(GateLines(from), 0);
        ASSERT_NO_FATAL_FAILURE(Tick(*form));
    } else {
        EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
        EXPECT_EQ(GateLines(from), 1);
        ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
        Start(*form);
    }
    EXPECT_EQ(DailyLogLines().size(), 6u);
    AfterLot();
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    ExpectEveryDriveItsOwn();
}

INSTANTIATE_TEST_SUITE_P(Window, RestartWithTheLotsDrivesTest, ::testing::Values(LotFile::Kept, LotFile::Gone),
                         [](const ::testing::TestParamInfo<LotFile>& i) {
                             return i.param == LotFile::Kept ? "LotFileKept" : "LotFileGone";
                         });

// After a start, the operator's Refresh arms the automatic start as before: at once with the last
// lot's drives in (the operator's act), and, pressed with a drive missing, for the pass that finds
// it put in (no lot file kept).
TEST_F(AutoStartRestartTest, RefreshAfterAStartArmsTheAutomaticStart) {
    auto form = FirstLot();
    form = Restart(std::move(form));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    form->findChild<QAbstractButton*>("RefreshButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    EXPECT_EQ(DailyLogLines().size(), 6u);

    std::filesystem::remove(Home() / app::kLastLotFile);
    form = Restart(std::move(form));
    ASSERT_TRUE(scenario_->Fixture().Remove(Front(), 3));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_EQ(g_nPortConnectedNum, 2);
    form->findChild<QAbstractButton*>("RefreshButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    const qsizetype from = console_.size();
    ASSERT_TRUE(scenario_->Fixture().Insert(Front(), 3, "new3"));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    EXPECT_EQ(GateLines(from), 0);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    EXPECT_EQ(DailyLogLines().size(), 9u);
}

enum class Act { DelPartition, JumpToLoader, PortMapping };

class ActionAfterTheLotTest : public AutoStartRestartTest, public ::testing::WithParamInterface<Act> {};

// An action on the lot's drives (Del Partition; Jump to Loader, whose drives leave the bus at the
// program's own jump), whose end rediscovers the ports, or
// a Port Mapping click after the lot: its pass arms nothing, and nothing runs untouched.
TEST_P(ActionAfterTheLotTest, ItsRediscoveryStartsNoRun) {
    auto form = FirstLot();
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    const int passes = form->DiscoveryPasses();
    if (GetParam() == Act::DelPartition) {
        const settings::pages::ScopedPromptRecorder answer(settings::pages::PromptAnswer{false, QString("0")});
        form->DelPartitionClick();
        EXPECT_FALSE(answer.Texts().empty());
    } else if (GetParam() == Act::JumpToLoader) {
        const settings::pages::ScopedPromptRecorder answer(settings::pages::PromptAnswer{false, QString("0")});
        form->JumptoLoaderClick();
        EXPECT_FALSE(answer.Texts().empty());
    } else {
        form->findChild<QAbstractButton*>("PortMappingButton")->click();
    }
    ASSERT_TRUE(ProcessUntil(
        [&] { return form->DiscoveryPasses() > passes && !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
    EXPECT_EQ(g_nPortConnectedNum, 3);
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    // The operator's Refresh still arms it.
    form->findChild<QAbstractButton*>("RefreshButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    gZQGlobal.bAutoExecute = 0;
}

INSTANTIATE_TEST_SUITE_P(Window, ActionAfterTheLotTest,
                         ::testing::Values(Act::DelPartition, Act::JumpToLoader, Act::PortMapping),
                         [](const ::testing::TestParamInfo<Act>& i) {
                             return i.param == Act::DelPartition   ? "DelPartition"
                                    : i.param == Act::JumpToLoader ? "JumpToLoader"
                                                                   : "PortMapping";
                         });

// A last lot's file that is no lot (junk in its place) is set aside at the start with a message;
// the automatic start waits for START.
TEST_F(AutoStartRestartTest, AFileThatIsNoLotIsSetAsideAndTheStartWaitsForStart) {
    auto form = FirstLot();
    testsupport::WriteFile(Home() / app::kLastLotFile, std::string(64, '\0'));
    const std::size_t told = prompts_.Texts().size();
    form = Restart(std::move(form));
    const std::string head = "The last lot's file " + (Home() / app::kLastLotFile).string() + " is not used (";
    ASSERT_GT(prompts_.Texts().size(), told);
    EXPECT_EQ(prompts_.Texts()[told].toStdString().rfind(head, 0), 0u) << prompts_.Texts()[told].toStdString();
    EXPECT_FALSE(std::filesystem::exists(Home() / app::kLastLotFile));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    EXPECT_EQ(GateLines(), 1);
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
}

} // namespace

// The automatic start (EnAutoTest=3) knows a lot by its own drives: a port is changed when a drive
// put in after that port's own work ended does not report what the lot read from or wrote to the
// drive there. Drives swapped as their ports finish start the next lot once; the lot's own drives
// back by themselves (all of them, after every lot; dropped during the run; one pulled and put
// back) start none, and the window says which port keeps it waiting and why. Through the window
// on the demo's drives and the cart's, with drives that re-enumerate at their mode changes and
// drives that stay on the bus; every drive is read by IDENTIFY after every lot.
#include "auto_start_fixture.h"

#include "platform/station_owners.h"

#include <QRegularExpression>

namespace {

enum class Bus { Reenumerates, StaysOn };

class LotDrivesTest : public AutoStartTest {
protected:
    LotDrivesTest() { in_ = {{1, "ssd1"}, {2, "ssd2"}, {3, "ssd3"}}; }
    void UseBus(Bus bus) {
        if (bus == Bus::StaysOn)
            host_.reenumerateMs.reset();
    }
    std::unique_ptr<TMainForm> Line() {
        auto form = LineForm();
        KeepConsole(*form);
        return form;
    }
    // The automatic start's run, held at the flash module test of the drives named, until the
    // workers of the other ports have ended.
    void TickHeld(TMainForm& form, const std::vector<const char*>& held) {
        for (const char* d : held)
            HoldAt(d, 0x88); // its flash module test's flash ID read
        form.AutoTestTimerTimer();
        ASSERT_TRUE(ProcessUntil([&] {
            if (clock_.Waiting() != static_cast<int>(held.size()))
                return false;
            for (const auto& [port, name] : in_)
                if (std::find(held.begin(), held.end(), name) == held.end() && !WorkDone(form, port - 1))
                    return false;
            return true;
        }));
        ASSERT_EQ(form.bRunInProgress, 1);
    }
    // Every drive in the hub's ports leaves the bus and comes back with its power kept all along (a
    // hub reset that leaves its ports powered), the settle delays passing.
    void AllDropAndReturn(TMainForm& form) {
        for (int p = 1; p <= 3; ++p)
            ASSERT_TRUE(scenario_->Fixture().Unplug(Front(), p, sim::SimFixture::Detach::PowerKept));
        QCoreApplication::processEvents();
        for (int p = 1; p <= 3; ++p)
            ASSERT_TRUE(scenario_->Fixture().Plug(Front(), p));
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(Settle(form, 1500));
    }
    // The lines that say why the automatic start waits, since the from-th console line.
    QStringList Waits(qsizetype from = 0) const { return console_.mid(from).filter("the automatic start waits"); }
    // Those of the ports whose drives passed (a failed drive may still run the GDP program its
    // run loaded, or have left it: its own line says which).
    QStringList PassedPortsWaits(const QStringList& passed, qsizetype from) const {
        QStringList lines;
        for (const QString& line : Waits(from))
            for (const QString& p : passed)
                if (line.startsWith(p.left(8)))
                    lines << line;
        return lines;
    }
    static QString Wait(int port, const std::string& why) {
        return QString("Port(%1): the automatic start waits: it still holds the last lot's drive (%2)")
            .arg(port)
            .arg(QString::fromStdString(why));
    }
    // What keeps the automatic start waiting once the lot's drives come back by themselves: each
    // port whose drive passed reports the serial the lot wrote.
    static QStringList PassedWait() {
        QStringList lines;
        for (int p = 1; p <= 3; ++p)
            if (gPortDevInfo[p - 1].nExecuteStatus == 1)
                lines << Wait(p,
                              "reports " + std::string(gPortDevInfo[p - 1].sSerialNumber) + ", which this lot wrote");
        return lines;
    }
};

class SwapsAsPortsFinishTest : public LotDrivesTest, public ::testing::WithParamInterface<std::tuple<Bus, bool>> {};

// Ports 1 and 2 swapped while port 3 is still held at its flash module test; port 3 swapped before
// the run ends (the pass after the run arms), or after it (the pass its swap asks for arms; the
// pass after the run names port 3 as the one that waits). The next lot runs once, nothing else
// clicked, and no further one.
TEST_P(SwapsAsPortsFinishTest, TheLastSwapStartsTheNextLotOnce) {
    const auto [bus, lastDuringTheRun] = GetParam();
    UseBus(bus);
    auto form = Line();
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(TickHeld(*form, {"ssd3"}));
    ASSERT_NO_FATAL_FAILURE(SwapIn(1, "sys1"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(2, "new2"));
    clock_.Release();
    if (lastDuringTheRun) {
        // Port 3's drive is swapped as soon as its worker has ended, before the run's end is seen.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!WorkDone(*form, 2) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(form->bRunInProgress, 1);
        ASSERT_NO_FATAL_FAILURE(SwapIn(3, "sys3"));
    }
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }, kWholeRunMs));
    QCoreApplication::processEvents();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    AfterLot();
    if (!lastDuringTheRun) {
        EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
        EXPECT_EQ(Waits(), QStringList{Wait(3, "its drive was not taken out since its work ended")});
        ASSERT_NO_FATAL_FAILURE(SwapIn(3, "sys3"));
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    }
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    const qsizetype from = console_.size();
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    EXPECT_EQ(DailyLogLines().size(), 6u);
    AfterLot();
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    // The new lot's drives are the lot now: nothing keeps a port changed after it.
    EXPECT_EQ(Waits(from).size(), 0);
    ExpectEveryDriveItsOwn();
}

INSTANTIATE_TEST_SUITE_P(Window, SwapsAsPortsFinishTest,
                         ::testing::Combine(::testing::Values(Bus::Reenumerates, Bus::StaysOn), ::testing::Bool()),
                         [](const auto& i) {
                             return std::string(std::get<0>(i.param) == Bus::Reenumerates ? "Reenumerate" : "StayOn") +
                                    (std::get<1>(i.param) ? "LastDuringTheRun" : "LastAfterTheRun");
                         });

class DrivesBackByThemselvesTest : public LotDrivesTest, public ::testing::WithParamInterface<Bus> {};

// Every drive leaves the bus after the lot and comes back by itself: the passed drives report the
// serials the lot wrote, so no run (the failed one, whose loader reports no serial, counts as
// changed by its events); the same after the next lot, on every drive of the cart. A passed drive
// pulled and put back while the others are swapped: no run either.
TEST_P(DrivesBackByThemselvesTest, TheLotsOwnDrivesBackAfterItStartNoRun) {
    UseBus(GetParam());
    auto form = Line();
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    AfterLot();
    {
        SCOPED_TRACE("every drive back by itself after the first lot");
        const QStringList passed = PassedWait();
        ASSERT_EQ(passed.size(), 2); // the demo's second drive fails its flash module test
        ASSERT_NO_FATAL_FAILURE(AllDropAndReturn(*form));
        ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
        EXPECT_EQ(PassedPortsWaits(passed, 0), passed);
    }
    for (auto [port, drive] : {std::pair{1, "sys1"}, {2, "sys2"}, {3, "sys3"}})
        ASSERT_NO_FATAL_FAILURE(SwapIn(port, drive));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 6u);
    AfterLot();
    const QStringList passed = PassedWait();
    ASSERT_FALSE(passed.isEmpty());
    {
        SCOPED_TRACE("every drive back by itself after the second lot");
        const qsizetype from = console_.size();
        ASSERT_NO_FATAL_FAILURE(AllDropAndReturn(*form));
        ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
        EXPECT_EQ(PassedPortsWaits(passed, from), passed);
    }
    {
        SCOPED_TRACE("a passed drive pulled and put back, the others swapped");
        ASSERT_TRUE(passed.front().startsWith("Port(1)")) << passed.front().toStdString();
        const qsizetype from = console_.size();
        ASSERT_NO_FATAL_FAILURE(SwapIn(2, "new2"));
        ASSERT_NO_FATAL_FAILURE(SwapIn(3, "new3"));
        ASSERT_NO_FATAL_FAILURE(SwapIn(1, "sys1"));
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
        EXPECT_EQ(Waits(from), QStringList{passed.front()});
    }
    AfterLot();
    ExpectEveryDriveItsOwn();
}

// Every drive taken out while its worker works on it, back after the run's end: those pulls were
// during the ports' work, so no run.
TEST_P(DrivesBackByThemselvesTest, DrivesTakenOutDuringTheirWorkStartNoRun) {
    UseBus(GetParam());
    auto form = Line();
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(TickHeld(*form, {"ssd1", "ssd2", "ssd3"}));
    for (int p = 1; p <= 3; ++p)
        ASSERT_TRUE(scenario_->Fixture().Unplug(Front(), p));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    for (int p = 1; p <= 3; ++p)
        ASSERT_TRUE(scenario_->Fixture().Plug(Front(), p));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    const QStringList none = {Wait(1, "its drive was not taken out since its work ended"),
                              Wait(2, "its drive was not taken out since its work ended"),
                              Wait(3, "its drive was not taken out since its work ended")};
    EXPECT_EQ(Waits().mid(Waits().size() - 3), none);
    AfterLot();
    ExpectEveryDriveItsOwn();
}

INSTANTIATE_TEST_SUITE_P(Window, DrivesBackByThemselvesTest, ::testing::Values(Bus::Reenumerates, Bus::StaysOn),
                         [](const auto& i) { return i.param == Bus::Reenumerates ? "Reenumerate" : "StayOn"; });

// BarCodeInputMode 2. Every device box empty: START refuses every port ("Load SN is empty"), and
// the automatic start does not press it again by itself, not after the next pass either (the
// ports it started stay the lot). Then
// port 3's box alone is left empty: START refuses it and its drive gets nothing. The refused port
// is no part of the lot: the ports that ran swapped (their boxes typed anew, port 3's too), the
// next lot runs once, port 3 with its box's serial.
TEST_F(LotDrivesTest, APortStartRefusedIsNoPartOfTheLot) {
    SetKeys(Home() / "MPTOOL.ini", {{"BarCodeInputMode", "2"}, {"EnAutoAlignmentByPortMapping", "1"}});
    auto form = Line();
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    for (int p = 0; p < 3; ++p)
        ASSERT_EQ(gPortDevInfo[p].nExecuteStatus, 7) << p + 1;
    // A pass a device change of no lot's port asks for (the keyboard's) counts the three drives.
    ASSERT_TRUE(scenario_->Fixture().Unplug(Front(), 4));
    ASSERT_TRUE(scenario_->Fixture().Plug(Front(), 4));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    Type(Box(*form, 1), "BOXA0001");
    Type(Box(*form, 2), "BOXB0002");
    const std::size_t untouched = scenario_->Drive("ssd3")->WrittenPageCount();
    const std::size_t told = prompts_.Texts().size();
    Start(*form);
    ASSERT_EQ(DailyLogLines().size(), 6u);
    EXPECT_EQ(Told(told), std::vector<std::string>{"Load SN is empty,Port(3)"});
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 7);
    EXPECT_EQ(scenario_->Drive("ssd3")->WrittenPageCount(), untouched);
    AfterLot();
    ASSERT_NO_FATAL_FAILURE(SwapIn(1, "sys1"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(2, "new2"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    Type(Box(*form, 1), "BOXD0004", true);
    Type(Box(*form, 2), "BOXE0005", true);
    Type(Box(*form, 3), "BOXF0006", true);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 9u);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(std::string(gPortDevInfo[2].sSerialNumber), "BOXF0006");
    AfterLot();
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    ExpectEveryDriveItsOwn();
}

// A SORT lot (Download alone): no serial is written, and the drives come back by themselves after
// it; the drive that ran its system firmware before the lot reports the serial read from it then,
// so no run.
TEST_F(LotDrivesTest, ASortLotsOwnDrivesBackAfterItStartNoRun) {
    SetKeys(Home() / "MPTOOL.ini", {{"ToolMode", "1"}, {"RunSortingMode", "0"}});
    auto form = Line();
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    AfterLot();
    ASSERT_NO_FATAL_FAILURE(AllDropAndReturn(*form));
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    EXPECT_FALSE(Waits().isEmpty());
    ExpectEveryDriveItsOwn();
}

// A type-10 port (its path reads no serial: its events decide alone) beside two SATA-bridge ports:
// every drive back by itself after the lot, no run.
TEST_F(LotDrivesTest, ATypeTenPortBesideSataBridgesStartsNoRunWhenEveryDriveComesBack) {
    std::string text = testsupport::ReadFile(Home() / "sim" / "demo.scenario");
    const std::string sataBridge = "front = sata-bridge\nbridge = 1\n";
    const std::size_t at = text.find(sataBridge);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, sataBridge.size(), "front = vendor-bridge\n");
    UseScenario(text + Cart(), "front");
    NoteDrives();
    auto form = Line();
    ASSERT_EQ(gPortDevInfo[1].nChipType, 10);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    AfterLot();
    const QStringList passed = PassedWait();
    ASSERT_FALSE(passed.isEmpty());
    ASSERT_NO_FATAL_FAILURE(AllDropAndReturn(*form));
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    EXPECT_EQ(PassedPortsWaits(passed, 0), passed);
    ExpectEveryDriveItsOwn();
}

} // namespace

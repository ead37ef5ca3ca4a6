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
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWholeRunMs);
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
    const std::string during = "its drive was taken out during its work; START runs the drive in it";
    const QStringList taken = {Wait(1, during), Wait(2, during), Wait(3, during)};
    EXPECT_EQ(Waits().mid(Waits().size() - 3), taken);
    EXPECT_EQ(Waits().filter("not taken out"), QStringList{});
    AfterLot();
    ExpectEveryDriveItsOwn();
}

INSTANTIATE_TEST_SUITE_P(Window, DrivesBackByThemselvesTest, ::testing::Values(Bus::Reenumerates, Bus::StaysOn),
                         [](const auto& i) { return i.param == Bus::Reenumerates ? "Reenumerate" : "StayOn"; });

// A drive taken out of port 1 while its worker works on it and another put in: the worker ends
// with the time-out row, and the line says the drive was taken out during its work; the others,
// untouched, say theirs was not. No run.
TEST_F(LotDrivesTest, ADrivePulledDuringItsWorkAndReplacedIsToldSo) {
    auto form = Line();
    ASSERT_NO_FATAL_FAILURE(TickHeld(*form, {"ssd1"}));
    ASSERT_NO_FATAL_FAILURE(SwapIn(1, "sys1"));
    ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    AfterLot();
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    const std::string untouched = "its drive was not taken out since its work ended";
    EXPECT_EQ(Waits().mid(Waits().size() - 3),
              (QStringList{Wait(1, "its drive was taken out during its work; START runs the drive in it"),
                           Wait(2, untouched), Wait(3, untouched)}));
    ExpectEveryDriveItsOwn();
}

// The lot's passed drives put back into other ports of the station, the others swapped: the serial
// each reports tells the lot's drive of another port, so no run, and the line names that port.
enum class Mix { IntoTheFailedPort, Crossed };
class PassedDrivesMixedTest : public LotDrivesTest, public ::testing::WithParamInterface<Mix> {};

TEST_P(PassedDrivesMixedTest, APassedDriveInAnotherPortStartsNoRun) {
    auto form = Line();
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    AfterLot();
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_NE(gPortDevInfo[1].nExecuteStatus, 1); // the demo's second drive fails
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    const std::string first = gPortDevInfo[0].sSerialNumber, third = gPortDevInfo[2].sSerialNumber;
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(third.empty());
    const qsizetype from = console_.size();
    for (int p = 1; p <= 3; ++p)
        ASSERT_TRUE(scenario_->Fixture().Remove(Front(), p));
    QCoreApplication::processEvents();
    // The drives put in, by port.
    const std::map<int, const char*> put = GetParam() == Mix::IntoTheFailedPort
                                               ? std::map<int, const char*>{{1, "sys1"}, {2, "ssd1"}, {3, "sys3"}}
                                               : std::map<int, const char*>{{1, "ssd3"}, {2, "new2"}, {3, "ssd1"}};
    for (const auto& [port, drive] : put) {
        ASSERT_TRUE(scenario_->Fixture().Insert(Front(), port, drive));
        in_[port] = drive;
    }
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    const QStringList expected =
        GetParam() == Mix::IntoTheFailedPort
            ? QStringList{Wait(2, "reports " + first + ", which this lot wrote to its drive on port 1")}
            : QStringList{Wait(1, "reports " + third + ", which this lot wrote to its drive on port 3"),
                          Wait(3, "reports " + first + ", which this lot wrote to its drive on port 1")};
    EXPECT_EQ(Waits(from).mid(Waits(from).size() - expected.size()), expected);
    AfterLot();
    ExpectEveryDriveItsOwn();
}

INSTANTIATE_TEST_SUITE_P(Window, PassedDrivesMixedTest, ::testing::Values(Mix::IntoTheFailedPort, Mix::Crossed),
                         [](const auto& i) {
                             return i.param == Mix::IntoTheFailedPort ? "IntoTheFailedPort" : "Crossed";
                         });

// The lot's drives and the next all report one serial before START (a firmware's default): that
// serial tells none of them, so the next lot swapped in runs once, and no further one.
TEST_F(LotDrivesTest, DrivesThatAllReportOneSerialSwappedStartTheNextLotOnce) {
    std::string text = testsupport::ReadFile(Home() / "sim" / "demo.scenario");
    // Drives running their system firmware, as the cart's, all with the one serial.
    const auto drive = [](const std::string& name, const std::string& on, int seed) {
        return "[drive " + name + "]\non = " + on +
               "\nbridge = 13\nmode = system\nflash = wbg\nmodel = Dravo SSD 256GB\nserial = 0123456789\n"
               "firmware = VOR10\nsectors = 500118192\nseed = " +
               std::to_string(seed) + "\nresult-run = 1900\ndco = 32\nsealed-code = yes\nthermal = 0x0654\n";
    };
    std::string cart = Cart();
    for (int k = 1; k <= 3; ++k) {
        const std::string n = std::to_string(k);
        const std::string on = "[drive ssd" + n + "]\non = front:" + n + "\n";
        text.replace(text.find(on), on.size(), "[drive ssd" + n + "]\non = shelf\n");
        cart += drive("one" + n, "front:" + n, 50 + k) + drive("alt" + n, "shelf", 60 + k);
    }
    UseScenario(text + cart, "front");
    NoteDrives();
    in_ = {{1, "one1"}, {2, "one2"}, {3, "one3"}};
    auto form = Line();
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    AfterLot();
    for (int p = 1; p <= 3; ++p)
        ASSERT_NO_FATAL_FAILURE(SwapIn(p, ("alt" + std::to_string(p)).c_str()));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    EXPECT_EQ(Waits().filter("0123456789"), QStringList{});
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    EXPECT_EQ(DailyLogLines().size(), 6u);
    AfterLot();
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    // A pass a device change of no lot's port asks for (the keyboard's): the new lot's drives, put
    // in before it started, were not taken out since.
    const qsizetype from = console_.size();
    ASSERT_TRUE(scenario_->Fixture().Unplug(Front(), 4));
    ASSERT_TRUE(scenario_->Fixture().Plug(Front(), 4));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    const std::string untouched = "its drive was not taken out since its work ended";
    EXPECT_EQ(Waits(from), (QStringList{Wait(1, untouched), Wait(2, untouched), Wait(3, untouched)}));
    ExpectEveryDriveItsOwn();
}

// A serial the lot gave several drives on purpose: "Don't Auto Increase" (SNAutoInc 0: every drive
// the one serial), or one label the operator scanned for every drive. It tells every drive it was
// written to: the lot's drives back by themselves after a hub reset that kept their power report
// it and start no run. Every drive swapped for another (reporting a serial of its own): the next
// lot runs once, and no further one.
enum class GivenToSeveral { DontAutoIncrease, OneLabel };
enum class AfterTheLot { HubResetKeepingPower, EveryDriveSwapped };
class SerialGivenToSeveralTest : public LotDrivesTest,
                                 public ::testing::WithParamInterface<std::tuple<GivenToSeveral, AfterTheLot>> {};

TEST_P(SerialGivenToSeveralTest, TellsEveryDriveItWasWrittenTo) {
    const auto [given, after] = GetParam();
    if (given == GivenToSeveral::DontAutoIncrease) {
        SetKeys(Home() / "MPTOOL.ini", {{"SNAutoInc", "0"}});
    } else {
        SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
        OperatorAtPrompts([](int, int) -> std::optional<std::string> { return "LABEL0001"; });
    }
    auto form = Line();
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    AfterLot();
    // The passed drives (the demo's second fails) carry the one serial.
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    const std::string serial = gPortDevInfo[0].sSerialNumber;
    ASSERT_EQ(serial, given == GivenToSeveral::DontAutoIncrease ? "YW_000000001" : "LABEL0001");
    ASSERT_EQ(IdentifyOf(0).serial, serial);
    ASSERT_EQ(IdentifyOf(2).serial, serial);
    std::set<std::string> givenToSeveral = {serial};
    const qsizetype from = console_.size();
    if (after == AfterTheLot::HubResetKeepingPower) {
        ASSERT_NO_FATAL_FAILURE(AllDropAndReturn(*form));
        ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
        const QStringList passed = {Wait(1, "reports " + serial + ", which this lot wrote"),
                                    Wait(3, "reports " + serial + ", which this lot wrote")};
        EXPECT_EQ(PassedPortsWaits(passed, from), passed);
    } else {
        for (auto [port, drive] : {std::pair{1, "sys1"}, {2, "sys2"}, {3, "sys3"}})
            ASSERT_NO_FATAL_FAILURE(SwapIn(port, drive));
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
        ASSERT_NO_FATAL_FAILURE(Tick(*form));
        EXPECT_EQ(DailyLogLines().size(), 6u);
        AfterLot();
        // "Don't Auto Increase": the lot's end passed the counter, the next lot's one serial is the next.
        givenToSeveral.insert(gPortDevInfo[0].sSerialNumber);
        ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
        EXPECT_EQ(Waits(from).filter("which this lot wrote"), QStringList{});
    }
    AfterLot();
    ExpectEveryDriveItsOwn(givenToSeveral);
}

INSTANTIATE_TEST_SUITE_P(
    Window, SerialGivenToSeveralTest,
    ::testing::Combine(::testing::Values(GivenToSeveral::DontAutoIncrease, GivenToSeveral::OneLabel),
                       ::testing::Values(AfterTheLot::HubResetKeepingPower, AfterTheLot::EveryDriveSwapped)),
    [](const auto& i) {
        return std::string(std::get<0>(i.param) == GivenToSeveral::DontAutoIncrease ? "DontAutoIncrease" : "OneLabel") +
               (std::get<1>(i.param) == AfterTheLot::HubResetKeepingPower ? "HubReset" : "EveryDriveSwapped");
    });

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

// A SORT lot (Download alone): the drives come back by themselves after it, in the GDP program it
// left them in, so no run.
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

// The limit the README names: a SORT lot's own drives back after a power loss start again from
// their flash, in the SORT firmware the lot downloaded, which reports the drive's factory serial:
// the lot never read it from a drive in its loader, and one it read before START tells nothing once
// the lot wrote that drive another. No port holds a serial telling the lot's drives, so the lot runs
// again.
TEST_F(LotDrivesTest, ASortLotsOwnDrivesBackAfterAPowerLossRunAgain) {
    SetKeys(Home() / "MPTOOL.ini", {{"ToolMode", "1"}, {"RunSortingMode", "0"}});
    auto form = Line();
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    ASSERT_EQ(std::string(gPortDevInfo[0].sSerialNumber), "YW_000000001");
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    for (int p = 1; p <= 3; ++p)
        ASSERT_TRUE(scenario_->Fixture().Unplug(Front(), p));
    QCoreApplication::processEvents();
    for (int p = 1; p <= 3; ++p)
        ASSERT_TRUE(scenario_->Fixture().Plug(Front(), p));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    for (auto [port, drive] : {std::pair{1, "ssd1"}, {3, "ssd3"}}) {
        EXPECT_EQ(scenario_->Drive(drive)->Mode(), sim::ControllerMode::RdtSort) << drive;
        EXPECT_EQ(IdentifyOf(port - 1).serial, "VD100000000000000" + std::to_string(port));
    }
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    EXPECT_EQ(DailyLogLines().size(), 6u);
    // The limit's cost: the passed drives are written again, under new serials.
    EXPECT_EQ(std::string(gPortDevInfo[0].sSerialNumber), "YW_000000004");
}

// After a SORT lot, a drive whose SORT firmware reports the serial the lot wrote to its RDT page is
// the lot's own: port 1 gets a drive that runs its SORT firmware from flash and reports the serial
// the lot wrote to port 1's RDT page (as port 1's drive would after a power loss, where its SORT
// firmware reports that serial), the others are swapped. No run; port 1's line says why.
TEST_F(LotDrivesTest, ASortDriveReportingItsRdtPageSerialIsTheLots) {
    UseScenario(testsupport::ReadFile(Home() / "sim" / "demo.scenario") + Cart() +
                    "[drive sort1]\non = shelf\nbridge = 7\nmode = rdt\nflash-firmware = rdt\nflash = wbg\nserial = "
                    "YW_000000001\n"
                    "seed = 11\nresult-run = 1900\ndco = 32\nsealed-code = yes\nthermal = 0x0123\n",
                "front");
    NoteDrives();
    SetKeys(Home() / "MPTOOL.ini", {{"ToolMode", "1"}, {"RunSortingMode", "0"}});
    auto form = Line();
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    // The serial the lot wrote to port 1's RDT page.
    ASSERT_EQ(std::string(gPortDevInfo[0].sSerialNumber), "YW_000000001");
    AfterLot();
    const qsizetype from = console_.size();
    ASSERT_NO_FATAL_FAILURE(SwapIn(1, "sort1"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(2, "new2"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(3, "new3"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    EXPECT_EQ(Waits(from), QStringList{Wait(1, "reports YW_000000001, which this lot wrote")});
    AfterLot();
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

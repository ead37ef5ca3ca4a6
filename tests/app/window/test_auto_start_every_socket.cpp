// The automatic start (EnAutoTest=3) asks every socket of the hub, in the last lot or not, and
// after a program start says only what it saw: a passed drive put into a socket the lot did not
// have starts no run, in the same program and after a start with the kept lot; a kept lot's socket
// found empty at the start counts as emptied then (a drive put in since that reports a serial of
// no lot is new, one that reports none waits for START); a kept lot whose sockets this host names
// otherwise takes the sockets of its ports. Through the window on the demo's drives and the cart's,
// runs counted by the daily log's rows and by the pages each drive was written.
#include "app/last_lot_file.h"
#include "auto_start_fixture.h"

namespace {

class EverySocketTest : public AutoStartTest {
protected:
    // The lot's lines since the from-th console line.
    QStringList Waits(qsizetype from = 0) const { return console_.mid(from).filter("the automatic start waits"); }
    // The drives written by a run since NoteDrives.
    std::size_t Written(const char* drive) { return scenario_->Drive(drive)->WrittenPageCount(); }
    // The line of a passed drive put into a socket the lot did not have.
    static QString HoldsPassed(int port, const std::string& serial, int lotPort) {
        return QString("Port(%1): the automatic start waits: it holds a drive of the last lot (reports %2, which this "
                       "lot wrote to its drive on port %3)")
            .arg(port)
            .arg(QString::fromStdString(serial))
            .arg(lotPort);
    }
    static QString FoundEmpty(int port) {
        return QString("Port(%1): the automatic start waits for START: the program found its socket empty after it "
                       "started, and no serial is read from the drive in it now")
            .arg(port);
    }
    static QString MayHold(int port) {
        return QString("Port(%1): the automatic start waits (it may still hold the last lot's drive: nothing was "
                       "taken out of it since the program started)")
            .arg(port);
    }
};

enum class Then { SameProgram, AfterAStart };
class PassedDriveInAnotherSocketTest : public EverySocketTest, public ::testing::WithParamInterface<Then> {};

// START pressed by hand with port 3 empty: the lot is ports 1 and 2 (the demo's second drive
// fails). Its passed drive put into port 3 while the lot's ports get new drives: no run, and port
// 3's line names port 1, where the lot wrote it; the same after the program was closed and started
// again with the lot's drives in. Taken out for a new one: the next lot runs once.
TEST_P(PassedDriveInAnotherSocketTest, StartsNoRunAndTheLineNamesThePortTheLotWroteIt) {
    ASSERT_TRUE(scenario_->Fixture().Remove(Front(), 3));
    in_ = {{1, "ssd1"}, {2, "ssd2"}};
    auto form = DriveSwapTest::LineForm();
    KeepConsole(*form);
    ASSERT_EQ(g_nPortConnectedNum, 2);
    Start(*form);
    ASSERT_EQ(DailyLogLines().size(), 2u);
    AfterLot();
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_NE(gPortDevInfo[1].nExecuteStatus, 1);
    const std::string passed = gPortDevInfo[0].sSerialNumber;
    ASSERT_EQ(IdentifyOf(0).serial, passed);
    if (GetParam() == Then::AfterAStart) {
        form = Restart(std::move(form));
        EXPECT_EQ(g_nPortConnectedNum, 2);
    }
    const std::size_t writtenBefore = Written("ssd1");
    ASSERT_NO_FATAL_FAILURE(SwapIn(1, "sys1"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(2, "new2"));
    const qsizetype from = console_.size();
    ASSERT_NO_FATAL_FAILURE(PutIn(3, "ssd1"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_EQ(g_nPortConnectedNum, 3);
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    EXPECT_EQ(Written("ssd1"), writtenBefore);
    EXPECT_EQ(IdentifyOf(2).serial, passed);
    // The lot's ports were changed: port 3 alone keeps the station waiting.
    const QStringList waits = Waits(from).filter("Port(");
    ASSERT_FALSE(waits.isEmpty()) << console_.join("\n").toStdString();
    EXPECT_EQ(QStringList(waits.begin(), waits.begin() + 1), QStringList{HoldsPassed(3, passed, 1)});
    EXPECT_EQ(waits.filter("Port(1)").size() + waits.filter("Port(2)").size(), 0);

    ASSERT_NO_FATAL_FAILURE(SwapIn(3, "sys3"));
    ASSERT_NO_FATAL_FAILURE(NextLotRunsOnce(*form, 5));
    ExpectEveryDriveItsOwn();
}

INSTANTIATE_TEST_SUITE_P(Window, PassedDriveInAnotherSocketTest,
                         ::testing::Values(Then::SameProgram, Then::AfterAStart),
                         [](const auto& i) { return i.param == Then::SameProgram ? "SameProgram" : "AfterAStart"; });

// New drives for the cart that report no serial on their path: a blank drive in its loader behind
// a vendor bridge (type 10), whose path reads none either.
std::string SerialLessCart() {
    std::string s;
    for (int n = 1; n <= 3; ++n) {
        const std::string k = std::to_string(n);
        s += "[drive vb" + k +
             "]\non = shelf\nfront = vendor-bridge\nmode = loader\nflash = wbg\nserial = VD400000000000000" + k +
             "\nseed = 4" + k + "\nresult-run = 1900\ndco = 32\nsealed-code = yes\nthermal = 0x0321\n";
    }
    return s;
}

enum class Brought { DrivesWithSerials, DrivesWithoutSerial };
class EmptyAtTheStartTest : public EverySocketTest, public ::testing::WithParamInterface<Brought> {};

// The lot's drives taken out while the program was closed: its first pass finds the lot's sockets
// empty. Drives that report serials of no lot put in: the next lot runs once, and no line says a
// socket was not taken out or holds the last lot's drive. Drives whose serial no pass reads (a
// blank drive in its loader, a vendor bridge's path; the third reports one): nothing runs, each
// line says what the program saw, and START runs them.
TEST_P(EmptyAtTheStartTest, DrivesPutInSinceRunOnlyWhenTheirSerialsTellThemFromTheLots) {
    UseScenario(testsupport::ReadFile(Home() / "sim" / "demo.scenario") + Cart() + SerialLessCart(), "front");
    NoteDrives();
    in_ = {{1, "ssd1"}, {2, "ssd2"}, {3, "ssd3"}};
    auto form = LineForm();
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    AfterLot();
    form.reset();
    for (int p = 1; p <= 3; ++p)
        ASSERT_TRUE(scenario_->Fixture().Remove(Front(), p));
    in_.clear();
    form = Restart(std::move(form));
    ASSERT_EQ(g_nPortConnectedNum, 0);
    const qsizetype from = console_.size();
    const bool serials = GetParam() == Brought::DrivesWithSerials;
    const std::vector<const char*> drives =
        serials ? std::vector<const char*>{"sys1", "sys2", "sys3"} : std::vector<const char*>{"new1", "vb2", "sys3"};
    const std::size_t blank = Written("new1"), bridged = Written("vb2");
    for (int p = 1; p <= 3; ++p)
        ASSERT_NO_FATAL_FAILURE(PutIn(p, drives[static_cast<std::size_t>(p - 1)]));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_EQ(g_nPortConnectedNum, 3);
    EXPECT_EQ(Waits(from).filter("not taken out"), QStringList{});
    EXPECT_EQ(Waits(from).filter("last lot's drive"), QStringList{});
    if (serials) {
        EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
        EXPECT_EQ(Waits(from), QStringList{});
        ASSERT_NO_FATAL_FAILURE(Tick(*form));
    } else {
        ASSERT_EQ(gPortDevInfo[1].nChipType, 10);
        EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
        EXPECT_EQ(Waits(from), (QStringList{FoundEmpty(1), FoundEmpty(2), kWaitsForStart}));
        ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
        EXPECT_EQ(Written("new1"), blank);
        EXPECT_EQ(Written("vb2"), bridged);
        Start(*form);
    }
    EXPECT_EQ(DailyLogLines().size(), 6u);
    AfterLot();
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    ExpectEveryDriveItsOwn();
}

INSTANTIATE_TEST_SUITE_P(Window, EmptyAtTheStartTest,
                         ::testing::Values(Brought::DrivesWithSerials, Brought::DrivesWithoutSerial),
                         [](const auto& i) {
                             return i.param == Brought::DrivesWithSerials ? "DrivesWithSerials" : "DrivesWithoutSerial";
                         });

// The station file names the lot's sockets as this host does not (a file from another station,
// buses numbered in another order): each port of the lot takes the socket this host gives it. Started
// with the lot's drives in: the passed ones are told by their serials, the failed one may still be
// the lot's, and nothing runs; every drive swapped since the start: the next lot runs once.
TEST_F(EverySocketTest, AKeptLotsSocketsThisHostDoesNotHaveAreItsPortsSockets) {
    in_ = {{1, "ssd1"}, {2, "ssd2"}, {3, "ssd3"}};
    auto form = LineForm();
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    AfterLot();
    const std::string first = gPortDevInfo[0].sSerialNumber, third = gPortDevInfo[2].sSerialNumber;
    ASSERT_NE(gPortDevInfo[1].nExecuteStatus, 1);
    // Another station's bus numbers.
    const std::filesystem::path file = Home() / app::kLastLotFile;
    std::string text = testsupport::ReadFile(file);
    for (std::size_t at = text.find("Socket=1-"); at != std::string::npos; at = text.find("Socket=1-", at))
        text.replace(at, 9, "Socket=7-");
    testsupport::WriteFile(file, text);
    form = Restart(std::move(form));
    const auto own = [](int port, const std::string& serial) {
        return QString("Port(%1): the automatic start waits: it still holds the last lot's drive (reports %2, which "
                       "this lot wrote)")
            .arg(port)
            .arg(QString::fromStdString(serial));
    };
    EXPECT_EQ(Waits(), (QStringList{own(1, first), MayHold(2), own(3, third), kWaitsForStart}));
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    ASSERT_NO_FATAL_FAILURE(SwapIn(1, "sys1"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(2, "new2"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(3, "sys3"));
    ASSERT_NO_FATAL_FAILURE(NextLotRunsOnce(*form, 6));
    ExpectEveryDriveItsOwn();
}

// Every drive of the lot swapped: the automatic start is armed. Before it presses START the
// operator puts the lot's passed drive of port 1 into port 3 in place of the new one: the start
// is taken back and nothing runs; the new drive back in port 3 arms it again, and the next lot
// runs once.
TEST_F(EverySocketTest, APassedDrivePutInBeforeTheArmedStartPressesTakesItBack) {
    in_ = {{1, "ssd1"}, {2, "ssd2"}, {3, "ssd3"}};
    auto form = LineForm();
    KeepConsole(*form);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    AfterLot();
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    const std::string passed = gPortDevInfo[0].sSerialNumber;
    ASSERT_NO_FATAL_FAILURE(SwapIn(1, "sys1"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(2, "new2"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(3, "sys3"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    const std::size_t writtenBefore = Written("ssd1");
    const qsizetype from = console_.size();
    ASSERT_NO_FATAL_FAILURE(SwapIn(3, "ssd1"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    EXPECT_EQ(console_.mid(from).filter("taken back"),
              QStringList{QString("Port(3): the automatic start armed before is taken back: it holds a drive of the "
                                  "last lot (reports %1, which this lot wrote to its drive on port 1)")
                              .arg(QString::fromStdString(passed))});
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    EXPECT_EQ(Written("ssd1"), writtenBefore);
    ASSERT_NO_FATAL_FAILURE(SwapIn(3, "sys3"));
    ASSERT_NO_FATAL_FAILURE(NextLotRunsOnce(*form, 6));
    ExpectEveryDriveItsOwn();
}

} // namespace

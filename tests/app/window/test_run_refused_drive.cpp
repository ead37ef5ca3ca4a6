// A drive START refuses because it does not report the serial or WWN a run sent to it is asked
// for its label again, and is never numbered by the counter in the meantime: the pass after the
// refused run prompts its port, and a START that finds its slot still empty (the prompt
// cancelled, the automatic start before the pass) refuses it again and says why. Through the
// window on the demo's drives: the bar-code prompts, START, the automatic start, drives changed
// for others of the cart; then what each drive reports in IDENTIFY and what the daily log names.
#include "app/owed_values.h"
#include "drive_swap_fixture.h"

#include <QMetaObject>

namespace {

constexpr const char* kOwedScan3 =
    "The drive on Port(3) does not report SCAN3, which was sent to it: scan its label again";

class RefusedDriveTest : public DriveSwapTest {
protected:
    // The operator at the prompts: port 3 gets port3_ (nullopt: cancelled), the others
    // "<prefix><port>".
    void OperatorAnswers(std::string prefix = "SCAN") {
        OperatorAtPrompts([this, prefix](int port, int) -> std::optional<std::string> {
            if (port == 3)
                return port3_;
            return prefix + std::to_string(port);
        });
    }
    // The drive's next download fails at the table page after its information page (which
    // carries its serial and WWN): the drive holds them on that page but never boots them.
    void FailDownloadAfterItsSerial(const char* drive, int times = 1) {
        for (uint16_t block = 0; block < 4; ++block)
            scenario_->Drive(drive)->InjectPageProgramFailure({0, 0, block, wPageMap[24]}, times);
    }
    // Only port 3 runs; its drive's download fails after its serial went out.
    void Port3FailsAfterItsSerial(TMainForm& form) {
        PortCheckBox[0]->setChecked(false);
        PortCheckBox[1]->setChecked(false);
        FailDownloadAfterItsSerial("ssd3");
        Start(form);
        ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, -1);
        ASSERT_EQ(gPortDevInfo[2].nErrorCode, 10); // Download
        FailDownloadAfterItsSerial("ssd3", 0);
    }
    // START refuses port 3 with the messages told, and writes nothing to its drive.
    void StartRefusesPort3(TMainForm& form, const char* drive, const std::vector<std::string>& told) {
        ASSERT_NO_FATAL_FAILURE(StartRefuses(form, drive, told));
        EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 7);
    }
    // The automatic start a supervising script armed ("AutoExecute") presses START as the
    // refused run ends, before the pass its end asks for: its tick is handled first.
    void AutomaticStartBeforeThePass(TMainForm& form) {
        bool armed = true;
        const auto connection = QObject::connect(&form, &TMainForm::consoleLine, &form, [&](const QString& line) {
            if (!armed || !line.startsWith("Result:"))
                return;
            armed = false;
            form.PaserCmdLine({"vorlane", "AutoExecute"});
            QMetaObject::invokeMethod(
                &form, [&form] { form.AutoTestTimerTimer(); }, Qt::QueuedConnection);
        });
        form.findChild<QAbstractButton*>("ExecuteButton")->click();
        // The automatic start's run, then the pass after it.
        ASSERT_TRUE(ProcessUntil([&] { return !armed && gZQGlobal.bAutoExecute == 0 && form.bRunInProgress == 0; }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(ProcessUntil([&] { return !form.PassInProgress(); }));
        QObject::disconnect(connection);
    }
    std::vector<int> AskedSince(std::size_t from) const {
        return {asked_.begin() + static_cast<std::ptrdiff_t>(from), asked_.end()};
    }
    // The serial cells of the daily log's lines on a 1-based port.
    std::vector<std::string> LoggedOn(int port) const {
        std::vector<std::string> serials;
        for (const auto& cells : DailyLogLines())
            if (std::stoi(cells[1]) == port)
                serials.push_back(cells[4]);
        return serials;
    }
    static bool AnyCounterNumber(const std::vector<std::string>& serials) {
        for (const std::string& s : serials)
            if (s.rfind("YW_", 0) == 0)
                return true;
        return false;
    }

    std::optional<std::string> port3_ = "SCAN3";
};

enum class Road { ScannedAtThePass, PromptCancelled, AutomaticStartBeforeThePass };

struct RetryCase {
    const char* name;
    Road road;
};

void PrintTo(const RetryCase& c, std::ostream* os) {
    *os << c.name;
}

class ScannedDriveRetryTest : public RefusedDriveTest, public ::testing::WithParamInterface<RetryCase> {};

// EnBarCode: ssd3, scanned SCAN3, fails its download after the page carrying its serial. START
// to retry finds it does not report SCAN3, refuses it and the pass after the run asks for its
// label. The operator scans it at once; or cancels the prompt and presses START, or the
// automatic start presses START before the pass: refused again, with why, and asked again.
// The drive gets SCAN3 once it is scanned, never a counter number.
TEST_P(ScannedDriveRetryTest, TheDriveIsAskedForItsLabelAndNeverNumbered) {
    const RetryCase& c = GetParam();
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorAnswers();
    auto form = LineForm();
    ASSERT_NO_FATAL_FAILURE(Port3FailsAfterItsSerial(*form));
    ASSERT_EQ(InfoPageSerial("ssd3"), "SCAN3");

    // The operator cancels the first prompt after the refusal, or scans the label there.
    port3_ = c.road == Road::PromptCancelled ? std::nullopt : std::optional<std::string>("SCAN3");
    std::size_t asked = asked_.size();
    if (c.road == Road::AutomaticStartBeforeThePass) {
        const std::size_t from = prompts_.Texts().size();
        const std::size_t untouched = scenario_->Drive("ssd3")->WrittenPageCount();
        ASSERT_NO_FATAL_FAILURE(AutomaticStartBeforeThePass(*form));
        EXPECT_EQ(Told(from), (std::vector<std::string>{"Load SN is empty,Port(3)", kOwedScan3}));
        EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 7);
        EXPECT_EQ(scenario_->Drive("ssd3")->WrittenPageCount(), untouched);
    } else {
        ASSERT_NO_FATAL_FAILURE(StartRefusesPort3(*form, "ssd3", {"Load SN is empty,Port(3)"}));
    }
    EXPECT_EQ(AskedSince(asked), std::vector<int>{3});
    if (c.road == Road::PromptCancelled) {
        port3_ = "SCAN3";
        asked = asked_.size();
        ASSERT_NO_FATAL_FAILURE(StartRefusesPort3(*form, "ssd3", {kOwedScan3}));
        EXPECT_EQ(AskedSince(asked), std::vector<int>{3});
    }
    ASSERT_EQ(std::string(gPortDevInfo[2].sSerialNumber), "SCAN3");
    Start(*form);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(Booted("ssd3", 2).serial, "SCAN3");
    const std::vector<std::string> logged = LoggedOn(3);
    EXPECT_FALSE(AnyCounterNumber(logged)) << ::testing::PrintToString(logged);
    EXPECT_EQ(logged.back(), "SCAN3");
    EXPECT_EQ(app::OwedOperatorValue(2), ""); // the scan given settled it
}

INSTANTIATE_TEST_SUITE_P(Window, ScannedDriveRetryTest,
                         ::testing::Values(RetryCase{"ScannedAtThePass", Road::ScannedAtThePass},
                                           RetryCase{"PromptCancelled", Road::PromptCancelled},
                                           RetryCase{"AutomaticStartBeforeThePass", Road::AutomaticStartBeforeThePass}),
                         [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// The drive START refused leaves its port and the blank new3 comes in its place: the owed label
// went with ssd3. The pass asks new3; with its prompt cancelled, new3 takes the counter's number
// as any drive without a scan does, and ssd3 keeps SCAN3 alone.
TEST_F(RefusedDriveTest, TheOwedLabelLeavesWithTheRefusedDrive) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorAnswers();
    auto form = LineForm();
    ASSERT_NO_FATAL_FAILURE(Port3FailsAfterItsSerial(*form));
    port3_ = std::nullopt;
    ASSERT_NO_FATAL_FAILURE(StartRefusesPort3(*form, "ssd3", {"Load SN is empty,Port(3)"}));
    const std::size_t asked = asked_.size();
    ASSERT_NO_FATAL_FAILURE(Swap(3, "new3"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(AskedSince(asked), std::vector<int>{3});
    EXPECT_EQ(app::OwedOperatorValue(2), "");
    Start(*form);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(Booted("new3", 2).serial, "YW_000000001");
    EXPECT_EQ(InfoPageSerial("ssd3"), "SCAN3");
}

// EnAutoTest 3 on drives that stay on the bus: the automatic start runs port 3 alone, whose
// download fails after its serial went out. START on the three then refuses ssd3 and runs the
// others; the pass after that run asks for ssd3's label and arms nothing: the automatic start's
// ticks run no second lot.
TEST_F(RefusedDriveTest, ThePassAfterARefusalAsksTheLabelAndStartsNoSecondRun) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}, {"EnAutoTest", "3"}});
    host_.reenumerateMs.reset();
    OperatorAnswers();
    auto form = LineForm();
    // After the program's start the operator's Refresh arms the automatic start.
    form->findChild<QAbstractButton*>("RefreshButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    PortCheckBox[0]->setChecked(false);
    PortCheckBox[1]->setChecked(false);
    FailDownloadAfterItsSerial("ssd3");
    form->AutoTestTimerTimer();
    ASSERT_TRUE(ProcessUntil([&] { return form->RunCompleted() && form->bRunInProgress == 0; }, kWholeRunMs));
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, -1);
    FailDownloadAfterItsSerial("ssd3", 0);
    PortCheckBox[0]->setChecked(true);
    PortCheckBox[1]->setChecked(true);
    const std::size_t asked = asked_.size();
    ASSERT_NO_FATAL_FAILURE(StartRefusesPort3(*form, "ssd3", {"Load SN is empty,Port(3)"}));
    EXPECT_EQ(AskedSince(asked), std::vector<int>{3});
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    const std::size_t lines = DailyLogLines().size();
    for (int tick = 0; tick < 2; ++tick) {
        form->AutoTestTimerTimer();
        ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0 && !form->PassInProgress(); }));
    }
    EXPECT_EQ(DailyLogLines().size(), lines);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 7);
}

// EnWWNBarCode: ssd3 was written with its scanned WWN; while no device event reaches the window
// it is changed for the blank new3, and a pass another port's change starts finds port 3
// occupied. START asks the drive there for the WWN sent to the one before and refuses it; the
// prompt of the pass after the run is cancelled, and the next START refuses it again rather
// than give it the UID counter's number; scanned, new3 takes its own label.
TEST_F(RefusedDriveTest, ADriveChangedWithNoEventIsRefusedTheWwnSentToTheOneBefore) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnWWNBarCode", "1"}, {"UIDAutoInc", "1"}});
    port3_ = "AB0000003";
    OperatorAnswers("AB000000");
    auto form = LineForm();
    PortCheckBox[0]->setChecked(false);
    PortCheckBox[1]->setChecked(false);
    Start(*form);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    const std::string wwn3 = Booted("ssd3", 2).wwn;
    ASSERT_NE(wwn3.find("AB0000003"), std::string::npos) << wwn3;

    ASSERT_NO_FATAL_FAILURE(SwapUnseen(*form, 3, "new3"));
    ASSERT_EQ(std::string(gPortDevInfo[2].sWWN), "AB0000003"); // nothing told the pass

    port3_ = std::nullopt;
    std::size_t asked = asked_.size();
    ASSERT_NO_FATAL_FAILURE(StartRefusesPort3(*form, "new3", {"Load WWN is empty,Port(3)"}));
    EXPECT_EQ(AskedSince(asked), std::vector<int>{3});
    port3_ = "AB0000009";
    asked = asked_.size();
    ASSERT_NO_FATAL_FAILURE(StartRefusesPort3(
        *form, "new3",
        {"The drive on Port(3) does not report WWN AB0000003, which was sent to it: scan its label again"}));
    EXPECT_EQ(AskedSince(asked), std::vector<int>{3});
    Start(*form);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    const std::string wwnNew3 = Booted("new3", 2).wwn;
    EXPECT_NE(wwnNew3.find("AB0000009"), std::string::npos) << wwnNew3;
}

// A typed box (BarCodeInputMode 2), where an empty slot never meant the counter: ssd3's download
// fails after its box's serial went out; START to retry refuses it and empties its box, and
// the next START refuses the empty box until it is typed again.
TEST_F(RefusedDriveTest, ATypedBoxRefusedAtItsRetryIsNeverReplacedByTheCounter) {
    SetKeys(Home() / "MPTOOL.ini", {{"BarCodeInputMode", "2"}, {"EnAutoAlignmentByPortMapping", "1"}});
    auto form = LineForm();
    auto* box3 = form->findChild<QLineEdit*>("Device3_SN");
    Type(box3, "BOXC0003");
    ASSERT_NO_FATAL_FAILURE(Port3FailsAfterItsSerial(*form));
    ASSERT_EQ(InfoPageSerial("ssd3"), "BOXC0003");
    ASSERT_NO_FATAL_FAILURE(StartRefusesPort3(*form, "ssd3", {"Load SN is empty,Port(3)"}));
    EXPECT_EQ(box3->text().toStdString(), "");
    ASSERT_NO_FATAL_FAILURE(StartRefusesPort3(*form, "ssd3", {"Load SN is empty,Port(3)"}));
    Type(box3, "BOXC0003");
    Start(*form);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(Booted("ssd3", 2).serial, "BOXC0003");
    EXPECT_FALSE(AnyCounterNumber(LoggedOn(3))) << ::testing::PrintToString(LoggedOn(3));
}

// Firmware-update mode, where the drive's own serial is the source: ssd3 is updated keeping its
// serial, then changed for the blank new3 while no device event reaches the window. START
// refuses new3 the serial of the drive before, and the next START refuses it again: left in
// its loader it reports no serial of its own, and it is never numbered.
TEST_F(RefusedDriveTest, ADriveInItsLoaderInFirmwareUpdateModeIsRefusedAndNeverNumbered) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnUpdateFirmwareMode", "1"}});
    auto form = LineForm();
    PortCheckBox[0]->setChecked(false);
    PortCheckBox[1]->setChecked(false);
    Start(*form);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    ASSERT_EQ(Booted("ssd3", 2).serial, "VD1000000000000003");

    ASSERT_NO_FATAL_FAILURE(SwapUnseen(*form, 3, "new3"));
    ASSERT_NO_FATAL_FAILURE(StartRefusesPort3(*form, "new3", {"Load SN is empty,Port(3)"}));
    ASSERT_NO_FATAL_FAILURE(StartRefusesPort3(*form, "new3", {"Load SN is empty,Port(3)"}));
    EXPECT_FALSE(AnyCounterNumber(LoggedOn(3))) << ::testing::PrintToString(LoggedOn(3));
}

} // namespace

// A drive that leaves its port takes what the operator gave for it (its scan, its typed box, its
// own serial) with it, whenever it leaves: while other ports still run, while a prompt of a pass
// is open, inside the settle delay. Through the window on the demo's drives with others on the
// cart: START, the prompts, the fixture's removal and insertion of another drive, then what
// each drive reports in IDENTIFY and what the daily log names.
#include "drive_swap_fixture.h"
#include "mprun/port_run_fields.h"

#include <map>
#include <set>

namespace {

class DriveSwapsTest : public DriveSwapTest {
protected:
    // The operator scans "SCAN<port>-<n>" into each prompt, n counting the scans.
    void OperatorScans() {
        OperatorAtPrompts(
            [this](int port, int) { return "SCAN" + std::to_string(port) + "-" + std::to_string(++scans_); });
    }
    // Which drives report each serial, for the drives named (booted from what the runs wrote).
    std::map<std::string, std::set<std::string>> SerialsOn(const std::map<std::string, int>& drives) {
        std::map<std::string, std::set<std::string>> on;
        for (const auto& [drive, port] : drives)
            on[Booted(drive.c_str(), port).serial].insert(drive);
        return on;
    }
    std::vector<int> AskedSince(std::size_t from) const {
        return {asked_.begin() + static_cast<std::ptrdiff_t>(from), asked_.end()};
    }
    // The serial cells of the daily log's lines, each with the number of lines naming it.
    std::map<std::string, int> LoggedSerials() const {
        std::map<std::string, int> n;
        for (const auto& cells : DailyLogLines())
            ++n[cells[4]];
        return n;
    }
    // BarCodeInputMode 2 with the port mapping (ports 1-3 on Seq. 1-3), port 2 unticked, and the
    // boxes of ports 1 and 3 typed key by key: BOXA0001 and BOXC0003. The prompts (of further
    // identifiers) come before the boxes are typed.
    std::unique_ptr<TMainForm> BoxesTyped(std::vector<std::pair<std::string, std::string>> keys = {}) {
        keys.insert(keys.end(), {{"BarCodeInputMode", "2"}, {"EnAutoAlignmentByPortMapping", "1"}});
        SetKeys(Home() / "MPTOOL.ini", keys);
        auto form = LineForm();
        PortCheckBox[1]->setChecked(false);
        Type(Box(*form, 1), "BOXA0001");
        Type(Box(*form, 3), "BOXC0003");
        return form;
    }
    // The operator scans "<prefix><port>-<n>" into each prompt (of kind); once swapDuringPrompt_ is
    // set, the next prompt of port 3 stays open while port 1's drive is changed for new1.
    void OperatorSwapsDuringAPrompt(std::string prefix, int kind) {
        OperatorAtPrompts([this, prefix, kind](int port, int asked) -> std::optional<std::string> {
            EXPECT_EQ(asked, kind);
            if (port == 3 && std::exchange(swapDuringPrompt_, false))
                Swap(1, "new1");
            return prefix + std::to_string(port) + "-" + std::to_string(++scans_);
        });
    }
    // The operator pulls port 3's drive while its own worker runs, held as it loads its program
    // (before any serial goes out), and puts a blank drive in before the run ends: the worker
    // fails, its drive having stopped answering; the pass after the run follows.
    void PullPort3DuringItsOwnWorker(TMainForm& form, const char* pulled = "ssd3", const char* blank = "new3") {
        HoldAt(pulled, 0x87);
        ASSERT_NO_FATAL_FAILURE(StartUntilEnded(form, PortCheckBox[0]->isChecked() ? 0 : -1));
        ASSERT_NO_FATAL_FAILURE(Swap(3, blank));
        const int passes = form.DiscoveryPasses();
        ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(form));
        ASSERT_EQ(form.DiscoveryPasses(), passes + 1);
        ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, -1);
        // The failed run stays on the port's panel, as for a drive that stays plugged.
        EXPECT_NE(PortPanel[2]->Caption()->text().toStdString().find("Fail"), std::string::npos);
    }
    // The pass after the run asked port 3's new drive for its label (the fourth scan); START
    // with port 1 done gives new3 that label.
    void New3TakesItsOwnScan(TMainForm& form) {
        EXPECT_EQ(AskedSince(3), std::vector<int>{3});
        EXPECT_EQ(std::string(gPortDevInfo[2].sSerialNumber), "SCAN3-4");
        PortCheckBox[0]->setChecked(false);
        Start(form);
        ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
        EXPECT_EQ(Booted("new3", 2).serial, "SCAN3-4");
    }
    // The blank new3 on port 3 is refused its predecessor's box, and takes the label typed for it.
    void New3TakesOnlyItsOwnBox(TMainForm& form, QLineEdit* box3) {
        StartRefuses(form, "new3", {"Load SN is empty,Port(3)"});
        Type(box3, "BOXC0004");
        Start(form);
        ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
        EXPECT_EQ(Booted("new3", 2).serial, "BOXC0004");
    }
    static QLineEdit* Box(TMainForm& form, int seq) {
        return form.findChild<QLineEdit*>(QString("Device%1_SN").arg(seq));
    }
    int scans_ = 0;
    bool swapDuringPrompt_ = false;
};

// Port 3's drive passes while port 1's still runs; it is taken out and another put in. The run's
// end runs a pass, which asks for the new drive's label: the new drive gets its own scan.
TEST_F(DriveSwapsTest, ScannedDriveSwappedWhileAnotherPortStillRunsIsAskedAfterTheRun) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorScans();
    auto form = LineForm();
    ASSERT_EQ(asked_, (std::vector<int>{1, 2, 3}));
    HoldAt("ssd1", 0x87); // port 1's worker stops as it loads its program
    ASSERT_NO_FATAL_FAILURE(StartUntilEnded(*form, 2));
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    ASSERT_NO_FATAL_FAILURE(Swap(3, "new3"));
    const int passes = form->DiscoveryPasses();
    ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(*form));
    EXPECT_EQ(form->DiscoveryPasses(), passes + 1);
    ASSERT_NO_FATAL_FAILURE(New3TakesItsOwnScan(*form));
    EXPECT_EQ(InfoPageSerial("ssd3"), "SCAN3-3"); // the drive on the cart keeps its own
    EXPECT_EQ(LoggedSerials()["SCAN3-3"], 1);
    EXPECT_EQ(LoggedSerials()["SCAN3-4"], 1);
}

// While port 3's prompt of a pass is open, port 1's drive (written before) is taken out and another
// put in. The next pass finds port 1 occupied, but its drive was seen leaving: it is asked anew.
TEST_F(DriveSwapsTest, DriveSwappedWhileAPromptIsOpenIsAskedByTheNextPass) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorSwapsDuringAPrompt("SCAN", 1);
    auto form = LineForm();
    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);

    swapDuringPrompt_ = true;
    ASSERT_NO_FATAL_FAILURE(Swap(3, "new3"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_FALSE(swapDuringPrompt_);
    EXPECT_EQ(AskedSince(3), std::vector<int>{3});
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(AskedSince(3), (std::vector<int>{3, 1}));

    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    const auto on = SerialsOn({{"new1", 0}, {"new3", 2}});
    EXPECT_EQ(on, (std::map<std::string, std::set<std::string>>{{"SCAN1-5", {"new1"}}, {"SCAN3-4", {"new3"}}}));
    EXPECT_EQ(InfoPageSerial("ssd1"), "SCAN1-1");
    const auto logged = LoggedSerials();
    for (const char* serial : {"SCAN1-1", "SCAN3-3", "SCAN1-5", "SCAN3-4"})
        EXPECT_EQ(logged.count(serial) != 0 ? logged.at(serial) : 0, 1) << serial;
}

// A drive pulled and another plugged 50 or 150 ms apart: the one pass after the settle delay
// sees the port occupied, but the removal was seen; the new drive is asked for its own scan.
TEST_F(DriveSwapsTest, DriveSwappedInsideTheSettleDelayIsAskedForItsOwnScan) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorScans();
    auto form = LineForm();
    Start(*form);
    struct Case {
        int port;
        const char* drive;
        uint64_t apartMs;
    } cases[] = {{3, "new3", 50}, {1, "new1", 150}};
    for (const Case& c : cases) {
        const std::size_t asked = asked_.size();
        const int passes = form->DiscoveryPasses();
        ASSERT_NO_FATAL_FAILURE(Swap(c.port, c.drive, c.apartMs));
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        EXPECT_EQ(form->DiscoveryPasses(), passes + 1) << c.drive;
        EXPECT_EQ(AskedSince(asked), std::vector<int>{c.port}) << c.drive;
    }
    Start(*form);
    const auto on = SerialsOn({{"new1", 0}, {"new3", 2}});
    EXPECT_EQ(on, (std::map<std::string, std::set<std::string>>{{"SCAN1-5", {"new1"}}, {"SCAN3-4", {"new3"}}}));
    EXPECT_EQ(InfoPageSerial("ssd1"), "SCAN1-1");
    EXPECT_EQ(InfoPageSerial("ssd3"), "SCAN3-3");
}

// BarCodeInputMode 2, the boxes typed key by key: the drive written with its box's serial leaves
// while port 1 still runs, and later another inside the settle delay. Each time the box goes
// with it (a box typed since for the next drive would stay); the next drive takes only what is
// typed for it.
TEST_F(DriveSwapsTest, BoxSerialLeavesWithItsDriveDuringARunAndInsideTheSettleDelay) {
    auto form = BoxesTyped();
    QLineEdit *box1 = Box(*form, 1), *box3 = Box(*form, 3);
    HoldAt("ssd1", 0x87);
    ASSERT_NO_FATAL_FAILURE(StartUntilEnded(*form, 2));
    ASSERT_NO_FATAL_FAILURE(Swap(3, "new3"));
    ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(*form));
    EXPECT_EQ(InfoPageSerial("ssd3"), "BOXC0003");
    EXPECT_EQ(box3->text().toStdString(), "");
    EXPECT_EQ(box1->text().toStdString(), "BOXA0001"); // its drive stays

    PortCheckBox[0]->setChecked(false); // the drive on port 1 is done
    ASSERT_NO_FATAL_FAILURE(New3TakesOnlyItsOwnBox(*form, box3));

    ASSERT_NO_FATAL_FAILURE(Swap(3, "new2", 50));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(box3->text().toStdString(), "");
    StartRefuses(*form, "new2", {"Load SN is empty,Port(3)"});
}

// The labels of the next drives typed into the boxes while the written drives are still on their
// ports. The drives are changed one after the other, each seen by a pass (whose redraw puts the
// boxes into the records): each box keeps the label typed for the next drive, which takes it.
TEST_F(DriveSwapsTest, BoxTypedForTheNextDriveStaysWhenTheWrittenDriveLeaves) {
    auto form = BoxesTyped();
    QLineEdit *box1 = Box(*form, 1), *box3 = Box(*form, 3);
    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    Type(box1, "BOXA0002", true);
    Type(box3, "BOXC0004", true);
    for (const auto& [port, drive] : {std::pair{1, "new1"}, std::pair{3, "new3"}}) {
        ASSERT_NO_FATAL_FAILURE(Swap(port, drive));
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    }
    EXPECT_EQ(box1->text().toStdString(), "BOXA0002");
    EXPECT_EQ(box3->text().toStdString(), "BOXC0004");
    Start(*form);
    EXPECT_EQ(SerialsOn({{"new1", 0}, {"new3", 2}}),
              (std::map<std::string, std::set<std::string>>{{"BOXA0002", {"new1"}}, {"BOXC0004", {"new3"}}}));
    EXPECT_EQ(InfoPageSerial("ssd1"), "BOXA0001");
    EXPECT_EQ(InfoPageSerial("ssd3"), "BOXC0003");
}

// Mode 2 has no serial prompt: with EnPPID a pass asks each new drive's PPID. While port 3's
// PPID prompt is open, port 1's drive (written with its box) is changed: the next pass empties
// port 1 and its box, and asks the new drive's PPID.
TEST_F(DriveSwapsTest, BoxSerialLeavesWithItsDriveChangedWhileAPpidPromptIsOpen) {
    OperatorSwapsDuringAPrompt("PPID", 3);
    auto form = BoxesTyped({{"EnPPID", "1"}});
    ASSERT_EQ(asked_, (std::vector<int>{1, 2, 3}));
    QLineEdit* box1 = Box(*form, 1);
    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);

    swapDuringPrompt_ = true;
    ASSERT_NO_FATAL_FAILURE(Swap(3, "new3"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_FALSE(swapDuringPrompt_);
    EXPECT_EQ(box1->text().toStdString(), "BOXA0001"); // the pass saw port 1 before its drive left
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(AskedSince(3), (std::vector<int>{3, 1}));
    EXPECT_EQ(box1->text().toStdString(), "");
    EXPECT_EQ(std::string(gPortDevInfo[0].sPPID), "PPID1-5");
    StartRefuses(*form, "new1", {"Load SN is empty,Port(1)", "Load SN is empty,Port(3)"});
    EXPECT_EQ(InfoPageSerial("ssd1"), "BOXA0001");
}

// Firmware-update mode keeps each drive's own serial. Port 3's drive is updated while port 1's
// still runs, then changed for another drive running its firmware: the pass after the run reads
// the new drive's own serial, and START keeps it, not the one that left.
TEST_F(DriveSwapsTest, FirmwareUpdateDriveSwappedWhileAnotherPortStillRunsKeepsItsOwnSerial) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnUpdateFirmwareMode", "1"}});
    ASSERT_NO_FATAL_FAILURE(Swap(1, "sys1")); // before the window: port 1 holds a drive with firmware too
    auto form = LineForm();
    PortCheckBox[1]->setChecked(false);
    HoldAt("sys1", 0x87);
    ASSERT_NO_FATAL_FAILURE(StartUntilEnded(*form, 2));
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    ASSERT_NO_FATAL_FAILURE(Swap(3, "sys3"));
    ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(*form));
    EXPECT_EQ(InfoPageSerial("ssd3"), "VD1000000000000003");

    PortCheckBox[0]->setChecked(false);
    Start(*form);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(Booted("sys3", 2).serial, "VD3000000000000003");
    EXPECT_EQ(InfoPageSerial("sys3"), "VD3000000000000003");
}

// The events of a drive change are lost: the drive written with its box's serial is changed for
// a blank one, and a pass another port's change starts finds port 3 occupied by a drive that
// reports no serial. START asks the drive there for the serial it was to be given, refuses the
// port and forgets its box; the drive that reports its serial takes it again.
TEST_F(DriveSwapsTest, DriveChangedWithNoEventIsRefusedTheSerialSentToTheOneBefore) {
    auto form = BoxesTyped();
    QLineEdit* box3 = Box(*form, 3);
    Start(*form);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(Booted("ssd1", 0).serial, "BOXA0001"); // port 1's drive stays and reports its serial

    ASSERT_NO_FATAL_FAILURE(SwapUnseen(*form, 3, "new3"));
    ASSERT_EQ(std::string(gPortDevInfo[2].sSerialNumber), "BOXC0003"); // nothing told the pass
    StartRefuses(*form, "new3", {"Load SN is empty,Port(3)"});
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 7);
    EXPECT_EQ(box3->text().toStdString(), "");
    EXPECT_EQ(std::string(gPortDevInfo[2].sSerialNumber), "");
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(Booted("ssd1", 0).serial, "BOXA0001");
    EXPECT_EQ(InfoPageSerial("ssd3"), "BOXC0003");
}

// A hand pull during the port's own worker looks like the program's own re-enumeration while it
// happens; the pass after the run finds the failed run's drive no longer answering. The blank
// drive put in its place is asked for its own label, never given the scan of the one that left
// (which would carry it too once its label is scanned again).
TEST_F(DriveSwapsTest, DrivePulledDuringItsOwnWorkerTakesItsScanWithIt) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorScans();
    auto form = LineForm();
    ASSERT_EQ(asked_, (std::vector<int>{1, 2, 3}));
    PortCheckBox[1]->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(PullPort3DuringItsOwnWorker(*form));
    ASSERT_NO_FATAL_FAILURE(New3TakesItsOwnScan(*form));
    EXPECT_EQ(InfoPageSerial("ssd3"), ""); // the drive on the cart got nothing
    EXPECT_EQ(LoggedSerials().count("SCAN3-3"), 0u);
}

// The twins by the other sources of an operator's serial. BarCodeInputMode 2: the box typed for
// the drive that left goes with it (START refuses the new drive until its own is typed).
// Firmware-update mode: the serial the drive that left reported goes with it (START refuses the
// blank drive).
TEST_F(DriveSwapsTest, BoxAndOwnSerialLeaveWithADrivePulledDuringItsOwnWorker) {
    {
        SCOPED_TRACE("box");
        auto form = BoxesTyped();
        QLineEdit* box3 = Box(*form, 3);
        ASSERT_NO_FATAL_FAILURE(PullPort3DuringItsOwnWorker(*form));
        EXPECT_EQ(box3->text().toStdString(), "");
        EXPECT_EQ(Box(*form, 1)->text().toStdString(), "BOXA0001"); // its drive stays

        PortCheckBox[0]->setChecked(false);
        ASSERT_NO_FATAL_FAILURE(New3TakesOnlyItsOwnBox(*form, box3));
        form.reset();
        // The next case: a drive running its firmware on port 3, a blank one on the cart.
        ASSERT_TRUE(scenario_->Fixture().Remove(Front(), 3));
        ASSERT_TRUE(scenario_->Fixture().Insert(Front(), 3, "sys3"));
        ResetProgramState();
    }
    {
        SCOPED_TRACE("firmware update");
        std::filesystem::copy_file(VORLANE_SAMPLE_DIR "/MPTOOL.ini", Home() / "MPTOOL.ini",
                                   std::filesystem::copy_options::overwrite_existing);
        SetKeys(Home() / "MPTOOL.ini", {{"EnUpdateFirmwareMode", "1"}});
        auto form = LineForm();
        PortCheckBox[0]->setChecked(false);
        PortCheckBox[1]->setChecked(false);
        ASSERT_EQ(DriveSerialText(AP_Instance[2].sOldSN), "VD3000000000000003");
        ASSERT_NO_FATAL_FAILURE(PullPort3DuringItsOwnWorker(*form, "sys3", "new2"));
        EXPECT_EQ(DriveSerialText(AP_Instance[2].sOldSN), "");

        StartRefuses(*form, "new2", {"Load SN is empty,Port(3)"});
    }
}

// The program's own mode change: the fixture re-enumerates a drive (its USB device leaves and
// comes back under the socket's other-speed name) while its worker runs. ssd2 then fails its
// flash module test and stays in its loader, still answering; ssd1 passes. The pass after each
// run finds a drive that reports no serial under a renewed name, and keeps its record, its panel
// result and its serial; nothing is asked again.
TEST_F(DriveSwapsTest, DriveReenumeratedDuringItsOwnWorkerKeepsItsRecordAndResult) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorScans();
    auto form = LineForm();
    const struct {
        int port;
        const char* drive;
        int state;
        const char* shown;
    } cases[] = {{2, "ssd2", -1, "Flash Module Test Fail"}, {1, "ssd1", 1, "Pass"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        const int i = c.port - 1;
        for (int p = 0; p < 3; ++p)
            PortCheckBox[static_cast<std::size_t>(p)]->setChecked(p == i);
        HoldAt(c.drive, 0x87);
        ASSERT_NO_FATAL_FAILURE(StartUntilEnded(*form));
        ASSERT_TRUE(scenario_->Fixture().Reenumerate(Front(), c.port));
        QCoreApplication::processEvents();
        const int passes = form->DiscoveryPasses();
        ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(*form));
        EXPECT_EQ(form->DiscoveryPasses(), passes + 1);
        EXPECT_EQ(AskedSince(3), std::vector<int>{});
        EXPECT_EQ(gPortDevInfo[i].nExecuteStatus, c.state);
        EXPECT_EQ(std::string(gPortDevInfo[i].sSerialNumber),
                  "SCAN" + std::to_string(c.port) + "-" + std::to_string(c.port));
        EXPECT_NE(PortPanel[static_cast<std::size_t>(i)]->Caption()->text().toStdString().find(c.shown),
                  std::string::npos);
    }
}

// The twin by the "SN Bar Code" box, which only a station without drives offers: a lot with bar
// codes, every drive taken out (a pass finds the ports empty), the box unticked, new drives put
// in (a pass asks nothing with bar codes off), then the "Barcode" source chosen again and START
// with no pass between. The ports found empty took the scans with them: counter numbers.
TEST_F(DriveSwapsTest, DrivesTakenOutWhileBarCodesAreOffTakeTheScansWithThem) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorScans();
    auto form = LineForm();
    PortCheckBox[1]->setChecked(false);
    Start(*form);
    ASSERT_EQ(InfoPageSerial("ssd1"), "SCAN1-1");
    for (int port = 1; port <= 3; ++port)
        ASSERT_TRUE(scenario_->Fixture().Remove(Front(), port));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 200));
    ASSERT_EQ(g_nPortConnectedNum, 0);
    auto* barcodes = form->findChild<QAbstractButton*>("SN_BarCode_CB");
    ASSERT_TRUE(barcodes->isEnabled());
    barcodes->click();
    ASSERT_EQ(AP_INIState.EnBarCode, 0);
    for (const auto& [port, drive] : {std::pair{1, "new1"}, std::pair{2, "new2"}, std::pair{3, "new3"}})
        ASSERT_TRUE(scenario_->Fixture().Insert(Front(), port, drive));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    form->findChild<QAbstractButton*>("SNBarcodeRadioButton")->click();
    ASSERT_EQ(AP_INIState.EnBarCode, 1);

    const std::size_t asked = asked_.size();
    Start(*form);
    EXPECT_EQ(asked_.size(), asked);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    const auto on = SerialsOn({{"new1", 0}, {"new3", 2}});
    EXPECT_EQ(on.size(), 2u);
    for (const auto& [serial, drives] : on)
        EXPECT_EQ(serial.rfind("YW_", 0), 0u) << serial;
    EXPECT_EQ(LoggedSerials()["SCAN1-1"], 1);
    EXPECT_EQ(LoggedSerials()["SCAN3-3"], 1);
}

// A lot with bar codes, then "Pattern", port 1's drive replaced (a pass sees it go and the new
// one come, and asks nothing with bar codes off), then bar codes again ("Please reboot DUT to
// reload ..."), and START with no pass between: the switch to "Pattern" and the drive that left
// took the scans with them, so every drive takes the counter's next number. Serial and WWN.
TEST_F(DriveSwapsTest, PatternSwitchAndALeavingDriveTakeTheScansWithThem) {
    struct Case {
        const char* name;
        const char* barcodeKey;
        const char* patternButton;
        const char* barcodeButton;
        const char* told;
    } cases[] = {
        {"serial", "EnBarCode", "SNPatternRadioButton", "SNBarcodeRadioButton", "Please reboot DUT to reload SN!"},
        {"WWN", "EnWWNBarCode", "WWNPatternRadioButton", "WWNBarcodeRadioButton", "Please reboot DUT to reload WWN!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool wwn = c.barcodeKey == std::string("EnWWNBarCode");
        std::filesystem::copy_file(VORLANE_SAMPLE_DIR "/MPTOOL.ini", Home() / "MPTOOL.ini",
                                   std::filesystem::copy_options::overwrite_existing);
        SetKeys(Home() / "MPTOOL.ini", {{c.barcodeKey, "1"}, {"UIDAutoInc", "1"}});
        hand_.disconnect();
        OperatorAtPrompts([](int port, int kind) -> std::optional<std::string> {
            return (kind == 1 ? "SCAN" : "AB000000") + std::to_string(port);
        });
        auto form = LineForm();
        hand_.stop();
        ASSERT_EQ(asked_, (std::vector<int>{1, 2, 3}));
        asked_.clear();
        PortCheckBox[1]->setChecked(false);
        Start(*form);
        ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
        const std::string scan1 = wwn ? Booted("ssd1", 0).wwn : Booted("ssd1", 0).serial;
        EXPECT_NE(scan1.find(wwn ? "AB0000001" : "SCAN1"), std::string::npos) << scan1;

        form->findChild<QAbstractButton*>(c.patternButton)->click();
        ASSERT_TRUE(scenario_->Fixture().Remove(Front(), 1));
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 200));
        ASSERT_TRUE(scenario_->Fixture().Insert(Front(), 1, "new1"));
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        notices_.clear();
        form->findChild<QAbstractButton*>(c.barcodeButton)->click();
        EXPECT_EQ(notices_.texts(), std::vector<std::string>{c.told});

        Start(*form);
        EXPECT_TRUE(asked_.empty());
        ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
        ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
        const Identity on1 = Booted("new1", 0), on3 = Booted("ssd3", 2);
        EXPECT_NE(wwn ? on1.wwn : on1.serial, scan1);
        EXPECT_EQ((wwn ? on3.wwn : on3.serial).find(wwn ? "AB0000003" : "SCAN3"), std::string::npos);
        EXPECT_NE(wwn ? on1.wwn : on1.serial, wwn ? on3.wwn : on3.serial);
        // The drive on the cart keeps the scan; it was written once.
        if (!wwn) {
            EXPECT_EQ(LoggedSerials()["SCAN1"], 1);
        }
        form.reset();
        ASSERT_TRUE(scenario_->Fixture().Remove(Front(), 1)); // the next case starts with the first drive
        ASSERT_TRUE(scenario_->Fixture().Insert(Front(), 1, "ssd1"));
        ResetProgramState();
    }
}

} // namespace

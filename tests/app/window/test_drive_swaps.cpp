// A drive that leaves its port takes what the operator gave for it (its scan, its typed box, its
// own serial) with it, whenever it leaves: while other ports still run, while a prompt of a pass
// is open, inside the settle delay, while another port is worked on, during its own run. Only a
// mode change the program asked of the port's drive makes a removal the program's own. Through the window on the demo's
// drives with others on the cart: START, the prompts, the fixture's removal and insertion of another drive, then what
// each drive reports in IDENTIFY and what the daily log names.
#include "app/dialog_openers.h"
#include "app/engineering_frame.h"
#include "app/script_profile.h"
#include "dialogs/device_info_form.h"
#include "drive_swap_fixture.h"
#include "mprun/port_run_fields.h"
#include "platform/mode_change_windows.h"
#include "platform/station_owners.h"
#include "settings/pages/prompts.h"

#include <functional>
#include <map>
#include <set>

namespace {

namespace pages = settings::pages;

// Every swap test runs with device paths named after the drive and numbered as the kernel
// numbers its nodes (a freed /dev/sgN goes to whichever drive arrives next, in any socket), the
// drives re-enumerating at their own mode changes.
class DriveSwapsTest : public DriveSwapTest, public ::testing::WithParamInterface<bool> {
protected:
    DriveSwapsTest() { host_.numberedPaths = GetParam(); }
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
    // (before any serial goes out; its loader jump's re-enumeration has come and gone), and puts a
    // blank drive in before the run ends: the worker ends there, failed with the time-out row, and
    // writes nothing into the drive now in the socket (which the port's socket reaches); the pass
    // after the run follows.
    void PullPort3DuringItsOwnWorker(TMainForm& form, const char* pulled = "ssd3", const char* blank = "new3") {
        HoldAt(pulled, 0x87);
        ASSERT_NO_FATAL_FAILURE(StartUntilEnded(form, PortCheckBox[0]->isChecked() ? 0 : -1));
        const std::size_t blankPages = scenario_->Drive(blank)->WrittenPageCount(); // its earlier burn-in's
        ASSERT_NO_FATAL_FAILURE(Swap(3, blank));
        const int passes = form.DiscoveryPasses();
        ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(form));
        ASSERT_EQ(form.DiscoveryPasses(), passes + 1);
        ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, -1);
        EXPECT_EQ(gPortDevInfo[2].nErrorCode, 46);
        EXPECT_EQ(scenario_->Drive(blank)->WrittenPageCount(), blankPages);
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
    int scans_ = 0;
    bool swapDuringPrompt_ = false;
};

// Port 3's drive passes while port 1's still runs; it is taken out and another put in. The run's
// end runs a pass, which asks for the new drive's label: the new drive gets its own scan.
TEST_P(DriveSwapsTest, ScannedDriveSwappedWhileAnotherPortStillRunsIsAskedAfterTheRun) {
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
TEST_P(DriveSwapsTest, DriveSwappedWhileAPromptIsOpenIsAskedByTheNextPass) {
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
TEST_P(DriveSwapsTest, DriveSwappedInsideTheSettleDelayIsAskedForItsOwnScan) {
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
TEST_P(DriveSwapsTest, BoxSerialLeavesWithItsDriveDuringARunAndInsideTheSettleDelay) {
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
TEST_P(DriveSwapsTest, BoxTypedForTheNextDriveStaysWhenTheWrittenDriveLeaves) {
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
TEST_P(DriveSwapsTest, BoxSerialLeavesWithItsDriveChangedWhileAPpidPromptIsOpen) {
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
TEST_P(DriveSwapsTest, FirmwareUpdateDriveSwappedWhileAnotherPortStillRunsKeepsItsOwnSerial) {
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
TEST_P(DriveSwapsTest, DriveChangedWithNoEventIsRefusedTheSerialSentToTheOneBefore) {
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
TEST_P(DriveSwapsTest, DrivePulledDuringItsOwnWorkerTakesItsScanWithIt) {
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
TEST_P(DriveSwapsTest, BoxAndOwnSerialLeaveWithADrivePulledDuringItsOwnWorker) {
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

// The program's own mode changes re-enumerate the drive many times while its worker runs (its
// USB device leaves and comes back at the socket's other speed). ssd2 then fails its flash module
// test and stays in its loader, still answering; ssd1 passes; and ssd1 passes again with every
// removal read after the drive's return (late). The pass after each run finds a drive that
// reports no serial under a renewed name, and keeps its record, its panel result and its serial;
// nothing is asked again.
TEST_P(DriveSwapsTest, DriveReenumeratedByItsOwnModeChangesKeepsItsRecordAndResult) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorScans();
    auto form = LineForm();
    const struct {
        const char* name;
        int port;
        const char* drive;
        bool late;
        int state;
        const char* shown;
    } cases[] = {{"failing", 2, "ssd2", false, -1, "Flash Module Test Fail"},
                 {"passing", 1, "ssd1", false, 1, "Pass"},
                 {"passing, removals read late", 1, "ssd1", true, 1, "Pass"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.lateRemoval = c.late;
        scenario_->Fixture().SetHostEvents(host_);
        const int i = c.port - 1;
        for (int p = 0; p < 3; ++p)
            PortCheckBox[static_cast<std::size_t>(p)]->setChecked(p == i);
        const uint32_t before = scenario_->Drive(c.drive)->Reenumerations();
        const int passes = form->DiscoveryPasses();
        Start(*form);
        EXPECT_GT(scenario_->Drive(c.drive)->Reenumerations(), before);
        // Its re-enumerations were the run's own: no pass follows the run; the next one keeps
        // the drive's record.
        EXPECT_EQ(form->DiscoveryPasses(), passes);
        ASSERT_NO_FATAL_FAILURE(Pass(*form));
        EXPECT_EQ(AskedSince(3), std::vector<int>{});
        EXPECT_EQ(gPortDevInfo[i].nExecuteStatus, c.state);
        EXPECT_EQ(std::string(gPortDevInfo[i].sSerialNumber),
                  "SCAN" + std::to_string(c.port) + "-" + std::to_string(c.port));
        EXPECT_NE(PortPanel[static_cast<std::size_t>(i)]->Caption()->text().toStdString().find(c.shown),
                  std::string::npos);
    }
    EXPECT_EQ(Booted("ssd1", 0).serial, "SCAN1-1");
}

// Drives that stay on the bus at their jumps. A run's jumps close their windows with the waits
// for the drive, and a loader jump nothing waits for (Jump to Loader's event 10) with its action:
// the drive re-enumerating (its removal and arrival) right after either is the operator's, and
// the pass asks again.
TEST_P(DriveSwapsTest, ARemovalAfterTheModeChangesWindowIsTheOperators) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorScans();
    host_.reenumerateMs.reset();
    auto form = LineForm();
    PortCheckBox[1]->setChecked(false);
    PortCheckBox[2]->setChecked(false);
    const auto run = [&] {
        Start(*form);
        ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    };
    const auto jump = [&] {
        WithAnswer("1", [&] { form->JumptoLoaderClick(); });
        ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
    };
    const struct {
        const char* name;
        std::function<void()> work;
    } cases[] = {{"right after a run", run}, {"right after a loader jump", jump}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.work());
        const std::size_t asked = asked_.size();
        ASSERT_TRUE(scenario_->Fixture().Reenumerate(Front(), 1));
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        EXPECT_EQ(AskedSince(asked), std::vector<int>{1});
    }
}

// While another port is worked on, port 1's drive is taken out and another put in: port 3's
// result window (Detail info), its sorting grading with the GDP load, its Device Info, a save-all,
// a SORT status check, the port prompts of Dump DPD, Erase All Data and Jump to Loader. Only the
// mode changes asked of port 1's own drive would make the removal the program's: the pass after
// asks the new drive for its label, and the record holds no scan of the drive that left.
TEST_P(DriveSwapsTest, ADriveSwappedWhileAnotherPortIsWorkedOnIsAsked) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorScans();
    auto form = LineForm();
    form->SetEngineeringMode(true);
    g_bSettingsUnlocked = 1;
    app::UnlockWindowControls(*form);
    const DialogOpeners dialogs = Dialogs();
    const char* cart[] = {"new1", "ssd1"};
    int swaps = 0;
    const auto next = [&] { return cart[swaps++ % 2]; };
    // The swap inside a dialog of the work (Detail info opens the result window over it).
    const auto swapInDialog = [&] {
        Dialogs().rdtDetail = [&](QWidget*, int port, const QString&) {
            EXPECT_EQ(port, 2);
            Swap(1, next());
        };
    };
    const auto swapAtPortPrompt = [&](std::function<void()> open) {
        const pages::PromptAnswerer before = pages::SetPromptAnswerer([&](const pages::PromptRequest& r) {
            if (r.kind == pages::PromptRequest::Kind::Input && r.text.contains("port number"))
                Swap(1, next());
            return pages::PromptAnswer{}; // cancelled
        });
        open();
        pages::SetPromptAnswerer(before);
    };
    // The swap while the work waits for port 3's drive.
    const auto swapWhileHeld = [&](std::function<void()> start) {
        HoldAt("ssd3", std::nullopt);
        std::thread hand = SwapWhenHeld(1, next());
        start();
        ASSERT_TRUE(ProcessUntil([&] { return clock_.Waiting() == 0 && !platform::Owners().AnyHeld(); }));
        hand.join();
        QCoreApplication::processEvents();
    };
    form->findChild<QAbstractButton*>("Get_EasySR_Btn")->click(); // a Scan Sort Result fills the boxes
    ASSERT_TRUE(ProcessUntil([&] { return !platform::Owners().AnyHeld(); }));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    TDeviceInfoForm deviceInfo;
    const struct {
        const char* name;
        std::function<void()> work;
        std::vector<int> asked = {1}; // Jump to Loader ends with a Refresh, which asks every drive
    } works[] = {
        {"the result window",
         [&] {
             // Detail info of port 3's box, as a Scan Sort Result left it.
             QPushButton* detail = nullptr;
             for (QPushButton* b : form->Main_SR_Btn)
                 if (b != nullptr && b->property("tag").toInt() == 2 && b->isEnabled())
                     detail = b;
             ASSERT_NE(detail, nullptr);
             swapInDialog();
             detail->click();
         }},
        {"the sorting grading",
         [&] {
             swapInDialog();
             StyletSortResultBtn[2]->click();
         }},
        {"Device Info",
         [&] {
             DeviceInfoForm = &deviceInfo;
             QTimer::singleShot(0, [&] {
                 Swap(1, next());
                 deviceInfo.reject();
             });
             PortBitBtn[2]->click();
             DeviceInfoForm = nullptr;
         }},
        {"a save-all",
         [&] { swapWhileHeld([&] { form->findChild<QAbstractButton*>("Get_SaveAllSR_Btn")->click(); }); }},
        {"a SORT status check", [&] { swapWhileHeld([&] { form->SORTStatusClick(); }); }},
        {"Dump DPD's port prompt", [&] { swapAtPortPrompt([&] { form->DumpDPDClick(); }); }},
        {"Erase All Data's port prompt",
         [&] { swapAtPortPrompt([&] { form->findChild<QAbstractButton*>("EraseAllData_Btn")->click(); }); }},
        {"Jump to Loader's port prompt", [&] { swapAtPortPrompt([&] { form->JumptoLoaderClick(); }); }, {1, 2, 3}},
    };
    for (const auto& w : works) {
        SCOPED_TRACE(w.name);
        const int before = swaps;
        const std::size_t asked = asked_.size();
        const std::string scan = gPortDevInfo[0].sSerialNumber;
        w.work();
        ASSERT_EQ(swaps, before + 1);
        ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        EXPECT_EQ(AskedSince(asked), w.asked);
        const std::string now = gPortDevInfo[0].sSerialNumber;
        EXPECT_NE(now, scan);
        EXPECT_EQ(now.rfind("SCAN1-", 0), 0u) << now;
    }
    Dialogs() = dialogs;
}

// A drive pulled during its own run after its scanned serial and WWN went out to it (the worker
// held at its first table read under the system firmware): its worker ends there, failed with the
// time-out row, and writes nothing into the drive put in its place, which is asked for its own
// label and WWN; the drive that left keeps what it was given, no value is on two drives.
TEST_P(DriveSwapsTest, DrivePulledAfterItsScansWentOutTakesThemWithIt) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}, {"EnWWNBarCode", "1"}});
    OperatorAtPrompts([this](int port, int kind) -> std::optional<std::string> {
        ++scans_;
        return kind == 1 ? "SCAN" + std::to_string(port) + "-" + std::to_string(scans_)
                         : "AB00000" + std::to_string(port) + std::to_string(scans_);
    });
    auto form = LineForm();
    PortCheckBox[0]->setChecked(false);
    PortCheckBox[1]->setChecked(false);
    const std::string scan3 = gPortDevInfo[2].sSerialNumber, wwn3 = gPortDevInfo[2].sWWN;
    HoldAt("ssd3", 0x04);
    ASSERT_NO_FATAL_FAILURE(StartUntilEnded(*form));
    const std::size_t written = scenario_->Drive("ssd3")->WrittenPageCount();
    const std::size_t blank = scenario_->Drive("new3")->WrittenPageCount(); // its earlier burn-in's
    ASSERT_NO_FATAL_FAILURE(Swap(3, "new3"));
    const std::size_t asked = asked_.size();
    ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(*form));
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, -1);
    EXPECT_EQ(gPortDevInfo[2].nErrorCode, 46);
    EXPECT_EQ(scenario_->Drive("new3")->WrittenPageCount(), blank);
    EXPECT_EQ(scenario_->Drive("ssd3")->WrittenPageCount(), written);
    EXPECT_EQ(AskedSince(asked), (std::vector<int>{3, 3}));
    EXPECT_NE(std::string(gPortDevInfo[2].sSerialNumber), scan3);
    EXPECT_NE(std::string(gPortDevInfo[2].sWWN), wwn3);
    Start(*form);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    const Identity on3 = Booted("new3", 2);
    EXPECT_EQ(on3.serial, std::string(gPortDevInfo[2].sSerialNumber));
    EXPECT_NE(on3.serial, scan3);
    EXPECT_EQ(on3.wwn.find(wwn3), std::string::npos);
    EXPECT_EQ(InfoPageSerial("ssd3"), scan3);
}

// START inside the settle delay, where the window's own button is disabled but a K button's
// restart presses it: a drive taken out and another put in after its run, and a drive taken out
// right after a loader jump nothing waits for (Jump to Loader; its window closed with the
// action), both the operator's removals, are both empty for this run: no worker starts on their
// ports, nothing is written to the drive there, no line is logged; the pass after asks port 1's
// new drive its label.
TEST_P(DriveSwapsTest, StartInsideTheSettleDelayLeavesRemovedDrivesAlone) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorScans();
    host_.reenumerateMs.reset(); // the jumps take no drive off the bus
    auto form = LineForm();
    PortCheckBox[1]->setChecked(false);
    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    WithAnswer("3", [&] { form->JumptoLoaderClick(); });
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
    ASSERT_TRUE(scenario_->Fixture().Remove(Front(), 3));
    QCoreApplication::processEvents();
    ASSERT_FALSE(platform::RemovalPending(2));
    ASSERT_NO_FATAL_FAILURE(Swap(1, "new1"));
    const std::size_t untouched = scenario_->Drive("new1")->WrittenPageCount();
    const std::size_t lines = DailyLogLines().size();
    const std::size_t asked = asked_.size();
    ASSERT_FALSE(form->findChild<QAbstractButton*>("ExecuteButton")->isEnabled());
    form->ExecuteButtonClick();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0 && !platform::Owners().AnyHeld(); }));
    EXPECT_EQ(scenario_->Drive("new1")->WrittenPageCount(), untouched);
    EXPECT_EQ(DailyLogLines().size(), lines);
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(AskedSince(asked), std::vector<int>{1});
    EXPECT_EQ(gPortDevInfo[2].nPortChipConnect, 0);
}

// The twin by the "SN Bar Code" box, which only a station without drives offers: a lot with bar
// codes, every drive taken out (a pass finds the ports empty), the box unticked, new drives put
// in (a pass asks nothing with bar codes off), then the "Barcode" source chosen again and START
// with no pass between. The ports found empty took the scans with them: counter numbers.
TEST_P(DriveSwapsTest, DrivesTakenOutWhileBarCodesAreOffTakeTheScansWithThem) {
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
    // START asks nothing, nor does any pass after the run (its drives' re-enumerations were its
    // own); the next pass asks only the unticked port 2, whose drive has no label.
    EXPECT_EQ(AskedSince(asked), std::vector<int>{});
    ASSERT_NO_FATAL_FAILURE(Pass(*form));
    EXPECT_EQ(AskedSince(asked), std::vector<int>{2});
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
TEST_P(DriveSwapsTest, PatternSwitchAndALeavingDriveTakeTheScansWithThem) {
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
        // START asks nothing, nor does any pass after the run (its drives' re-enumerations were
        // its own); the next pass asks only the unticked port 2, whose scan the switch to
        // "Pattern" took.
        EXPECT_EQ(asked_, std::vector<int>{});
        ASSERT_NO_FATAL_FAILURE(Pass(*form));
        EXPECT_EQ(asked_, std::vector<int>{2});
        asked_.clear();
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

INSTANTIATE_TEST_SUITE_P(PathKinds, DriveSwapsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "NumberedPaths" : "DrivePaths";
                         });

} // namespace

// A number the counter only planned for a port never becomes an operator's value, and a
// scanned serial stays with the drive it was scanned for: through the window on the demo's
// drives, the bar-code prompts, START (refused or run) and discovery passes, then the drives'
// own IDENTIFY.
#include "holding_clock.h"
#include "serial_line_fixture.h"

#include <map>

namespace {

class PlannedNumbersTest : public SerialLineTest {};

// The End SN refuses ports 2 and 3 (their prompts cancelled), the End SN is raised, a START is
// refused for an NTFS partition, then the line goes on, with a Refresh before the last START:
// every drive that took a download reports a serial and a WWN no other drive reports.
TEST_F(PlannedNumbersTest, RefusedPortsAndARefusedStartGiveNoNumberTwice) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"},
                                    {"EnWWNBarCode", "1"},
                                    {"EnEndSN", "1"},
                                    {"EndSerialNum", "000000002"},
                                    {"UIDAutoInc", "1"}});
    OperatorAtPrompts([](int, int) { return std::nullopt; });
    auto form = ReadyForm();
    const std::pair<const char*, int> drives[] = {{"ssd1", 0}, {"ssd3", 2}};
    std::map<std::string, std::set<std::string>> serialOn, wwnOn; // which drives report each
    const auto noteDrives = [&] {
        for (const auto& [drive, port] : drives)
            if (gPortDevInfo[port].nExecuteStatus == 1) {
                const Identity id = Booted(drive, port);
                serialOn[id.serial].insert(drive);
                wwnOn[id.wwn].insert(drive);
            }
    };

    std::size_t told = prompts_.Texts().size();
    Start(*form);
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(gPortDevInfo[1].nExecuteStatus, 7);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 7);
    EXPECT_EQ(Told(told), (std::vector<std::string>{"Load SN = End SN,Port(2)Err(000000002)",
                                                    "Load SN = End SN,Port(3)Err(000000002)"}));
    noteDrives();
    // A device change: the refused ports hold no number, so their prompts come again.
    const std::size_t asked = asked_.size();
    Pass(*form);
    EXPECT_EQ(std::vector<int>(asked_.begin() + static_cast<std::ptrdiff_t>(asked), asked_.end()),
              (std::vector<int>{2, 2, 3, 3}));

    form->findChild<QLineEdit*>("End_SerialNumLabeledEdit")->setText("999999999");
    ASSERT_TRUE(scenario_->Fixture().AddPartition("ssd3", 1, 2048, 4096, 0x07));
    told = prompts_.Texts().size();
    Start(*form);
    EXPECT_EQ(Told(told),
              std::vector<std::string>{"Please remove the #3 SSD's disk partition (NTFS) before initialize the SSD."});
    scenario_->Drive("ssd3")->WriteSectors(0, std::vector<uint8_t>(512, 0)); // the partition removed

    for (int run = 0; run < 2; ++run) {
        Start(*form);
        EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 1) << "run " << run;
        noteDrives();
    }
    form->RefreshButtonClick();
    ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryDone() && !form->PassInProgress(); }));
    Start(*form);
    noteDrives();

    for (const auto& [serial, on] : serialOn)
        EXPECT_EQ(on.size(), 1u) << serial << " is reported by " << on.size() << " drives";
    for (const auto& [wwn, on] : wwnOn)
        EXPECT_EQ(on.size(), 1u) << "WWN " << wwn << " is reported by " << on.size() << " drives";
    EXPECT_GE(serialOn.size(), 4u);
}

// A drive taken from port 3 and another put in its place between two passes is asked for its
// own serial; a drive the last run renumbered and that comes back keeps its record and result.
TEST_F(PlannedNumbersTest, ADriveSwappedBetweenTwoPassesIsAskedForItsOwnSerial) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    int scans = 0;
    OperatorAtPrompts(
        [&scans](int port, int) { return "SCAN" + std::to_string(port) + "-" + std::to_string(++scans); });
    auto form = ReadyForm();
    EXPECT_EQ(asked_, (std::vector<int>{1, 2, 3}));
    Start(*form);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(Booted("ssd3", 2).serial, "SCAN3-3");

    const int hub = scenario_->Hub("front");
    // The same drive back on its port: it reports the serial the run wrote.
    ASSERT_TRUE(scenario_->Fixture().Unplug(hub, 3));
    ASSERT_TRUE(scenario_->Fixture().Plug(hub, 3));
    Pass(*form);
    EXPECT_EQ(asked_.size(), 3u);
    EXPECT_EQ(std::string(gPortDevInfo[2].sSerialNumber), "SCAN3-3");
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 1);

    // Another drive in its place (it reports a serial of its own), seen by one pass: the drive
    // plugged again has booted its firmware, which then reports another serial.
    ASSERT_TRUE(scenario_->Fixture().Unplug(hub, 3));
    ASSERT_TRUE(scenario_->Fixture().Plug(hub, 3));
    std::optional<std::vector<uint8_t>> other = scenario_->Drive("ssd3")->FirmwareIdentify();
    ASSERT_TRUE(other && other->size() >= 40);
    const std::string own = "VD2000000000000009";
    std::fill_n(other->begin() + 20, 20, ' ');
    for (std::size_t i = 0; i < own.size(); ++i)
        (*other)[20 + (i ^ 1)] = static_cast<uint8_t>(own[i]);
    scenario_->Drive("ssd3")->SetFirmwareIdentify(other);
    Pass(*form);
    EXPECT_EQ(asked_, (std::vector<int>{1, 2, 3, 3}));
    EXPECT_EQ(std::string(gPortDevInfo[2].sSerialNumber), "SCAN3-4");
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 0);

    Start(*form);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(Booted("ssd3", 2).serial, "SCAN3-4");
}

// A drive that leaves the bus or resets in its worker's first steps (as the worker loads its
// program into it, as it reads the straps under that program) fails its run with a reason that
// says which: the panel, the daily log and the MES station log name the time-out row, and the
// port's result line says what became of the drive, never an empty reason. A drive that still
// answers in its loader when its program was refused keeps the step's own failure, which its
// result line names.
TEST_F(PlannedNumbersTest, ADriveLostOrResetInItsFirstStepsFailsWithTheTimeOutRow) {
    auto form = ReadyForm();
    UntickFrom(1);
    QStringList console;
    QObject::connect(form.get(), &TMainForm::consoleLine, [&console](const QString& l) { console << l; });
    const struct {
        const char* name;
        uint8_t opcode;
        sim::FaultAction action;
        const char* line; // how the port's result line ends
        const char* code; // the failure row's code
    } cases[] = {
        {"gone as its program is loaded", 0x87, sim::FaultAction::Vanish, ": (T00) Fail (the drive stopped answering)",
         "T00"},
        {"reset as its program is loaded", 0x87, sim::FaultAction::Reset, ": (T00) Fail (the drive reset)", "T00"},
        {"reset as its straps are read", 0x84, sim::FaultAction::Reset, ": (T00) Fail (the drive reset)", "T00"},
        {"its program refused, in its loader", 0x87, sim::FaultAction::Fail, ": LoadGDP Fail", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The drive plugged again in its loader, and seen by a pass (which opens its vendor commands).
        auto drive = scenario_->Drive("ssd1");
        drive->Reappear();
        drive->SetMode(sim::ControllerMode::Loader);
        drive->ClearFaults();
        Pass(*form);
        sim::FaultRule lost;
        lost.match = sim::FaultMatchKind::VendorOpcode;
        lost.code = c.opcode;
        lost.action = c.action;
        lost.times = 1;
        drive->AddFault(lost);
        console.clear();
        Start(*form);
        EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, -1);
        EXPECT_EQ(PortPanel[0]->Caption()->text().toStdString(), " (" + std::string(c.code) + ")  Fail");
        const QStringList port1 = console.filter("Port(1): FAIL");
        ASSERT_EQ(port1.size(), 1);
        EXPECT_TRUE(port1[0].endsWith(c.line)) << port1[0].toStdString();
        EXPECT_FALSE(port1[0].contains("() Fail"));
        const auto lines = DailyLogLines();
        ASSERT_FALSE(lines.empty());
        const auto& last = lines.back();
        ASSERT_GE(last.size(), 2u);
        EXPECT_EQ(last[last.size() - 2], "-1");
        EXPECT_EQ(last.back(), c.code);
        EXPECT_EQ(NewMesValues("ErrorDesc"), std::multiset<std::string>{c.code});
    }
}

// A START that STOP ends while it asks the drives leaves the ports idle, with the last run's
// numbers in their records. The idle redraw copies nothing of a record into the bar-code slots:
// a number the counter gave a drive whose download failed before it went out, recycled with
// SNErrReuse, goes to one drive only at the next START, not also to the port whose record held it.
class PlannedNumbersHeldTest : public SerialLineTest {
protected:
    static constexpr uint32_t kHeldIdentifyMs = 3600000;
    ~PlannedNumbersHeldTest() override { clock_.Release(); }
    HoldingClock clock_;
    platform::ScopedClock held_{clock_};
};

TEST_F(PlannedNumbersHeldTest, RecycledNumberOfAnIdlePortGoesToOneDriveOnly) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}, {"SNErrReuse", "1"}});
    OperatorAtPrompts([](int, int) { return std::nullopt; }); // no label: the counter's numbers
    auto form = ReadyForm();
    PortCheckBox[0]->setChecked(false);
    PortCheckBox[1]->setChecked(false);
    const auto weakPages = [&](int times) {
        for (uint16_t block = 0; block < 4; ++block)
            scenario_->Drive("ssd3")->InjectPageProgramFailure({0, 0, block, wPageMap[22]}, times);
    };
    weakPages(1); // before the information page: the number is on no drive
    Start(*form);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, -1);
    ASSERT_EQ(std::string(gPortDevInfo[2].sSerialNumber), "YW_000000001");
    weakPages(0);

    PortCheckBox[0]->setChecked(true);
    sim::FaultRule identify; // START's query of each drive is under way until STOP
    identify.match = sim::FaultMatchKind::AtaCommand;
    identify.code = 0xEC;
    identify.action = sim::FaultAction::Delay;
    identify.delayMs = kHeldIdentifyMs;
    identify.times = 1;
    for (const char* drive : {"ssd1", "ssd3"})
        scenario_->Drive(drive)->AddFault(identify);
    clock_.Hold(kHeldIdentifyMs);
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return clock_.Waiting() == 2; }));
    form->findChild<QAbstractButton*>("StopSpeedButton")->click();
    clock_.Release();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 0);

    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    const std::string on1 = Booted("ssd1", 0).serial, on3 = Booted("ssd3", 2).serial;
    EXPECT_EQ(on1, "YW_000000001");
    EXPECT_NE(on3, on1);
}

} // namespace

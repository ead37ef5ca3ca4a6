// The serial numbers a line hands out, through the window on the demo's simulated drives: the
// bar-code prompts, START and the drives' own IDENTIFY afterwards. No serial reaches two
// drives and no drive is written with an empty one.
#include "serial_line_fixture.h"

#include <set>

namespace {

class RunIdentitiesTest : public SerialLineTest {
protected:
    // The operator at the bar-code prompts: scans "SCAN<port>" into each, except for the
    // ports in cancel, whose prompt is cancelled.
    void OperatorScans(std::set<int> cancel) {
        OperatorAtPrompts([cancel](int port, int) -> std::optional<std::string> {
            if (cancel.count(port) != 0)
                return std::nullopt;
            return "SCAN" + std::to_string(port);
        });
    }
    std::string BootedSerial(const char* drive, int port) { return Booted(drive, port).serial; }
};

// Scanned serials, one prompt cancelled, two runs: each drive that reaches its download carries
// its own scan; the drive without one takes the counter's next number in each run.
TEST_F(RunIdentitiesTest, ScannedSerialsReachTheirDrivesAndACancelledPromptTakesTheCounter) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    OperatorScans({3});
    auto form = ReadyForm();
    hand_.stop();
    EXPECT_EQ(asked_, (std::vector<int>{1, 2, 3}));
    Start(*form);
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(BootedSerial("ssd1", 0), "SCAN1");
    const std::string first = BootedSerial("ssd3", 2);
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, "SCAN1");

    Start(*form);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(BootedSerial("ssd1", 0), "SCAN1");
    const std::string second = BootedSerial("ssd3", 2);
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_NE(second, "SCAN1");
}

// Firmware-update mode: the drive running its firmware keeps the serial it reported at its
// discovery; the drives found in their loader have none to keep and are refused, not written.
TEST_F(RunIdentitiesTest, FirmwareUpdateKeepsEachDrivesSerialAndRefusesADriveWithoutOne) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnUpdateFirmwareMode", "1"}});
    auto form = ReadyForm();
    const std::size_t told = prompts_.Texts().size();
    const std::size_t written = scenario_->Drive("ssd1")->WrittenPageCount();
    Start(*form);
    EXPECT_EQ(Told(told), (std::vector<std::string>{"Load SN is empty,Port(1)", "Load SN is empty,Port(2)"}));
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 7);
    EXPECT_EQ(gPortDevInfo[1].nExecuteStatus, 7);
    EXPECT_EQ(scenario_->Drive("ssd1")->WrittenPageCount(), written);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(BootedSerial("ssd3", 2), "VD1000000000000003");
}

// SNInherit: the serial comes from the drive's table page, and a fresh drive has none. Its
// worker fails the port before any item, with START's message, and writes nothing.
TEST_F(RunIdentitiesTest, SerialFromTheDrivesTablesNotFoundFailsThePortBeforeItsDownload) {
    SetKeys(Home() / "MPTOOL.ini", {{"SNAutoInc", "0"}, {"SNInherit", "1"}});
    auto form = ReadyForm();
    UntickFrom(1);
    const std::size_t told = prompts_.Texts().size();
    const std::size_t written = scenario_->Drive("ssd1")->WrittenPageCount();
    Start(*form);
    EXPECT_EQ(Told(told), std::vector<std::string>{"Load SN is empty,Port(1)"});
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, -1);
    EXPECT_EQ(gPortDevInfo[0].nErrorCode, 27);
    EXPECT_EQ(scenario_->Drive("ssd1")->WrittenPageCount(), written);
}

// Modify Device Info alone, three drives, two runs: six serials, no two alike.
TEST_F(RunIdentitiesTest, ModifyDeviceInfoAloneGivesEveryDriveANumberOfItsOwn) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnModifyDeviceInfo", "1"}}); // the item shows in the list
    auto form = ReadyForm();
    TickOnly(*form, {"Modify Device Info"});
    std::set<std::string> serials;
    for (int run = 0; run < 2; ++run) {
        Start(*form);
        for (int port = 0; port < 3; ++port) {
            EXPECT_EQ(gPortDevInfo[port].nExecuteStatus, 1) << "run " << run << ", port " << port + 1;
            serials.insert(IdentifyOf(port).serial);
        }
    }
    EXPECT_EQ(serials.size(), 6u);
    for (const std::string& s : serials)
        EXPECT_EQ(s.rfind("YW_", 0), 0u) << s;
}

// A hexadecimal counter or End SN typed or loaded in lower case: START refuses before any
// drive is touched (the advance would hand out "...0a" then "...0B", past the End SN's bytes).
TEST_F(RunIdentitiesTest, LowerCaseCounterOrEndSerialIsRefusedAtStart) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> keys;
        const char* typedCounter; // into the counter's edit; null: as loaded
        const char* told;
    };
    const Case cases[] = {
        {"typed counter", {}, "00000000a", "SN counter(00000000a) holds a character outside 0-9 and A-F!"},
        {"loaded End SN",
         {{"EnEndSN", "1"}, {"EndSerialNum", "0000000ff"}},
         nullptr,
         "End SN(0000000ff) holds a character outside 0-9 and A-F!"},
    };
    for (const Case& c : cases) {
        std::filesystem::copy_file(VORLANE_SAMPLE_DIR "/MPTOOL.ini", Home() / "MPTOOL.ini",
                                   std::filesystem::copy_options::overwrite_existing);
        SetKeys(Home() / "MPTOOL.ini", c.keys);
        auto form = ReadyForm();
        if (c.typedCounter != nullptr)
            form->findChild<QLineEdit*>("SerialNumLabeledEdit")->setText(c.typedCounter);
        const std::size_t told = prompts_.Texts().size();
        const std::size_t written = scenario_->Drive("ssd1")->WrittenPageCount();
        form->findChild<QAbstractButton*>("ExecuteButton")->click();
        ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; })) << c.name;
        EXPECT_EQ(Told(told), std::vector<std::string>{c.told}) << c.name;
        EXPECT_EQ(scenario_->Drive("ssd1")->WrittenPageCount(), written) << c.name;
    }
}

} // namespace

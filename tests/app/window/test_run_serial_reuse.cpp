// SNErrReuse takes back only the counter's numbers. A serial the operator scanned, the drive's own
// in firmware-update mode, or one read from the drive's tables stays with its drive when the
// drive's Download fails before the page that carries it, and the next START gives the next
// drive the counter's number. Through the bar-code prompts, START, the INI editor and the Device
// Setting page on the demo's drives; ssd3's download fails at table page 22, before the
// information page.
#include "menu_dialog.h"
#include "platform/debug_output.h"
#include "serial_line_fixture.h"

#include <QComboBox>
#include <cstring>
#include <mutex>

namespace {

class SerialReuseTest : public SerialLineTest {
protected:
    // The serial cells of the daily log's lines on a 1-based port, without the blanks that pad
    // a serial read from a drive's tables.
    std::vector<std::string> LoggedOn(int port) const {
        std::vector<std::string> serials;
        for (const auto& cells : DailyLogLines())
            if (std::stoi(cells[1]) == port)
                serials.push_back(cells[4].substr(0, cells[4].find_last_not_of(' ') + 1));
        return serials;
    }
    // [section] key set to value in Tools > INI Setting and applied: the window reloads it.
    static void SetInIniEditor(TMainForm& form, const char* section, const char* key, const char* value) {
        TINISettingForm editor;
        INISettingForm = &editor;
        OpenFromMenu(form, "INISetting", editor, [&] {
            ApplyValueInTree(editor, section, key, value);
            editor.findChild<QPushButton*>("CancelButton")->click();
        });
        INISettingForm = nullptr;
    }
    static void ExpectDownloadFailed(int port) {
        ASSERT_EQ(gPortDevInfo[port].nExecuteStatus, -1);
        ASSERT_EQ(gPortDevInfo[port].nErrorCode, 10); // Download
    }
};

// Port 1's prompt cancelled, port 3 scanned SCAN3, ssd3's download fails; the line retries with
// the failed drive still on its port: ssd3 gets its own label's serial again, ssd1 the counter's
// next number.
TEST_F(SerialReuseTest, AScannedSerialStaysWithItsDrive) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}, {"SNErrReuse", "1"}});
    OperatorAtPrompts([](int port, int) -> std::optional<std::string> {
        if (port == 1)
            return std::nullopt;
        return "SCAN" + std::to_string(port);
    });
    auto form = ReadyForm();
    hand_.stop();
    FailDownloadBeforeItsSerial("ssd3");
    Start(*form);
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ExpectDownloadFailed(2);
    EXPECT_EQ(InfoPageSerial("ssd3"), "");

    FailDownloadBeforeItsSerial("ssd3", 0); // its next download goes through
    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(Booted("ssd1", 0).serial, "YW_000000002");
    EXPECT_EQ(Booted("ssd3", 2).serial, "SCAN3");
    EXPECT_EQ(LoggedOn(1), (std::vector<std::string>{"YW_000000001", "YW_000000002"}));
    EXPECT_EQ(LoggedOn(3), (std::vector<std::string>{"VD1000000000000003", "SCAN3"}));
}

// Firmware-update mode keeps ssd3's own serial; its download fails, and the mode is switched off
// in the INI editor for the next lot: the next drive gets the counter's number, not ssd3's serial.
TEST_F(SerialReuseTest, TheDrivesOwnSerialStaysWithItAfterFirmwareUpdateModeIsSwitchedOff) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnUpdateFirmwareMode", "1"}, {"SNErrReuse", "1"}});
    auto form = ReadyForm();
    FailDownloadBeforeItsSerial("ssd3");
    Start(*form);
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 7); // found in its loader: no serial of its own
    ExpectDownloadFailed(2);

    SetInIniEditor(*form, "Setting", "EnUpdateFirmwareMode", "0");
    ASSERT_EQ(AP_INIState.EnUpdateFirmwareMode, 0);
    PortCheckBox[2]->setChecked(false); // the failed drive is set aside
    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(Booted("ssd1", 0).serial, "YW_000000002");
    EXPECT_EQ(IdentifyOf(2).serial, "VD1000000000000003");
    EXPECT_EQ(LoggedOn(1), (std::vector<std::string>{"", "YW_000000002"}));
}

// SNInherit, set on the Device Setting page: each drive keeps the serial its tables hold from the
// first run; ssd3's download fails, the counter is the source again for the next run, and ssd1
// gets the counter's next number.
TEST_F(SerialReuseTest, ASerialReadFromTheDrivesTablesStaysWithIt) {
    SetKeys(Home() / "MPTOOL.ini", {{"SNErrReuse", "1"}});
    auto form = ReadyForm();
    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    ASSERT_EQ(IdentifyOf(2).serial, "YW_000000003");

    auto* source = form->findChild<QComboBox*>("SNInputComboBox");
    ASSERT_NE(source, nullptr);
    const int counter = source->currentIndex();
    source->setCurrentIndex(3); // from the drive's tables
    FailDownloadBeforeItsSerial("ssd3");
    Start(*form);
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ExpectDownloadFailed(2);
    EXPECT_EQ(LoggedOn(3), (std::vector<std::string>{"YW_000000003", "YW_000000003"}));

    source->setCurrentIndex(counter);
    PortCheckBox[2]->setChecked(false); // the failed drive is set aside
    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(Booted("ssd1", 0).serial, "YW_000000004");
    EXPECT_EQ(LoggedOn(1), (std::vector<std::string>{"YW_000000001", "YW_000000001", "YW_000000004"}));
}

// EnKeepRDTSN: the counter plans a number for ssd3, whose worker keeps the serial its burn-in left
// on its RDT table page instead; its download fails. The option is switched off in the INI editor
// for the next lot: ssd1 gets the counter's number, not ssd3's burn-in serial.
TEST_F(SerialReuseTest, TheBurnInSerialKeptFromTheDrivesTablesStaysWithIt) {
    SetKeys(Home() / "MPTOOL.ini", {{"SNErrReuse", "1"}, {"EnKeepRDTSN", "1"}});
    auto form = ReadyForm();
    // The RDT table page ssd3's burn-in left (logical page 54 of block 0, channel 0, CE 0):
    // "RDT_" at 768, the serial at 80 in ATA byte order.
    {
        const auto d = scenario_->Drive("ssd3");
        std::vector<uint8_t> page(d->Config().geometry.PageBytes(), 0);
        const std::string serial = "RDT-BURNIN-0003     ";
        for (std::size_t i = 0; i < serial.size(); ++i)
            page[80 + (i ^ 1)] = static_cast<uint8_t>(serial[i]);
        std::memcpy(&page[768], "RDT_", 4);
        ASSERT_TRUE(d->WritePage({0, 0, 0, wPageMap[54]}, page));
    }
    FailDownloadBeforeItsSerial("ssd3");
    Start(*form);
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ExpectDownloadFailed(2);
    EXPECT_EQ(LoggedOn(3), std::vector<std::string>{"RDT-BURNIN-0003"});

    SetInIniEditor(*form, "DeviceSetting", "EnKeepRDTSN", "0");
    ASSERT_EQ(AP_INIState.EnKeepRDTSN, 0);
    PortCheckBox[2]->setChecked(false);
    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(Booted("ssd1", 0).serial, "YW_000000004");
    EXPECT_EQ(LoggedOn(1), (std::vector<std::string>{"YW_000000001", "YW_000000004"}));
}

// A lot under YW_ in which ssd3's download fails before its information page puts its serial in
// the reuse list; the mask in force then changes, through the INI editor or Load INI of another
// recipe. The list is dropped with a log line naming the serial, and ssd1 gets a number of the
// new mask, never the recycled one of the old.
TEST_F(SerialReuseTest, ARecycledSerialGoesOnlyToADriveOfItsMask) {
    SetKeys(Home() / "MPTOOL.ini", {{"SNErrReuse", "1"}});
    const std::filesystem::path recipe = Home() / "RecipeZZ.ini";
    std::filesystem::copy_file(Home() / "MPTOOL.ini", recipe);
    SetKeys(recipe, {{"SerialString", "ZZ_#########"}, {"SerialNum", "000000700"}});
    auto form = ReadyForm();
    std::mutex mutex;
    std::string dropLines;
    platform::SetDebuggerSink([&](std::string_view line) {
        const std::lock_guard lock(mutex);
        if (line.find("reuse list dropped") != std::string_view::npos)
            dropLines += std::string(line);
    });
    struct Road {
        const char* name;
        std::function<void()> toZZ;
        const char* recycled; // under YW_
        const char* next;     // ssd1's serial under ZZ_
    } const roads[] = {
        {"INI editor",
         [&] {
             SetInIniEditor(*form, "DeviceSetting", "SerialString", "ZZ_#########");
             SetInIniEditor(*form, "DeviceSetting", "SerialNum", "000000500");
         },
         "YW_000000003", "ZZ_000000500"},
        {"Load INI", [&] { WithFileAnswer(recipe, [&] { Menu(*form, "LoadINI"); }); }, "YW_000000504", "ZZ_000000700"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Back under YW_ (its counter goes on from where it stands).
        SetInIniEditor(*form, "DeviceSetting", "SerialString", "YW_#########");
        PortCheckBox[2]->setChecked(true);
        FailDownloadBeforeItsSerial("ssd3");
        Start(*form);
        ExpectDownloadFailed(2);
        road.toZZ();
        PortCheckBox[2]->setChecked(false); // the failed drive is set aside
        dropLines.clear();
        Start(*form);
        ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
        EXPECT_EQ(Booted("ssd1", 0).serial, road.next);
        const std::lock_guard lock(mutex);
        EXPECT_NE(dropLines.find(std::string(road.recycled) + " issued under the mask YW_#########, not under "
                                                              "ZZ_#########: not recycled"),
                  std::string::npos)
            << dropLines;
    }
    platform::SetDebuggerSink({});
}

} // namespace

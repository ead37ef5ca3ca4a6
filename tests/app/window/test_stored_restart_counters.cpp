// K 2 never moves the station's serial-number or WWN counter back: the settings text a drive
// kept since K 1 carries the counters of that day, and the runs since have moved them on.
#include "demo_drives_fixture.h"
#include "platform/station_owners.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/serial_mask.h"
#include "sim/sim_boot_check.h"
#include "zavuv/ini_engine.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <map>

namespace {

class StoredRestartCountersTest : public DemoDrivesTest {
protected:
    ~StoredRestartCountersTest() override { TMainForm::SetRestartStepHook({}); }

    // Sets keys of the program folder's MPTOOL.ini (each line "key=" must be there).
    void SetKeys(const std::vector<std::pair<std::string, std::string>>& keys) {
        std::string text = testsupport::ReadFile(Home() / "MPTOOL.ini");
        for (const auto& [key, value] : keys) {
            const std::size_t at = text.find("\n" + key + "=");
            ASSERT_NE(at, std::string::npos) << key;
            const std::size_t from = at + key.size() + 2;
            text.replace(from, text.find_first_of("\r\n", from) - from, value);
        }
        testsupport::WriteFile(Home() / "MPTOOL.ini", text);
    }
    // Only the drive of the named port (1-based) ticked.
    static void OnlyPort(int port) {
        for (int k = 0; k < g_TotalPortCount; ++k)
            if (PortCheckBox[static_cast<std::size_t>(k)] != nullptr)
                PortCheckBox[static_cast<std::size_t>(k)]->setChecked(k == port - 1);
    }
    // A tool-bar button clicked; the run it starts is waited for.
    void ClickAndRun(TMainForm& form, const char* button) {
        const int before = runs_;
        auto* b = form.findChild<QAbstractButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        b->click();
        ASSERT_TRUE(ProcessUntil([&] { return runs_ > before && !platform::Owners().AnyHeld(); })) << button;
    }
    void Watch(TMainForm& form) {
        QObject::connect(&form, &TMainForm::consoleLine,
                         [this](const QString& line) { runs_ += line.startsWith("Result: ") ? 1 : 0; });
    }
    static std::string Value(const std::string& text, const char* key) {
        return IniTextValue(text, "DeviceSetting", key).value_or("(none)");
    }

    int runs_ = 0;
};

// K 1 on the first drive, another run on the third moves both counters on, then K 2 on the first
// drive, whose kept settings hold the counters of K 1's day. At every step of K 2 where a kill
// would find the files, MPTOOL.ini holds the station's counters; K 2's run hands out the
// station's next serial; and a program started again from the file a kill right before START
// leaves hands out that serial as well.
TEST_F(StoredRestartCountersTest, K2AndAKillBeforeItsStartKeepTheStationsCounters) {
    SetKeys({{"EnK1K2K3", "1"}, {"ToolMode", "1"}, {"UIDAutoInc", "1"}});
    auto form = ReadyForm();
    Watch(*form);
    OnlyPort(1);
    ClickAndRun(*form, "K1_Btn");
    // The drive is started again and runs the sorting firmware K 1 wrote.
    ASSERT_TRUE(sim::BootFromFlash(*scenario_->Drive("ssd1")).booted);
    OnlyPort(3);
    ClickAndRun(*form, "ExecuteButton");
    const std::string stationSN(settings::FieldText(AP_INIState.SerialNum));
    const std::string stationUID(settings::FieldText(AP_INIState.UID));
    ASSERT_EQ(stationSN, "000000003");
    ASSERT_EQ(stationUID, "000000002");

    // A first K 2 on a station that has no counter marks yet: its counters stay all the same.
    std::filesystem::remove(Home() / "CounterMarks.txt");
    std::map<std::string, std::string> leftAt; // MPTOOL.ini at each step of K 2
    std::map<std::string, bool> marksAt;       // whether the counter marks were there
    TMainForm::SetRestartStepHook([&](std::string_view step) {
        leftAt[std::string(step)] = testsupport::ReadFile(Home() / "MPTOOL.ini");
        marksAt[std::string(step)] = std::filesystem::exists(Home() / "CounterMarks.txt");
    });
    OnlyPort(1);
    ClickAndRun(*form, "K2_Btn");
    TMainForm::SetRestartStepHook({});
    EXPECT_EQ(AP_INIState.bToolMode, 0);
    EXPECT_EQ(std::string(gPortDevInfo[0].sSerialNumber), "YW_" + stationSN);
    for (const char* step : {"backup", "settings", "image", "start"}) {
        ASSERT_TRUE(leftAt.contains(step)) << step;
        EXPECT_GE(CompareCounters(Value(leftAt[step], "SerialNum"), stationSN), 0) << step;
        EXPECT_GE(CompareCounters(Value(leftAt[step], "UID"), stationUID), 0) << step;
    }
    EXPECT_EQ(Value(leftAt["start"], "SerialNum"), stationSN);

    // Killed right before K 2's START, started again: the next serial continues from the
    // station's counter.
    form.reset();
    testsupport::WriteFile(Home() / "MPTOOL.ini", leftAt["start"]);
    EXPECT_FALSE(marksAt["start"]);
    std::filesystem::remove(Home() / "CounterMarks.txt"); // K 2's run made them; it never ran
    ResetMainGlobals();
    IniEngineReset();
    for (PortDevInfo& rec : gPortDevInfo)
        rec = PortDevInfo{};
    for (PortDevInfo& rec : gUSBPortDevInfo)
        rec = PortDevInfo{};
    form = ReadyForm();
    Watch(*form);
    EXPECT_EQ(settings::FieldText(AP_INIState.SerialNum), stationSN);
    OnlyPort(1);
    ClickAndRun(*form, "ExecuteButton");
    EXPECT_EQ(std::string(gPortDevInfo[0].sSerialNumber), "YW_" + stationSN);
}

} // namespace

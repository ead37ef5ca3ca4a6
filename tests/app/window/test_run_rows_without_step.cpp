// Rows of the test-item list that no step of the run carries out: Check Temperature (ticked by
// EnCheckTemperature) and Rebuild Bad Block (shown by UpdateFirmwareA2B, ticked by the operator)
// are refused at START, before anything reaches a drive; Write PPID (ticked by EnPPID, which also
// asks each drive's PPID label) is named in START's log, and the run goes on with its cell "----".
#include "platform/debug_output.h"
#include "serial_line_fixture.h"

#include <mutex>

namespace {

class RowsWithoutStepTest : public SerialLineTest {
protected:
    RowsWithoutStepTest() {
        platform::SetDebuggerSink([this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            log_ += line;
        });
    }
    ~RowsWithoutStepTest() override { platform::SetDebuggerSink({}); }
    std::string Log() const {
        std::lock_guard lock(logMutex_);
        return log_;
    }
    static bool Ticked(TMainForm& form, const std::string& row) {
        auto* list = form.findChild<QListWidget*>("FunCheckListBox");
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().toStdString() == row)
                return list->item(i)->checkState() == Qt::Checked;
        return false;
    }
    std::map<std::string, std::size_t> WrittenPages() const {
        std::map<std::string, std::size_t> pages;
        for (const char* d : {"ssd1", "ssd2", "ssd3"})
            pages[d] = scenario_->Drive(d)->WrittenPageCount();
        return pages;
    }

    mutable std::mutex logMutex_;
    std::string log_;
};

TEST_F(RowsWithoutStepTest, StartRefusesATickedRowThatNoStepRuns) {
    const struct {
        const char* row;
        const char* key;
        bool tickedBySetting;
        const char* refusal;
    } kCases[] = {
        {"Check Temperature", "EnCheckTemperature", true,
         "Check Temperature is ticked, but no step of this program reads a drive's temperature: clear "
         "EnCheckTemperature to run"},
        {"Rebuild Bad Block", "UpdateFirmwareA2B", false,
         "Rebuild Bad Block is ticked, but no step of this program rebuilds bad blocks: untick it to run"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.row);
        SetKeys(Home() / "MPTOOL.ini", {{"EnCheckTemperature", "0"}, {"UpdateFirmwareA2B", "0"}, {c.key, "1"}});
        std::filesystem::remove_all(Home() / "log");
        auto form = ReadyForm();
        EXPECT_EQ(Ticked(*form, c.row), c.tickedBySetting);
        TickOnly(*form, {"Flash Module Test", c.row});
        const std::map<std::string, std::size_t> before = WrittenPages();
        std::vector<int> states;
        for (int p = 0; p < g_TotalPortCount; ++p)
            states.push_back(gPortDevInfo[p].nExecuteStatus);
        const std::size_t from = prompts_.Texts().size();
        Start(*form);
        EXPECT_EQ(Told(from), std::vector<std::string>{c.refusal});
        EXPECT_TRUE(DailyLogLines().empty());
        EXPECT_EQ(WrittenPages(), before);
        for (int p = 0; p < g_TotalPortCount; ++p)
            EXPECT_EQ(gPortDevInfo[p].nExecuteStatus, states[static_cast<std::size_t>(p)]) << p;

        // Unticked, the row no longer stops the run.
        TickOnly(*form, {"Flash Module Test"});
        Start(*form);
        EXPECT_EQ(DailyLogLines().size(), 3u); // the three drives on the hub
        form.reset();
    }
}

TEST_F(RowsWithoutStepTest, WritePpidIsNamedAtStartAndTheRunGoesOn) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnPPID", "1"}});
    OperatorAtPrompts([](int port, int) { return "PPID" + std::to_string(port); });
    auto form = ReadyForm();
    EXPECT_TRUE(Ticked(*form, "Write PPID"));
    TickOnly(*form, {"Flash Module Test", "Write PPID"});
    Start(*form);
    EXPECT_NE(Log().find("Write PPID is ticked (EnPPID), but no step of this program writes a PPID: the run goes "
                         "on and its cell stays \"----\""),
              std::string::npos);
    EXPECT_EQ(DailyCells("Write PPID"),
              (std::map<std::string, std::string>{{"1", "----"}, {"2", "----"}, {"3", "----"}}));
}

} // namespace

// The "Reset" button beside the yield edit, on the demo's simulated drives: it zeroes the
// counters and DRVSSD.log as the run writes them, it is refused while a run holds the station,
// and a run's journal that a failed write left does not give the counters back at the next start.
#include "demo_drives_fixture.h"
#include "mprun/result_files.h"
#include "mprun/result_files_journal.h"
#include "platform/paths.h"
#include "platform/station_owners.h"
#include "support/settled_layout.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class YieldResetTest : public DemoDrivesTest {
protected:
    YieldResetTest() {
        fs::create_directories(Yield().parent_path());
        testsupport::WriteFile(Yield(),
                               "[TestRecord]\r\nTotalTestCount=57\r\nNumberOfPass=55\r\n[Line]\r\nName=L3\r\n");
    }
    ~YieldResetTest() override { mprun::SetFileJobStepHookForTest({}); }
    fs::path Yield() const { return Home() / "log" / "DRVSSD.log"; }
    static fs::path Journal() { return platform::ProgramDir() / mprun::kResultFilesJournal; }
    static QString Shown(TMainForm& form) { return form.findChild<QLineEdit*>("YieldLabeledEdit")->text(); }
    static QAbstractButton* Reset(TMainForm& form) { return form.findChild<QAbstractButton*>("ResetYieldButton"); }
    std::vector<QString> PromptsSince(std::size_t from) const {
        const std::vector<QString> all = prompts_.Texts();
        return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
    }
};

TEST_F(YieldResetTest, ResetZeroesTheCountersAndTheYieldFile) {
    auto form = StartedForm();
    EXPECT_EQ(Shown(*form), "55 / 57");
    QAbstractButton* reset = Reset(*form);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), "Reset");
    EXPECT_FALSE(reset->toolTip().isEmpty());
    // Beside the yield edit, in the bottom panel.
    form->resize(1366, 768);
    testsupport::SettleLayout(*form);
    const QWidget* edit = form->findChild<QWidget*>("YieldLabeledEdit");
    EXPECT_EQ(reset->parentWidget(), edit->parentWidget());
    EXPECT_GE(reset->x(), edit->geometry().right());
    EXPECT_LE(reset->x(), edit->geometry().right() + 12);

    reset->click();
    EXPECT_EQ(Shown(*form), "0 / 0");
    EXPECT_EQ(AP_INIState.totalCount, 0);
    EXPECT_EQ(AP_INIState.passCount, 0);
    // Saved whole as the run saves it: the counters in place, the file's other lines kept.
    EXPECT_EQ(testsupport::ReadFile(Yield()),
              "[TestRecord]\r\nTotalTestCount=0\r\nNumberOfPass=0\r\n[Line]\r\nName=L3\r\n");
}

// While a run holds the station nothing changes; an action that holds a port only does not
// keep the counters from being reset.
TEST_F(YieldResetTest, ResetIsRefusedWhileARunHoldsTheStation) {
    auto form = StartedForm();
    const std::string before = testsupport::ReadFile(Yield());
    {
        platform::ClaimResult run = platform::Owners().ClaimStation(platform::Action::MpRun);
        ASSERT_TRUE(run);
        const std::size_t asked = prompts_.Texts().size();
        Reset(*form)->click();
        EXPECT_EQ(PromptsSince(asked), std::vector<QString>{"Reset refused: MP run is working on the station"});
        EXPECT_EQ(Shown(*form), "55 / 57");
        EXPECT_EQ(AP_INIState.totalCount, 57);
        EXPECT_EQ(testsupport::ReadFile(Yield()), before);
    }
    const int ports[] = {0};
    platform::ClaimResult erase = platform::Owners().ClaimPorts(platform::Action::EraseAllData, ports);
    ASSERT_TRUE(erase);
    Reset(*form)->click();
    EXPECT_EQ(Shown(*form), "0 / 0");
}

// A damaged DRVSSD.log (lone CRs, more passed than tested, a count that is no number) is not
// used from the start on; Reset writes it whole from 0 / 0 and the
// next run is recorded in it again. A FIFO in its place stays as it is, and Reset says so.
TEST_F(YieldResetTest, ResetWritesADamagedYieldFileWholeAndLeavesAFifo) {
    for (const char* damaged : {"[TestRecord]\rTotalTestCount=57\rNumberOfPass=55\r",
                                "[TestRecord]\r\nTotalTestCount=55\r\nNumberOfPass=57\r\n",
                                "[TestRecord]\r\nTotalTestCount=12x\r\nNumberOfPass=10\r\n"}) {
        SCOPED_TRACE(damaged);
        testsupport::WriteFile(Yield(), damaged);
        auto form = ReadyForm();
        EXPECT_EQ(Shown(*form), "0 / 0");
        const std::size_t asked = prompts_.Texts().size();
        Reset(*form)->click();
        EXPECT_TRUE(PromptsSince(asked).empty());
        EXPECT_EQ(testsupport::ReadFile(Yield()), "[TestRecord]\r\nTotalTestCount=0\r\nNumberOfPass=0\r\n");
    }
    {
        auto form = ReadyForm();
        RunFirstItemAlone(*form);
        EXPECT_EQ(Shown(*form), "2 / 3");
        EXPECT_EQ(mprun::ReadYieldFile(Yield()).totalCount, 3u);
    }
    fs::remove(Yield());
    ASSERT_EQ(::mkfifo(Yield().c_str(), 0600), 0);
    auto form = StartedForm();
    const std::size_t asked = prompts_.Texts().size();
    Reset(*form)->click();
    const std::vector<QString> told = PromptsSince(asked);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].contains("DRVSSD.log\" file cannot be written")) << told[0].toStdString();
    EXPECT_TRUE(fs::is_fifo(Yield()));
}

// A run whose DRVSSD.log could not be written leaves its journal, which the next start completes.
// A reset meanwhile completes it first when it can, sets it aside when it names no file of the
// station's (a folder in place of DRVSSD.log), else zeroes its counters; either way the next
// start shows 0 / 0, and the run's lines are in the daily log.
TEST_F(YieldResetTest, ARunsPendingJournalDoesNotUndoTheReset) {
    for (const bool backBeforeReset : {true, false}) {
        SCOPED_TRACE(backBeforeReset ? "DRVSSD.log writable again before Reset" : "still not writable at Reset");
        testsupport::WriteFile(Yield(), "[TestRecord]\r\nTotalTestCount=57\r\nNumberOfPass=55\r\n");
        for (const auto& e : fs::directory_iterator(Yield().parent_path()))
            if (e.path().extension() == ".txt")
                fs::remove(e.path());
        {
            auto form = ReadyForm();
            if (auto* list = form->findChild<QListWidget*>("FunCheckListBox"))
                for (int i = 0; i < list->count(); ++i)
                    list->item(i)->setCheckState(i == 0 ? Qt::Checked : Qt::Unchecked);
            // DRVSSD.log cannot be replaced from the moment the run's new counters are written.
            const fs::path yield = Yield();
            mprun::SetFileJobStepHookForTest([yield](mprun::FileJobStep step) {
                if (step == mprun::FileJobStep::YieldWritten) {
                    fs::remove(yield);
                    fs::create_directory(yield);
                }
            });
            form->findChild<QAbstractButton*>("ExecuteButton")->click();
            ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0 && !platform::Owners().AnyHeld(); }));
            mprun::SetFileJobStepHookForTest({});
            ASSERT_TRUE(fs::exists(Journal()));
            EXPECT_NE(Shown(*form), "55 / 57"); // the run is counted
            if (backBeforeReset)
                fs::remove(yield);
            const std::size_t asked = prompts_.Texts().size();
            Reset(*form)->click();
            EXPECT_EQ(Shown(*form), "0 / 0");
            if (backBeforeReset) {
                EXPECT_FALSE(fs::exists(Journal()));
                EXPECT_TRUE(PromptsSince(asked).empty());
            } else {
                // A folder in place of DRVSSD.log is no file of the station's: the journal naming
                // it is set aside for an engineer, as a start sets it aside, and told.
                EXPECT_FALSE(fs::exists(Journal()));
                bool aside = false;
                for (const auto& e : fs::directory_iterator(Journal().parent_path()))
                    aside = aside || e.path().filename().string().rfind("ResultFiles.journal.set-aside-", 0) == 0;
                EXPECT_TRUE(aside);
                const std::vector<QString> told = PromptsSince(asked);
                ASSERT_EQ(told.size(), 2u);
                EXPECT_TRUE(told[0].contains("is kept as")) << told[0].toStdString();
                EXPECT_TRUE(told[1].contains("DRVSSD.log\" file cannot be written")) << told[1].toStdString();
                fs::remove(yield);
            }
        }
        // The next start completes what is left and reads the counters.
        auto form = NewForm();
        EXPECT_EQ(Shown(*form), "0 / 0");
        EXPECT_FALSE(fs::exists(Journal()));
        const mprun::YieldCounters saved = mprun::ReadYieldFile(Yield());
        EXPECT_EQ(saved.totalCount, 0u);
        std::string lines;
        for (const auto& e : fs::directory_iterator(Yield().parent_path()))
            if (e.path().extension() == ".txt")
                lines += testsupport::ReadFile(e.path());
        EXPECT_NE(lines.find("\t000001\t"), std::string::npos) << lines;
    }
}

} // namespace

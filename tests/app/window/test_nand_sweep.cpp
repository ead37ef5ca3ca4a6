// Tools > Nand Sweep on the demo's simulated drives, and the sweep result view offscreen.
#include "app/dialog_openers.h"
#include "demo_drives_fixture.h"
#include "dialogs/nand_sweep_result_form.h"
#include "dialogs/sweep_grade.h"
#include "mprun/nand_sweep_action.h"
#include "platform/station_owners.h"
#include "records/records.h"
#include "settings/profile_ini.h"
#include "support/settled_layout.h"
#include "zavuv/usb_topology_record.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace pages = settings::pages;

namespace {

// ---- the result view ----

TEST(NandSweepResultForm, GradesByWidthAndMarksFlaggedLanes) {
    // Each of the eight lanes is graded by its safe width: lanes 0–3 are DQSI[0..3] and lanes 4–7
    // are DQSO[0..3], so lane 5 is DQSO[1].
    TNandSweepResultForm form;
    EXPECT_EQ(form.windowTitle(), "Nand Sweep Result");
    mprun::NandSweepResult r;
    r.m_InterfaceText = "Toggle 2.0";
    // The memo shows this text with each CRLF turned into LF, as the check on the memo below
    // expects.
    r.m_DQSText = "DQSI is 0x08080808\r\nDQSO is 0x08080808\r\n";
    // Widths 7, 8, 10, 11, 15, 16, 17 and a window whose high edge lies below its low edge.
    r.m_nSafeWidth = {7, 8, 10, 11, 15, 16, 17, -3};
    // A lane flagged out of range shows its error label and hides its grade label instead of being
    // graded.
    r.m_bOutOfRange[5] = 1;
    r.m_bInterfaceMismatch = true;
    form.Fill(r);
    form.FormShow();
    EXPECT_EQ(form.InterfaceEdit()->text(), "Toggle 2.0");
    EXPECT_EQ(form.Memo()->toPlainText(), "DQSI is 0x08080808\nDQSO is 0x08080808\n");
    EXPECT_FALSE(form.MismatchLabel()->isHidden());
    // A null entry marks the flagged lane, which is checked through its error label rather than
    // its range caption.
    const char* expected[8] = {"DQSI[0] Range Fail!", "DQSI[1] Range Warning!", "DQSI[2] Range Warning!",
                               "DQSI[3] Range Pass!", "DQSO[0] Range Pass!",    nullptr,
                               "DQSO[2] Range Pass!", "DQSO[3] Range Fail!"};
    for (int lane = 0; lane < 8; ++lane) {
        if (expected[lane] == nullptr) {
            EXPECT_FALSE(form.ErrorLabel(lane)->isHidden());
            EXPECT_EQ(form.ErrorLabel(lane)->text(), "DQSO[1] is out of range!");
            EXPECT_TRUE(form.RangeLabel(lane)->isHidden());
            continue;
        }
        EXPECT_TRUE(form.ErrorLabel(lane)->isHidden()) << lane;
        EXPECT_FALSE(form.RangeLabel(lane)->isHidden()) << lane;
        EXPECT_EQ(form.RangeLabel(lane)->text(), expected[lane]) << lane;
    }
    // The colour checks cover one grade each: lane 0 Fail, lane 1 Warning and lane 3 Pass.
    EXPECT_NE(form.RangeLabel(0)->styleSheet().indexOf("#ff0000"), -1);
    EXPECT_NE(form.RangeLabel(1)->styleSheet().indexOf("#008080"), -1);
    EXPECT_NE(form.RangeLabel(3)->styleSheet().indexOf("#008000"), -1);
    form.show();
    const std::filesystem::path shot = std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "nand_sweep_result_form.png";
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(testsupport::SaveSettledPicture(form, shot));
    form.hide();

    // The next sweep has DQSO[1] in range and a full window: graded, error label gone; the
    // mismatch label goes with the clear.
    r.m_bOutOfRange = {};
    r.m_bInterfaceMismatch = false;
    r.m_nSafeWidth[5] = 16;
    form.Fill(r);
    form.FormShow();
    EXPECT_TRUE(form.ErrorLabel(5)->isHidden());
    EXPECT_FALSE(form.RangeLabel(5)->isHidden());
    EXPECT_EQ(form.RangeLabel(5)->text(), "DQSO[1] Un-available!");
    EXPECT_TRUE(form.MismatchLabel()->isHidden());

    // ClearResult empties the memo but keeps the widths from the last Fill.
    form.ClearResult();
    EXPECT_TRUE(form.Memo()->toPlainText().isEmpty());
    EXPECT_EQ(form.m_nSafeWidth[5], 16); // widths stay
}

// At the listed points: 7, 0 and -20 fail, 8 and 10 warn, 11, 15 and 17 pass, and exactly 16 is
// Unavailable.
TEST(SweepGrade, WidthTable) {
    const std::pair<int32_t, SweepGrade> cases[] = {
        {7, SweepGrade::Fail},  {8, SweepGrade::Warning}, {10, SweepGrade::Warning},
        {11, SweepGrade::Pass}, {15, SweepGrade::Pass},   {16, SweepGrade::Unavailable},
        {17, SweepGrade::Pass}, {0, SweepGrade::Fail},    {-20, SweepGrade::Fail},
    };
    for (const auto& [width, grade] : cases)
        EXPECT_EQ(GradeSweepWidth(width), grade) << width;
    EXPECT_EQ(SweepGradeColor(SweepGrade::Unavailable), 0x0000FFu);
    EXPECT_EQ(SweepGradeColor(SweepGrade::Warning), 0x808000u);
    // Lane 6 names DQSO[2], and width 9 falls in the Warning band between 8 and 10.
    EXPECT_EQ(SweepGradeCaption(6, 9), "DQSO[2] Range Warning!");
}

// ---- the sweep on the demo's drives ----

class NandSweepTest : public DemoDrivesTest {
protected:
    // Each result the sweep would show is recorded in shown_ instead of opening a dialog; the
    // destructor puts the openers back.
    NandSweepTest() {
        Dialogs().nandSweepResult = [this](QWidget*, const mprun::NandSweepResult& r) { shown_.push_back(r); };
    }
    ~NandSweepTest() override { ResetDialogOpeners(); }
    // Gives the first timing entry's four delay words, which the sweep rewrites from each port's
    // best DQSI and DQSO.
    const uint32_t* Delays() const { return AP_FwSet.timing_setting_after_setfeature[0].dnphy_io_delay; }

    std::vector<mprun::NandSweepResult> shown_;
};

// Answers the sweep's questions in turn (true = Yes) and every port prompt with port.
struct SweepAnswers {
    // Installs an answerer and keeps the previous one in before, which the destructor restores.
    SweepAnswers(std::vector<bool> yes, QString port)
        : before(pages::SetPromptAnswerer([this, yes = std::move(yes), port](const pages::PromptRequest& r) {
              asked.push_back(r);
              if (r.kind == pages::PromptRequest::Kind::Question)
                  return pages::PromptAnswer{next < yes.size() && yes[next++], std::nullopt};
              return pages::PromptAnswer{true, port};
          })) {}
    ~SweepAnswers() { pages::SetPromptAnswerer(before); }
    std::vector<QString> Captions() const {
        std::vector<QString> out;
        for (const auto& r : asked)
            out.push_back(r.caption);
        return out;
    }
    std::vector<pages::PromptRequest> asked;
    std::size_t next = 0;
    // Declared last, so asked and next are built before the answerer that writes to them is
    // installed.
    pages::PromptAnswerer before;
};

// A No to the first question ends the sweep there: no port prompt and no view, and a discovery
// pass still follows.
TEST_F(NandSweepTest, NoTouchesNoDriveAndRefreshesAtOnce) {
    auto form = ReadyForm();
    const int passes = form->DiscoveryPasses();
    const SweepAnswers answers({false}, "0");
    form->NandSweepClick();
    EXPECT_EQ(answers.Captions(), std::vector<QString>{"Nand Sweep?"});
    EXPECT_EQ(answers.asked[0].text, "Do you want to Nand Sweep?");
    ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryPasses() > passes && !form->PassInProgress(); }));
    EXPECT_TRUE(shown_.empty());
    EXPECT_TRUE(form->findChild<QWidget*>("ExecuteButton")->isEnabled());
    // The rediscovery talks to the drives; the sweep itself sent nothing before it.
    EXPECT_TRUE(scenario_->Drive("ssd1")->Received().sweepPattern.empty());
}

TEST_F(NandSweepTest, TwoPortsGiveTwoViewsAndTheLastYesWins) {
    auto form = ReadyForm();
    ASSERT_GE(g_nPortConnectedNum, 2);
    UntickFrom(2); // only the first two drives are swept
    // ssd1 reports the configured interface, so it has no mismatch; ssd2 reports 18, which is
    // shown as "Unknown (18)" and flagged as a mismatch.
    sim::SimDiagnostics one = scenario_->Drive("ssd1")->Diagnostics();
    one.sweepInterface = AP_Flash.ucInterface;
    one.bestDqsi = {0x05, 0x06, 0x07, 0x08};
    one.bestDqso = {0x09, 0x0A, 0x0B, 0x0C};
    // A safe window of 0x00 to 0x0F spans 16 steps, so DQSO[2] (lane 6) gets a width of 16.
    one.safeDqso[2] = {0x00, 0x0F};
    scenario_->Drive("ssd1")->SetDiagnostics(one);
    sim::SimDiagnostics two = scenario_->Drive("ssd2")->Diagnostics();
    two.sweepInterface = 18;
    two.bestDqsi = {0x11, 0x12, 0x13, 0x14};
    two.bestDqso = {0x21, 0x22, 0x23, 0x24};
    two.safeDqso[2] = {0x00, 0x0F};
    scenario_->Drive("ssd2")->SetDiagnostics(two);
    // A best value is flagged when it is more than bDQSIORange from the default byte 0x08. For
    // ssd1 only DQSO 0x0C is flagged (12 > 11), while DQSI 0x05 sits exactly at 8 - 3; every best
    // value of ssd2 is above 0x10.
    AP_INIState.dwDefaultDQSI = 0x08080808;
    AP_INIState.dwDefaultDQSO = 0x08080808;
    AP_INIState.bDQSIORange = 3;
    AP_FwSet.Set_Timingmode = 1;
    AP_FwSet.ucInterfaceMode = 2;
    // The sweep writes a lane's DQSO into the top byte and its DQSI into the low byte, keeping the
    // middle bytes. With ssd2 this gives 0x21ABCD11, and with ssd1 0x09ABCD05.
    const uint32_t before[4] = {0x00ABCD00u, 0x00ABCD00u, 0x00ABCD00u, 0x00ABCD00u};
    std::memcpy(AP_FwSet.timing_setting_after_setfeature[0].dnphy_io_delay, before, sizeof before);
    // Kept so that the file's text before the timing section can be shown unchanged after the
    // save.
    const std::string tmcBefore = testsupport::ReadFile(Home() / "TMC.ini");

    // Yes to the sweep, Yes to the first save, No to the second.
    const SweepAnswers answers({true, true, false}, "0");
    form->NandSweepClick();
    // The walk over the ports ends after the click returns, so the test waits until no pass runs
    // and no station owner is held.
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
    EXPECT_EQ(answers.Captions(),
              (std::vector<QString>{"Nand Sweep?", "Select device to test", "Save Result?", "Save Result?"}));
    EXPECT_EQ(answers.asked[1].text, "Please input port number to do Nand Sweep(0 to all):");
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_FALSE(shown_[0].m_bInterfaceMismatch);
    EXPECT_EQ(shown_[0].m_bOutOfRange, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 1})); // 0x0C > 8 + 3
    EXPECT_EQ(shown_[0].m_nSafeWidth[6], 16);
    EXPECT_EQ(shown_[1].m_InterfaceText, "Unknown (18)");
    EXPECT_TRUE(shown_[1].m_bInterfaceMismatch);
    EXPECT_EQ(shown_[1].m_bOutOfRange, (std::array<uint8_t, 8>{1, 1, 1, 1, 1, 1, 1, 1}));
    // The four best bytes are packed lowest lane first, so 0x11, 0x12, 0x13, 0x14 read as
    // 0x14131211.
    EXPECT_EQ(shown_[1].m_DQSText.substr(0, 45), "DQSI is 0x14131211\r\nDQSO is 0x24232221\r\n \r\nSa");

    // The second port's No still put its steps into memory; the file holds the first port's.
    EXPECT_EQ(Delays()[0], 0x21ABCD11u);
    EXPECT_EQ(Delays()[3], 0x24ABCD14u);
    const std::string tmc = testsupport::ReadFile(Home() / "TMC.ini");
    settings::ProfileIni saved(Home() / "TMC.ini");
    // The file holds the first port's values, the only save answered Yes.
    EXPECT_EQ(saved.ReadString("TIMING_SETTING_AFTER_SETFEATURE_0102", "dnphy_io_delay[0]", ""), "0x09ABCD05");
    EXPECT_EQ(saved.ReadString("TIMING_SETTING_AFTER_SETFEATURE_0102", "dnphy_io_delay[3]", ""), "0x0CABCD08");
    EXPECT_TRUE(tmc.starts_with(tmcBefore.substr(0, tmcBefore.find("TIMING_SETTING_AFTER_SETFEATURE_0102"))));
    EXPECT_EQ(scenario_->Drive("ssd1")->Received().sweepParameter, 0);
    EXPECT_TRUE(form->findChild<QWidget*>("ExecuteButton")->isEnabled());
}

TEST_F(NandSweepTest, RefusedWhileHeldAndCancelEndsAHungSweep) {
    auto form = ReadyForm();
    {
        // While Erase All Data holds the station, the sweep answers its first prompt with a
        // refusal and asks nothing else. The later run in this test needs the claim to end with
        // this block.
        const platform::ClaimResult busy = platform::Owners().ClaimStation(platform::Action::EraseAllData);
        const SweepAnswers answers({true, true}, "0");
        form->NandSweepClick();
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].text, "Nand Sweep refused: Erase All Data is working on the station");
    }
    EXPECT_TRUE(scenario_->Drive("ssd1")->Received().sweepPattern.empty());

    // The first drive's sweep never ends: Cancel on the progress dialog stops it, no view,
    // no question, no later port.
    scenario_->Drive("ssd1")->SetProgramHang(true);
    QTimer cancel;
    // Every 20 ms, presses the first push button of the progress dialog once its label mentions
    // the sweep.
    QObject::connect(&cancel, &QTimer::timeout, form.get(), [&] {
        auto* d = form->findChild<QProgressDialog*>("EngineeringActionProgress");
        if (d != nullptr && d->isVisible() && d->labelText().contains("sweep"))
            if (auto* button = d->findChild<QPushButton*>())
                button->click();
    });
    cancel.start(20);
    const SweepAnswers answers({true, true}, "0");
    form->NandSweepClick();
    // The timer can only fire while NandSweepClick is still running, so the click spins the event
    // loop while the sweep waits.
    cancel.stop();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(answers.Captions(), (std::vector<QString>{"Nand Sweep?", "Select device to test"}));
    // The cancel also ends the walk: the second port is never sent a pattern.
    EXPECT_TRUE(scenario_->Drive("ssd2")->Received().sweepPattern.empty());
    EXPECT_TRUE(form->findChild<QWidget*>("ExecuteButton")->isEnabled());
}

} // namespace

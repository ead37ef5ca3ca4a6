// The Sort Result panel in the window: the scan on the demo's simulated drives (each carrying
// an earlier burn-in's results), boxes painted from stored verdicts, a threshold that is no
// number, Detail info opening the result window of its box's port, and Save All Disk Result
// on a drive that leaves the bus or resets part way.
#include "app/dialog_openers.h"
#include "app/main_form_services_adapter.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "demo_drives_fixture.h"
#include "dialogs/recovery_form.h"
#include "platform/paths.h"
#include "platform/station_owners.h"
#include "results/die_slots.h"
#include "sim/sim_result_run.h"
#include "support/drive_cuts.h"
#include "support/folder_files.h"
#include "support/settled_layout.h"
#include "tableformat/result_page_layout.h"
#include "zavuv/str_printf.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <optional>
#include <regex>
#include <utility>

namespace {

int VisibleBoxes(TMainForm& form) {
    int n = 0;
    for (QGroupBox* gb : form.Main_SR_GB)
        n += gb->isHidden() ? 0 : 1;
    return n;
}

// The panel's tab in front (its page sits in a tab widget's stack), its layout settled.
void ShowSortResultPage(TMainForm& form) {
    for (QWidget* w = form.findChild<QWidget*>("PortSortResultPage"); w != nullptr; w = w->parentWidget())
        if (auto* tabs = w->parentWidget() ? qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget()) : nullptr)
            tabs->setCurrentWidget(w);
    testsupport::SettleLayout(form);
}

class SortResultPanelTest : public WindowTest {
protected:
    ~SortResultPanelTest() override {
        ResetDialogOpeners();
        std::memset(AP_RDT_Param.bSortResult, 0, sizeof AP_RDT_Param.bSortResult);
    }
};

TEST_F(SortResultPanelTest, StoredVerdictsFillTheBoxesInPortOrder) {
    auto form = StartedForm();
    form->findChild<QWidget*>("Get_SaveAllSR_Btn")->setEnabled(false);
    const uint8_t stored[] = {0x00, 0x03, 0x04};
    const int ports = std::exchange(g_TotalPortCount, 3);
    for (int p = 0; p < 3; ++p) {
        gPortDevInfo[p].nPortChipConnect = 1;
        AP_RDT_Param.bSortResult[p] = stored[p];
    }
    form->FillSortResultBoxes();
    EXPECT_EQ(VisibleBoxes(*form), 3);
    EXPECT_EQ(form->Main_SR_GB[0]->title(), "Port:1 - Pass!");
    EXPECT_EQ(form->Main_SR_GB[1]->title(), "Port:2-NoResult");
    EXPECT_EQ(form->Main_SR_GB[2]->title(), "Port:3 - Warning!");
    EXPECT_FALSE(form->Main_SR_Btn[1]->isEnabled());
    EXPECT_TRUE(form->Main_SR_Memo[1]->toPlainText().isEmpty());
    EXPECT_EQ(form->Main_SR_Memo[0]->toPlainText().count('\n'), 7); // one line each
    EXPECT_EQ(form->Main_SR_Btn[2]->property("tag").toInt(), 2);
    EXPECT_TRUE(form->findChild<QWidget*>("Get_SaveAllSR_Btn")->isEnabled());
    EXPECT_EQ(form->findChild<QProgressBar*>("Get_easySR_CGauge")->value(), 100);

    // As the operator reads them: each memo from its first line (the counts graded by), the
    // button's caption whole, the info memo below the boxes.
    ShowSortResultPage(*form);
    auto* page = form->findChild<QWidget*>("PortSortResultPage");
    for (std::size_t k : {std::size_t{0}, std::size_t{2}}) {
        QPlainTextEdit* memo = form->Main_SR_Memo[k];
        EXPECT_EQ(memo->cursorForPosition(QPoint(4, 4)).blockNumber(), 0) << k;
        EXPECT_TRUE(memo->toPlainText().startsWith("TBB: "));
    }
    for (std::size_t k = 0; k < 3; ++k) {
        QPushButton* button = form->Main_SR_Btn[k];
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width()) << k;
        EXPECT_TRUE(form->Main_SR_GB[k]->rect().contains(button->geometry())) << k;
        EXPECT_TRUE(form->Main_SR_GB[k]->rect().contains(form->Main_SR_Memo[k]->geometry())) << k;
        EXPECT_GE(testsupport::RectIn(*form->findChild<QWidget*>("Get_Info_Memo"), *page).top(),
                  testsupport::RectIn(*form->Main_SR_GB[k], *page).bottom())
            << k;
    }

    // Detail info opens the result window of its box's port.
    int opened = -1;
    QString title;
    Dialogs().rdtDetail = [&](QWidget*, int port, const QString& prefix) {
        opened = port;
        title = prefix;
    };
    form->Main_SR_Btn[2]->click();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(g_nSelectedPort, 3);
    EXPECT_EQ(title, "A.0.09.019a_V2");
    g_TotalPortCount = ports;
}

TEST_F(SortResultPanelTest, ThresholdThatIsNoNumberStopsBeforeTheResultsAreCleared) {
    auto form = StartedForm();
    AP_RDT_Param.wRsltBlk[0][0][0] = 1900;
    form->findChild<QLineEdit*>("Advance_ECC_TH")->setText("12a");
    form->findChild<QAbstractButton*>("Get_EasySR_Btn")->click();
    EXPECT_EQ(AP_RDT_Param.wRsltBlk[0][0][0], 1900);
    EXPECT_EQ(notices_.texts().size(), 1u);
    EXPECT_TRUE(form->findChild<QWidget*>("Get_EasySR_Btn")->isEnabled());
    // Empty edits are 0, which switch their checks off.
    for (const char* name : {"Advance_PG_TH", "Advance_ECC_TH"})
        form->findChild<QLineEdit*>(name)->clear();
    AP_RDT_Param.Advance_PF = 7;
    form->findChild<QAbstractButton*>("Get_EasySR_Btn")->click();
    ASSERT_TRUE(ProcessUntil([&] { return form->findChild<QWidget*>("Get_EasySR_Btn")->isEnabled(); }));
    EXPECT_EQ(AP_RDT_Param.Advance_PF, 0);
    EXPECT_EQ(AP_RDT_Param.wRsltBlk[0][0][0], 0);
}

// The demo's drives graded offscreen: one box per connected drive, each with a verdict.
TEST_F(DemoDrivesTest, SortResultScanGradesTheSimulatedDrives) {
    auto form = NewForm();
    form->show();
    form->FormShow();
    form->OnTimer129();
    ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryDone(); }));
    int connected = 0;
    for (int p = 0; p < g_TotalPortCount; ++p)
        connected += gPortDevInfo[p].nPortChipConnect != 0 ? 1 : 0;
    ASSERT_GT(connected, 0);
    auto* scan = form->findChild<QAbstractButton*>("Get_EasySR_Btn");
    const std::size_t startupPrompts = prompts_.Texts().size();
    scan->click();
    EXPECT_FALSE(scan->isEnabled());
    ASSERT_TRUE(ProcessUntil([&] { return scan->isEnabled(); }));
    EXPECT_EQ(VisibleBoxes(*form), connected);
    for (int k = 0; k < connected; ++k)
        EXPECT_TRUE(form->Main_SR_GB[static_cast<std::size_t>(k)]->title().startsWith("Port:"));
    const auto texts = prompts_.Texts();
    for (std::size_t i = startupPrompts; i < texts.size(); ++i)
        ADD_FAILURE() << texts[i].toStdString();
    ShowSortResultPage(*form);
    const std::filesystem::path shots(VORLANE_SCREENSHOT_DIR);
    std::filesystem::create_directories(shots);
    auto* page = form->findChild<QWidget*>("PortSortResultPage");
    EXPECT_TRUE(
        testsupport::SettledGrab(*page).save(QString::fromStdString((shots / "sort_result_panel.png").string())));
    // Every graded drive's box lies whole inside the picture's group.
    auto* group = form->findChild<QWidget*>("SortResult_GB");
    for (int k = 0; k < connected; ++k)
        EXPECT_TRUE(group->rect().contains(form->Main_SR_GB[static_cast<std::size_t>(k)]->geometry())) << k;

    // Save All Disk Result: a result folder per graded drive, the button enabled again.
    auto* saveAll = form->findChild<QAbstractButton*>("Get_SaveAllSR_Btn");
    ASSERT_TRUE(saveAll->isEnabled());
    // Nothing holds the station any more (the scan, a discovery pass the start asked for).
    ASSERT_TRUE(ProcessUntil([] { return !platform::Owners().AnyHeld(); }));
    const std::filesystem::path root = platform::ProgramDir() / "Sorting_Log";
    std::filesystem::remove_all(root);
    saveAll->click();
    EXPECT_TRUE(saveAll->isEnabled());
    int folders = 0;
    if (std::filesystem::is_directory(root))
        for (const auto& e : std::filesystem::directory_iterator(root))
            folders += e.is_directory() && std::filesystem::exists(e.path() / "TproTime.ms1") ? 1 : 0;
    EXPECT_EQ(folders, connected);
    // Every file carries its drive's serial, the first die's too.
    if (std::filesystem::is_directory(root)) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            EXPECT_FALSE(e.path().filename().string().starts_with("_")) << e.path();
        }
    }
    std::filesystem::remove_all(root);
    std::memset(AP_RDT_Param.bSortResult, 0, sizeof AP_RDT_Param.bSortResult);
}

// Save All Disk Result on graded drives, one of which leaves the bus or restarts (its GDP
// program gives way to the firmware in its flash) at points spread over its own requests of
// the press: one message for that port, which says what became of the drive and where; its
// folder, when made, holds whole dies only and the marker; the other drives are saved whole.
TEST_F(DemoDrivesTest, SaveAllOnADriveLostPartWaySaysSoOnceAndKeepsWholeDiesOnly) {
    auto form = ReadyForm();
    const auto [port, connected] = ScanSortResult(*form, "ssd1");
    ASSERT_GE(port, 0);
    const auto drive = scenario_->Drive("ssd1");
    ASSERT_EQ(drive->Mode(), sim::ControllerMode::Gdp); // the scan left it there
    auto* saveAll = form->findChild<QAbstractButton*>("Get_SaveAllSR_Btn");
    const std::filesystem::path root = platform::ProgramDir() / "Sorting_Log";
    const std::string portTag = StrPrintf("_Port%02d_", port + 1);
    // Presses the button; the folders of the press by whether they are the drive's.
    struct Press {
        std::vector<QString> prompts;
        testsupport::FolderFiles folder; // the drive's (empty: none)
        int others = 0;                  // the other drives' whole folders
    };
    auto press = [&] {
        std::filesystem::remove_all(root);
        const std::size_t before = prompts_.Texts().size();
        saveAll->click();
        EXPECT_TRUE(saveAll->isEnabled());
        Press p;
        const auto texts = prompts_.Texts();
        p.prompts.assign(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end());
        if (std::filesystem::is_directory(root))
            for (const auto& e : std::filesystem::directory_iterator(root)) {
                if (e.path().filename().string().find(portTag) != std::string::npos)
                    p.folder = testsupport::FolderContents(e.path());
                else
                    p.others += std::filesystem::exists(e.path() / "TproTime.ms1") &&
                                        !std::filesystem::exists(e.path() / "Retrieval_Stopped.txt")
                                    ? 1
                                    : 0;
            }
        return p;
    };
    const std::size_t base = drive->RequestCount();
    const Press whole = press();
    const std::size_t total = drive->RequestCount() - base;
    ASSERT_TRUE(whole.prompts.empty());
    ASSERT_FALSE(whole.folder.empty());
    ASSERT_EQ(whole.others, connected - 1);
    const struct {
        const char* name;
        void (*apply)(sim::SimDrive&, std::size_t);
        const char* word;
        std::string firstLine;
    } kCuts[] = {
        {"the drive leaves the bus", testsupport::DropAfter, "stopped answering",
         "Save-all stopped: the drive stopped answering.\r\n"},
        {"the drive restarts", testsupport::RestartAfter, "reset", "Save-all stopped: the drive reset.\r\n"},
    };
    for (const auto& cut : kCuts) {
        for (const std::size_t n : {std::size_t{0}, std::size_t{5}, total / 5, 2 * total / 5, 3 * total / 5,
                                    4 * total / 5, total - 1, total}) {
            SCOPED_TRACE(testing::Message() << cut.name << " after " << n << " of " << total << " requests");
            // The drive as the scan left it.
            drive->ClearFaults();
            drive->Reappear();
            drive->SetMode(sim::ControllerMode::Gdp);
            drive->SetVendorTunnel(true);
            cut.apply(*drive, n);
            Press p = press();
            EXPECT_EQ(p.others, connected - 1);
            if (n == total) { // nothing the press sent was refused
                EXPECT_TRUE(p.prompts.empty());
                EXPECT_EQ(p.folder.size(), whole.folder.size());
                continue;
            }
            ASSERT_EQ(p.prompts.size(), 1u);
            const std::string message = p.prompts[0].toStdString();
            EXPECT_TRUE(message.starts_with(StrPrintf("The drive on Port %d %s (block 1900 page ", port + 1, cut.word)))
                << message;
            if (message.ends_with("before its result folder was made: nothing was written.")) {
                EXPECT_TRUE(p.folder.empty());
                continue;
            }
            EXPECT_TRUE(message.ends_with("Retrieval_Stopped.txt in its result folder says where it stopped."))
                << message;
            const std::string marker = p.folder["Retrieval_Stopped.txt"];
            p.folder.erase("Retrieval_Stopped.txt");
            EXPECT_TRUE(marker.starts_with(cut.firstLine)) << marker;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(marker, m, std::regex("Dies read: (\\d) of 4\r\n"))) << marker;
            testsupport::ExpectSaveAllWholeDiesOnly(p.folder, whole.folder, std::stoi(m[1].str()), 2);
        }
    }
    std::filesystem::remove_all(root);
    std::memset(AP_RDT_Param.bSortResult, 0, sizeof AP_RDT_Param.bSortResult);
}

// Save All Disk Result on graded drives, one of which failed its burn-in on its last die, whose
// verdict the press cannot read (its mark page, or its bad-block table page, reads with a failed
// status; or its mark page's read is refused once) while the drive answers: that drive's folder
// keeps the rows of the dies read whole and names the die and why, one message tells that port,
// and the other drives are saved whole without a word.
TEST_F(DemoDrivesTest, SaveAllNamesAFailedDieWhoseVerdictWasNotRead) {
    auto form = ReadyForm();
    const auto [port, connected] = ScanSortResult(*form, "ssd1");
    ASSERT_GE(port, 0);
    const auto drive = scenario_->Drive("ssd1");
    const sim::SimGeometry& g = drive->Config().geometry;
    ASSERT_EQ(g.channels * g.cePerChannel * g.lunPerCe, 4);
    // The die the press reads last (channel 1, die slot 1), as the reports name it.
    std::string name;
    for (const DiePosition& d : EnumerateDies(AP_INIState.b_die_2_cech_GDP, g.channels, g.cePerChannel, g.lunPerCe))
        if (d.c == 1 && d.d == 1)
            name = DieName(d);
    ASSERT_FALSE(name.empty());
    const std::string serial = drive->Config().serial;
    const std::string total = serial + "_TotalResult.ms1";
    const std::filesystem::path root = platform::ProgramDir() / "Sorting_Log";
    const std::string portTag = StrPrintf("_Port%02d_", port + 1);
    auto* saveAll = form->findChild<QAbstractButton*>("Get_SaveAllSR_Btn");
    const struct {
        const char* name;
        std::optional<uint16_t> blank; // a page of the die never written
        bool refused;                  // its mark page's read refused once
        const char* why;
    } kCases[] = {
        {"its mark page never written", SORTING_MARK_PAGE_NO, false,
         "its mark page (block 1900 page 2) read with a "
         "failed status"},
        {"its bad-block table never written", SORTING_BBTABLE_PAGE_NO, false,
         "its bad-block table page (block 1900 page 0) read with a failed status"},
        {"its mark page refused once", std::nullopt, true, "the read of its mark page (block 1900 page 2) was refused"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The drive's earlier burn-in, its last die failed, written again.
        sim::SimResultRun run = sim::FixtureResultRun(g);
        for (auto& d : run.dies) {
            d.block = 1900;
            ASSERT_TRUE(drive->EraseBlock(d.channel, static_cast<uint8_t>(d.ce * g.lunPerCe + d.lun), 1900));
            if (d.channel == 1 && d.ce == 1) {
                d.bResult = 0x02;
                d.badBlockCount = 120;
                if (c.blank)
                    d.blankPages = {*c.blank};
            }
        }
        run.serial.assign(serial.begin(), serial.end());
        ASSERT_TRUE(drive->LoadResultRun(run));
        drive->ClearFaults();
        if (c.refused) {
            sim::FaultRule rule;
            rule.match = sim::FaultMatchKind::VendorOpcode;
            rule.code = 0x89;
            rule.skip = 2 * (3 * 10 + 2); // 10 reads a die, then the last die's whole-info, table, mark
            rule.times = 1;
            drive->AddFault(rule);
        }
        std::filesystem::remove_all(root);
        const std::size_t before = prompts_.Texts().size();
        saveAll->click();
        EXPECT_TRUE(saveAll->isEnabled());
        const auto texts = prompts_.Texts();
        const std::vector<QString> shown(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end());
        std::filesystem::path folder;
        int others = 0;
        for (const auto& e : std::filesystem::directory_iterator(root)) {
            if (e.path().filename().string().find(portTag) != std::string::npos)
                folder = e.path();
            else
                others += std::filesystem::exists(e.path() / "Dies_Not_Read.txt") ? 0 : 1;
        }
        EXPECT_EQ(others, connected - 1);
        ASSERT_FALSE(folder.empty());
        testsupport::FolderFiles files = testsupport::FolderContents(folder);
        EXPECT_EQ(testsupport::RowsMatching(files[total], std::regex("^Pass\t")), 3);
        EXPECT_EQ(testsupport::RowsMatching(files[total], std::regex("^Fail\t")), 0);
        EXPECT_EQ(files.count("Retrieval_Stopped.txt"), 0u);
        EXPECT_EQ(files["Dies_Not_Read.txt"], name + " verdict not read: " + c.why + "\r\n");
        EXPECT_EQ(shown, std::vector<QString>{QString::fromStdString(
                             StrPrintf("Port %d: the verdict of %s was not read (%s); Dies_Not_Read.txt in its result "
                                       "folder %s names it.",
                                       port + 1, name.c_str(), c.why, (folder / "").c_str()))});
    }
    drive->ClearFaults();
    std::filesystem::remove_all(root);
    std::memset(AP_RDT_Param.bSortResult, 0, sizeof AP_RDT_Param.bSortResult);
}

// With recovery on, a port's Sorting button on an idle station opens the code-block recovery
// for a drive that runs its GDP program.
TEST_F(DemoDrivesTest, SortingButtonOpensTheRecoveryOfAGdpDrive) {
    auto form = ReadyForm();
    int port = -1;
    for (int p = 0; p < g_TotalPortCount && port < 0; ++p)
        if (std::string(gPortDevInfo[p].sDevicePath) == "sim:ssd1")
            port = p;
    ASSERT_GE(port, 0);
    scenario_->Drive("ssd1")->SetMode(sim::ControllerMode::Gdp);
    AP_INIState.bEnRecovery = 1;
    MainFormServicesAdapter services; // the dialog reads its port through the window, as at a start
    InstallServices(&services);
    TRDT_INISettingForm dialog(form.get());
    RDT_INISettingForm = &dialog;
    QString shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (dialog.isVisible()) {
            shown = dialog.windowTitle();
            dialog.reject();
        }
    });
    closer.start(10);
    StyletSortResultBtn[static_cast<std::size_t>(port)]->click();
    closer.stop();
    RDT_INISettingForm = nullptr;
    InstallServices(nullptr);
    AP_INIState.bEnRecovery = 0;
    EXPECT_EQ(shown, QStringLiteral("Recovery (Port: %1)").arg(port + 1));
    EXPECT_FALSE(platform::Owners().AnyHeld());
}

} // namespace

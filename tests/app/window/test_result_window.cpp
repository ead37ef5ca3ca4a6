// The result window offscreen: opened for a port as the scan panel's buttons open it, it
// reads a simulated drive on its worker and shows the tiles, lists, ECC tabs, flash IDs and
// UART pages; closing joins the worker. The screenshot test saves the board and the ECC tab.
#include "app/dialog_openers.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "result_window_fixture.h"
#include "results/window/ecc_grid_model.h"
#include "results/window/rdt_detail_form.h"
#include "settings/pages/prompts.h"
#include "sim/sim_faults.h"
#include "support/drive_cuts.h"
#include "support/settled_layout.h"
#include "ui_rdt_detail_form.h"
#include "zavuv/str_printf.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>
#include <tuple>

namespace {

using namespace result_test;
namespace fs = std::filesystem;
namespace pages = settings::pages;

// The drive refuses one page read: the one after `before` more.
void RefuseRead(sim::SimDrive& d, int before) {
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x89;
    rule.skip = before;
    rule.times = 1;
    d.AddFault(rule);
}

TEST_F(ResultWindowTest, OpensForAPortThroughItsOpenerAndShowsTheDrive) {
    MixedDrive();
    pages::ScopedPromptRecorder prompts;
    QString caption;
    int tiles = 0;
    std::string tbb;
    QTimer::singleShot(0, [&] {
        RDTDetailForm->WaitRetrieval();
        caption = RDTDetailForm->windowTitle();
        tiles = RDTDetailForm->ShownTiles();
        tbb = static_cast<QLabel*>(RDTDetailForm->Tile(0, 1, kTileTBB))->text().toStdString();
        RDTDetailForm->reject();
    });
    Dialogs().rdtDetail(nullptr, kSata, "Test");
    EXPECT_EQ(caption, "Test Sorting Result (Port: 4)");
    EXPECT_EQ(tiles, 8);
    EXPECT_EQ(tbb, "TBB:120");
    EXPECT_TRUE(prompts.Texts().empty());
    // Closed: the tiles are gone, the port's stop flag is clear.
    ASSERT_NE(RDTDetailForm, nullptr);
    EXPECT_EQ(RDTDetailForm->ShownTiles(), 0);
    EXPECT_FALSE(platform::PortStopRequested(kSata));
    delete RDTDetailForm;
}

TEST_F(ResultWindowTest, ListsDetailViewAndCountTable) {
    MixedDrive();
    pages::ScopedPromptRecorder prompts;
    auto form = Shown();
    Ui::TRDTDetailForm* ui = form->Form();
    EXPECT_EQ(ui->ALLBB_View->topLevelItemCount(), 16);
    EXPECT_EQ(ui->ALLBB_View->topLevelItem(0)->foreground(5).color(), QColor(Qt::red));
    EXPECT_EQ(ui->RDT_View->topLevelItem(0)->foreground(9).color(), QColor(Qt::black));
    EXPECT_EQ(ui->SN_View->text(), " VDRSLT0001");
    EXPECT_FALSE(ui->Multi_LUN_GB->isVisibleTo(form.get())); // one LUN
    EXPECT_FALSE(ui->RDTResultPCtrl->isTabVisible(ui->RDTResultPCtrl->indexOf(ui->RDTDetail_TabSheet)));
    // The detail view loads the die's sorting log from the NG side; Return hides it.
    ui->RDTResultPCtrl->setCurrentWidget(ui->SortingResult_TabSheet);
    static_cast<QPushButton*>(form->Tile(0, 1, kTileInfoButton))->click();
    EXPECT_TRUE(ui->SR_Detail_Memo->isVisibleTo(form.get()));
    for (const auto& t : prompts.Texts())
        ADD_FAILURE() << t.toStdString();
    EXPECT_TRUE(ui->SR_Detail_Memo->toPlainText().contains("Sorting Result: [P05] BadBlock over spec"))
        << ui->SR_Detail_Memo->toPlainText().left(300).toStdString();
    ui->SR_Return_Btn->click();
    EXPECT_FALSE(ui->SR_Detail_Memo->isVisibleTo(form.get()));
    // "Factory Bad Count " after "Lun0": "ALL Lun" checked, the factory sums shown.
    ui->BBinfo_Lun0_RB->click();
    ui->BBinfo_RG_Factory->click();
    EXPECT_TRUE(ui->BBinfo_AllLun_RB->isChecked());
    EXPECT_EQ(ui->BB_infoView->topLevelItem(0)->text(1), "1");
    // A LUN panel click on the LUN shown repaints nothing; the colours stay the RDT verdicts.
    form->DiePanelClick(1);
    EXPECT_EQ(CentreColour(ui->SortingResult_TabSheet, form->Tile(1, 0, kTileShape)), QColor(0xFF, 0xFF, 0x00));
    form->reject();
}

// Two LUNs: the LUN 1 die at CH0 BK0 fails with P23, read after the passing LUN 0 die there.
TEST_F(ResultWindowTest, LunPanelsShowEachDiesOwnErrorLabel) {
    UseGeometry({2, 2, 2, 2, 16});
    for (int c = 0; c < geo.channels; ++c)
        for (int b = 0; b < geo.ces; ++b)
            AP_INIState.bBank_Ch_Remap[c][b] = static_cast<uint8_t>(c << 4 | b);
    MixedDrive();
    for (auto& d : run.dies)
        d.bResult = d.channel == 0 && d.ce == 0 && d.lun == 1 ? 0x08 : 0;
    drive = ResultDrive(sim::ControllerMode::RdtSort, &run);
    pages::ScopedPromptRecorder prompts;
    auto form = Shown();
    auto msg = [&] { return static_cast<QLabel*>(form->Tile(0, 0, kTileMsgLabel))->text().toStdString(); };
    auto press = [&](const char* panel) {
        QWidget* w = form->findChild<QWidget*>(panel);
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    EXPECT_EQ(msg(), "Err: NA."); // LUN 1 of the board: the passing die
    press("Die2_Panel");
    EXPECT_EQ(msg(), "Err:P23");
    EXPECT_EQ(CentreColour(form->Form()->SortingResult_TabSheet, form->Tile(0, 0, kTileShape)), QColor(0xFF, 0, 0));
    press("Die1_Panel");
    EXPECT_EQ(msg(), "Err: NA.");
    EXPECT_EQ(static_cast<QLabel*>(form->Tile(1, 1, kTileMsgLabel))->text().toStdString(), "Err: NA.");
    EXPECT_TRUE(prompts.Texts().empty());
    form->reject();
}

// Every die's whole-info read fails: eight boxes and then the window's failure, one at a time
// (each box keeps the window's events flowing while it is open, as a modal box does).
TEST_F(ResultWindowTest, FailedReadsShowTheirBoxesOneAtATimeInOrder) {
    MixedDrive();
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x89;
    rule.times = 8;
    drive->AddFault(rule);
    std::vector<std::string> texts;
    int open = 0, deepest = 0;
    const auto previous = pages::SetPromptAnswerer([&](const pages::PromptRequest& r) {
        texts.push_back(r.text.toStdString());
        deepest = std::max(deepest, ++open);
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        --open;
        return pages::PromptAnswer{};
    });
    auto form = Shown();
    pages::SetPromptAnswerer(previous);
    std::vector<std::string> expected(8, "RDT Page read: fail. Block:44  Page: 15");
    expected.push_back("Get Result Fail!");
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(form->Form()->RDT_Result_View->text(), "Get Result Fail");
    form->reject();
}

TEST_F(ResultWindowTest, EccTabCountersThresholdAndCompareTables) {
    AP_RDT_Param.DumpRAWFile = 1;
    MixedDrive();
    pages::ScopedPromptRecorder prompts;
    auto form = Shown();
    Ui::TRDTDetailForm* ui = form->Form();
    EXPECT_TRUE(ui->PageControl1->isTabVisible(form->EccTabIndex(0)));
    EXPECT_EQ(ui->PageControl1->tabText(form->EccTabIndex(1)), "C1/ B0(0)"); // index: channels x bank + channel
    EXPECT_FALSE(ui->PageControl1->isTabVisible(form->EccTabIndex(8)));
    auto* grid = static_cast<EccGridModel*>(form->EccGrid(0)->model());
    EXPECT_EQ(grid->rowCount(), 6); // 64 blocks: (64 + 16) div 16 + 1
    EXPECT_EQ(grid->CellText(1, 1), "5");
    EXPECT_EQ(grid->CellText(5, 1), "250");
    // Counters of CH2 BK0 (all blocks at 120).
    form->EccEdit(2, 0)->setText("100");
    form->EccCounterClick(2, 0);
    form->EccEdit(2, 2)->setText("376"); // 376 as a byte is 120
    form->EccCounterClick(2, 2);
    EXPECT_EQ(form->EccMemo(2)->toPlainText(),
              "Greater then Error Bit(0x64) have 64 block, 100.00000%\nEqual to Error Bit(0x78) have 64 block, "
              "100.00000%");
    form->EccEdit(2, 1)->setText("x");
    form->EccCounterClick(2, 1);
    EXPECT_EQ(prompts.Texts().back(), "'x' is not a valid integer value");
    // The compare page loads the ECC tables the retrieval wrote; cancel changes nothing.
    fs::path folder;
    for (const auto& e : fs::directory_iterator(home.path() / "Sorting_Log"))
        folder = e.path();
    const fs::path table = folder / "ECC_INFO" / "ECCInfo_CH2_BK0(L0).raw";
    ASSERT_TRUE(fs::exists(table));
    {
        pages::ScopedPromptRecorder answer({true, QString::fromStdString(table.string())});
        form->LoadTableClick(0);
    }
    EXPECT_EQ(ui->filename1_LE->text(), "ECCInfo_CH2_BK0(L0).raw");
    auto* compare = static_cast<EccGridModel*>(ui->Compare_table1_SG->model());
    EXPECT_EQ(compare->CellText(1, 1), "120");
    EXPECT_EQ(compare->data(compare->index(1, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
    EXPECT_EQ(std::string(AP_Param.sCompareTable1), table.string());
    form->LoadTableClick(1); // cancelled
    EXPECT_TRUE(ui->filename2_LE->text().isEmpty());
    ui->DiffVR_LE->setText("120");
    EXPECT_FALSE(compare->data(compare->index(1, 1), Qt::BackgroundRole).value<QBrush>().color() == QColor(Qt::red));
    form->reject();
}

TEST_F(ResultWindowTest, FlashIdTabAndUartLog) {
    UseGeometry({4, 2, 1, 2, 16, 192});
    MixedDrive();
    run.uart = sim::SimUartLog{0, 1, 30, {"uart"}};
    drive = ResultDrive(sim::ControllerMode::RdtSort, &run);
    pages::ScopedPromptRecorder prompts;
    auto form = Shown();
    Ui::TRDTDetailForm* ui = form->Form();
    ui->RDTResultPCtrl->setCurrentWidget(ui->FlashID_TabSheet);
    form->WaitDriveWork();
    EXPECT_EQ(ui->FlashID_View->topLevelItemCount(), 8);
    EXPECT_EQ(ui->FlashID_View->topLevelItem(7)->text(2), "1(0)");
    EXPECT_EQ(form->windowTitle(), "Test Sorting Result (Port: 4)");
    EXPECT_TRUE(ui->GetUartLog_GP->isVisibleTo(form.get()));
    ui->UartLog_BK->setText("1");
    ui->UartLog_BLK->setText("30");
    ui->GetUartLog_btn->click();
    form->WaitDriveWork();
    const fs::path page = form->Model().LogPath / "SORTFWUartLog" / "Sorting_CH00_BK01_Lun00_UartLog_Page128.raw";
    EXPECT_TRUE(fs::exists(page)) << page;
    // While another action holds the drive, both say so and read nothing.
    EXPECT_TRUE(prompts.Texts().empty());
    {
        std::lock_guard held(lock);
        ui->RDTResultPCtrl->setCurrentWidget(ui->RDTBad_Sheet);
        ui->RDTResultPCtrl->setCurrentWidget(ui->FlashID_TabSheet);
        EXPECT_EQ(ui->FlashID_View->topLevelItemCount(), 0);
        ui->GetUartLog_btn->click();
    }
    EXPECT_EQ(prompts.Texts(), (std::vector<QString>{"Flash ID refused: another action is working on port 4",
                                                     "Get Uart Log refused: another action is working on port 4"}));
    form->reject();
}

// The Flash ID tab on a drive that resets, or does not answer in time, at the third die's ID:
// the rows read stay, and one line under the list says where the read failed and that the list
// ends there; entering the tab again on a drive that answers lists every die, without the line.
TEST_F(ResultWindowTest, AFlashIdListCutShortSaysWhereItEnds) {
    UseGeometry({4, 2, 1, 2, 16, 192});
    MixedDrive();
    for (const auto action : {sim::FaultAction::Reset, sim::FaultAction::Timeout}) {
        SCOPED_TRACE(action == sim::FaultAction::Reset ? "reset" : "no answer in time");
        drive = ResultDrive(sim::ControllerMode::RdtSort, &run, sim::ControllerMode::RdtSort);
        pages::ScopedPromptRecorder prompts;
        auto form = Shown();
        Ui::TRDTDetailForm* ui = form->Form();
        sim::FaultRule rule;
        rule.match = sim::FaultMatchKind::VendorOpcode;
        rule.code = 0x88;
        rule.skip = 2 * 2; // a tunnel command is two requests: the command and its data
        rule.times = 1;
        rule.action = action;
        drive->AddFault(rule);
        ui->RDTResultPCtrl->setCurrentWidget(ui->FlashID_TabSheet);
        form->WaitDriveWork();
        EXPECT_EQ(ui->FlashID_View->topLevelItemCount(), 2);
        EXPECT_EQ(ui->FlashID_End_Label->text(),
                  "The ID read of CH 2, Bank(Lun) 0(0) failed: the list ends there (2 of 8 dies read).");
        EXPECT_TRUE(ui->FlashID_End_Label->isVisibleTo(form.get()));
        ui->RDTResultPCtrl->setCurrentWidget(ui->RDTBad_Sheet);
        ui->RDTResultPCtrl->setCurrentWidget(ui->FlashID_TabSheet);
        form->WaitDriveWork();
        EXPECT_EQ(ui->FlashID_View->topLevelItemCount(), 8);
        EXPECT_EQ(ui->FlashID_End_Label->text(), "");
        EXPECT_TRUE(prompts.Texts().empty());
        form->reject();
    }
}

// Get Uart Log on a drive pulled, or restarted, part way: one message that says so and what was
// saved, no box per page; a page read refused by a drive that still answers keeps its box and
// the log goes on.
TEST_F(ResultWindowTest, UartLogOfADriveLostPartWayEndsWithOneMessage) {
    UseGeometry({4, 2, 1, 2, 16, 192});
    MixedDrive();
    run.uart = sim::SimUartLog{0, 1, 30, {"u0", "u1", "u2", "u3", "u4", "u5"}};
    const auto get = [&](const std::function<void(sim::SimDrive&)>& cut) {
        drive = ResultDrive(sim::ControllerMode::RdtSort, &run);
        pages::ScopedPromptRecorder prompts;
        auto form = Shown();
        Ui::TRDTDetailForm* ui = form->Form();
        ui->UartLog_BK->setText("1");
        ui->UartLog_BLK->setText("30");
        const fs::path folder = form->Model().LogPath / "SORTFWUartLog";
        if (cut)
            cut(*drive);
        ui->GetUartLog_btn->click();
        form->WaitDriveWork();
        int saved = 0;
        if (fs::is_directory(folder))
            for (const auto& e : fs::directory_iterator(folder))
                saved += e.is_regular_file() ? 1 : 0;
        std::vector<std::string> texts;
        for (const QString& t : prompts.Texts())
            texts.push_back(t.toStdString());
        form->reject();
        fs::remove_all(home.path() / "Sorting_Log");
        return std::tuple(texts, saved, folder.string());
    };
    {
        const auto [texts, saved, folder] = get({});
        ASSERT_TRUE(texts.empty());
        ASSERT_EQ(saved, 6); // page 134 was never written: its status ends the log
    }
    // A page is four requests: its read (command and data) and its status query.
    const auto vanish = [](int requests) {
        return [requests](sim::SimDrive& d) { d.VanishAfter(static_cast<uint32_t>(requests)); };
    };
    const auto restart = [](int requests) {
        return [requests](sim::SimDrive& d) {
            sim::FaultRule rule;
            rule.action = sim::FaultAction::Reset;
            rule.skip = requests;
            rule.times = 1;
            d.AddFault(rule);
        };
    };
    const struct {
        const char* name;
        std::function<void(sim::SimDrive&)> cut;
        const char* word;
        int page, saved;
    } kCases[] = {
        {"pulled before the first page", vanish(0), "stopped answering", 128, 0},
        {"pulled at a page's read", vanish(4 * 3), "stopped answering", 131, 3},
        {"pulled between a read and its status", vanish(4 * 4 + 2), "stopped answering", 132, 4},
        {"restarted at a page's read", restart(4 * 2), "reset", 130, 2},
        {"restarted at a status query", restart(4 * 5 + 3), "reset", 133, 5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto [texts, saved, folder] = get(c.cut);
        EXPECT_EQ(saved, c.saved);
        const std::string kept = c.saved == 0 ? std::string("no page was saved")
                                              : StrPrintf("%d pages were saved in %s", c.saved, folder.c_str());
        EXPECT_EQ(texts, std::vector<std::string>{
                             StrPrintf("The drive on Port 4 %s (block 30 page %d): the UART log ends there; %s.",
                                       c.word, c.page, kept.c_str())});
    }
    // One read refused by a drive that still answers: its box, and the other pages are saved.
    const auto [texts, saved, folder] = get([](sim::SimDrive& d) {
        sim::FaultRule rule;
        rule.match = sim::FaultMatchKind::VendorOpcode;
        rule.code = 0x89;
        rule.skip = 2 * 2; // the third page's read
        rule.times = 1;
        d.AddFault(rule);
    });
    EXPECT_EQ(texts, std::vector<std::string>{"RDT Page read: fail. Block:30  Page:130"});
    EXPECT_EQ(saved, 5);
}

// Get Uart Log on a bridge path, whose bridge answers the status query for the drive: the GDP
// drive restarts into its system firmware, which refuses every page read, at a page's read or
// status query, from the first request on: one message that it reset, and the window closes.
// A page refused once by a drive that still answers keeps its box, the first page's too, and
// the log goes on.
TEST_F(ResultWindowTest, UartLogOnABridgePathTellsARestartedDriveOnce) {
    UseGeometry({4, 2, 1, 2, 16, 192});
    port = kBridge;
    flash = sim::ControllerMode::SystemFw;
    run = FixtureRun();
    run.uart = sim::SimUartLog{0, 1, 30, {"u0", "u1", "u2", "u3", "u4", "u5"}};
    // A page is two requests here: its read and its status query.
    const struct {
        const char* name;
        std::function<void(sim::SimDrive&)> cut;
        std::vector<std::string> texts; // "%s": the UART log folder
        int saved;
    } kCases[] = {
        {"restarted at the first page's read",
         [](sim::SimDrive& d) { testsupport::RestartAfter(d, 0); },
         {"The drive on Port 5 reset (block 30 page 128): the UART log ends there; no page was saved."},
         0},
        {"restarted at the first page's status query",
         [](sim::SimDrive& d) { testsupport::RestartAfter(d, 1); },
         {"The drive on Port 5 reset (block 30 page 128): the UART log ends there; no page was saved."},
         0},
        {"restarted at a later page's read",
         [](sim::SimDrive& d) { testsupport::RestartAfter(d, 2 * 3); },
         {"The drive on Port 5 reset (block 30 page 131): the UART log ends there; 3 pages were saved in %s."},
         3},
        {"restarted at a later page's status query",
         [](sim::SimDrive& d) { testsupport::RestartAfter(d, 2 * 4 + 1); },
         {"The drive on Port 5 reset (block 30 page 132): the UART log ends there; 4 pages were saved in %s."},
         4},
        {"the first page's read refused once",
         [](sim::SimDrive& d) { RefuseRead(d, 0); },
         {"RDT Page read: fail. Block:30  Page:128"},
         5},
        {"a later page's read refused once",
         [](sim::SimDrive& d) { RefuseRead(d, 2); },
         {"RDT Page read: fail. Block:30  Page:130"},
         5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LoadRun(sim::ControllerMode::Gdp);
        pages::ScopedPromptRecorder prompts;
        auto form = Shown();
        ASSERT_TRUE(prompts.Texts().empty());
        Ui::TRDTDetailForm* ui = form->Form();
        ui->UartLog_BK->setText("1");
        ui->UartLog_BLK->setText("30");
        const fs::path folder = form->Model().LogPath / "SORTFWUartLog";
        c.cut(*drive);
        ui->GetUartLog_btn->click();
        form->WaitDriveWork();
        std::vector<std::string> texts;
        for (const QString& t : prompts.Texts())
            texts.push_back(t.toStdString());
        std::vector<std::string> expected = c.texts;
        for (std::string& t : expected)
            if (const std::size_t at = t.find("%s"); at != std::string::npos)
                t.replace(at, 2, folder.string());
        EXPECT_EQ(texts, expected);
        int saved = 0;
        for (const auto& e : fs::directory_iterator(folder))
            saved += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(saved, c.saved);
        form->reject();
        EXPECT_FALSE(form->isVisible());
        fs::remove_all(home.path() / "Sorting_Log");
    }
}

TEST_F(ResultWindowTest, ClosingMidRetrievalJoinsTheWorker) {
    MixedDrive();
    pages::ScopedPromptRecorder prompts;
    TRDTDetailForm form;
    form.g_nSelectedPort = kSata + 1;
    form.deviceLock = &lock;
    form.show();
    form.reject();
    EXPECT_FALSE(form.RetrievalRunning());
    EXPECT_EQ(form.ShownTiles(), 0);
    EXPECT_FALSE(platform::PortStopRequested(kSata));
    QApplication::processEvents();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

// The window is closed while the fourth die's failed ECC read is shown: the retrieval stops
// there, closes its reports and leaves its marker naming the last die read.
TEST_F(ResultWindowTest, ClosingMidRetrievalStopsBetweenDiesAndLeavesItsMarker) {
    MixedDrive();
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x89;
    rule.skip = 2 * 48; // first pass 2, bad-block tables 8, then 10 reads a die: die 4's ECC page
    rule.times = 1;
    drive->AddFault(rule);
    TRDTDetailForm* shown = nullptr;
    std::vector<std::string> texts;
    const auto previous = pages::SetPromptAnswerer([&](const pages::PromptRequest& r) {
        texts.push_back(r.text.toStdString());
        if (shown != nullptr)
            shown->reject();
        return pages::PromptAnswer{};
    });
    auto form = std::make_unique<TRDTDetailForm>();
    shown = form.get();
    form->g_nSelectedPort = kSata + 1;
    form->deviceLock = &lock;
    form->show();
    form->WaitRetrieval();
    pages::SetPromptAnswerer(previous);
    EXPECT_EQ(texts, std::vector<std::string>{"RDT Page read: fail. Block:44  Page:17"});
    EXPECT_EQ(form->ShownTiles(), 0);
    EXPECT_FALSE(platform::PortStopRequested(kSata));
    fs::path folder;
    for (const auto& e : fs::directory_iterator(home.path() / "Sorting_Log"))
        folder = e.path();
    std::ifstream marker(folder / "Retrieval_Stopped.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(marker)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Last die read: CH1 BK0 LUN0\r\nDies read: 3 of 8\r\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(folder / "VDRSLT0001_TotalResult.ms1"));
    EXPECT_FALSE(fs::exists(folder / "Sorting_OK/Factory_OK/VDRSLT0001_F_Bk0(0)Ch2.ms0"));
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST_F(ResultWindowTest, SavedTileOrderRestoresAfterCloseAndShow) {
    MixedDrive();
    pages::ScopedPromptRecorder prompts;
    AP_RDT_Param.EnSaveLocation = 1;
    const uint8_t order[] = {0x31, 0x30, 0x21, 0x20, 0x11, 0x10, 0x01, 0x00, 0x99};
    std::memcpy(AP_RDT_Param.DieLocation, order, sizeof order);
    auto form = Shown();
    EXPECT_EQ(form->Tile(3, 1, kTileGroup)->pos(), QPoint(form->Form()->SR_GB_00->x(), 6));
    EXPECT_EQ(static_cast<QGroupBox*>(form->Tile(3, 1, kTileGroup))->title(), "[00]");
    form->reject();
    EXPECT_EQ(std::memcmp(AP_RDT_Param.DieLocation, order, sizeof order), 0);
}

TEST_F(ResultWindowTest, ScreenshotOfTheBoardAndTheEccTab) {
    MixedDrive();
    pages::ScopedPromptRecorder prompts;
    auto form = Shown();
    Ui::TRDTDetailForm* ui = form->Form();
    const char* env = std::getenv("VORLANE_SCREENSHOT_DIR");
    const fs::path dir = env != nullptr && *env != '\0' ? fs::path(env) : fs::path(VORLANE_SCREENSHOT_DIR);
    fs::create_directories(dir);
    // The window at its design size (the offscreen screen is smaller, so the window fitted
    // itself to it).
    form->resize(1200, 700);
    ui->SR_ScrollBox->resize(1178, 640);
    ui->RDTResultPCtrl->setCurrentWidget(ui->SortingResult_TabSheet);
    QApplication::processEvents();
    // Pass green, P05 red, not finished yellow.
    EXPECT_EQ(CentreColour(ui->SortingResult_TabSheet, form->Tile(0, 0, kTileShape)), QColor(0x00, 0x80, 0x00));
    EXPECT_EQ(CentreColour(ui->SortingResult_TabSheet, form->Tile(0, 1, kTileShape)), QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(CentreColour(ui->SortingResult_TabSheet, form->Tile(1, 0, kTileShape)), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(CentreColour(ui->SortingResult_TabSheet, ui->SR_Total_Shape), QColor(0xFF, 0x00, 0x00));
    const fs::path board = dir / "result_window_sorting.png";
    ASSERT_TRUE(testsupport::SaveSettledPicture(*form, board));
    ui->RDTResultPCtrl->setCurrentWidget(ui->ECCInfo_TabSheet_new);
    ui->PageControl1->setCurrentIndex(form->EccTabIndex(2));
    QApplication::processEvents();
    auto* grid = static_cast<EccGridModel*>(form->EccGrid(2)->model());
    EXPECT_EQ(grid->CellText(1, 1), "120");
    EXPECT_EQ(grid->data(grid->index(1, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
    auto* histogram = static_cast<EccGridModel*>(form->HistogramGrid(2)->model());
    EXPECT_EQ(histogram->CellText(8, 9), "64"); // bucket 0x78
    const fs::path ecc = dir / "result_window_ecc.png";
    ASSERT_TRUE(testsupport::SaveSettledPicture(*form, ecc));
    std::cout << "screenshots: " << board.string() << ", " << ecc.string() << std::endl;
    form->reject();
}

} // namespace

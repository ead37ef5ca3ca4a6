// The result window's reads of the drive after its retrieval, the UART log ("Get") and the
// Flash ID tab, on a drive that hangs part way: the read runs on the window's drive worker, so
// the window keeps answering; a second read on the port is refused with one message; closing
// the window ends the read at once through the port's stop flag and keeps the pages saved.
#include "holding_clock.h"
#include "platform/stop.h"
#include "result_window_fixture.h"
#include "settings/pages/prompts.h"
#include "sim/sim_faults.h"
#include "support/event_wait.h"
#include "ui_rdt_detail_form.h"

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace result_test;
namespace fs = std::filesystem;
namespace pages = settings::pages;

constexpr uint32_t kHang = 3600000; // a request that takes an hour of device time

// Device time passes at once, except a wait of an hour: on a worker it lasts until the port's
// stop flag ends it (a drive that hangs); on the window's thread it passes at once and is
// counted, as a window that would have waited for the drive.
class HangClock : public HoldingClock {
public:
    HangClock() { Hold(kHang); }
    void WaitMs(uint32_t ms, const std::atomic<bool>* stop) override {
        if (ms == kHang && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++onWindowThread_;
            Advance(ms);
            return;
        }
        HoldingClock::WaitMs(ms, stop);
    }
    int OnWindowThread() const { return onWindowThread_.load(); }

private:
    std::atomic<int> onWindowThread_{0};
};

// Runs the window's events until done() holds.
bool ProcessUntil(const std::function<bool()>& done) {
    return testsupport::ProcessEventsUntil(done);
}

class ResultWindowDriveWorkTest : public ResultWindowTest {
protected:
    void SetUp() override {
        ResultWindowTest::SetUp();
        UseGeometry({4, 2, 1, 2, 16, 192});
        MixedDrive();
        run.uart = sim::SimUartLog{0, 1, 30, {"u0", "u1", "u2", "u3", "u4", "u5"}};
        drive = ResultDrive(sim::ControllerMode::RdtSort, &run);
    }
    // The drive's answer to the n-th (from 0) vendor command of this opcode from now on takes an
    // hour.
    void HangAt(uint8_t opcode, int n) {
        sim::FaultRule rule;
        rule.match = sim::FaultMatchKind::VendorOpcode;
        rule.code = opcode;
        rule.skip = 2 * n; // a tunnel command is two requests: the command and its data
        rule.times = 1;
        rule.action = sim::FaultAction::Delay;
        rule.delayMs = kHang;
        drive->AddFault(rule);
    }
    static std::vector<std::string> Texts(const pages::ScopedPromptRecorder& prompts) {
        std::vector<std::string> texts;
        for (const QString& t : prompts.Texts())
            texts.push_back(t.toStdString());
        return texts;
    }
    static int PagesIn(const fs::path& folder) {
        int n = 0;
        if (fs::is_directory(folder))
            for (const auto& e : fs::directory_iterator(folder))
                n += e.is_regular_file() && e.file_size() == 16384 ? 1 : 0;
        return n;
    }
};

// Get Uart Log on a drive that hangs at a page's read or at its status query: the window goes on
// answering (a timer fires while the worker waits for the drive), a second "Get" and the Flash
// ID tab are refused with one message each, and closing the window ends the read at once, with
// the pages read before the hang saved and no box after the close.
TEST_F(ResultWindowDriveWorkTest, UartLogOnAHangingDriveLeavesTheWindowAnsweringAndClosingEndsIt) {
    const struct {
        const char* name;
        uint8_t opcode;
        int readFails; // "Read command fail (09)" lines the stopped read leaves
    } kCases[] = {
        {"hangs at the third page's read", 0x89, 1},
        {"hangs at the third page's status query", 0x00, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        drive = ResultDrive(sim::ControllerMode::RdtSort, &run);
        pages::ScopedPromptRecorder prompts;
        auto form = Shown();
        Ui::TRDTDetailForm* ui = form->Form();
        const fs::path folder = form->Model().LogPath / "SORTFWUartLog";
        ui->RDTResultPCtrl->setCurrentWidget(ui->FlashID_TabSheet);
        form->WaitDriveWork();
        ASSERT_EQ(ui->FlashID_View->topLevelItemCount(), 8);
        HangClock hang;
        platform::ScopedClock scoped(hang);
        HangAt(c.opcode, 2);
        ui->UartLog_BK->setText("1");
        ui->UartLog_BLK->setText("30");
        const int readFailsBefore = Count("Read command fail (09)");
        ui->GetUartLog_btn->click();
        ASSERT_TRUE(ProcessUntil([&] { return hang.Waiting() == 1 || !form->DriveWorkRunning(); }));
        EXPECT_EQ(hang.OnWindowThread(), 0);
        ASSERT_EQ(hang.Waiting(), 1);
        EXPECT_EQ(PagesIn(folder), 2);
        // The window answers while the drive hangs.
        bool fired = false;
        QTimer::singleShot(0, form.get(), [&fired] { fired = true; });
        EXPECT_TRUE(ProcessUntil([&] { return fired; }));
        EXPECT_EQ(hang.Waiting(), 1);
        // A second read of the drive is refused, and the Flash ID tab leaves its list empty.
        ui->GetUartLog_btn->click();
        ui->RDTResultPCtrl->setCurrentWidget(ui->RDTBad_Sheet);
        ui->RDTResultPCtrl->setCurrentWidget(ui->FlashID_TabSheet);
        EXPECT_EQ(ui->FlashID_View->topLevelItemCount(), 0);
        EXPECT_EQ(form->windowTitle(), "Test Sorting Result (Port: 4)");
        EXPECT_TRUE(ui->RDTResultPCtrl->isTabVisible(ui->RDTResultPCtrl->indexOf(ui->SortingResult_TabSheet)));
        EXPECT_EQ(Texts(prompts), (std::vector<std::string>{"Get Uart Log refused: Get Uart Log is working on port 4",
                                                            "Flash ID refused: Get Uart Log is working on port 4"}));
        // The close ends the read where the drive hangs; the pages before it stay.
        form->close();
        EXPECT_FALSE(form->DriveWorkRunning());
        EXPECT_EQ(hang.Waiting(), 0);
        EXPECT_FALSE(platform::PortStopRequested(kSata));
        EXPECT_TRUE(lock.try_lock());
        lock.unlock();
        EXPECT_EQ(PagesIn(folder), 2);
        EXPECT_TRUE(Logged("GetUartLog stopped at page 130: 2 page(s) saved"));
        EXPECT_EQ(Count("Read command fail (09)") - readFailsBefore, c.readFails);
        QApplication::processEvents();
        EXPECT_EQ(prompts.Texts().size(), 2u);
        fs::remove_all(home.path() / "Sorting_Log");
    }
}

// A page refused by a drive that still answers shows its box, and the log waits for the
// operator there; the window closed while that box is open ends the log: no further box, no
// further page.
TEST_F(ResultWindowDriveWorkTest, ClosingTheWindowWhileAPagesBoxIsOpenEndsTheLog) {
    auto form = Shown();
    Ui::TRDTDetailForm* ui = form->Form();
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x89;
    rule.skip = 2 * 2; // the third page's read
    rule.times = 1;
    drive->AddFault(rule);
    std::vector<std::string> texts;
    const auto previous = pages::SetPromptAnswerer([&](const pages::PromptRequest& r) {
        texts.push_back(r.text.toStdString());
        form->close();
        return pages::PromptAnswer{};
    });
    ui->UartLog_BK->setText("1");
    ui->UartLog_BLK->setText("30");
    ui->GetUartLog_btn->click();
    EXPECT_TRUE(ProcessUntil([&] { return !form->DriveWorkRunning(); }));
    pages::SetPromptAnswerer(previous);
    EXPECT_EQ(texts, std::vector<std::string>{"RDT Page read: fail. Block:30  Page:130"});
    EXPECT_EQ(PagesIn(form->Model().LogPath / "SORTFWUartLog"), 2);
    EXPECT_TRUE(Logged("GetUartLog stopped at page 131: 2 page(s) saved"));
    EXPECT_FALSE(platform::PortStopRequested(kSata));
}

// The Flash ID tab on a drive that hangs at the third die's ID: the window answers with the
// caption "Waiting...!" and the other tabs hidden, "Get" is refused, and closing the window ends
// the read and puts the caption and the tabs back; the next opening lists every die.
TEST_F(ResultWindowDriveWorkTest, FlashIdOnAHangingDriveLeavesTheWindowAnsweringAndClosingEndsIt) {
    pages::ScopedPromptRecorder prompts;
    auto form = Shown();
    Ui::TRDTDetailForm* ui = form->Form();
    QTabWidget* tabs = ui->RDTResultPCtrl;
    {
        HangClock hang;
        platform::ScopedClock scoped(hang);
        HangAt(0x88, 2);
        tabs->setCurrentWidget(ui->FlashID_TabSheet);
        ASSERT_TRUE(ProcessUntil([&] { return hang.Waiting() == 1 || !form->DriveWorkRunning(); }));
        EXPECT_EQ(hang.OnWindowThread(), 0);
        ASSERT_EQ(hang.Waiting(), 1);
        bool fired = false;
        QTimer::singleShot(0, form.get(), [&fired] { fired = true; });
        EXPECT_TRUE(ProcessUntil([&] { return fired; }));
        EXPECT_EQ(form->windowTitle(), "Waiting...!");
        EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(ui->RDTBad_Sheet)));
        ui->GetUartLog_btn->click();
        EXPECT_EQ(Texts(prompts), std::vector<std::string>{"Get Uart Log refused: Flash ID is working on port 4"});
        form->close();
        EXPECT_EQ(hang.Waiting(), 0);
        EXPECT_FALSE(form->DriveWorkRunning());
    }
    EXPECT_EQ(form->windowTitle(), "Test Sorting Result (Port: 4)");
    for (QWidget* w : {ui->RDTBad_Sheet, ui->FactoryBad_TabSheet, ui->SortingResult_TabSheet, ui->ECCInfo_TabSheet_new})
        EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(w)));
    EXPECT_FALSE(platform::PortStopRequested(kSata));
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
    form.reset();
    form = Shown();
    ui = form->Form();
    ui->RDTResultPCtrl->setCurrentWidget(ui->FlashID_TabSheet);
    form->WaitDriveWork();
    EXPECT_EQ(ui->FlashID_View->topLevelItemCount(), 8);
    EXPECT_EQ(prompts.Texts().size(), 1u);
    form->close();
}

} // namespace

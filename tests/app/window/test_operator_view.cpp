// What the operator sees of the ports and the run at the line's screen sizes: the port area's
// share of the window, the run's tally on the tool bar, the pre-run warnings behind "!", the
// panels a mouse may move, and START from the keyboard.
#include "app/port_panel_widget.h"
#include "sim/sim_scenario.h"
#include "support/settled_layout.h"
#include "window_fixture.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <fstream>
#include <iostream>

namespace {

namespace fs = std::filesystem;

std::string SixteenDrives() {
    std::string s = "[root usb1]\nports = 1\nkind = usb2\n[hub front]\non = usb1:1\nports = 16\n";
    for (int p = 1; p <= 16; ++p)
        s += "[drive d" + std::to_string(p) + "]\non = front:" + std::to_string(p) +
             "\nfront = sata-bridge\nbridge = 7\nmode = loader\nserial = VD2000000000000" + std::to_string(100 + p) +
             "\n";
    return s;
}

class OperatorViewTest : public WindowTest {
protected:
    OperatorViewTest() {
        std::string error;
        scenario_ = sim::LoadScenario(SixteenDrives(), error);
        EXPECT_TRUE(scenario_ != nullptr) << error;
        installed_.emplace(scenario_->Fixture());
    }
    ~OperatorViewTest() override {
        installed_.reset();
        std::memset(gPortDevInfo, 0, sizeof gPortDevInfo); // the next test's drives start afresh
    }

    // The window at a size, its drives discovered.
    std::unique_ptr<TMainForm> DiscoveredForm(int width, int height) {
        auto form = StartedForm();
        form->setWindowState(Qt::WindowNoState);
        form->resize(width, height);
        form->EnumUSBDevice();
        EXPECT_TRUE(ProcessUntil([&] { return form->DiscoveryPasses() == 1 && !form->PassInProgress(); }));
        testsupport::SettleLayout(*form);
        return form;
    }

    // The panel rows whose whole height lies inside the scroll box's view.
    static int RowsInView(TMainForm& form) {
        auto* box = form.findChild<QScrollArea*>("StyleScrollBox");
        std::set<int> rows;
        for (PortPanelWidget* p : PortPanel)
            if (p != nullptr && p->isVisible()) {
                const QRect r = testsupport::RectIn(*p, *box->viewport());
                if (r.top() >= 0 && r.bottom() < box->viewport()->height())
                    rows.insert(p->y());
            }
        return static_cast<int>(rows.size());
    }

    static QWidget* Warning(TMainForm& form) { return form.findChild<QWidget*>("ExclamationMarkSpeedButton"); }

    std::unique_ptr<sim::SimScenario> scenario_;
    std::optional<sim::ScopedSimFixture> installed_;
};

// At the line's 1366 x 768 a dozen drives show without scrolling; the operator's own split
// stays when the window changes size.
TEST_F(OperatorViewTest, PortAreaShowsADozenRowsAndKeepsTheOperatorsSplit) {
    auto form = DiscoveredForm(1366, 768);
    int shown = 0;
    for (PortPanelWidget* p : PortPanel)
        shown += p != nullptr && p->isVisible() ? 1 : 0;
    ASSERT_EQ(shown, 16);
    EXPECT_GE(RowsInView(*form), 12);
    const fs::path shot = fs::path(VORLANE_SCREENSHOT_DIR) / "main_window_16.png";
    fs::create_directories(shot.parent_path());
    ASSERT_TRUE(testsupport::SettledGrab(*form).save(QString::fromStdString(shot.string())));
    std::cout << "screenshot: " << shot.string() << std::endl;

    auto* split = form->findChild<QSplitter*>("PortPagesSplitter");
    ASSERT_NE(split, nullptr);
    split->setSizes({200, split->height() - 200}); // the operator drags the handle up
    testsupport::SettleLayout(*form);
    const int pages = split->sizes().at(1);
    form->resize(1366, 700);
    testsupport::SettleLayout(*form);
    form->resize(1366, 768);
    testsupport::SettleLayout(*form);
    EXPECT_EQ(split->sizes().at(1), pages);
}

// The run's tally is the tool bar's caption, whole.
TEST_F(OperatorViewTest, TallyIsTheToolBarCaption) {
    auto form = DiscoveredForm(1366, 768);
    gPortDevInfo[0].nExecuteStatus = 1;
    gPortDevInfo[1].nExecuteStatus = -1;
    form->UpdateDrawPanel();
    testsupport::SettleLayout(*form);
    auto* caption = form->findChild<QLabel*>("ToolBarPanelCaption");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "MP  Pass(1/16),Fail(1/16) ");
    EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()));
}

// START and the buttons after it stay where they are while the tally's counts grow, in MP and
// in SORT mode, up to every port of the window counted.
TEST_F(OperatorViewTest, StartStaysPutWhileTheTallyGrows) {
    auto form = DiscoveredForm(1366, 768);
    auto* caption = form->findChild<QLabel*>("ToolBarPanelCaption");
    auto* start = form->findChild<QPushButton*>("ExecuteButton");
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(start, nullptr);
    form->UpdateDrawPanel();
    testsupport::SettleLayout(*form);
    ASSERT_EQ(caption->text(), "MP  Pass(0/16),Fail(0/16) ");
    const QPoint at = start->mapTo(form.get(), QPoint(0, 0));
    const auto shoot = [&](const char* name) {
        const fs::path shot = fs::path(VORLANE_SCREENSHOT_DIR) / name;
        fs::create_directories(shot.parent_path());
        ASSERT_TRUE(testsupport::SettledGrab(*form).save(QString::fromStdString(shot.string())));
        std::cout << "screenshot: " << shot.string() << std::endl;
    };
    shoot("tally_before.png");
    // Twelve drives passed and four failed, as their workers leave them at the run's end.
    for (int p = 0; p < 16; ++p)
        gPortDevInfo[p].nExecuteStatus = p < 12 ? 1 : -1;
    form->UpdateDrawPanel();
    testsupport::SettleLayout(*form);
    EXPECT_EQ(caption->text(), "MP  Pass(12/16),Fail(4/16) ");
    EXPECT_EQ(start->mapTo(form.get(), QPoint(0, 0)), at);
    shoot("tally_after.png");
    AP_INIState.bToolMode = 1;
    AP_RDT_Param.RunSortingMode = 0;
    form->UpdateDrawPanel();
    testsupport::SettleLayout(*form);
    EXPECT_EQ(caption->text(), "SORT  Pass(12/16),Fail(4/16) ");
    EXPECT_EQ(start->mapTo(form.get(), QPoint(0, 0)), at);
    // The widest tally the window can show fits the caption's room.
    EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance("SORT  Pass(128/128),Fail(128/128) "));
}

// "!" shows while the pre-run check lists warnings, from a settings handler as from START's
// check, and Dump Logs writes the same list.
TEST_F(OperatorViewTest, WarningButtonFollowsThePreRunCheck) {
    auto form = DiscoveredForm(1366, 768);
    AP_INIState.enTestItemIndex[10] = 1; // Download
    AP_INIState.bToolMode = 0;
    AP_INIState.DefRatio = 1200;
    AP_INIState.ResRatio = 100;
    AP_INIState.LimitDefRatioRate = 55;
    EXPECT_EQ(form->CheckBeforeExecute(false), 0);
    EXPECT_TRUE(form->CheckErrorList.contains("Please Check Defect Block Ratio!!!"));
    EXPECT_TRUE(form->CheckErrorList.contains("wDefectRation(1200) > 1000 ,Please check IDEMA or other setting"));
    EXPECT_FALSE(Warning(*form)->isHidden());
    form->DumpLogsClick();
    std::string report;
    for (const auto& e : fs::directory_iterator(Home() / "Dump"))
        if (e.path().filename().string().starts_with("DumpLogs_")) {
            std::ifstream in(e.path(), std::ios::binary);
            report.assign(std::istreambuf_iterator<char>(in), {});
        }
    EXPECT_NE(report.find("[Check Errors]\r\n"), std::string::npos);
    EXPECT_NE(report.find("Please Check Defect Block Ratio!!!"), std::string::npos) << report;

    // Ratios in order and the firmware file there: the list empties and "!" goes.
    AP_INIState.DefRatio = 10;
    AP_INIState.ResRatio = 20;
    fs::create_directories(Home() / "SYS");
    std::ofstream(Home() / "SYS" / "fw.bin") << "image";
    gZQGlobal.SysBinName = "fw.bin";
    form->binFileWarnings_.clear();
    EXPECT_EQ(form->CheckBeforeExecute(false), 1);
    EXPECT_TRUE(form->CheckErrorList.isEmpty());
    EXPECT_TRUE(Warning(*form)->isHidden());

    // A settings handler runs the check: a missing firmware file shows "!" again.
    gZQGlobal.SysBinName = "gone.bin";
    form->findChild<QAbstractButton*>("CalcIDEMAtoRatioButton")->click(); // the capacity "Set"
    EXPECT_FALSE(Warning(*form)->isHidden());
    ASSERT_FALSE(form->CheckErrorList.isEmpty());
    EXPECT_TRUE(form->CheckErrorList.first().startsWith("[0] Can't open: "))
        << form->CheckErrorList.first().toStdString();

    // With show (START's step) the first failure is the message and "!" stays as it was.
    gZQGlobal.SysBinName = "fw.bin";
    AP_INIState.DefRatio = 50;
    const std::size_t before = prompts_.Texts().size();
    EXPECT_EQ(form->CheckBeforeExecute(true), 0);
    ASSERT_EQ(prompts_.Texts().size(), before + 1);
    EXPECT_EQ(prompts_.Texts().back(), "Please adjust the ResPercentage and DefPercentage values!");
    EXPECT_FALSE(Warning(*form)->isHidden());
    gZQGlobal.SysBinName.clear();
}

// Panels move only where no alignment mode puts them back, and never out of the scroll box.
TEST_F(OperatorViewTest, PanelsMoveOnlyWhereTheyStayAndStayInsideTheScrollBox) {
    auto form = DiscoveredForm(1366, 768);
    PortPanelWidget* panel = PortPanel[0];
    ASSERT_TRUE(panel != nullptr && panel->isVisible());
    const auto drag = [&](QPoint by) {
        const QPointF grab(4, 4);
        QMouseEvent press(QEvent::MouseButtonPress, grab, panel->mapToGlobal(grab), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &press);
        const QPointF to = grab + QPointF(by);
        QMouseEvent move(QEvent::MouseMove, to, panel->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, panel->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &release);
    };
    ASSERT_NE(AP_INIState.EnAutoAlignment, 0);
    const QPoint start = panel->pos();
    drag({0, 300});
    EXPECT_EQ(panel->pos(), start); // the alignment places it: no dragging

    AP_INIState.EnAutoAlignment = 0;
    AP_INIState.EnAutoAlignmentByPortMapping = 0;
    auto* pin = form->findChild<QAbstractButton*>("PinSpeedButton");
    pin->setChecked(true);
    drag({0, 40});
    EXPECT_EQ(panel->pos(), start); // pinned
    pin->setChecked(false);
    drag({0, 40});
    EXPECT_EQ(panel->pos(), start + QPoint(0, 40));
    form->UpdateDrawPanel();
    EXPECT_EQ(panel->pos(), start + QPoint(0, 40)); // the redraw leaves it there

    drag({5000, 5000}); // far past the scroll box's corner
    auto* box = form->findChild<QScrollArea*>("StyleScrollBox");
    const QRect area(QPoint(0, 0), box->widget()->size().expandedTo(box->viewport()->size()));
    EXPECT_TRUE(area.contains(panel->geometry())) << panel->x() << "," << panel->y();
    EXPECT_TRUE(QRect(QPoint(0, 0), box->widget()->size()).contains(panel->geometry()));
    drag({-5000, -5000});
    EXPECT_EQ(panel->pos(), QPoint(0, 0));
}

// Enter presses a focused START, as Space does.
TEST_F(OperatorViewTest, EnterPressesAFocusedStart) {
    auto form = DiscoveredForm(1366, 768);
    auto* start = form->findChild<QPushButton*>("ExecuteButton");
    ASSERT_NE(start, nullptr);
    int clicks = 0;
    QObject::connect(start, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    // What START does is not this test's: the click is counted and START's handler is kept out.
    QObject::disconnect(start, &QAbstractButton::clicked, form.get(), nullptr);
    start->setFocus();
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(start, &press);
        QKeyEvent release(QEvent::KeyRelease, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(start, &release);
    }
    EXPECT_EQ(clicks, 2);
}

} // namespace

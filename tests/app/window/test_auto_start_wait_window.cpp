// The window says why the automatic start (EnAutoTest=3) waits: the station's line in a status-bar
// panel of its own, right of the four the settings fill (which stay as they are, never covered by
// a message), each waiting port's line as its panel's hint, the same lines as the console's. The
// wait's end clears them and gives each hint back: a drive the operator changes on a waiting port
// (at once), a pass that no longer counts the drives, Refresh, the next lot's run. A START that
// runs nothing leaves the wait shown. Through the window on the demo's drives and the cart's; a
// picture of the window at 1366 x 768 with the wait shown.
#include "auto_start_fixture.h"

#include "app/port_panel_widget.h"
#include "support/settled_layout.h"

#include <QLabel>
#include <QListWidget>
#include <QStatusBar>

#include <filesystem>
#include <iostream>

namespace {

const QString kStationWaitLine = "the automatic start waits for START: the drives in the sockets may be the last lot's";

class AutoStartWaitWindowTest : public AutoStartTest {
protected:
    AutoStartWaitWindowTest() { in_ = {{1, "ssd1"}, {2, "ssd2"}, {3, "ssd3"}}; }

    static QLabel* WaitPanel(TMainForm& form) { return form.findChild<QLabel*>("StatusBar1Panel4"); }
    static bool WaitShown(TMainForm& form) {
        QLabel* panel = WaitPanel(form);
        return panel != nullptr && panel->isVisible();
    }
    static QString WaitText(TMainForm& form) { return WaitPanel(form)->property("wholeText").toString(); }
    static QString Hint(int port) { return PortPanel[static_cast<std::size_t>(port - 1)]->toolTip(); }
    // The lines the last pass printed on the console about the wait, oldest first.
    QStringList LastPassWaits() const {
        QStringList lines;
        for (const QString& l : console_) {
            if (l.startsWith("Port(") && l.contains(" found: bridge "))
                lines.clear(); // a pass's own lines start with the ports it found
            else if (l.contains("the automatic start waits"))
                lines << l;
        }
        return lines;
    }
    // The status bar's four panels as the settings filled them: their texts, shown.
    static QStringList FourPanels(TMainForm& form) {
        QStringList panels;
        for (int n = 0; n < 4; ++n) {
            auto* p = form.findChild<QLabel*>(QString("StatusBar1Panel%1").arg(n));
            panels << (p == nullptr ? "(none)" : (p->isVisible() ? "" : "(hidden) ") + p->text());
        }
        return panels;
    }
    // What the operator sees of the wait: the panel, its tooltip (the lines whole) and the hint of
    // each port; the four panels beside it untouched and no message over them.
    void ExpectWaitShown(TMainForm& form, const QStringList& fourPanels, const QString& text) {
        ASSERT_TRUE(WaitShown(form));
        EXPECT_EQ(WaitText(form), text);
        const QStringList lines = LastPassWaits();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(WaitPanel(form)->toolTip(), lines.join("\n"));
        for (int port = 1; port <= 3; ++port) {
            const QStringList own = lines.filter(QString("Port(%1): ").arg(port));
            EXPECT_EQ(Hint(port), own.isEmpty() ? hints_[port] : own.front()) << port;
        }
        EXPECT_EQ(FourPanels(form), fourPanels);
        EXPECT_TRUE(form.statusBar()->currentMessage().isEmpty());
    }
    void ExpectNoWait(TMainForm& form, const QStringList& fourPanels) {
        EXPECT_FALSE(WaitShown(form));
        for (int port = 1; port <= 3; ++port)
            EXPECT_EQ(Hint(port), hints_[port]) << port;
        EXPECT_EQ(FourPanels(form), fourPanels);
    }
    // The hints the panels have from the redraw (their sockets' nodes).
    void NoteHints() {
        for (int port = 1; port <= 3; ++port)
            hints_[port] = Hint(port);
    }
    std::map<int, QString> hints_;
};

// The program starts with drives in: the panel says it waits for START (no port named: no lot is
// known), the four panels stay. Refresh ends the wait at once. After the lot, ports 1 and 2 swapped:
// port 3 is named, its hint is its line (also after a redraw). A drive taken out of a port that
// does not wait changes nothing until its pass, which counts two drives: no wait. Put back, the
// wait is back; port 3 swapped ends it at once, and the next lot runs.
TEST_F(AutoStartWaitWindowTest, TheWaitingPortIsNamedUntilItsDriveIsSwapped) {
    auto form = StartedSeen();
    const QStringList four = FourPanels(*form);
    ASSERT_EQ(FourPanels(*form).filter("(hidden)"), QStringList{});
    ASSERT_FALSE(four[0].isEmpty());
    NoteHints();
    ASSERT_FALSE(hints_[3].isEmpty());
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectWaitShown(
        *form, four, "The automatic start waits for START: the drives in the sockets may be the last lot's"));
    EXPECT_EQ(LastPassWaits(), QStringList{kStationWaitLine});

    form->findChild<QAbstractButton*>("RefreshButton")->click();
    EXPECT_FALSE(WaitShown(*form)); // at the click, before its pass
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(ExpectNoWait(*form, four));

    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    AfterLot();
    ASSERT_NO_FATAL_FAILURE(ExpectNoWait(*form, four));
    ASSERT_NO_FATAL_FAILURE(SwapIn(1, "sys1"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(2, "new2"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    hints_[1] = Hint(1); // the nodes of the drives put in; port 3's stays the one noted
    hints_[2] = Hint(2);
    const QString port3 = "Port(3): the automatic start waits: it still holds the last lot's drive (its drive was not "
                          "taken out since its work ended)";
    EXPECT_EQ(LastPassWaits(), QStringList{port3});
    const QString text = "The automatic start waits: port 3 (its drive was not taken out since its work ended)";
    ASSERT_NO_FATAL_FAILURE(ExpectWaitShown(*form, four, text));
    form->UpdateDrawPanel();
    EXPECT_EQ(Hint(3), port3);

    // What the operator sees on the line's screen.
    form->resize(1366, 768);
    testsupport::SettleLayout(*form);
    EXPECT_EQ(form->width(), 1366);
    EXPECT_LE(form->minimumSizeHint().width(), 1366);
    QLabel* panel = WaitPanel(*form);
    EXPECT_EQ(panel->text(), text); // whole at this width
    EXPECT_GE(panel->width(), panel->fontMetrics().horizontalAdvance(text));
    EXPECT_LE(panel->mapTo(form.get(), QPoint(panel->width(), 0)).x(), 1366);
    const std::filesystem::path shot =
        std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "main_window_auto_start_waits.png";
    std::filesystem::create_directories(shot.parent_path());
    ASSERT_TRUE(testsupport::SettledGrab(*form).save(QString::fromStdString(shot.string())));
    std::cout << "screenshot: " << shot.string() << std::endl;

    {
        SCOPED_TRACE("port 1's drive taken out: port 3 still waits; the pass counts two drives");
        ASSERT_TRUE(scenario_->Fixture().Remove(Front(), 1));
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(ExpectWaitShown(*form, four, text));
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        ASSERT_EQ(g_nPortConnectedNum, 2);
        ASSERT_NO_FATAL_FAILURE(ExpectNoWait(*form, four));
        ASSERT_TRUE(scenario_->Fixture().Insert(Front(), 1, "sys1"));
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        hints_[1] = Hint(1);
        ASSERT_NO_FATAL_FAILURE(ExpectWaitShown(*form, four, text));
    }
    {
        SCOPED_TRACE("port 3's drive taken out: the wait ends at once");
        ASSERT_TRUE(scenario_->Fixture().Remove(Front(), 3));
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(ExpectNoWait(*form, four));
        ASSERT_TRUE(scenario_->Fixture().Insert(Front(), 3, "sys3"));
        in_[3] = "sys3";
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
        NoteHints();
        ASSERT_NO_FATAL_FAILURE(ExpectNoWait(*form, four));
    }
    const qsizetype from = console_.size();
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    EXPECT_EQ(DailyLogLines().size(), 6u);
    EXPECT_EQ(console_.mid(from).filter("the automatic start waits"), QStringList{});
    EXPECT_FALSE(WaitShown(*form));
    AfterLot();
    ExpectEveryDriveItsOwn();
}

// Started again after a lot with its drives in: the station's line and the ports of the kept lot.
// START refused before any worker (no test item ticked) hides the wait while it works and shows it
// again; START that runs the lot ends it, and the pass after that lot says nothing.
TEST_F(AutoStartWaitWindowTest, AfterARestartTheWaitStaysUntilStartRunsTheLot) {
    auto form = LineForm();
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    ASSERT_EQ(DailyLogLines().size(), 3u);
    NoteHints(); // the drives' nodes, the same after the restart
    form = Restart(std::move(form));
    const QStringList four = FourPanels(*form);
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    const QStringList lines = LastPassWaits();
    ASSERT_EQ(lines.size(), 4) << console_.join("\n").toStdString();
    EXPECT_EQ(lines.last(), kStationWaitLine);
    ASSERT_TRUE(WaitShown(*form));
    EXPECT_EQ(WaitText(*form), "The automatic start waits for START: ports 1, 3 (reports a serial this lot wrote); "
                               "port 2 (it may still hold the last lot's drive: nothing was taken out of it since "
                               "the program started)");
    EXPECT_EQ(WaitPanel(*form)->toolTip(), (QStringList{kStationWaitLine} + lines.mid(0, 3)).join("\n"));
    for (int port = 1; port <= 3; ++port)
        EXPECT_EQ(Hint(port), lines[port - 1]) << port;
    const QString shown = WaitText(*form);
    form->resize(1366, 768);
    const std::filesystem::path shot =
        std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "main_window_auto_start_waits_restart.png";
    ASSERT_TRUE(testsupport::SettledGrab(*form).save(QString::fromStdString(shot.string())));
    std::cout << "screenshot: " << shot.string() << std::endl;

    auto* items = form->findChild<QListWidget*>("FunCheckListBox");
    ASSERT_NE(items, nullptr);
    std::set<std::string> ticked;
    for (int i = 0; i < items->count(); ++i)
        if (items->item(i)->checkState() == Qt::Checked)
            ticked.insert(items->item(i)->text().toStdString());
    TickOnly(*form, {});
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
    EXPECT_EQ(DailyLogLines().size(), 3u);
    ASSERT_TRUE(WaitShown(*form));
    EXPECT_EQ(WaitText(*form), shown);
    for (int port = 1; port <= 3; ++port)
        EXPECT_EQ(Hint(port), lines[port - 1]) << port;

    TickOnly(*form, ticked);
    // While the run works the wait is not shown, and each port's hint is the run's status.
    int captions = 0, waitShown = 0, otherHint = 0;
    QObject::connect(form.get(), &TMainForm::consoleLine, [&](const QString& l) {
        if (form->bRunInProgress == 0 || !l.startsWith("Port(1): "))
            return;
        ++captions;
        waitShown += WaitShown(*form) ? 1 : 0;
        otherHint += Hint(1) != l.mid(9) ? 1 : 0;
    });
    const qsizetype from = console_.size();
    Start(*form);
    EXPECT_EQ(DailyLogLines().size(), 6u);
    EXPECT_GT(captions, 0);
    EXPECT_EQ(waitShown, 0);
    EXPECT_EQ(otherHint, 0);
    EXPECT_EQ(console_.mid(from).filter("the automatic start waits"), QStringList{});
    ASSERT_NO_FATAL_FAILURE(ExpectNoWait(*form, four));
}

// Flash > the detection's own "test" button fills the status bar's first panel: the others stay
// shown beside it, with the wait's.
TEST_F(AutoStartWaitWindowTest, TheFlashChoiceLineIsTheFirstPanelNotAMessageOverThem) {
    auto form = StartedSeen();
    ASSERT_TRUE(WaitShown(*form));
    const QStringList four = FourPanels(*form);
    form->AutoGetFlashClick();
    EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());
    const QStringList after = FourPanels(*form);
    EXPECT_TRUE(after[0].startsWith("[")) << after[0].toStdString();
    EXPECT_EQ(after.mid(1), four.mid(1));
    EXPECT_TRUE(WaitShown(*form));
}

} // namespace

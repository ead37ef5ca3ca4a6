// The bottom panel at the window's design width, 1000 x 700, and at 1366 x 768: the yield edit
// shows the widest count "99999 / 99999" whole and the Elapsed edit "99 Min 59 Sec", and the
// INI-name edits their file names whole (at the design width the settings files' group goes
// below the run's controls). Screenshots at both sizes.
#include "support/settled_layout.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <iostream>

namespace {

namespace fs = std::filesystem;

class BottomPanelTest : public WindowTest {
protected:
    // Whether an edit shows its whole text: with the cursor at the text's end, its first
    // character is still at the left edge (the edit did not scroll the text) and its right edge
    // lies past the last one.
    static bool ShowsWhole(QLineEdit& edit) {
        const int end = static_cast<int>(edit.text().size());
        edit.setCursorPosition(end);
        const QRect inside = edit.contentsRect();
        const int y = inside.center().y();
        return edit.cursorPositionAt(QPoint(inside.left() + 3, y)) == 0 &&
               edit.cursorPositionAt(QPoint(inside.right() - 1, y)) == end;
    }
};

TEST_F(BottomPanelTest, YieldAndElapsedShowTheirWidestTextsAtTheDesignWidth) {
    testsupport::WriteFile(Home() / "log" / "DRVSSD.log", "[TestRecord]\nTotalTestCount=99999\nNumberOfPass=99999\n");
    auto form = StartedForm();
    auto* yield = form->findChild<QLineEdit*>("YieldLabeledEdit");
    auto* elapsed = form->findChild<QLineEdit*>("ElapsedTimeLabeledEdit");
    ASSERT_NE(yield, nullptr);
    ASSERT_NE(elapsed, nullptr);
    EXPECT_EQ(yield->text(), "99999 / 99999");
    elapsed->setText("99 Min 59 Sec");
    for (const QSize size : {QSize(1000, 700), QSize(1366, 768)}) {
        SCOPED_TRACE(size.width());
        form->resize(size);
        testsupport::SettleLayout(*form);
        EXPECT_EQ(form->size(), size); // the row fits: it does not widen the window
        EXPECT_TRUE(ShowsWhole(*yield)) << yield->width();
        EXPECT_TRUE(ShowsWhole(*elapsed)) << elapsed->width();
        for (const char* name : {"INIFileLabeledEdit", "ParaINIFileLabeledEdit"}) {
            auto* file = form->findChild<QLineEdit*>(name);
            EXPECT_TRUE(file->isVisible()) << name;
            EXPECT_TRUE(ShowsWhole(*file)) << name << " " << file->text().toStdString() << " " << file->width();
        }
        const fs::path shot =
            fs::path(VORLANE_SCREENSHOT_DIR) / ("bottom_panel_" + std::to_string(size.width()) + ".png");
        fs::create_directories(shot.parent_path());
        ASSERT_TRUE(testsupport::SettledGrab(*form).save(QString::fromStdString(shot.string())));
        std::cout << "screenshot: " << shot.string() << std::endl;
    }
}

// A longer name, as the parameter INI of another part or a recipe's file has, is shown whole
// too: the edit widens with its text.
TEST_F(BottomPanelTest, ALongerFileNameIsShownWholeAtTheDesignWidth) {
    auto form = StartedForm();
    auto* file = form->findChild<QLineEdit*>("ParaINIFileLabeledEdit");
    ASSERT_NE(file, nullptr);
    file->setText("Para_WBGT512A1_recipe_0042.ini");
    form->resize(1000, 700);
    testsupport::SettleLayout(*form);
    EXPECT_EQ(form->size(), QSize(1000, 700));
    EXPECT_TRUE(ShowsWhole(*file)) << file->width();
}

} // namespace

// The START button of the window: a stopped START restores the window and leaves the run
// flag clear; a second START while a run goes on does nothing.
#include "window_fixture.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>

namespace {

TEST_F(WindowTest, StartWithoutTickedItemStopsAndRestoresTheWindow) {
    auto form = NewForm();
    form->show();
    form->FormShow();
    form->Timer129()->stop();
    auto* list = form->findChild<QListWidget*>("FunCheckListBox");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
    auto* start = form->findChild<QAbstractButton*>("ExecuteButton");
    ASSERT_NE(start, nullptr);
    start->click();
    EXPECT_EQ(form->bRunInProgress, 0);
    EXPECT_TRUE(start->isEnabled());
    const auto texts = prompts_.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().toStdString(), "Please select test item!");
    EXPECT_TRUE(form->hRunEvent.load());
}

TEST_F(WindowTest, StartWhileARunGoesOnDoesNothing) {
    auto form = NewForm();
    form->show();
    form->FormShow();
    form->Timer129()->stop();
    form->bRunInProgress = 1; // a run (or a discovery the run waits for) holds the window
    const std::size_t before = prompts_.Requests().size();
    form->ExecuteButtonClick();
    EXPECT_EQ(prompts_.Requests().size(), before);
    auto* tabs = form->findChild<QTabWidget*>("SettingPageControl");
    EXPECT_TRUE(tabs->isTabEnabled(1) || !tabs->isTabVisible(1));
    form->bRunInProgress = 0;
}

} // namespace

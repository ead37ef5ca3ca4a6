// The START button of the window: a stopped START restores the window and leaves the run
// flag clear; a second START while a run goes on does nothing. The run's progress animation
// and the station's MES log root.
#include "app/main_form_run.h"
#include "app/progress_animation.h"
#include "platform/paths.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <cstring>
#include <utility>

namespace {

TEST_F(WindowTest, StartWithoutTickedItemStopsAndRestoresTheWindow) {
    auto form = StartedForm();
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
    // A stopped START is no passed run: the exit code of AutoExecuteQuit says so.
    EXPECT_TRUE(form->RunCompleted());
    EXPECT_EQ(form->RunExitCode(), 3);
}

TEST_F(WindowTest, StartWhileARunGoesOnDoesNothing) {
    auto form = StartedForm();
    form->bRunInProgress = 1; // a run (or a discovery the run waits for) holds the window
    const std::size_t before = prompts_.Requests().size();
    form->ExecuteButtonClick();
    EXPECT_EQ(prompts_.Requests().size(), before);
    auto* tabs = form->findChild<QTabWidget*>("SettingPageControl");
    EXPECT_TRUE(tabs->isTabEnabled(1) || !tabs->isTabVisible(1));
    form->bRunInProgress = 0;
}

// Twelve different frames in turn, the thirteenth the first again; the end hides the image.
TEST_F(WindowTest, ProgressAnimationTurnsTwelveFramesAndHidesTheImageAtItsEnd) {
    std::vector<QImage> frames;
    for (int n = 1; n <= TMyThread::kFrames; ++n)
        frames.push_back(TMyThread::MakeFrame(n, 24).toImage());
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_NE(frames[i], frames[i - 1]) << i;

    QLabel image;
    image.resize(24, 24);
    image.hide();
    auto animation = std::make_unique<TMyThread>(&image);
    gZQGlobal.pMyThread = animation.get();
    EXPECT_FALSE(image.isHidden());
    EXPECT_EQ(image.pixmap().toImage(), frames[0]); // frame 1 at once
    auto* timer = animation->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), TMyThread::kFrameMs);
    timer->setInterval(0);                                              // the ticks without their wait
    ASSERT_TRUE(ProcessUntil([&] { return animation->Frame() == 1; })); // frames 2 to 12 shown
    EXPECT_EQ(image.pixmap().toImage(), frames[11]);
    animation.reset();
    EXPECT_TRUE(image.isHidden());
    EXPECT_TRUE(image.pixmap().isNull());
    EXPECT_EQ(gZQGlobal.pMyThread, nullptr);
}

} // namespace

namespace {

// The MES log root is a station setting of Station.ini, read at each START.
TEST_F(WindowTest, MesLogRootComesFromTheStationFile) {
    EXPECT_EQ(app::MesLogRoot().root, platform::ProgramDir());
    testsupport::WriteFile(Home() / "Station.ini", "[Station]\nMesLogRoot=line7\n");
    EXPECT_EQ(app::MesLogRoot().root, platform::ProgramDir() / "line7");
    testsupport::WriteFile(Home() / "Station.ini", "[Station]\nMesLogRoot=/srv/mes\n");
    EXPECT_EQ(app::MesLogRoot().root, std::filesystem::path("/srv/mes"));
}

} // namespace

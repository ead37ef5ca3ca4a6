// The buttons of a port panel as the redraw shows them, clicked with the mouse through the
// window system: with EnRecoveryMode the sort button reads "Recovery", sits wider at left 290
// and opens the code-block recovery; with En_FWUI the "CFT" button opens the flash access
// tool; with neither the "Sorting" button grades the drive and opens its result window. A
// program-time threshold shows the "tPro" button too.
#include "app/port_panel_widget.h"
#include "demo_drives_fixture.h"
#include "window_click.h"

#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class PortPanelButtonsTest : public DemoDrivesTest {
protected:
    PortPanelButtonsTest() {
        Dialogs().recovery = [this](QWidget*, int port) { opened_.push_back("recovery " + std::to_string(port)); };
        Dialogs().accessFlash = [this](QWidget*, int port) {
            opened_.push_back("flash access " + std::to_string(port));
        };
        Dialogs().rdtDetail = [this](QWidget*, int port, const QString&) {
            opened_.push_back("result window " + std::to_string(port));
        };
    }
    std::vector<std::string> opened_;
};

TEST_F(PortPanelButtonsTest, TheRedrawShowsTheButtonThatOpensTheDialog) {
    const struct {
        const char* name;
        const char* list; // EnListStylePanel
        const char* recovery;
        const char* fwui;
        const char* programTime; // TProgramTimeThreshold: non-zero shows "tPro"
        bool sortShown, cftShown;
        const char* sortCaption;
        const char* opens;
    } kCases[] = {
        {"recovery", "1", "1", "0", "0", true, false, "Recovery", "recovery"},
        {"recovery in the grid layout", "0", "1", "0", "0", true, false, "Recovery", "recovery"},
        {"flash access UI", "1", "0", "1", "0", false, true, "Sorting", "flash access"},
        {"neither", "1", "0", "0", "0", true, false, "Sorting", "result window"},
        {"program time threshold", "1", "0", "0", "300", true, false, "Sorting", "result window"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetKeys(Home() / "MPTOOL.ini", {{"EnListStylePanel", c.list},
                                        {"EnRecoveryMode", c.recovery},
                                        {"En_FWUI", c.fwui},
                                        {"TProgramTimeThreshold", c.programTime}});
        scenario_->Drive("ssd1")->SetMode(sim::ControllerMode::Loader);
        auto form = ReadyForm();
        form->activateWindow();
        int port = -1;
        for (int p = 0; p < g_TotalPortCount && port < 0; ++p)
            if (std::string(gPortDevInfo[p].sDevicePath) == "sim:ssd1")
                port = p;
        ASSERT_GE(port, 0);
        // The recovery opens for a drive that runs its GDP program (as after Auto Detect).
        if (c.opens == std::string("recovery"))
            scenario_->Drive("ssd1")->SetMode(sim::ControllerMode::Gdp);
        const auto k = static_cast<std::size_t>(port);
        ASSERT_TRUE(PortPanel[k]->isVisible());
        QPushButton* sort = StyletSortResultBtn[k];
        QPushButton* cft = StyleCFTBtn[k];
        EXPECT_EQ(sort->isVisible(), c.sortShown);
        EXPECT_EQ(cft->isVisible(), c.cftShown);
        EXPECT_EQ(StyletPgTimeBtn[k]->isVisible(), c.programTime != std::string("0"));
        EXPECT_EQ(sort->text().toStdString(), c.sortCaption);
        EXPECT_EQ(cft->text().toStdString(), "CFT");
        if (c.recovery == std::string("1")) {
            EXPECT_EQ(sort->x(), 290);
            EXPECT_EQ(sort->width(), 60); // 10 pixels wider than its template
        }
        // The panel as the operator sees it (the recovery button lies over the SN label's left).
        std::string file = std::string("port_panel_") + c.name + ".png";
        std::replace(file.begin(), file.end(), ' ', '_');
        const std::filesystem::path shot = std::filesystem::path(VORLANE_SCREENSHOT_DIR) / file;
        std::filesystem::create_directories(shot.parent_path());
        EXPECT_TRUE(PortPanel[k]->grab().save(QString::fromStdString(shot.string())));
        QPushButton* shown = c.sortShown ? sort : cft;
        ASSERT_TRUE(shown->isVisible());
        opened_.clear();
        testsupport::ClickThroughWindow(*shown);
        EXPECT_EQ(opened_, std::vector<std::string>{std::string(c.opens) + " " + std::to_string(port)});
        EXPECT_TRUE(ProcessUntil([] { return !platform::Owners().AnyHeld(); }));
        form.reset();
    }
}

} // namespace

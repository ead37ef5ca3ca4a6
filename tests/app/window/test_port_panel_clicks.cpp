// The port panel's controls under its status caption, used with the mouse and the keyboard as
// the operator does, through the window system, on the demo's simulated drives: the "?" opens
// Device Info for a connected port and the error viewer for a failed one; the SN and WWN boxes
// take the focus and the typed keys; the tick toggles.
#include "app/port_panel_widget.h"
#include "demo_drives_fixture.h"
#include "support/settled_layout.h"
#include "window_click.h"

#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class PortPanelClicksTest : public DemoDrivesTest {
protected:
    PortPanelClicksTest() {
        Dialogs().errorMessage = [this](QWidget*, const QStringList&) {
            opened_.push_back("error viewer " + std::to_string(g_ErrorFormMode) + " port " +
                              std::to_string(g_nSelectedPort));
        };
        Dialogs().deviceInfo = [this](QWidget*) {
            opened_.push_back("Device Info port " + std::to_string(g_nSelectedPort));
        };
    }
    // The "?" of a port, clicked as the operator clicks it; what it opened.
    std::vector<std::string> ClickStatusButton(int port) {
        opened_.clear();
        testsupport::ClickThroughWindow(*PortBitBtn[static_cast<std::size_t>(port)]);
        return opened_;
    }
    std::vector<std::string> opened_;
};

TEST_F(PortPanelClicksTest, EveryControlUnderTheCaptionAnswersTheMouse) {
    auto form = ReadyForm();
    form->activateWindow();
    std::vector<int> shown;
    for (int p = 0; p < g_TotalPortCount; ++p)
        if (PortPanel[static_cast<std::size_t>(p)] != nullptr && PortPanel[static_cast<std::size_t>(p)]->isVisible())
            shown.push_back(p);
    ASSERT_GE(shown.size(), 3u);
    for (int p : shown) {
        SCOPED_TRACE(p);
        // The caption spans the panel, over its controls.
        const QLabel* caption = PortPanel[static_cast<std::size_t>(p)]->Caption();
        ASSERT_TRUE(caption->geometry().contains(PortBitBtn[static_cast<std::size_t>(p)]->geometry().center()));
        EXPECT_EQ(ClickStatusButton(p), std::vector<std::string>{"Device Info port " + std::to_string(p + 1)});
    }

    ASSERT_NO_FATAL_FAILURE(RunFirstItemAlone(*form));
    int failed = -1;
    for (int p : shown)
        if (gPortDevInfo[p].nErrorCode != 0)
            failed = p;
    ASSERT_GE(failed, 0) << "no drive failed its flash module test";
    EXPECT_EQ(ClickStatusButton(failed), std::vector<std::string>{"error viewer 2 port " + std::to_string(failed + 1)});
    for (int p : shown)
        if (p != failed && gPortDevInfo[p].nErrorCode == 0) {
            EXPECT_EQ(ClickStatusButton(p), std::vector<std::string>{"Device Info port " + std::to_string(p + 1)});
        }

    // The boxes take the focus where they are clicked, and the keys typed then.
    const int port = shown.front();
    PortPanelWidget& panel = *PortPanel[static_cast<std::size_t>(port)];
    for (QLineEdit* box : {static_cast<QLineEdit*>(panel.SnEdit()), static_cast<QLineEdit*>(panel.WwnEdit())}) {
        SCOPED_TRACE(box->objectName().toStdString());
        if (box->isHidden())
            box->setVisible(true); // a finished port shows its values in the summary instead
        box->clear();
        testsupport::ClickThroughWindow(*box);
        EXPECT_EQ(QApplication::focusWidget(), box);
        testsupport::TypeThroughWindow(*form, "AB12");
        EXPECT_EQ(box->text(), "AB12");
    }
    // The tick, where a layout shows it.
    QCheckBox* tick = panel.Tick();
    tick->setVisible(true);
    const bool ticked = tick->isChecked();
    testsupport::ClickThroughWindow(*tick);
    EXPECT_NE(tick->isChecked(), ticked);
    tick->setChecked(ticked);
    tick->setVisible(false);

    const fs::path dir(VORLANE_SCREENSHOT_DIR);
    fs::create_directories(dir);
    ASSERT_TRUE(testsupport::SaveSettledPicture(panel, dir / "port_panel_clicked.png"));
    std::cout << "screenshot: " << (dir / "port_panel_clicked.png").string() << std::endl;
}

} // namespace

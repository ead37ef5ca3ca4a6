// The About window: its lines in and out of the engineering mode, the click that closes it,
// and the hidden Ctrl-click switch guarded by the settings password.
#include "app/about_texts.h"
#include "app/dialog_openers.h"
#include "app/main_form_services_adapter.h"
#include "dialogs/about_form.h"
#include "dialogs/main_form_services.h"
#include "platform/debug_output.h"
#include "support/settled_layout.h"
#include "window_fixture.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QWidget>
#include <iostream>

namespace {

namespace pages = settings::pages;

// Without the engineering mode AboutLines gives five lines: the title, the version, a rule of 40
// dashes, and the two component versions. With it, the build date and time go in just before the
// rule, making seven. An empty release text adds no line.
TEST(AboutLines, LinesFollowTheModeAndTheReleaseText) {
    AboutInfo info{
        "Dravo DVA7702/DVA7701 MP/Sorting Tool", "A.0.09.019a_V2", "Sep  3 2020", "15:07:01", "", "1.23.456", "FL-7"};
    EXPECT_EQ(AboutLines(info, false),
              (std::vector<std::string>{"Dravo DVA7702/DVA7701 MP/Sorting Tool", "Version: A.0.09.019a_V2",
                                        std::string(40, '-'), "GDP Version: 1.23.456", "Flash INI Version: FL-7"}));
    EXPECT_EQ(AboutLines(info, true),
              (std::vector<std::string>{"Dravo DVA7702/DVA7701 MP/Sorting Tool", "Version: A.0.09.019a_V2",
                                        "Build Date: Sep  3 2020", "Build Time: 15:07:01", std::string(40, '-'),
                                        "GDP Version: 1.23.456", "Flash INI Version: FL-7"}));
    // A non-empty release text appends one "Release to" line in either mode, giving 5 + 1 = 6
    // lines plain and 7 + 1 = 8 in the engineering mode.
    info.sReleaseTo = "ACME";
    EXPECT_EQ(AboutLines(info, false).size(), 6u);
    EXPECT_EQ(AboutLines(info, false).back(), "Release to ACME");
    EXPECT_EQ(AboutLines(info, true).size(), 8u);
    EXPECT_EQ(AboutCaption(), "About Dravo MP/Sorting Tool");

    // The opener's texts: an empty GDP version shows as its two dots, a long one is cut.
    EXPECT_EQ(MakeAboutTexts("", "").gdpVersion, "..");
    // Seven digits come out as the first digit, the next two and the next three, joined by dots.
    // The seventh digit is dropped.
    EXPECT_EQ(MakeAboutTexts("1234567", "").gdpVersion, "1.23.456");
    EXPECT_EQ(MakeAboutTexts("", "").title, "Dravo DVA7702/DVA7701 MP/Sorting Tool");
}

// The window's side as a test sees it.
class RecordedWindow : public MainFormServices {
public:
    // Answers with the mode last set through SetEngineeringMode, so the About form reads back what
    // its own switch did.
    bool GodMode() const override { return godMode; }
    // Every switch is counted, so a test can prove that a Ctrl-click made with the mode already on
    // does not switch again.
    void SetEngineeringMode(bool on) override {
        godMode = on;
        ++switches;
    }
    QString Caption() const override { return caption; }
    void SetCaption(const QString& c) override { caption = c; }
    bool godMode = false;
    int switches = 0;
    // The plain starting caption lets a test see that the switch appended its suffix exactly once.
    QString caption = "Main";
};

class AboutFormTest : public WindowTest {
protected:
    // Each test gets the recorded window as the form's services, and debugger output is collected
    // in log_. A refusal's logged reason can then be checked beside the unchanged mode.
    AboutFormTest() {
        InstallServices(&window_);
        platform::SetDebuggerSink([this](std::string_view s) { log_ += std::string(s); });
    }
    ~AboutFormTest() override {
        // The sink and the services are removed in the reverse order of their installation. This
        // keeps either from outliving the fixture's members.
        platform::SetDebuggerSink({});
        InstallServices(nullptr);
    }
    // Shows the form, presses a button on the hidden square and tells whether it closed.
    bool PressSquare(TAboutForm& form, Qt::KeyboardModifiers modifiers, Qt::MouseButton button = Qt::LeftButton) {
        form.show();
        auto* square = form.findChild<QWidget*>("GodModeShape");
        // The press is sent straight to the square at a point inside it, so the square's own
        // handler is tested without hit-testing through the form.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(8, 8), square->mapToGlobal(QPointF(8, 8)), button, button,
                          modifiers);
        QCoreApplication::sendEvent(square, &press);
        // Every caller expects true: a press on the square closes the window whether or not the
        // mode switched.
        return !form.isVisible();
    }
    RecordedWindow window_;
    std::string log_;
};

TEST_F(AboutFormTest, ClicksCloseAndOnlyTheRightPasswordSwitches) {
    TAboutForm form;
    form.sTitle = "T";
    form.sReleaseTo = "";
    form.show();
    EXPECT_EQ(form.windowTitle(), "About Dravo MP/Sorting Tool");
    EXPECT_EQ(form.Lines().size(), 5);

    // A click on the text lands on the window itself and closes it.
    auto* memo = form.findChild<QPlainTextEdit*>("InfoMemo");
    // The memo lets mouse events through: childAt over it gives null, so a click there reaches the
    // form itself. The point (8, 202) lies on the hidden square.
    const QPoint at = memo->mapTo(&form, QPoint(20, 10));
    EXPECT_EQ(form.childAt(at), nullptr);
    EXPECT_EQ(form.childAt(QPoint(8, 202)), form.findChild<QWidget*>("GodModeShape"));
    QMouseEvent press(QEvent::MouseButtonPress, at, form.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, form.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // The window closes on the release, not the press: it is still visible after the press and
    // hidden after the release.
    QCoreApplication::sendEvent(&form, &press);
    EXPECT_TRUE(form.isVisible());
    QCoreApplication::sendEvent(&form, &release);
    EXPECT_FALSE(form.isVisible());

    struct Case {
        const char* what;
        Qt::KeyboardModifiers modifiers;
        Qt::MouseButton button;
        std::optional<QString> password;
        bool prompted;
        const char* logged;
    };
    // A plain click never prompts. Ctrl with the prompt cancelled, or with a password that differs
    // only in letter case, is refused and logged. None of the three changes the mode or the
    // caption, or posts a notice.
    const Case refused[] = {
        {"plain click", Qt::NoModifier, Qt::LeftButton, QString("kelpy"), false, nullptr},
        {"cancelled", Qt::ControlModifier, Qt::LeftButton, std::nullopt, true, "password prompt cancelled"},
        {"wrong password", Qt::ControlModifier, Qt::RightButton, QString("Kelpy"), true, "wrong password"},
    };
    for (const Case& c : refused) {
        // The recorder answers each prompt with the case's password, or cancels it when the
        // password is nullopt.
        pages::ScopedPromptRecorder prompts({false, c.password});
        log_.clear();
        EXPECT_TRUE(PressSquare(form, c.modifiers, c.button)) << c.what;
        EXPECT_EQ(prompts.Requests().size(), c.prompted ? 1u : 0u) << c.what;
        if (c.prompted) {
            // The password prompt asks for masked input.
            EXPECT_TRUE(prompts.Requests()[0].masked) << c.what;
        }
        if (c.logged != nullptr) {
            EXPECT_NE(log_.find(c.logged), std::string::npos) << c.what;
        }
        EXPECT_FALSE(window_.godMode) << c.what;
        EXPECT_EQ(window_.caption, "Main") << c.what;
    }
    EXPECT_TRUE(notices_.texts().empty());

    // The right password, with any mouse button: the mode, the caption once, the welcome.
    {
        pages::ScopedPromptRecorder prompts({false, QString("kelpy")});
        // A middle button works like the others once Ctrl is held.
        EXPECT_TRUE(PressSquare(form, Qt::ControlModifier, Qt::MiddleButton));
        EXPECT_TRUE(window_.godMode);
        // The caption gains the mode's suffix once, and a single welcome notice is posted.
        EXPECT_EQ(window_.caption, "Main - God Mode");
        EXPECT_EQ(notices_.texts(), (std::vector<std::string>{"Welcome To God Mode\n"}));
    }
    // Once on, the switch only closes the window.
    {
        pages::ScopedPromptRecorder prompts({false, QString("kelpy")});
        EXPECT_TRUE(PressSquare(form, Qt::ControlModifier));
        // With the mode already on, Ctrl-click asks for no password and leaves the switch count at
        // 1.
        EXPECT_TRUE(prompts.Requests().empty());
        EXPECT_EQ(window_.switches, 1);
        EXPECT_EQ(window_.caption, "Main - God Mode");
    }
    form.show();
    // Seven lines: the build date and time now join the five.
    EXPECT_EQ(form.Lines().size(), 7); // build date and time in the engineering mode
    form.close();
}

// From the Help menu of the real window: the opener fills the texts, the switch shows the
// engineering commands and extends the window's caption.
TEST_F(AboutFormTest, FromTheHelpMenuIntoTheEngineeringMode) {
    // The real adapter replaces the recorded window, so the switch acts on the started main
    // window's global mode flag, its menu and its caption.
    MainFormServicesAdapter adapter;
    InstallServices(&adapter);
    auto form = StartedForm();
    ResetDialogOpeners();
    // The form is stored in the global AboutForm and parented to the main window, and the About
    // action shows this same form.
    AboutForm = new TAboutForm(form.get());
    const QString caption = form->windowTitle();
    auto* jump = form->findChild<QAction*>("JumptoLoader");
    ASSERT_NE(jump, nullptr);
    EXPECT_FALSE(jump->isVisible());

    pages::ScopedPromptRecorder prompts({false, QString("kelpy")});
    QStringList lines;
    bool closed = false;
    // Queued with a zero delay, the lambda runs inside the event loop that the About action's
    // trigger spins while the form is shown. It reads the lines, saves a picture and closes the
    // form with a Ctrl-click, and only then does trigger return.
    QTimer::singleShot(0, [&] {
        lines = AboutForm->Lines();
        const std::filesystem::path shot = std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "about_form.png";
        std::filesystem::create_directories(shot.parent_path());
        EXPECT_TRUE(testsupport::SaveSettledPicture(*AboutForm, shot));
        std::cout << "screenshot: " << shot.string() << std::endl;
        closed = PressSquare(*AboutForm, Qt::ControlModifier);
    });
    form->findChild<QAction*>("About")->trigger();
    EXPECT_TRUE(closed);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "Dravo DVA7702/DVA7701 MP/Sorting Tool");
    EXPECT_EQ(lines[1], "Version: A.0.09.019a_V2");
    // The adapter's switch sets the global flag to 1 and reveals the JumptoLoader command that was
    // hidden before.
    EXPECT_EQ(g_bGodMode, 1);
    EXPECT_TRUE(jump->isVisible());
    EXPECT_EQ(form->windowTitle(), caption + " - God Mode");
    // Deleting the form resets the global pointer to null, so later openers find no dangling form.
    delete AboutForm;
    EXPECT_EQ(AboutForm, nullptr);
}

} // namespace

// [Setting] Delay is a whole number of milliseconds from 0 to 65535. Any other text in MPTOOL.ini
// refuses START with one message naming the key, the text and the range, and the close's save
// keeps the text as the file holds it (no wrapped number); typed in Tools > INI Setting, Apply
// refuses it the same way and the file stays as it was. 0 and 65535 are taken.
#include "app/main_form.h"
#include "app/main_form_services_adapter.h"
#include "dialogs/ini_setting_form.h"
#include "dialogs/main_form_services.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cctype>
#include <gtest/gtest.h>
#include <string>

namespace {

using testsupport::ReadFile;

std::string Refusal(const std::string& text) {
    return "[Setting] Delay \"" + text + "\" is refused: Delay takes a whole number of milliseconds, 0-65535!";
}

// The value of the file's Delay line ([Setting] holds the only one).
std::string DelayLine(const std::filesystem::path& ini) {
    const std::string text = ReadFile(ini);
    const std::size_t at = text.find("\nDelay=");
    if (at == std::string::npos)
        return "(none)";
    const std::size_t from = at + 7;
    return text.substr(from, text.find_first_of("\r\n", from) - from);
}

struct DelayCase {
    const char* text;
    bool taken;
};

class DelaySettingTest : public WindowTest, public ::testing::WithParamInterface<DelayCase> {
protected:
    bool Refused() const {
        for (const QString& t : prompts_.Texts())
            if (t.contains("Delay"))
                return true;
        return false;
    }
};

// Written in MPTOOL.ini with the program closed: START refuses a text that is not taken and runs
// nothing; the close saves the settings back with the Delay line as it was.
TEST_P(DelaySettingTest, InTheFileStartRefusesItAndTheCloseKeepsItsText) {
    const std::string text = GetParam().text;
    SetKeys(Home() / "MPTOOL.ini", {{"Delay", text}});
    auto form = StartedForm();
    auto* start = form->findChild<QAbstractButton*>("ExecuteButton");
    ASSERT_NE(start, nullptr);
    start->click();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
    if (GetParam().taken) {
        EXPECT_FALSE(Refused());
        EXPECT_EQ(AP_INIState.wDelay, std::stoi(text));
    } else {
        ASSERT_FALSE(prompts_.Texts().empty());
        EXPECT_EQ(prompts_.Texts().back().toStdString(), Refusal(text));
        EXPECT_EQ(AP_INIState.wDelay, 100); // the default, never a wrapped number
        EXPECT_EQ(form->RunExitCode(), 3);
    }
    form.reset(); // the close saves MPTOOL.ini
    EXPECT_EQ(DelayLine(Home() / "MPTOOL.ini"), text);
}

// Typed in Tools > INI Setting: Apply refuses a text that is not taken and the file stays byte for
// byte; a taken one is written and read into the settings.
TEST_P(DelaySettingTest, TypedInTheIniSettingDialogApplyRefusesIt) {
    const std::string text = GetParam().text;
    auto form = StartedForm();
    // The dialog reaches the window through the program's services, as in the program.
    MainFormServicesAdapter services;
    InstallServices(&services);
    struct Release {
        ~Release() { InstallServices(nullptr); }
    } release;
    TINISettingForm editor; // built from the window's MPTOOL.ini
    editor.show();
    QTreeWidgetItem* delay = nullptr;
    for (int s = 0; s < editor.Tree()->topLevelItemCount(); ++s) {
        QTreeWidgetItem* section = editor.Tree()->topLevelItem(s);
        for (int k = 0; section->text(0) == "Setting" && k < section->childCount(); ++k)
            if (section->child(k)->text(0) == "Delay")
                delay = section->child(k);
    }
    ASSERT_NE(delay, nullptr);
    editor.Tree()->setCurrentItem(delay);
    editor.INISettingTreeViewClick();
    ASSERT_EQ(editor.ValueEdit()->text(), "100");
    const std::string before = ReadFile(Home() / "MPTOOL.ini");
    const std::size_t shown = prompts_.Texts().size();
    editor.ValueEdit()->setText(QString::fromStdString(text));
    emit editor.ValueEdit()->textEdited(QString::fromStdString(text));
    editor.findChild<QPushButton*>("ApplyButton")->click();
    if (GetParam().taken) {
        EXPECT_FALSE(Refused());
        EXPECT_EQ(DelayLine(Home() / "MPTOOL.ini"), text);
        EXPECT_EQ(AP_INIState.wDelay, std::stoi(text));
    } else {
        ASSERT_EQ(prompts_.Texts().size(), shown + 1);
        EXPECT_EQ(prompts_.Texts().back().toStdString(), Refusal(text));
        EXPECT_EQ(ReadFile(Home() / "MPTOOL.ini"), before);
        EXPECT_EQ(AP_INIState.wDelay, 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Window, DelaySettingTest,
                         ::testing::Values(DelayCase{"70000", false}, DelayCase{"-1", false}, DelayCase{"1.5s", false},
                                           DelayCase{"1,500", false}, DelayCase{"65536", false},
                                           DelayCase{"65535", true}, DelayCase{"0", true}),
                         [](const auto& i) {
                             std::string name;
                             for (const char c : std::string(i.param.text))
                                 name += std::isdigit(static_cast<unsigned char>(c)) ? c : '_';
                             return (i.param.taken ? "Taken" : "Refused") + name;
                         });

} // namespace

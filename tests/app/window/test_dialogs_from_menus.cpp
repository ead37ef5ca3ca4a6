// Tools > Options and Tools > INI Setting from the window's menu: the window saves its settings
// into the MP-tool INI, the dialog opens modally, and its Apply reaches the window at once and
// lands after the saves queued on the settings writer meanwhile.
#include "app/main_form_services_adapter.h"
#include "menu_dialog.h"
#include "settings/settings_save.h"
#include "window_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

class DialogsFromMenusTest : public WindowTest {
protected:
    DialogsFromMenusTest() { InstallServices(&adapter_); }
    ~DialogsFromMenusTest() override { InstallServices(nullptr); }

    MainFormServicesAdapter adapter_;
};

TEST_F(DialogsFromMenusTest, OptionsApplyChangesTheBackgroundText) {
    auto form = StartedForm();
    TOptionsForm options;
    OptionsForm = &options;
    OpenFromMenu(*form, "Options", options, [&] {
        ApplyBackgroundText(options, "LINE 7");
        options.findChild<QPushButton*>("CancelButton")->click();
    });
    OptionsForm = nullptr;
    EXPECT_EQ(form->sBackGroundText, "LINE 7");
    EXPECT_EQ(form->findChild<QLabel*>("BackGroundLabel1")->text(), "LINE 7");
    EXPECT_NE(testsupport::ReadFile(Home() / "MPTOOL.ini").find("BackGroundText=LINE 7"), std::string::npos);
}

TEST_F(DialogsFromMenusTest, IniSettingApplyReloadsTheWindow) {
    auto form = StartedForm();
    TINISettingForm editor;
    INISettingForm = &editor;
    EXPECT_EQ(editor.IniFileName(), form->sMPToolIni);
    OpenFromMenu(*form, "INISetting", editor, [&] {
        ApplyBackgroundTextInTree(editor, "FROM TREE");
        editor.findChild<QPushButton*>("CancelButton")->click();
    });
    INISettingForm = nullptr;
    EXPECT_EQ(form->sBackGroundText, "FROM TREE");
}

// File > Save INI makes the chosen file the one in use: the INI editor's Apply writes it and
// reloads the window from it, and MPTOOL.ini stays as it was.
TEST_F(DialogsFromMenusTest, IniSettingWorksOnTheFileSaveIniChose) {
    auto form = StartedForm();
    TINISettingForm editor;
    INISettingForm = &editor;
    const fs::path recipe = Home() / "Recipe.ini";
    const std::string mptool = testsupport::ReadFile(Home() / "MPTOOL.ini");
    const auto previous = settings::pages::SetPromptAnswerer([&recipe](const settings::pages::PromptRequest&) {
        return settings::pages::PromptAnswer{false, QString::fromStdString(recipe.string())};
    });
    form->findChild<QAction*>("SaveINI")->trigger();
    settings::pages::SetPromptAnswerer(previous);
    EXPECT_EQ(editor.IniFileName(), recipe.string());
    OpenFromMenu(*form, "INISetting", editor, [&] {
        ApplyBackgroundTextInTree(editor, "RECIPE");
        editor.findChild<QPushButton*>("CancelButton")->click();
    });
    INISettingForm = nullptr;
    EXPECT_EQ(testsupport::IniKeyValue(testsupport::ReadFile(recipe), "BackGroundText"), "RECIPE");
    EXPECT_TRUE(testsupport::ReadFile(Home() / "MPTOOL.ini") == mptool); // as it was
    EXPECT_EQ(form->sBackGroundText, "RECIPE");
}

// Saves handed to the settings writer while a dialog is open (a run's automatic save) carry
// the file's text from before the dialog's change: the dialog's Apply waits for them, so its
// change lands after them and stays.
TEST_F(DialogsFromMenusTest, ApplyLandsAfterTheSavesQueuedMeanwhile) {
    auto form = StartedForm();
    TOptionsForm options;
    OptionsForm = &options;
    TINISettingForm editor;
    INISettingForm = &editor;
    // Two saves of the settings as they stand. The writer is held after the first until the
    // file changes again (a dialog that writes at once) or two seconds pass (one that waits
    // for the queue), so the second is still queued when Apply writes.
    const fs::path ini = Home() / "MPTOOL.ini";
    const std::function<void()> queueSaves = [&] {
        settings::SaveSettingsToIniInBackground(form->sMPToolIni, [ini](bool) {
            const std::string written = testsupport::ReadFile(ini);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (testsupport::ReadFile(ini) == written && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        settings::SaveSettingsToIniInBackground(form->sMPToolIni, {});
    };
    const auto fileHolds = [&](const std::string& line) {
        settings::WaitForBackgroundSaves();
        return testsupport::ReadFile(ini).find(line) != std::string::npos;
    };
    OpenFromMenu(*form, "Options", options, [&] {
        ApplyBackgroundText(options, "OPTIONS AFTER QUEUE", queueSaves);
        options.findChild<QPushButton*>("CancelButton")->click();
    });
    EXPECT_TRUE(fileHolds("BackGroundText=OPTIONS AFTER QUEUE"));
    OpenFromMenu(*form, "INISetting", editor, [&] {
        ApplyBackgroundTextInTree(editor, "TREE AFTER QUEUE", queueSaves);
        editor.findChild<QPushButton*>("CancelButton")->click();
    });
    EXPECT_TRUE(fileHolds("BackGroundText=TREE AFTER QUEUE"));
    EXPECT_EQ(form->sBackGroundText, "TREE AFTER QUEUE");
    OptionsForm = nullptr;
    INISettingForm = nullptr;
}

} // namespace

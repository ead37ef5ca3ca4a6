// Tools > Options and Tools > INI Setting from the window's menu: the window saves its settings
// into the MP-tool INI, the dialog opens modally, and its Apply reaches the window at once.
#include "app/main_form_services_adapter.h"
#include "dialogs/ini_setting_form.h"
#include "dialogs/options_form.h"
#include "window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class DialogsFromMenusTest : public WindowTest {
protected:
    DialogsFromMenusTest() { InstallServices(&adapter_); }
    ~DialogsFromMenusTest() override { InstallServices(nullptr); }

    // Runs answer once the dialog is shown, then triggers the menu item (which returns when the
    // dialog closes).
    static void OpenFromMenu(TMainForm& form, const char* action, QDialog& dialog,
                             const std::function<void()>& answer) {
        bool answered = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!dialog.isVisible() || answered)
                return;
            answered = true;
            answer();
        });
        timer.start(10);
        form.findChild<QAction*>(action)->trigger();
        EXPECT_TRUE(answered) << action;
    }

    MainFormServicesAdapter adapter_;
};

TEST_F(DialogsFromMenusTest, OptionsApplyChangesTheBackgroundText) {
    auto form = StartedForm();
    TOptionsForm options;
    OptionsForm = &options;
    OpenFromMenu(*form, "Options", options, [&] {
        QTreeWidgetItem* page = options.Tree()->topLevelItem(0)->child(0);
        options.Tree()->setCurrentItem(page);
        options.OptionsTreeViewClick();
        options.TextEdit()->setText("LINE 7");
        options.LabeledEditKeyPress();
        options.findChild<QPushButton*>("ApplyButton")->click();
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
        QTreeWidgetItem* key = nullptr;
        for (int s = 0; s < editor.Tree()->topLevelItemCount() && key == nullptr; ++s) {
            QTreeWidgetItem* section = editor.Tree()->topLevelItem(s);
            for (int k = 0; section->text(0) == "Setting" && k < section->childCount(); ++k)
                if (section->child(k)->text(0) == "BackGroundText")
                    key = section->child(k);
        }
        ASSERT_NE(key, nullptr);
        editor.Tree()->setCurrentItem(key);
        editor.INISettingTreeViewClick();
        editor.ValueEdit()->setText("FROM TREE");
        editor.INIValueLabeledEditKeyPress();
        editor.findChild<QPushButton*>("ApplyButton")->click();
        editor.findChild<QPushButton*>("CancelButton")->click();
    });
    INISettingForm = nullptr;
    EXPECT_EQ(form->sBackGroundText, "FROM TREE");
}

} // namespace

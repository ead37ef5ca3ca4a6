// The Options dialog through its controls: the background page loaded from the MP-tool INI
// (empty and unknown colours show the defaults), Apply writes the three keys and lets the
// window reload and redraw, a node switch drops the edits, the text stops at 32 characters.
#include "dialog_services_recorder.h"
#include "dialogs/options_form.h"
#include "settings/pages/prompts.h"
#include "support/settled_layout.h"
#include "support/temp_dir.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

QString Selected(const QListWidget* list) {
    return list->currentItem() != nullptr ? list->currentItem()->data(Qt::UserRole).toString() : QString();
}

class OptionsFormTest : public ::testing::Test {
protected:
    OptionsFormTest() { services_.mpToolIni = ini_.string(); }
    void Select(TOptionsForm& form, int top, int child = -1) {
        QTreeWidgetItem* node = form.Tree()->topLevelItem(top);
        if (child >= 0)
            node = node->child(child);
        form.Tree()->setCurrentItem(node);
        form.OptionsTreeViewClick();
    }
    static QPushButton* Apply(TOptionsForm& form) { return form.findChild<QPushButton*>("ApplyButton"); }

    testsupport::TempDir dir_;
    fs::path ini_ = dir_ / "MPTOOL.ini";
    ServicesRecorder services_;
};

TEST_F(OptionsFormTest, ApplyWritesTheBackgroundKeys) {
    WriteFile(ini_, "[Setting]\r\nMainText=MP\r\nBackGroundText=LINE 3\r\nBackGroundTextColor=\r\n"
                    "BackGroundColor=255\r\n[Other]\r\nx=1\r\n");
    TOptionsForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Options");
    EXPECT_EQ(form.findChild<QLabel*>("OptionsLabel")->text(), "Ebvironment Options");
    EXPECT_EQ(form.ShownPage(), nullptr);
    EXPECT_TRUE(form.Tree()->topLevelItem(0)->isExpanded());

    Select(form, 0, 0);
    EXPECT_EQ(form.findChild<QLabel*>("OptionsLabel")->text(), "Environment Options - Background Text/Color");
    ASSERT_NE(form.ShownPage(), nullptr);
    EXPECT_EQ(form.ShownPage()->objectName(), "TabSheet1");
    EXPECT_EQ(form.TextEdit()->text(), "LINE 3");
    EXPECT_EQ(Selected(form.TextColourList()), "clWindowText"); // empty: the default
    EXPECT_EQ(Selected(form.BackgroundColourList()), "clRed");  // a number of a listed colour
    EXPECT_FALSE(Apply(form)->isEnabled());

    // The text stops at 32 characters; typing enables Apply.
    form.TextEdit()->setText(QString(32, 'a'));
    form.TextEdit()->insert("b");
    EXPECT_EQ(form.TextEdit()->text(), QString(32, 'a'));
    emit form.TextEdit()->textEdited(form.TextEdit()->text());
    EXPECT_TRUE(Apply(form)->isEnabled());
    form.TextEdit()->setText("Line 4");
    form.BackgroundColourList()->setCurrentRow(0);
    Apply(form)->click();
    EXPECT_EQ(ReadFile(ini_),
              "[Setting]\r\nMainText=MP\r\nBackGroundText=Line 4\r\nBackGroundTextColor=clWindowText\r\n"
              "BackGroundColor=clBlack\r\n[Other]\r\nx=1\r\n");
    EXPECT_EQ(services_.calls, (std::vector<std::string>{"ReadINI " + ini_.string(), "UpdateDrawPanel"}));
    EXPECT_FALSE(Apply(form)->isEnabled());

    const fs::path shots(VORLANE_SCREENSHOT_DIR);
    fs::create_directories(shots);
    ASSERT_TRUE(testsupport::SaveSettledPicture(form, shots / "options_form.png"));
}

TEST_F(OptionsFormTest, NodeSwitchDropsEditsAndMissingKeysAreAdded) {
    WriteFile(ini_, "[Setting]\r\nBackGroundTextColor=clBogus\r\n");
    TOptionsForm form;
    form.show();
    Select(form, 0, 0);
    EXPECT_EQ(Selected(form.TextColourList()), "clWindowText"); // unknown: the default, logged
    EXPECT_EQ(Selected(form.BackgroundColourList()), "clWindow");
    form.TextEdit()->setText("edited");
    form.BackgroundColourList()->setCurrentRow(3);
    emit form.BackgroundColourList()->itemClicked(form.BackgroundColourList()->currentItem());
    EXPECT_TRUE(Apply(form)->isEnabled());

    // The parent node hides the page and writes nothing; the page again reloads the file.
    Select(form, 0);
    EXPECT_EQ(form.ShownPage(), nullptr);
    EXPECT_FALSE(Apply(form)->isEnabled());
    EXPECT_EQ(form.findChild<QLabel*>("OptionsLabel")->text(), "Environment Options");
    Select(form, 0, 0);
    EXPECT_EQ(form.TextEdit()->text(), "");
    EXPECT_EQ(Selected(form.BackgroundColourList()), "clWindow");
    EXPECT_EQ(ReadFile(ini_), "[Setting]\r\nBackGroundTextColor=clBogus\r\n");

    // Apply adds the absent keys in order; the device mapping page stays as built.
    form.EnableApplyButton();
    Apply(form)->click();
    EXPECT_EQ(ReadFile(ini_),
              "[Setting]\r\nBackGroundTextColor=clWindowText\r\nBackGroundText=\r\nBackGroundColor=clWindow\r\n");
    EXPECT_FALSE(form.findChild<QCheckBox*>("AutoCapturePortNumCheckBox")->isChecked());
    EXPECT_EQ(form.findChild<QLineEdit*>("Device16LabeledEdit")->text(), "0");

    // A file that cannot be written: the message, no reload.
    services_.mpToolIni = (dir_ / "no such folder" / "MPTOOL.ini").string();
    services_.calls.clear();
    settings::pages::ScopedPromptRecorder prompts;
    form.EnableApplyButton();
    Apply(form)->click();
    ASSERT_EQ(prompts.Texts().size(), 1u);
    EXPECT_TRUE(prompts.Texts()[0].startsWith("Can't write"));
    EXPECT_TRUE(services_.calls.empty());
}

// A line break in the text is refused for what it is, before anything is written; MPTOOL.ini
// as a link to a shared file stays a link and the shared file gets the keys.
TEST_F(OptionsFormTest, ALineBreakIsRefusedAndALinkIsFollowed) {
    const fs::path shared = dir_ / "share" / "MPTOOL.ini";
    fs::create_directory(shared.parent_path());
    WriteFile(shared, "[Setting]\r\nBackGroundText=OLD\r\n");
    fs::create_symlink(shared, ini_);
    TOptionsForm form;
    form.show();
    Select(form, 0, 0);
    for (const char* text : {"two\nlines", "two\rlines"}) {
        settings::pages::ScopedPromptRecorder prompts;
        form.TextEdit()->setText(text);
        emit form.TextEdit()->textEdited(form.TextEdit()->text());
        Apply(form)->click();
        ASSERT_EQ(prompts.Texts().size(), 1u) << text;
        EXPECT_EQ(prompts.Texts()[0], "a value cannot hold a line break");
        EXPECT_EQ(ReadFile(shared), "[Setting]\r\nBackGroundText=OLD\r\n");
        EXPECT_TRUE(services_.calls.empty());
    }
    form.TextEdit()->setText("NEW");
    emit form.TextEdit()->textEdited(form.TextEdit()->text());
    Apply(form)->click();
    EXPECT_TRUE(fs::is_symlink(ini_));
    EXPECT_EQ(ReadFile(shared), "[Setting]\r\nBackGroundText=NEW\r\nBackGroundTextColor=clWindowText\r\n"
                                "BackGroundColor=clWindow\r\n");
}

// A text saved by a station in another code page (bytes that are no UTF-8) keeps its bytes
// when only a colour changes, also in the shared file a link names, and when the edit is typed
// in and put back; a text the operator changed is written as typed.
TEST_F(OptionsFormTest, AnUnchangedTextKeepsItsBytes) {
    const fs::path shared = dir_ / "share" / "MPTOOL.ini";
    fs::create_directory(shared.parent_path());
    const std::string latin1 = "[Setting]\r\nBackGroundText=Lin\xE9"
                               "a 3 \xC4\xD6\r\nBackGroundTextColor=clWindowText\r\nBackGroundColor=clRed\r\n";
    WriteFile(shared, latin1);
    fs::create_symlink(shared, ini_);
    TOptionsForm form;
    form.show();
    Select(form, 0, 0);
    const QString shown = form.TextEdit()->text();
    form.TextEdit()->setText("typed");
    emit form.TextEdit()->textEdited(form.TextEdit()->text());
    form.TextEdit()->setText(shown);
    form.BackgroundColourList()->setCurrentRow(0);
    emit form.BackgroundColourList()->itemClicked(form.BackgroundColourList()->currentItem());
    Apply(form)->click();
    EXPECT_TRUE(fs::is_symlink(ini_));
    std::string expected = latin1;
    expected.replace(expected.find("clRed"), 5, "clBlack");
    EXPECT_EQ(ReadFile(shared), expected);

    form.TextEdit()->setText("LINE 4");
    emit form.TextEdit()->textEdited(form.TextEdit()->text());
    Apply(form)->click();
    EXPECT_EQ(ReadFile(shared), "[Setting]\r\nBackGroundText=LINE 4\r\nBackGroundTextColor=clWindowText\r\n"
                                "BackGroundColor=clBlack\r\n");
}

} // namespace

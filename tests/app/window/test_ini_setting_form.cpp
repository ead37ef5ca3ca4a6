// The INI editor: the tree of a file (sections in file order, keys sorted without regard to
// case, repeats red), and Apply, Add, Delete and the right-click rule through the controls on
// a copy of a small file.
#include "app/main_form.h"
#include "dialog_services_recorder.h"
#include "dialogs/ini_setting_form.h"
#include "dialogs/ini_tree.h"
#include "settings/pages/prompts.h"
#include "support/settled_layout.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
namespace pages = settings::pages;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

std::vector<std::string> Names(const IniTreeSection& s) {
    return s.keys;
}

TEST(IniTree, SectionsInFileOrderKeysSortedRepeatsKept) {
    testsupport::TempDir dir;
    WriteFile(dir / "t.ini",
              "[B]\r\nb=1\r\nA=2\r\nc=3\r\n[A]\r\n;x=1\r\nk=1\r\nK=2\r\nk=3\r\n[b]\r\nz=9\r\n[Empty]\r\n");
    const IniTree tree = ReadIniTree(dir / "t.ini");
    ASSERT_EQ(tree.sections.size(), 3u);
    EXPECT_EQ(tree.sections[0].name, "B");
    EXPECT_EQ(Names(tree.sections[0]), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(tree.sections[1].name, "A");
    // Every key line, the comment left out; equal names keep file order.
    EXPECT_EQ(Names(tree.sections[1]), (std::vector<std::string>{"k", "K", "k"}));
    EXPECT_EQ(tree.sections[2].name, "Empty");
    EXPECT_TRUE(tree.sections[2].keys.empty());
    // [b] repeats [B] in another spelling: logged, not shown.
    ASSERT_EQ(tree.log.size(), 1u);
    EXPECT_NE(tree.log[0].find("[b]"), std::string::npos);
    EXPECT_TRUE(ReadIniTree(dir / "missing.ini").sections.empty());
}

TEST(IniTree, RepeatMarksCompareWithTheNodeAbove) {
    struct Case {
        const char* what;
        std::vector<IniTreeNode> nodes;
        std::vector<bool> red;
    };
    const Case cases[] = {
        {"repeated key, both repeats",
         {{0, "S"}, {1, "a"}, {1, "k"}, {1, "k"}, {1, "k"}},
         {false, false, false, true, true}},
        {"case differs", {{0, "S"}, {1, "k"}, {1, "K"}}, {false, false, false}},
        {"first key named as its section", {{0, "S"}, {1, "S"}, {1, "t"}}, {false, true, false}},
        {"section repeats the previous section", {{0, "S"}, {1, "a"}, {0, "S"}, {0, "T"}}, {false, false, true, false}},
        {"first section never red", {{0, "S"}}, {false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RepeatMarks(c.nodes), c.red) << c.what;
}

class IniSettingFormTest : public ::testing::Test {
protected:
    IniSettingFormTest() {
        WriteFile(ini_, kText);
        services_.mpToolIni = ini_.string();
    }

    static QTreeWidgetItem* Node(TINISettingForm& form, const QString& section, const QString& key = {}) {
        QTreeWidget* tree = form.Tree();
        for (int s = 0; s < tree->topLevelItemCount(); ++s) {
            QTreeWidgetItem* sec = tree->topLevelItem(s);
            if (sec->text(0) != section)
                continue;
            if (key.isEmpty())
                return sec;
            for (int k = 0; k < sec->childCount(); ++k)
                if (sec->child(k)->text(0) == key)
                    return sec->child(k);
        }
        return nullptr;
    }
    static void RightClick(TINISettingForm& form, const QPoint& at) {
        QWidget* viewport = form.Tree()->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
    }
    static void RightClick(TINISettingForm& form, QTreeWidgetItem* node) {
        RightClick(form, form.Tree()->visualItemRect(node).center());
    }
    static QAction* Action(TINISettingForm& form, const char* name) {
        return form.PopupMenu()->findChild<QAction*>(name);
    }
    static QPushButton* Apply(TINISettingForm& form) { return form.findChild<QPushButton*>("ApplyButton"); }

    static constexpr const char* kText =
        "; settings\r\n[Setting]\r\nMainText=MP\r\nbeta=2\r\nAlpha=1\r\n\r\n[Flash]\r\n"
        "Type=X\r\nType=Y\r\n";
    testsupport::TempDir dir_;
    fs::path ini_ = dir_ / "MPTOOL.ini";
    ServicesRecorder services_;
};

TEST_F(IniSettingFormTest, ApplyWritesTheValueAndReloadsTheWindow) {
    pages::ScopedPromptRecorder prompts;
    TINISettingForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "INI Setting");
    EXPECT_EQ(form.IniFileName(), ini_.string());
    QTreeWidget* tree = form.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Setting");
    QTreeWidgetItem* flash = Node(form, "Flash");
    ASSERT_EQ(flash->childCount(), 2);
    EXPECT_EQ(flash->child(1)->foreground(0).color(), QColor(Qt::red));
    EXPECT_NE(flash->child(0)->foreground(0).color(), QColor(Qt::red));
    EXPECT_FALSE(form.ValueEdit()->isVisibleTo(&form));

    // A section: its name, no value, no changes.
    tree->expandAll();
    RightClick(form, Node(form, "Setting"));
    EXPECT_EQ(form.findChild<QLabel*>("ItemLabel")->text(), "Setting");
    EXPECT_FALSE(Action(form, "INISettingAdd")->isEnabled());
    form.PopupMenu()->hide();

    // A key: its value from the file; typing enables Apply; another selection drops the text.
    QTreeWidgetItem* beta = Node(form, "Setting", "beta");
    tree->setCurrentItem(beta);
    form.INISettingTreeViewClick();
    EXPECT_EQ(form.findChild<QLabel*>("ItemLabel")->text(), "Setting - beta");
    EXPECT_EQ(form.ValueEdit()->text(), "2");
    EXPECT_FALSE(Apply(form)->isEnabled());
    form.ValueEdit()->setText("junk");
    emit form.ValueEdit()->textEdited("junk");
    EXPECT_TRUE(Apply(form)->isEnabled());
    tree->setCurrentItem(Node(form, "Setting", "Alpha"));
    form.INISettingTreeViewClick();
    EXPECT_FALSE(Apply(form)->isEnabled());
    EXPECT_EQ(form.ValueEdit()->text(), "1");

    form.ValueEdit()->setText(" 7 x");
    emit form.ValueEdit()->textEdited(" 7 x");
    Apply(form)->click();
    EXPECT_EQ(ReadFile(ini_), "; settings\r\n[Setting]\r\nMainText=MP\r\nbeta=2\r\nAlpha= 7 x\r\n\r\n[Flash]\r\n"
                              "Type=X\r\nType=Y\r\n");
    EXPECT_EQ(services_.calls,
              (std::vector<std::string>{"ReadINI " + ini_.string(), "CheckBeforeExecute", "FlashInfoChange"}));
    EXPECT_FALSE(Apply(form)->isEnabled());
    EXPECT_TRUE(prompts.Requests().empty());

    // A value with a line break is refused for what it is; the file stays as it was.
    {
        pages::ScopedPromptRecorder refusals;
        const std::string before = ReadFile(ini_);
        form.ValueEdit()->setText("8\nAlpha=9");
        emit form.ValueEdit()->textEdited("8\nAlpha=9");
        Apply(form)->click();
        ASSERT_EQ(refusals.Texts().size(), 1u);
        EXPECT_EQ(refusals.Texts()[0], "a value cannot hold a line break");
        EXPECT_EQ(ReadFile(ini_), before);
    }

    // A key gone from the file shows "N/A".
    WriteFile(ini_, "[Setting]\r\n");
    form.INISettingTreeViewKeyUp();
    EXPECT_EQ(form.ValueEdit()->text(), "N/A");

    const fs::path shots(VORLANE_SCREENSHOT_DIR);
    fs::create_directories(shots);
    WriteFile(ini_, kText);
    form.INISettingTreeViewKeyUp();
    ASSERT_TRUE(testsupport::SaveSettledPicture(form, shots / "ini_setting_form.png"));
}

TEST_F(IniSettingFormTest, AddAndDeleteThroughThePopupMenu) {
    TINISettingForm form;
    form.show();
    form.Tree()->expandAll();
    QCoreApplication::processEvents();
    RightClick(form, Node(form, "Setting", "beta"));
    ASSERT_TRUE(form.PopupMenu()->isVisible());
    ASSERT_TRUE(Action(form, "INISettingAdd")->isEnabled());
    form.PopupMenu()->hide();

    struct Case {
        const char* what;
        std::optional<QString> answer;
        bool added;
        const char* message; // part of the refusal, or null
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, false, nullptr},
        {"empty name", QString(), false, nullptr},
        {"held by the section, other case", QString("BETA"), false, "already exists"},
        {"not readable back", QString("a=b"), false, "Invalid parameter name"},
        {"read back as a comment", QString(" ;x"), false, "Invalid parameter name"},
        {"blank", QString("  "), false, "Invalid parameter name"},
        {"new", QString("Gamma"), true, nullptr},
    };
    for (const Case& c : cases) {
        services_.calls.clear();
        const std::string before = ReadFile(ini_);
        pages::ScopedPromptRecorder prompts(pages::PromptAnswer{false, c.answer});
        Action(form, "INISettingAdd")->trigger();
        ASSERT_FALSE(prompts.Requests().empty()) << c.what;
        EXPECT_EQ(prompts.Requests()[0].caption, "Please Input the Parameter");
        EXPECT_EQ(prompts.Requests()[0].text, "Parameter");
        EXPECT_EQ(prompts.Requests().size(), c.message != nullptr ? 2u : 1u) << c.what;
        if (c.message != nullptr) {
            EXPECT_TRUE(prompts.Requests()[1].text.contains(c.message)) << c.what;
        }
        if (!c.added) {
            EXPECT_EQ(ReadFile(ini_), before) << c.what;
            EXPECT_TRUE(services_.calls.empty()) << c.what;
        }
    }
    EXPECT_EQ(ReadFile(ini_), "; settings\r\n[Setting]\r\nMainText=MP\r\nbeta=2\r\nAlpha=1\r\nGamma=\r\n\r\n[Flash]\r\n"
                              "Type=X\r\nType=Y\r\n");
    QTreeWidgetItem* setting = Node(form, "Setting");
    EXPECT_EQ(setting->child(setting->childCount() - 1)->text(0), "Gamma"); // appended, not sorted in
    EXPECT_EQ(services_.calls, (std::vector<std::string>{"ReadINI " + ini_.string()}));

    // Delete removes every line of the key and its node.
    services_.calls.clear();
    RightClick(form, Node(form, "Flash", "Type"));
    form.PopupMenu()->hide();
    Action(form, "INISettingDelete")->trigger();
    EXPECT_EQ(ReadFile(ini_),
              "; settings\r\n[Setting]\r\nMainText=MP\r\nbeta=2\r\nAlpha=1\r\nGamma=\r\n\r\n[Flash]\r\n");
    EXPECT_EQ(Node(form, "Flash")->childCount(), 0); // both lines gone, so both nodes
    EXPECT_EQ(services_.calls, (std::vector<std::string>{"ReadINI " + ini_.string()}));

    // A file that cannot be saved: the message; the tree and the window stay as they were.
    RightClick(form, Node(form, "Setting", "beta"));
    form.PopupMenu()->hide();
    fs::remove(ini_);
    fs::create_directory(ini_);
    services_.calls.clear();
    {
        pages::ScopedPromptRecorder prompts(pages::PromptAnswer{false, QString("Delta")});
        Action(form, "INISettingAdd")->trigger();
        ASSERT_EQ(prompts.Requests().size(), 2u);
        EXPECT_TRUE(prompts.Requests()[1].text.startsWith("Can't write"));
    }
    EXPECT_EQ(Node(form, "Setting", "Delta"), nullptr);
    EXPECT_TRUE(services_.calls.empty());

    // A right press on empty space selects nothing and offers nothing.
    RightClick(form, QPoint(5, form.Tree()->viewport()->height() - 3));
    form.PopupMenu()->hide();
    EXPECT_TRUE(form.Tree()->selectedItems().isEmpty());
    EXPECT_FALSE(Action(form, "INISettingDelete")->isEnabled());
    services_.calls.clear();
    Action(form, "INISettingDelete")->trigger();
    EXPECT_TRUE(services_.calls.empty());
}

// Names as another station's code page wrote them, or holding a NUL: each node keeps the
// name's bytes, so its value shows, Apply changes that very line and Delete removes it.
TEST_F(IniSettingFormTest, NamesThatAreNoUtf8OrHoldANulKeepTheirBytes) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string section;
        std::string key;
    };
    const Case cases[] = {
        {"key in a code page", "Setting", "K\xA1y"},
        {"section in a code page", "Stat\xB0on", "Key"},
        {"NUL in a key", "Setting", "nul\0key"s},
        {"NUL in a section", "Se\0t"s, "Key"},
    };
    for (const Case& c : cases) {
        const std::string head = "[" + c.section + "]\r\n";
        WriteFile(ini_, head + c.key + "=1\r\nzz=2\r\n");
        TINISettingForm form;
        form.show();
        ASSERT_EQ(form.Tree()->topLevelItemCount(), 1) << c.what;
        QTreeWidgetItem* key = form.Tree()->topLevelItem(0)->child(0);
        ASSERT_NE(key, nullptr) << c.what;
        form.Tree()->setCurrentItem(key);
        form.INISettingTreeViewClick();
        EXPECT_EQ(form.ValueEdit()->text(), "1") << c.what;
        EXPECT_FALSE(key->text(0).contains(QChar(0))) << c.what << ": a NUL is shown as a sign";

        form.ValueEdit()->setText("5");
        emit form.ValueEdit()->textEdited("5");
        Apply(form)->click();
        EXPECT_EQ(ReadFile(ini_), head + c.key + "=5\r\nzz=2\r\n") << c.what;
        Action(form, "INISettingDelete")->trigger();
        EXPECT_EQ(ReadFile(ini_), head + "zz=2\r\n") << c.what;
        EXPECT_EQ(form.Tree()->topLevelItem(0)->childCount(), 1) << c.what;
    }
}

// MPTOOL.ini may be a link to a file that stations share: Apply, Add and Delete change that
// file and leave the link.
TEST_F(IniSettingFormTest, ChangesGoThroughALinkToTheFileItNames) {
    const fs::path shared = dir_ / "share" / "MPTOOL.ini";
    fs::create_directory(shared.parent_path());
    fs::rename(ini_, shared);
    fs::create_symlink(shared, ini_);
    TINISettingForm form;
    form.show();
    form.Tree()->expandAll();
    const auto expectLinked = [&](const char* change, const char* held) {
        EXPECT_TRUE(fs::is_symlink(ini_)) << change;
        EXPECT_NE(ReadFile(shared).find(held), std::string::npos) << change;
    };
    form.Tree()->setCurrentItem(Node(form, "Setting", "beta"));
    form.INISettingTreeViewClick();
    form.ValueEdit()->setText("22");
    emit form.ValueEdit()->textEdited("22");
    Apply(form)->click();
    expectLinked("Apply", "beta=22\r\n");
    {
        pages::ScopedPromptRecorder prompts(pages::PromptAnswer{false, QString("Gamma")});
        Action(form, "INISettingAdd")->trigger();
    }
    expectLinked("Add", "Gamma=\r\n");
    form.Tree()->setCurrentItem(Node(form, "Setting", "MainText"));
    form.INISettingTreeViewClick();
    Action(form, "INISettingDelete")->trigger();
    expectLinked("Delete", "[Setting]\r\nbeta=22\r\n");
}

TEST_F(IniSettingFormTest, WithoutTheDefaultFileNothingCanBeChanged) {
    services_.mpToolIni = (dir_ / "none.ini").string();
    TINISettingForm form;
    EXPECT_TRUE(form.IniFileName().empty());
    EXPECT_EQ(form.Tree()->topLevelItemCount(), 0);
    // A later load builds the tree.
    form.LoadINIToTreeView(ini_.string());
    EXPECT_EQ(form.Tree()->topLevelItemCount(), 2);
}

// A file whose lines end in lone CRs would show as one line and take changes over a text read
// as empty: it is refused, named, and nothing can be changed in it.
TEST_F(IniSettingFormTest, ACrOnlyFileIsRefusedNamedAndNeverWritten) {
    const std::string text = "[Setting]\rMainText=MP\rbeta=2\r";
    WriteFile(ini_, text);
    pages::ScopedPromptRecorder prompts;
    TINISettingForm form;
    ASSERT_EQ(prompts.Texts().size(), 1u);
    EXPECT_EQ(prompts.Texts()[0], QString::fromStdString("The file " + ini_.string() +
                                                         " has CR-only line ends: save it with CR LF or LF; "
                                                         "nothing is read or written"));
    EXPECT_EQ(form.Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(form.IniFileName().empty());
    EXPECT_EQ(ReadFile(ini_), text);
}

// A log file loaded by mistake: every line starts with "[", most of them a new name, a few
// repeating an earlier one in another spelling. The tree has each name once, in file order,
// and the log names each repeated section once.
TEST_F(IniSettingFormTest, LogFileLoadedByMistake) {
    std::string log;
    constexpr int kLines = 20000;
    for (int i = 0; i < kLines; ++i)
        log += "[" + std::to_string(100000 + i) + "-step] value=" + std::to_string(i) + "\r\n";
    log += "[100007-STEP] again\r\n[100007-Step]\r\n[100009-step]\r\n";
    WriteFile(ini_, log);
    TINISettingForm form;
    QTreeWidget* tree = form.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), kLines);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "100000-step");
    EXPECT_EQ(tree->topLevelItem(kLines - 1)->text(0), "119999-step");
    EXPECT_EQ(tree->topLevelItem(7)->childCount(), 0);
    const IniTree read = ReadIniTree(ini_);
    EXPECT_EQ(read.log,
              (std::vector<std::string>{
                  "INI Setting: section [100007-STEP] repeats [100007-step] (2 times); only the first one "
                  "is shown\n",
                  "INI Setting: section [100009-step] repeats [100009-step]; only the first one is shown\n"}));
}

// The main window's K2/K3 reload builds the editor's tree from the program's MPTOOL.ini.
class IniSettingWindowTest : public WindowTest {};

TEST_F(IniSettingWindowTest, ReloadOfTheMPToolIniRebuildsTheTree) {
    auto form = StartedForm();
    TINISettingForm editor;
    INISettingForm = &editor;
    editor.LoadINIToTreeView(std::string());
    form->K1K2K3_LoadINI();
    INISettingForm = nullptr;
    EXPECT_EQ(fs::path(editor.IniFileName()), Home() / "MPTOOL.ini");
    EXPECT_GT(editor.Tree()->topLevelItemCount(), 3);
}

} // namespace

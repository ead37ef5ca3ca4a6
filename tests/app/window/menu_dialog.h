#pragma once
// A dialog opened from the main window's menu as the operator opens it, answered once it shows;
// the node of one key in the INI editor's tree; the background text changed through each of
// the two settings dialogs.
#include "app/main_form.h"
#include "dialogs/ini_setting_form.h"
#include "dialogs/options_form.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

// Runs answer once the dialog is shown, then triggers the menu item (which returns when the
// dialog closes).
inline void OpenFromMenu(TMainForm& form, const char* action, QDialog& dialog, const std::function<void()>& answer) {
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

// The node of key under section, null when the tree has none.
inline QTreeWidgetItem* KeyNode(const QTreeWidget& tree, const QString& section, const QString& key) {
    for (int s = 0; s < tree.topLevelItemCount(); ++s) {
        QTreeWidgetItem* sec = tree.topLevelItem(s);
        for (int k = 0; sec->text(0) == section && k < sec->childCount(); ++k)
            if (sec->child(k)->text(0) == key)
                return sec->child(k);
    }
    return nullptr;
}

// The Options page's text set to text and applied with the dialog's button; beforeApply
// (if any) runs just before the click.
inline void ApplyBackgroundText(TOptionsForm& options, const QString& text,
                                const std::function<void()>& beforeApply = {}) {
    options.Tree()->setCurrentItem(options.Tree()->topLevelItem(0)->child(0));
    options.OptionsTreeViewClick();
    options.TextEdit()->setText(text);
    options.LabeledEditKeyPress();
    if (beforeApply)
        beforeApply();
    options.findChild<QPushButton*>("ApplyButton")->click();
}
// The INI editor's value of [section] key set to text and applied with the dialog's button;
// beforeApply (if any) runs just before the click.
inline void ApplyValueInTree(TINISettingForm& editor, const QString& section, const QString& key, const QString& text,
                             const std::function<void()>& beforeApply = {}) {
    QTreeWidgetItem* node = KeyNode(*editor.Tree(), section, key);
    ASSERT_NE(node, nullptr) << key.toStdString();
    editor.Tree()->setCurrentItem(node);
    editor.INISettingTreeViewClick();
    editor.ValueEdit()->setText(text);
    editor.INIValueLabeledEditKeyPress();
    if (beforeApply)
        beforeApply();
    editor.findChild<QPushButton*>("ApplyButton")->click();
}
// The INI editor's value of [Setting] BackGroundText set to text and applied, likewise.
inline void ApplyBackgroundTextInTree(TINISettingForm& editor, const QString& text,
                                      const std::function<void()>& beforeApply = {}) {
    ApplyValueInTree(editor, "Setting", "BackGroundText", text, beforeApply);
}

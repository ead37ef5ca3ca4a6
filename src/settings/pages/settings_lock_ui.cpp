/*
 * Puts the main window into the settings lock's locked or unlocked state by enabling or disabling
 * controls found by object name, skipping any control or tab widget that is not found. Locking
 * disables every menu-bar action, the settings pages from index 1 on except kLockFreePage, and the
 * flash controls. Unlocking enables all pages including page 0, the same flash controls and the
 * listed groups.
 */
#include "settings/pages/settings_lock_ui.h"

#include <QAction>
#include <QMenuBar>
#include <QTabWidget>

namespace settings::pages {

namespace {

// Disabled by the lock and enabled again by the unlock.
constexpr const char* kFlashControls[] = {"FlashAutoDetectButton", "FlashVendorComboBox", "FlashTypeComboBox",
                                          "SelectTMCType_CB"};
// Enabled only by the unlock; the lock leaves these groups as they are.
constexpr const char* kUnlockedGroups[] = {"CommonGroupBox", "GroupBox5", "WWNGroupBox", "IDEMAGroupBox",
                                           "Unbalance_GB"};

void SetMenus(QMainWindow* window, bool on) {
    if (QMenuBar* bar = window->menuBar())
        for (QAction* a : bar->actions())
            a->setEnabled(on);
}

void SetNamed(QMainWindow* window, const char* name, bool on) {
    if (auto* w = window->findChild<QWidget*>(QString::fromUtf8(name)))
        w->setEnabled(on);
}

QTabWidget* Pages(QMainWindow* window) {
    return window->findChild<QTabWidget*>(QStringLiteral("SettingPageControl"));
}

} // namespace

void ApplyLockedState(QMainWindow* window) {
    SetMenus(window, false);
    if (QTabWidget* pages = Pages(window)) {
        for (int i = 1; i < pages->count(); ++i)
            pages->widget(i)->setEnabled(false);
        // Runs after the loop so the lock-free page ends up enabled, and the bound check keeps a
        // window with fewer tabs from indexing past its last page.
        if (kLockFreePage < pages->count())
            pages->widget(kLockFreePage)->setEnabled(true);
    }
    for (const char* name : kFlashControls)
        SetNamed(window, name, false);
}

void ApplyUnlockedState(QMainWindow* window) {
    SetMenus(window, true);
    if (QTabWidget* pages = Pages(window))
        for (int i = 0; i < pages->count(); ++i)
            pages->widget(i)->setEnabled(true);
    for (const char* name : kFlashControls)
        SetNamed(window, name, true);
    for (const char* name : kUnlockedGroups)
        SetNamed(window, name, true);
}

} // namespace settings::pages

#pragma once
// The settings lock's states on the window: what the locked state disables and what the
// unlocked state enables again.
#include <QMainWindow>

namespace settings::pages {

// The settings page that stays usable while locked ("Port SortResult ").
inline constexpr int kLockFreePage = 6;

// Every main-menu item, the settings pages from 1 on (but page 6; the tabs stay
// selectable), the flash auto-detection, vendor, type and timing controls disabled.
void ApplyLockedState(QMainWindow* window);
// All of those enabled again, with the groups the option handlers may have disabled.
void ApplyUnlockedState(QMainWindow* window);

} // namespace settings::pages

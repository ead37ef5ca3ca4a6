#pragma once
// Where the auxiliary dialogs open, and how their device actions on the UI thread behave.
#include <cstdint>

class QWidget;

// The dialogs have no watchdog: polls of their device calls end after this long.
inline constexpr uint32_t kDialogPollLimitMs = 60000;

// Lets the window draw during a device action; the operator's input waits.
void RepaintDuringAction();

// Centres the widget on its screen: left = (screen width - width) / 2, top likewise.
void CentreOnScreen(QWidget* w);

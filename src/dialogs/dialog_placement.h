#pragma once
// Where the dialogs place themselves when they are made.
class QWidget;

// Centres w on its screen: left = (screen width - width) / 2, top likewise, rounded toward zero.
void CentreOnScreen(QWidget* w);

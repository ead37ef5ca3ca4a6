#pragma once
// Where a dialog first appears: centred on the primary screen, as its constructor places it.
class QWidget;

// left = (screen width - width) / 2, top = (screen height - height) / 2, rounded toward zero.
void CenterOnScreen(QWidget& dialog);

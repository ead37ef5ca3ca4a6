/*
 * Opens dialogs centred on the primary screen and lets them repaint during blocking device work,
 * with operator input left queued.
 */
#include "dialogs/dialog_place.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void CentreOnScreen(QWidget* w) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A null widget or no primary screen leaves everything where it is.
    if (w == nullptr || screen == nullptr)
        return;
    const QRect area = screen->geometry();
    w->move((area.width() - w->width()) / 2, (area.height() - w->height()) / 2);
}

void RepaintDuringAction() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

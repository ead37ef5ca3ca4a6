#pragma once
// The mouse and keyboard as an operator uses them: a press and release at a control's centre,
// and keys typed, each given to the control's window as the window system gives them, so the
// window finds what lies at that point and which control has the focus (the QWidget overloads
// of QTest hand the event to the control itself).
#include <QPoint>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace testsupport {

// The centre of w in its window's coordinates.
inline QPoint CentreInWindow(const QWidget& w) {
    return w.mapTo(w.window(), w.rect().center());
}

inline void ClickThroughWindow(const QWidget& w) {
    QTest::mouseClick(w.window()->windowHandle(), Qt::LeftButton, {}, CentreInWindow(w));
}

inline void TypeThroughWindow(QWidget& window, const QString& text) {
    for (const QChar c : text)
        QTest::keyClick(window.windowHandle(), c.toLatin1());
}

} // namespace testsupport

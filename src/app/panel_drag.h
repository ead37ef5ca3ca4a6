#pragma once
// Moving a port panel with the mouse inside the scroll box: a left press on the panel (not
// on one of its controls) takes it, the move drags it, the release leaves it there. Panels
// move only while movable() says so (the pin up and no alignment mode placing them, which
// would put them back at the next redraw), and only with the arrow cursor. A panel stays
// inside the scroll box's area: its container grows to hold it, never past the view's edge
// on the left and top.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QWidget;

class PanelDrag : public QObject {
    Q_OBJECT
public:
    // movable: true while the operator may move panels.
    PanelDrag(std::function<bool()> movable, QObject* parent);
    // Watches one panel's mouse events.
    void Watch(QWidget* panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> movable_;
    QPointer<QWidget> dragged_;
    QPoint grab_; // the press point inside the panel
};

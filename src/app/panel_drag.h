#pragma once
// Moving a port panel with the mouse inside the scroll box: a left press on the panel (not
// on one of its controls) takes it, the move drags it, the release leaves it there. Nothing
// moves while the pin is down, nor while the panel shows a cursor other than the arrow.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QWidget;

class PanelDrag : public QObject {
    Q_OBJECT
public:
    // pinned: true while panels must stay where they are.
    PanelDrag(std::function<bool()> pinned, QObject* parent);
    // Watches one panel's mouse events.
    void Watch(QWidget* panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> pinned_;
    QPointer<QWidget> dragged_;
    QPoint grab_; // the press point inside the panel
};

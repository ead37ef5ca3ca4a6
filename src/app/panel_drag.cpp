/*
 * Drags port panels by filtering their mouse events: Watch installs this object as a panel's
 * filter, a press records the panel and the grab point, each move repositions the panel, and the
 * release ends the drag. One panel is dragged at a time, and dragged_ is a QPointer, so a deleted
 * panel clears it.
 */
#include "app/panel_drag.h"

#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <utility>

PanelDrag::PanelDrag(std::function<bool()> movable, QObject* parent) : QObject(parent), movable_(std::move(movable)) {}

namespace {

// The place nearest to `to` where the whole panel lies inside the scroll box's view or its
// container, whichever is larger; the container grows to hold the panel.
QPoint Inside(QWidget& panel, QPoint to) {
    QWidget* container = panel.parentWidget();
    if (container == nullptr)
        return to;
    QSize area = container->size();
    if (QWidget* view = container->parentWidget())
        area = area.expandedTo(view->size());
    // Clamps to the larger area: with an area 800 wide and a panel 200 wide, x runs from 0 to 600,
    // and a panel wider than the area stays at 0.
    const int x = std::clamp(to.x(), 0, std::max(0, area.width() - panel.width()));
    const int y = std::clamp(to.y(), 0, std::max(0, area.height() - panel.height()));
    container->resize(container->size().expandedTo(QSize(x + panel.width(), y + panel.height())));
    return {x, y};
}

} // namespace

void PanelDrag::Watch(QWidget* panel) {
    if (panel != nullptr)
        panel->installEventFilter(this);
}

bool PanelDrag::eventFilter(QObject* watched, QEvent* event) {
    auto* panel = qobject_cast<QWidget*>(watched);
    if (panel == nullptr)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        const Qt::CursorShape shape = panel->cursor().shape();
        // A press the drag does not take goes on to the panel, for example one with a resize
        // cursor or one made while movable_ says no.
        if (e->button() != Qt::LeftButton || !movable_ || !movable_() || shape != Qt::ArrowCursor)
            break;
        dragged_ = panel;
        grab_ = e->position().toPoint();
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (dragged_ != panel || (e->buttons() & Qt::LeftButton) == 0)
            break;
        // The grab point is subtracted so the spot pressed stays under the mouse.
        const QPoint to = panel->mapToParent(e->position().toPoint()) - grab_;
        panel->move(Inside(*panel, to));
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (dragged_ == panel) {
            dragged_.clear();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

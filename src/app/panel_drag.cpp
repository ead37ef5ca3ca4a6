#include "app/panel_drag.h"

#include <QMouseEvent>
#include <QWidget>
#include <utility>

PanelDrag::PanelDrag(std::function<bool()> pinned, QObject* parent) : QObject(parent), pinned_(std::move(pinned)) {}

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
        if (e->button() != Qt::LeftButton || (pinned_ && pinned_()) || shape != Qt::ArrowCursor)
            break;
        dragged_ = panel;
        grab_ = e->position().toPoint();
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (dragged_ != panel || (e->buttons() & Qt::LeftButton) == 0)
            break;
        const QPoint to = panel->mapToParent(e->position().toPoint()) - grab_;
        panel->move(std::max(0, to.x()), std::max(0, to.y()));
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

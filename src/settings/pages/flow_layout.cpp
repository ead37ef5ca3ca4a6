/*
 * Lays out items left to right and starts a new line when the next item would pass the right edge.
 * Arrange does both jobs: setGeometry uses it to place the items, and heightForWidth uses it with
 * place false to measure the height for a given width. The layout owns its items, and the
 * destructor deletes them. Empty items take no space.
 */
#include "settings/pages/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace settings::pages {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
    setSpacing(spacing);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

// An out-of-range index gives nullptr, which is what ends the destructor's loop.
QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// The minimum size is the largest single item's minimum plus the margins, so one item per line
// always fits.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        // The hint is everything on one line, with one spacing counted after every shown item, the
        // last included.
        width += item->sizeHint().width() + spacing();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

int FlowLayout::Arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // A new line starts only when the current line already holds an item, so an item wider
        // than the area sits alone on its line. For example, with an area 100 wide, x at 60 and an
        // item 50 wide, 110 > 100 moves the item down.
        if (x + size.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + spacing();
            lineHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + spacing();
        lineHeight = std::max(lineHeight, size.height());
    }
    const QMargins m = contentsMargins();
    // The height runs from rect's top through the last line plus the bottom margin; the top margin
    // is counted through area.y().
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace settings::pages

/*
 * A QGroupBox that places radio buttons by hand and registers them in an exclusive QButtonGroup
 * under ids equal to their positions. As a result, idClicked (re-emitted as itemClicked) and
 * checkedId both speak in item indexes.
 */
#include "settings/pages/radio_group.h"

namespace settings::pages {

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent) {
    group_.setExclusive(true);
    connect(&group_, &QButtonGroup::idClicked, this, &RadioGroup::itemClicked);
}

void RadioGroup::SetItems(const QStringList& items) {
    for (QRadioButton* b : buttons_) {
        // Old buttons leave the group before deletion, and the new ids restart at 0.
        group_.removeButton(b);
        delete b;
    }
    buttons_.clear();
    int top = kFirstTop;
    int widest = 0;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->adjustSize();
        b->move(8, top);
        widest = std::max(widest, b->width());
        top += kItemStep;
        group_.addButton(b, i);
        buttons_.push_back(b);
    }
    // Items sit at tops 20, 42, 64 and so on, 8 pixels in. For three items the minimum height is
    // 64 + 22 + 6 = 92, and the minimum width is the widest button plus 24.
    setMinimumSize(widest + 24, top + 6);
}

QRadioButton* RadioGroup::Item(int index) const {
    return index >= 0 && index < Count() ? buttons_[static_cast<std::size_t>(index)] : nullptr;
}

int RadioGroup::ItemIndex() const {
    // checkedId gives -1 when no button is checked.
    return group_.checkedId();
}

void RadioGroup::SetItemIndex(int index) {
    if (QRadioButton* b = Item(index)) {
        b->setChecked(true);
        return;
    }
    // None chosen: an exclusive group keeps one checked, so lift the rule for the moment.
    group_.setExclusive(false);
    for (QRadioButton* b : buttons_)
        b->setChecked(false);
    group_.setExclusive(true);
}

void RadioGroup::SetItemTop(int index, int top) {
    if (QRadioButton* b = Item(index))
        b->move(b->x(), top);
}

} // namespace settings::pages

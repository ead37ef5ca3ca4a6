/*
 * Keeps a sibling QLabel to the left of a QLineEdit. Moves, resizes and parent changes reposition
 * the label, and its visibility and enabled state follow the edit. A double click emits
 * doubleClicked. label_ is a QPointer, so the label checks are false once the label has been
 * deleted.
 */
#include "settings/pages/labeled_edit.h"

#include <QEvent>

namespace settings::pages {

LabeledEdit::LabeledEdit(QWidget* parent) : QLineEdit(parent), label_(new QLabel(parent)) {
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_->setBuddy(this);
}

void LabeledEdit::SetLabelText(const QString& text) {
    label_->setText(text);
    label_->adjustSize();
    PlaceLabel();
}

void LabeledEdit::PlaceLabel() {
    // When the label is gone, or a layout places it, the label is left where it is.
    if (!label_ || labelInLayout_)
        return;
    // The label follows the edit to a new parent, so the two stay siblings.
    if (label_->parentWidget() != parentWidget())
        label_->setParent(parentWidget());
    const int w = label_->sizeHint().width();
    // The label's right edge ends kLabelSpacing pixels left of the edit, with the same top and
    // height.
    label_->setGeometry(x() - w - kLabelSpacing, y(), w, height());
    label_->setVisible(!isHidden());
}

void LabeledEdit::moveEvent(QMoveEvent* event) {
    QLineEdit::moveEvent(event);
    PlaceLabel();
}

void LabeledEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceLabel();
}

void LabeledEdit::setVisible(bool visible) {
    QLineEdit::setVisible(visible);
    if (label_)
        label_->setVisible(visible);
}

void LabeledEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        PlaceLabel();
    if (label_ && event->type() == QEvent::EnabledChange)
        label_->setEnabled(isEnabled());
}

void LabeledEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

} // namespace settings::pages

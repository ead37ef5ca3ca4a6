#include "app/bottom_panel_rows.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>
#include <algorithm>

namespace app {

namespace {

// The two groups' layout. Its least width is that of the groups one above the other, so that
// side by side they never hold the window wider than the panel can show them: below that width
// Fit puts them one above the other.
class GroupsLayout : public QBoxLayout {
public:
    explicit GroupsLayout(QWidget* panel) : QBoxLayout(QBoxLayout::LeftToRight, panel) {}
    QSize minimumSize() const override {
        QSize least = QBoxLayout::minimumSize();
        if (direction() == QBoxLayout::LeftToRight) {
            const QMargins m = contentsMargins();
            int widest = 0;
            for (int i = 0; i < count(); ++i)
                widest = std::max(widest, itemAt(i)->minimumSize().width());
            least.setWidth(m.left() + widest + m.right());
        }
        return least;
    }
};

} // namespace

int EditWidthFor(const QLineEdit& e, const QString& text) {
    QStyleOptionFrame opt;
    opt.initFrom(&e);
    opt.lineWidth = e.hasFrame() ? e.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, &e) : 0;
    const QMargins inner = e.textMargins() + e.contentsMargins();
    const int w = e.fontMetrics().horizontalAdvance(text) + 5 + inner.left() + inner.right();
    return e.style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, e.fontMetrics().height()), &e).width();
}

BottomPanelRows::BottomPanelRows(QWidget* panel)
    : QObject(panel), panel_(panel), groups_(new GroupsLayout(panel)), run_(new QHBoxLayout), files_(new QHBoxLayout) {
    groups_->setContentsMargins(4, 2, 4, 2);
    groups_->setSpacing(4);
    run_->setSpacing(4);
    files_->setSpacing(4);
    // Side by side the files' group takes what the run's controls leave.
    groups_->addLayout(run_, 0);
    groups_->addLayout(files_, 1);
    panel->installEventFilter(this);
}

QHBoxLayout* BottomPanelRows::RowFor(const QString& controlName) {
    if (!inFiles_ && controlName == QLatin1String("INIFileLabeledEdit")) {
        // The run's controls are all there: on a line of their own they stay together at its left.
        run_->addStretch(1);
        inFiles_ = true;
    }
    return inFiles_ ? files_ : run_;
}

void BottomPanelRows::KeepTextWhole(QLineEdit* edit) {
    const auto follow = [edit] { edit->setMinimumWidth(EditWidthFor(*edit, edit->text())); };
    follow();
    QObject::connect(edit, &QLineEdit::textChanged, edit, follow);
}

bool BottomPanelRows::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        Fit();
    return QObject::eventFilter(watched, event);
}

// Side by side when the panel's width holds both groups at their least widths; the panel's
// width does not depend on the choice, so the choice never swings back and forth.
void BottomPanelRows::Fit() {
    const QMargins m = groups_->contentsMargins();
    const int sideBySide =
        m.left() + run_->minimumSize().width() + groups_->spacing() + files_->minimumSize().width() + m.right();
    const auto direction = panel_->width() >= sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (groups_->direction() != direction)
        groups_->setDirection(direction);
}

} // namespace app

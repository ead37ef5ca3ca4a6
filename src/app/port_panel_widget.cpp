/*
 * Builds one port's panel: a frame that creates eleven child controls, places each where the
 * layout says, names each after its kind and the port, and records every pointer in program-wide
 * tables indexed by the 0-based port so other code can reach a control by port alone. The
 * constructor runs once per port and indexes the tables without a check, so the port must lie in
 * 0..kPortCount-1. ClearPortControlTables empties those tables. The panel keeps a hint and a wait
 * line and shows whichever applies as its tooltip. Its setters and SetGaugePosition skip the call
 * to Qt when the widget already shows the requested value.
 */
#include "app/port_panel_widget.h"

#include <QFont>
#include <algorithm>
#include <utility>

using app::PortControl;
using settings::pages::LabeledEdit;

// Each table holds one pointer per port, written by that port's constructor; a port whose panel
// was never built keeps a null entry.
std::array<PortPanelWidget*, app::kPortCount> PortPanel{};
std::array<LabeledEdit*, app::kPortCount> PortLEdit{};
std::array<LabeledEdit*, app::kPortCount> PortLEditWWN{};
std::array<QPushButton*, app::kPortCount> PortBitBtn{};
std::array<QCheckBox*, app::kPortCount> PortCheckBox{};
std::array<QProgressBar*, app::kPortCount> PortCGuage{};
std::array<QProgressBar*, app::kPortCount> PortCGuageP{};
std::array<QLabel*, app::kPortCount> PortCycleCounterLabel{};
std::array<QPushButton*, app::kPortCount> StyletPgTimeBtn{};
std::array<QPushButton*, app::kPortCount> StyleCFTBtn{};
std::array<QPushButton*, app::kPortCount> StyletSortResultBtn{};
std::array<LabeledEdit*, app::kPortCount> Order_LabEdit{};

// Only the pointers are nulled; no widget is deleted here.
void ClearPortControlTables() {
    PortPanel.fill(nullptr);
    PortLEdit.fill(nullptr);
    PortLEditWWN.fill(nullptr);
    PortBitBtn.fill(nullptr);
    PortCheckBox.fill(nullptr);
    PortCGuage.fill(nullptr);
    PortCGuageP.fill(nullptr);
    PortCycleCounterLabel.fill(nullptr);
    StyletPgTimeBtn.fill(nullptr);
    StyleCFTBtn.fill(nullptr);
    StyletSortResultBtn.fill(nullptr);
    Order_LabEdit.fill(nullptr);
}

namespace {

void Place(QWidget* w, const app::Rect& r) {
    w->setGeometry(r.left, r.top, r.width, r.height);
}

// Returns the same pointer it was given, so a new widget can be created, named, tagged and
// assigned in one expression.
template <class W> W* Named(W* w, PortControl c, int port) {
    w->setObjectName(QString::fromStdString(app::PortControlName(c, port)));
    w->setProperty("tag", port);
    return w;
}

} // namespace

PortPanelWidget::PortPanelWidget(int port, const app::PanelLayoutInput& layout, QWidget* parent)
    : QFrame(parent), port_(port) {
    const auto rect = [&](PortControl c) { return app::PortControlRect(c, port, layout); };
    Named(this, PortControl::PortPanel, port);
    QFont font(QStringLiteral("DejaVu Sans Mono"), 9);
    setFont(font);
    setAutoFillBackground(true); // not parent-backed
    // At this point no palette of the panel's own is set yet, so WA_SetPalette is off and the
    // yellow is always applied.
    SetPanelColour(QColor(Qt::yellow));
    Place(this, rect(PortControl::PortPanel));
    setVisible(false);

    sn_ = Named(new LabeledEdit(this), PortControl::PortLEdit, port);
    sn_->SetLabelText(QString::fromStdString(app::SnLabelText(port)));
    Place(sn_, rect(PortControl::PortLEdit));

    wwn_ = Named(new LabeledEdit(this), PortControl::PortLEditWWN, port);
    wwn_->SetLabelText(QString::fromStdString(app::WwnLabelText(port, layout.listLayout)));
    Place(wwn_, rect(PortControl::PortLEditWWN));

    info_ = Named(new QPushButton(QStringLiteral("?"), this), PortControl::PortBitBtn, port);
    Place(info_, rect(PortControl::PortBitBtn));

    tick_ = Named(new QCheckBox(this), PortControl::PortCheckBox, port);
    tick_->setChecked(true); // the template is ticked
    Place(tick_, rect(PortControl::PortCheckBox));
    // Like gaugeP_, the three buttons and the Seq. edit below, the tick starts hidden; ShowButtons
    // only ever reveals the three buttons.
    tick_->setVisible(false);

    gauge_ = Named(new QProgressBar(this), PortControl::PortCGuage, port);
    gauge_->setTextVisible(true);
    Place(gauge_, rect(PortControl::PortCGuage));

    gaugeP_ = Named(new QProgressBar(this), PortControl::PortCGuageP, port);
    Place(gaugeP_, rect(PortControl::PortCGuageP));
    gaugeP_->setVisible(false);

    cycle_ = Named(new QLabel(this), PortControl::PortCycleCounterLabel, port);
    Place(cycle_, rect(PortControl::PortCycleCounterLabel));
    // Made after the "?" and lying over its right half in the list layout: a press there is
    // the button's.
    cycle_->setAttribute(Qt::WA_TransparentForMouseEvents);

    pgTime_ = Named(new QPushButton(QStringLiteral("tPro"), this), PortControl::StyletPgTimeBtn, port);
    Place(pgTime_, rect(PortControl::StyletPgTimeBtn));
    pgTime_->setVisible(false);

    cft_ = Named(new QPushButton(QStringLiteral("CFT"), this), PortControl::StyleCFTBtn, port);
    Place(cft_, rect(PortControl::StyleCFTBtn));
    cft_->setVisible(false);

    sortResult_ = Named(new QPushButton(QString::fromUtf8(app::SortButtonCaption(layout.recovery)), this),
                        PortControl::StyletSortResultBtn, port);
    Place(sortResult_, rect(PortControl::StyletSortResultBtn));
    sortResult_->setVisible(false);

    order_ = Named(new LabeledEdit(this), PortControl::Order_LabEdit, port);
    order_->SetLabelText(QStringLiteral("Seq."));
    order_->setAlignment(Qt::AlignCenter);
    Place(order_, rect(PortControl::Order_LabEdit));
    order_->setVisible(false);

    // A port outside 0..kPortCount-1 indexes past the end of every table, so callers must pass a
    // valid port.
    PortPanel[static_cast<std::size_t>(port)] = this;
    PortLEdit[static_cast<std::size_t>(port)] = sn_;
    PortLEditWWN[static_cast<std::size_t>(port)] = wwn_;
    PortBitBtn[static_cast<std::size_t>(port)] = info_;
    PortCheckBox[static_cast<std::size_t>(port)] = tick_;
    PortCGuage[static_cast<std::size_t>(port)] = gauge_;
    PortCGuageP[static_cast<std::size_t>(port)] = gaugeP_;
    PortCycleCounterLabel[static_cast<std::size_t>(port)] = cycle_;
    StyletPgTimeBtn[static_cast<std::size_t>(port)] = pgTime_;
    StyleCFTBtn[static_cast<std::size_t>(port)] = cft_;
    StyletSortResultBtn[static_cast<std::size_t>(port)] = sortResult_;
    Order_LabEdit[static_cast<std::size_t>(port)] = order_;
}

// setPalette spreads to every child and repaints, hence the early return. The WA_SetPalette test
// keeps a colour that is merely inherited from the parent from counting as set: the panel's first
// call, for example with yellow, always sets its own palette.
void PortPanelWidget::SetPanelColour(const QColor& colour) {
    if (testAttribute(Qt::WA_SetPalette) && palette().color(QPalette::Window) == colour)
        return;
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
}

// The label is looked up by name, for example "PortCaption3" for port 3, so it is created only on
// the first call and the same label is returned afterwards. Its width is the panel's width less 8,
// with 40 as the floor: a 300-wide panel gives 292 and a 30-wide one gives 40. Being created after
// the other controls, it stacks above them.
QLabel* PortPanelWidget::Caption() {
    const QString name = QStringLiteral("PortCaption%1").arg(port_);
    auto* label = findChild<QLabel*>(name, Qt::FindDirectChildrenOnly);
    if (label == nullptr) {
        label = new QLabel(this);
        label->setObjectName(name);
        // It spans the panel over its controls: every press goes through it to the control
        // beneath (the "?", the SN and WWN boxes, the tick), or to the panel itself.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setGeometry(4, 2, std::max(width() - 8, 40), 20);
        label->show();
    }
    return label;
}

// The caption and the recovery place are assigned only when they differ, which avoids a relayout
// and repaint. With recovery the button keeps its y and height, moves to x 290 and becomes 10
// wider than the template.
void PortPanelWidget::ShowButtons(bool pgTime, bool cft, bool sort, bool recovery) {
    if (const QString caption = QString::fromUtf8(app::SortButtonCaption(recovery)); sortResult_->text() != caption)
        sortResult_->setText(caption);
    if (recovery) {
        const QRect place(290, sortResult_->y(), app::tmpl::StyletSortResultBtn.width + 10, sortResult_->height());
        if (sortResult_->geometry() != place)
            sortResult_->setGeometry(place);
    }
    // This only shows buttons: a false flag leaves an already visible button as it is. raise()
    // must come before show, because the caption label was created later and would otherwise cover
    // the button.
    for (auto [button, shown] : {std::pair{pgTime_, pgTime}, std::pair{cft_, cft}, std::pair{sortResult_, sort}})
        if (shown && button->isHidden()) {
            button->raise(); // above the status caption, which spans the panel
            button->setVisible(true);
        }
}

void PortPanelWidget::SetHint(const QString& hint) {
    hint_ = hint;
    ShowHint();
}

void PortPanelWidget::SetWaitLine(const QString& line) {
    waitLine_ = line;
    ShowHint();
}

// A non-empty wait line takes precedence over the hint: with hint "node 3" and wait line "waiting"
// the tooltip reads "waiting", and SetWaitLine("") brings "node 3" back.
void PortPanelWidget::ShowHint() {
    // A hint set again as it is costs a redraw of 128 panels nothing.
    if (const QString& shown = waitLine_.isEmpty() ? hint_ : waitLine_; toolTip() != shown)
        setToolTip(shown);
}

// A null gauge, or one already at the position, is left alone.
void SetGaugePosition(QProgressBar* gauge, int position) {
    if (gauge == nullptr || gauge->value() == position)
        return;
    // When a caller has already turned updates off, turning them back on here would end the
    // caller's suspension early, so only the value is set.
    if (!gauge->updatesEnabled()) {
        gauge->setValue(position);
        return;
    }
    gauge->setUpdatesEnabled(false);
    gauge->setValue(position);
    gauge->setUpdatesEnabled(true); // marks the bar for the next paint
}

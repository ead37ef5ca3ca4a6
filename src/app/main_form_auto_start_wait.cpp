// TMainForm: what keeps the automatic start waiting, in the window. The pass that tells it (the
// lines the console and the log have too) hands them over; the station's line stays in a status-
// bar panel of its own, right of the four the settings fill, and each waiting port's line is its
// panel's hint, until the wait ends: the next pass says again what it finds, the operator's
// Refresh arms the automatic start, a run takes a new lot, or the count is no longer reached. A
// drive the operator changes takes its port's line away at once. While a run holds the window the
// wait is not shown; a START that ran nothing shows it again.
#include "app/auto_start_wait.h"
#include "app/main_form.h"
#include "app/main_form_ports_state.h"
#include "app/port_panel_widget.h"

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QSizePolicy>
#include <QStatusBar>
#include <utility>

namespace {

// The panel's tooltip keeps this many lines (a tooltip taller than the screen is cut); past them
// each port's hint has its own.
constexpr std::size_t kWaitTipLines = 30;

constexpr const char* kWaitPanelName = "StatusBar1Panel4";

} // namespace

void TMainForm::ShowAutoStartWait(const app::AutoStartWait& wait) {
    Ports().wait = wait;
    RedrawAutoStartWait();
}

void TMainForm::ClearAutoStartWait() {
    if (!ports_ || ports_->wait.Empty())
        return;
    ports_->wait = {};
    RedrawAutoStartWait();
}

void TMainForm::ShowTimerWait(const std::string& line) {
    if (!ports_)
        return;
    PortsState& s = *ports_;
    // Taken away only while it is still the one shown: a pass since may have shown its own.
    const std::string shown = std::exchange(s.timerWait, line);
    if (line.empty() && (shown.empty() || s.wait.station != shown))
        return;
    if (s.wait.station == line)
        return;
    s.wait.station = line;
    RedrawAutoStartWait();
}

void TMainForm::DropAutoStartWaitPort(int port) {
    if (!ports_ || port < 0 || ports_->wait.LineOf(port).empty())
        return;
    ports_->wait.Drop(port);
    RedrawAutoStartWait();
}

QLabel* TMainForm::AutoStartWaitPanel() {
    if (auto* panel = findChild<QLabel*>(kWaitPanelName))
        return panel;
    QStatusBar* bar = statusBar();
    auto* panel = new QLabel(bar);
    panel->setObjectName(kWaitPanelName);
    // Its text never widens the window: it gets the room the panels left of it leave, and a text
    // longer than that is cut with "..." (the tooltip has it whole).
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    panel->setMinimumWidth(120);
    // Set apart from the panels beside it in the yellow of a port that waits.
    panel->setAutoFillBackground(true);
    QPalette yellow = panel->palette();
    yellow.setColor(QPalette::Window, QColor(255, 255, 0));
    yellow.setColor(QPalette::WindowText, QColor(0, 0, 0));
    panel->setPalette(yellow);
    panel->setMargin(1);
    panel->hide();
    // A permanent panel sits right of the others and stays when a message is shown in the bar.
    bar->addPermanentWidget(panel, 3);
    WatchEvent(panel, QEvent::Resize, [this] { ElideAutoStartWaitPanel(); });
    return panel;
}

void TMainForm::ElideAutoStartWaitPanel() {
    QLabel* panel = findChild<QLabel*>(kWaitPanelName);
    if (panel == nullptr)
        return;
    const QString whole = panel->property("wholeText").toString();
    const QString shown = panel->fontMetrics().elidedText(whole, Qt::ElideRight, panel->contentsRect().width());
    if (panel->text() != shown)
        panel->setText(shown);
}

void TMainForm::RedrawAutoStartWait() {
    if (!ports_)
        return;
    const app::AutoStartWait& wait = ports_->wait;
    const bool shown = !wait.Empty() && bRunInProgress == 0;
    for (int p = 0; p < app::kPortCount; ++p)
        if (PortPanelWidget* panel = PortPanel[static_cast<std::size_t>(p)])
            panel->SetWaitLine(shown ? QString::fromStdString(wait.LineOf(p)) : QString());
    QLabel* panel = AutoStartWaitPanel();
    const app::AutoStartWaitTexts texts = shown ? app::WaitTexts(wait, kWaitTipLines) : app::AutoStartWaitTexts{};
    panel->setProperty("wholeText", QString::fromStdString(texts.panel));
    panel->setToolTip(QString::fromStdString(texts.tip));
    ElideAutoStartWaitPanel();
    if (panel->isVisible() != shown)
        panel->setVisible(shown);
}

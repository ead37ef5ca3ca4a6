#pragma once
// One port's control set on the main window: the panel and its eleven controls, named by
// their prefixes and the 0-based port, Tag (the "tag" property) = the port.
#include "app/port_panel_layout.h"
#include "settings/pages/labeled_edit.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <array>

class TMainForm;

class PortPanelWidget : public QFrame {
    Q_OBJECT
public:
    // Builds the set of port p inside parent (the scroll box's container).
    PortPanelWidget(int port, const app::PanelLayoutInput& layout, QWidget* parent);

    int Port() const { return port_; }
    settings::pages::LabeledEdit* SnEdit() const { return sn_; }
    settings::pages::LabeledEdit* WwnEdit() const { return wwn_; }
    QPushButton* InfoButton() const { return info_; }
    QCheckBox* Tick() const { return tick_; }
    QProgressBar* Gauge() const { return gauge_; }
    QProgressBar* GaugeP() const { return gaugeP_; }
    QLabel* CycleCounter() const { return cycle_; }
    QPushButton* PgTimeButton() const { return pgTime_; }
    QPushButton* CftButton() const { return cft_; }
    QPushButton* SortResultButton() const { return sortResult_; }
    settings::pages::LabeledEdit* OrderEdit() const { return order_; }

    // The panel's background colour (clYellow at construction); the colour it has already is
    // not set again (a new palette goes to every control of the panel).
    void SetPanelColour(const QColor& colour);
    // The panel's status caption: a label inside the panel, made on first use, above the
    // panel's controls and transparent to the mouse.
    QLabel* Caption();
    // Shows the buttons the redraw asks for (none is hidden here) and gives the sort button its
    // caption and, with recovery, its wider place at left 290.
    void ShowButtons(bool pgTime, bool cft, bool sort, bool recovery);
    // The panel's hint: what the redraw or the run gives it (the node of its socket, the run's
    // last status), shown unless the automatic start's line for the port stands in its place;
    // that line gone (empty), the hint is the panel's own again.
    void SetHint(const QString& hint);
    void SetWaitLine(const QString& line);

private:
    void ShowHint();

    int port_;
    QString hint_;
    QString waitLine_;
    settings::pages::LabeledEdit* sn_;
    settings::pages::LabeledEdit* wwn_;
    QPushButton* info_;
    QCheckBox* tick_;
    QProgressBar* gauge_;
    QProgressBar* gaugeP_;
    QLabel* cycle_;
    QPushButton* pgTime_;
    QPushButton* cft_;
    QPushButton* sortResult_;
    settings::pages::LabeledEdit* order_;
};

// Sets a port gauge's position. A progress bar paints itself at once for each new value; this
// one is only marked for the window's next paint, so that the progress of many ports that
// moves together is drawn in one repaint. The value itself is set at once.
void SetGaugePosition(QProgressBar* gauge, int position);

// The program-wide tables of the run-time port controls, indexed by the 0-based port.
extern std::array<PortPanelWidget*, app::kPortCount> PortPanel;
extern std::array<settings::pages::LabeledEdit*, app::kPortCount> PortLEdit;
extern std::array<settings::pages::LabeledEdit*, app::kPortCount> PortLEditWWN;
extern std::array<QPushButton*, app::kPortCount> PortBitBtn;
extern std::array<QCheckBox*, app::kPortCount> PortCheckBox;
extern std::array<QProgressBar*, app::kPortCount> PortCGuage;
extern std::array<QProgressBar*, app::kPortCount> PortCGuageP;
extern std::array<QLabel*, app::kPortCount> PortCycleCounterLabel;
extern std::array<QPushButton*, app::kPortCount> StyletPgTimeBtn;
extern std::array<QPushButton*, app::kPortCount> StyleCFTBtn;
extern std::array<QPushButton*, app::kPortCount> StyletSortResultBtn;
extern std::array<settings::pages::LabeledEdit*, app::kPortCount> Order_LabEdit;
// Empties every table entry (the controls are gone or go with the window).
void ClearPortControlTables();

namespace app {
// A widget's place in its parent.
inline Rect RectOf(const QWidget* w) {
    return {w->x(), w->y(), w->width(), w->height()};
}
} // namespace app

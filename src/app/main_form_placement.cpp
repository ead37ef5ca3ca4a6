// TMainForm: the placement that each redraw applies to the port panels: the places it starts
// from, and the model's places, Tags, Seq. edits and scroll range put back on the widgets.
#include "app/main_form.h"
#include "app/panel_model.h"
#include "app/port_panel_widget.h"

#include <QLineEdit>
#include <QString>
#include <algorithm>
#include <vector>

// The places the redraw's placement starts from.
std::vector<PanelPlace> TMainForm::PanelPlaces() const {
    std::vector<PanelPlace> places(static_cast<std::size_t>(app::kPortCount));
    for (std::size_t p = 0; p < places.size(); ++p) {
        if (PortPanel[p] == nullptr) {
            places.resize(p); // no panel from here on: not placed
            break;
        }
        places[p].rect = app::RectOf(PortPanel[p]);
        places[p].orderEmpty = Order_LabEdit[p] == nullptr || Order_LabEdit[p]->text().isEmpty();
    }
    return places;
}

void TMainForm::SetPlacementInputs(PanelInputs& in, const std::vector<PanelPlace>& places) const {
    in.places = places;
    in.windowWidth = frameGeometry().width();
    if (auto* bg = findChild<QWidget*>("BackGroundPanel"))
        in.backgroundWidth = bg->width();
}

// The redraw's placement on the widgets: places, Tags, Seq. edits, the Seq. buttons and the
// scroll ranges (the container's size) from the connected panels.
void TMainForm::ApplyPanelPlacement(const PanelModel& m) {
    for (const char* name : {"ResetSeq_Btn", "SaveSeq_Btn"})
        if (auto* w = findChild<QWidget*>(QString::fromUtf8(name)); w != nullptr && !w->isHidden() != m.seqButtonsShown)
            w->setVisible(m.seqButtonsShown);
    int right = 0, bottom = 0;
    for (std::size_t p = 0; p < m.ports.size(); ++p) {
        PortPanelWidget* panel = PortPanel[p];
        const PortView& v = m.ports[p];
        if (panel == nullptr || !v.shown)
            continue;
        if (v.placed && app::RectOf(panel) != v.rect)
            panel->setGeometry(v.rect.left, v.rect.top, v.rect.width, v.rect.height);
        if (v.tagSet)
            panel->setProperty("tag", v.tag);
        if (auto* edit = Order_LabEdit[p]; edit != nullptr && v.orderSet) {
            if (v.orderTextSet && edit->text() != QString::fromStdString(v.orderText))
                edit->setText(QString::fromStdString(v.orderText));
            if (edit->isHidden() == v.orderShown)
                edit->setVisible(v.orderShown);
            edit->setEnabled(v.orderEnabled);
        }
        right = std::max(right, panel->x() + panel->width());
        bottom = std::max(bottom, panel->y() + panel->height());
    }
    if (portContainer_ != nullptr)
        portContainer_->resize(std::max(right, 1), std::max(bottom, 1));
}

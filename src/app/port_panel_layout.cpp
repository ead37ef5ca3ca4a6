/*
 * Gives each per-port control its object name and rectangle. Names come from kPrefixes, indexed by
 * PortControl, plus the 0-based port. Rectangles come from PlacementOf, which pairs each non-panel
 * control's template rectangle with its list-layout place. PortControlRect picks one or the other
 * from listLayout. The panel itself is placed by port index: in a grid of layoutStep panels per
 * row, or in 26-pixel list rows.
 */
#include "app/port_panel_layout.h"

#include "zavuv/str_printf.h"

namespace app {

namespace {

// Indexed by the PortControl value, so this order must match the enum: an enumerator added without
// its prefix here would shift every later name.
constexpr std::array<const char*, kPortControlCount> kPrefixes = {
    "PortPanel",       "PortLEdit",   "PortLEditWWN",        "PortBitBtn",
    "PortCheckBox",    "PortCGuage",  "PortCGuageP",         "PortCycleCounterLabel",
    "StyletPgTimeBtn", "StyleCFTBtn", "StyletSortResultBtn", "Order_LabEdit",
};

// Grid layout: the template's place inside the panel; list layout: fixed places in a 26-pixel row.
struct Placement {
    Rect tmpl;
    int listTop;
    int listLeft;
    int listWidth;  // 0: the template's width
    int listHeight; // 0: the template's height
};

// PortPanel falls through to the panel template with zero list values; PortControlRect handles the
// panel before calling this.
Placement PlacementOf(PortControl c) {
    switch (c) {
    case PortControl::PortLEdit:
        return {tmpl::StyleSNLEdit, 1, 415, 0, 22};
    case PortControl::PortLEditWWN:
        return {tmpl::StyleWWNLEdit, 1, 649, 0, 22};
    case PortControl::PortBitBtn:
        return {tmpl::StyleBitBtn, 2, 800, 0, 0};
    case PortControl::PortCheckBox:
        return {tmpl::StyleCheckBox, 4, 627, 0, 0};
    case PortControl::PortCGuage:
        return {tmpl::StyleCGauge, 2, 885, 0, 0};
    case PortControl::PortCGuageP:
        return {tmpl::StyleCGaugeProgress, 6, 850, 0, 0};
    case PortControl::PortCycleCounterLabel:
        return {tmpl::StyleCycleCounter, 4, 810, 0, 0};
    case PortControl::StyletPgTimeBtn:
        return {tmpl::StyletPgTimeBtn, 2, 696, 0, 0};
    case PortControl::StyleCFTBtn:
        return {tmpl::StyleCFTBtn, 2, 838, 0, 0};
    case PortControl::StyletSortResultBtn:
        return {tmpl::StyletSortResultBtn, 2, 828, 0, 0};
    case PortControl::Order_LabEdit:
        return {tmpl::Order_LabEdit, 2, 960, 22, 22};
    case PortControl::PortPanel:
        break;
    }
    return {tmpl::StylePanel, 0, 0, 0, 0};
}

} // namespace

const char* PortControlPrefix(PortControl c) {
    return kPrefixes[static_cast<std::size_t>(c)];
}

// PortControlName(PortLEdit, 3) gives "PortLEdit3"; the labels below show the port one higher.
std::string PortControlName(PortControl c, int port) {
    return std::string(PortControlPrefix(c)) + std::to_string(port);
}

// For example, 2000 / 988 gives 2 panels per row; a 500-pixel box gives 0, which becomes 1, as
// does a panel width of 0 or less.
int PanelLayoutStep(int scrollBoxWidth, int panelWidth) {
    const int step = panelWidth > 0 ? scrollBoxWidth / panelWidth : 0;
    return step > 0 ? step : 1;
}

Rect PortControlRect(PortControl c, int port, const PanelLayoutInput& in) {
    if (c == PortControl::PortPanel) {
        const Rect t = tmpl::StylePanel;
        // Port 3 in the list layout gets top 78, with the background panel's width.
        if (in.listLayout)
            return {0, 26 * port, in.backgroundWidth, 26};
        const int step = in.layoutStep > 0 ? in.layoutStep : 1;
        // The template's left of 3 is not used here. With a step of 2, port 5 lands at left 988,
        // top 52.
        return {t.width * (port % step), (port / step) * t.height, t.width, t.height};
    }
    const Placement p = PlacementOf(c);
    // A list width or height of 0 takes the template's value: PortLEdit becomes {415, 1, 180, 22}.
    Rect r = in.listLayout ? Rect{p.listLeft, p.listTop, p.listWidth != 0 ? p.listWidth : p.tmpl.width,
                                  p.listHeight != 0 ? p.listHeight : p.tmpl.height}
                           : p.tmpl;
    // Applies in both layouts and overrides the place chosen above: the sort button becomes 60
    // pixels wide at left 290.
    if (c == PortControl::StyletSortResultBtn && in.recovery) {
        r.width = p.tmpl.width + 10;
        r.left = 290;
    }
    return r;
}

const char* SortButtonCaption(bool recovery) {
    return recovery ? "Recovery" : "Sorting";
}

// Port 0 reads "Port:1  SN", with two blanks.
std::string SnLabelText(int port) {
    return "Port:" + std::to_string(port + 1) + "  SN";
}

std::string WwnLabelText(int port, bool listLayout) {
    return listLayout ? std::string("WWN") : "Port" + std::to_string(port + 1) + ":WWN";
}

// LunGroupName(2, 5) gives "Lun_GB_C2B5".
std::string LunGroupName(int channel, int bank) {
    return StrPrintf("Lun_GB_C%dB%d", channel, bank);
}

std::string LunCheckName(int channel, int bank, int l) {
    return StrPrintf("Lun_CB_C%dB%dL%d", channel, bank, l);
}

// SortResultName("X", 7) gives "X_007"; k is padded to three digits.
std::string SortResultName(const char* prefix, int k) {
    return StrPrintf("%s_%03d", prefix, k);
}

} // namespace app

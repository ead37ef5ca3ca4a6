#pragma once
// Geometry of the run-time controls of the main window: the twelve controls of each port
// panel in the grid and the list layout, the panels' places in the scroll box, and the LUN
// check-box grid. Pure arithmetic on the design-time template rectangles, so the window
// and the tests share one source of every pixel.
#include <array>
#include <string>

namespace app {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    bool operator==(const Rect&) const = default;
};

// The per-port controls in creation order; the names are also the object-name prefixes.
enum class PortControl {
    PortPanel,
    PortLEdit,
    PortLEditWWN,
    PortBitBtn,
    PortCheckBox,
    PortCGuage,
    PortCGuageP,
    PortCycleCounterLabel,
    StyletPgTimeBtn,
    StyleCFTBtn,
    StyletSortResultBtn,
    Order_LabEdit,
};
constexpr int kPortControlCount = 12;
constexpr int kPortCount = 128;

// The object-name prefix of a control ("PortPanel", ..., "Order_LabEdit").
const char* PortControlPrefix(PortControl c);
// Prefix followed by the 0-based port in decimal.
std::string PortControlName(PortControl c, int port);

// The design-time template rectangles (form-resource values).
namespace tmpl {
inline constexpr Rect StylePanel{3, 0, 988, 26};
inline constexpr Rect StyleSNLEdit{396, 1, 180, 24};
inline constexpr Rect StyleWWNLEdit{637, 1, 150, 24};
inline constexpr Rect StyleBitBtn{793, 1, 22, 22};
inline constexpr Rect StyleCheckBox{577, 44, 17, 21};
inline constexpr Rect StyleCGauge{877, 1, 45, 22};
inline constexpr Rect StyleCGaugeProgress{529, 41, 42, 13};
inline constexpr Rect StyleCycleCounter{323, 40, 45, 19};
inline constexpr Rect StyletPgTimeBtn{434, 41, 40, 20};
inline constexpr Rect StyleCFTBtn{831, 1, 40, 22};
inline constexpr Rect StyletSortResultBtn{821, 1, 50, 22};
inline constexpr Rect Order_LabEdit{954, 1, 24, 24};
inline constexpr Rect LunGP_00{87, 40, 65, 20};
inline constexpr Rect Lun_CB_001{3, 4, 10, 12};
} // namespace tmpl

// Panels per row in the grid layout: scroll-box width / panel width, 1 when that is 0.
int PanelLayoutStep(int scrollBoxWidth, int panelWidth = tmpl::StylePanel.width);

struct PanelLayoutInput {
    bool listLayout = false;   // EnListStylePanel
    bool recovery = false;     // bEnRecovery: the sort button reads "Recovery"
    int layoutStep = 1;        // g_PanelLayoutStep (grid layout)
    int backgroundWidth = 988; // BackGroundPanel.Width (list layout panel width)
};

// The rectangle of one control of port p (the panel's in the scroll box, the others in the panel).
Rect PortControlRect(PortControl c, int port, const PanelLayoutInput& in);
// Caption of the sort-result button: "Recovery" or "Sorting".
const char* SortButtonCaption(bool recovery);
// Labels of the SN and WWN edits of port p.
std::string SnLabelText(int port);
std::string WwnLabelText(int port, bool listLayout);

// The LUN grid: 4 channels x 8 banks of group boxes, 4 LUN check boxes each.
constexpr int kLunChannels = 4;
constexpr int kLunBanks = 8;
constexpr int kLunsPerBank = 4;
std::string LunGroupName(int channel, int bank);        // "Lun_GB_C%dB%d"
std::string LunCheckName(int channel, int bank, int l); // "Lun_CB_C%dB%dL%d"

// Names of the sort-result box k (0..15) and its children: prefix + "_%03d".
std::string SortResultName(const char* prefix, int k);

} // namespace app

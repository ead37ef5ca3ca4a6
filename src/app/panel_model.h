#pragma once
// The port panels as data: one view per port (shown, colour, caption, edits, summary box)
// computed from the port records, the last probe of each port and the settings, plus the
// tool-bar and yield lines. The yield advances here, once per finished run of a port: the
// first redraw that finds the port connected with a result counts it and clears it.
// No Qt and no device I/O: the device answers come from the per-port probes.
#include "app/port_panel_layout.h"
#include "mprun/port_run_fields.h"
#include "records/ap_inistate.h"
#include "zavuv/usb_topology_record.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class PanelColour { Yellow, Lime, Red, Silver };

// The last answers of a port's probe (capacity, modes, partition predicates). Mode answers
// as the mode queries give them: 0 no, non-zero yes (2: the IDENTIFY failed).
struct PortProbeResult {
    uint32_t capacityMB = 0;
    int loaderMode = 0;
    int gdpMode = 0;
    int rdtMode = 0;
    int ntfsFound = 0;       // IsNTFSPartitionFound
    int diskInitialized = 0; // IsDiskInitialized
};

// The burn-in summary of a port's run.
struct PortRdtSummary {
    uint32_t TBB = 0, FBB = 0, ECC = 0, PF = 0, EF = 0, LBB = 0;
    uint16_t HT = 0;
    uint8_t inherited = 0;
};

// A panel as the redraw finds it: its place and whether its Seq. edit is empty.
struct PanelPlace {
    app::Rect rect;
    bool orderEmpty = true;
};

// What the redraw reads besides AP_INIState.
struct PanelInputs {
    bool runInProgress = false;
    uint8_t RunSortingMode = 0;
    uint8_t RDTStop = 1;
    uint16_t u16Criteria = 0;
    std::span<const PortProbeResult> probes;   // per port, may be empty
    std::span<const PortRdtSummary> summaries; // per port, may be empty
    std::span<const int> tags;                 // per port panel Tag (slot), may be empty: port index
    std::span<const std::string> driveSerials; // per port the drive's own serial (as read), may be empty
    // Placement of connected panels by the alignment modes; empty: the panels are not placed.
    std::span<const PanelPlace> places;
    int windowWidth = 0;                               // the main window's outer width
    int stylePanelWidth = app::tmpl::StylePanel.width; // the template panel
    int backgroundWidth = app::tmpl::StylePanel.width; // BackGroundPanel's width
};

struct PortView {
    bool shown = false;
    PanelColour colour = PanelColour::Yellow;
    bool captionSet = false; // an empty status leaves the caption as it was
    std::string caption;
    std::string snText, wwnText;
    bool editsShown = true;
    // The per-port buttons this redraw shows; false leaves a button as it is (no redraw hides
    // one). The sort button reads "Recovery" with bEnRecovery, else "Sorting".
    bool pgTimeShown = false; // "tPro"
    bool cftShown = false;    // "CFT"
    bool sortShown = false;
    int counted = 0; // 1 passed, 2 failed in this redraw
    // Placement by the alignment modes (only for connected ports with a place input).
    bool placed = false;
    app::Rect rect;
    bool tagSet = false;
    int tag = 0;
    bool orderSet = false; // the Seq. edit's text, visibility and state below apply
    std::string orderText;
    bool orderShown = false;
    bool orderEnabled = true;
    bool orderTextSet = false;
};

// A per-device summary box (slots 0..15).
struct SummaryBox {
    PanelColour colour = PanelColour::Silver;
    bool fontRed = false; // reset every redraw
    std::string button;
    std::vector<std::string> lines;
};

struct PanelModel {
    std::array<PortView, kPortDevInfoCount> ports{};
    std::array<SummaryBox, 16> boxes{};
    int connected = 0, passed = 0, failed = 0;
    bool toolBarSet = false;
    std::string toolBar;
    std::string yield;
    bool seqButtonsShown = false; // Save Seq. and Reset Seq.: shown in the port-mapping mode
};

// ShowYieldCount's text: "%d / %d" with passCount then totalCount.
std::string YieldText(const AP_INIState_T& ini);

// One redraw: advances the yield counters in ini and clears counted results, moves passed
// SORT ports that keep running their RDT firmware to 3 or 4, and returns the views.
PanelModel UpdateDrawPanelModel(std::span<PortDevInfo, kPortDevInfoCount> recs, AP_INIState_T& ini,
                                const PanelInputs& in);

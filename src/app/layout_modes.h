#pragma once
// The panel arrangement's modes and layout arithmetic without widgets: what each mode button
// does to the settings flags and the other buttons, the Reset Layout placement and the
// window-resize places of the frame controls.
#include "app/port_panel_layout.h"
#include "records/ap_inistate.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

// The four toggle buttons' states (down = true).
struct ModeButtons {
    bool portMapping = false;
    bool powerMapping = false;
    bool pin = false;
    bool alignment = false;
    bool operator==(const ModeButtons&) const = default;
};
// The states the flags give (the settings load and a refused click return to these).
ModeButtons ButtonsFromFlags(const AP_INIState_T& ini);

enum class SeqEditState { Unchanged, ShowEnabled, ShowDisabled, HideEnabled, Enabled, Disabled };

struct ModeChange {
    bool refused = false;                            // a run is in progress: only the log line
    ModeButtons buttons;                             // the states every button shows afterwards
    SeqEditState seqEdits = SeqEditState::Unchanged; // for every connected port
    std::optional<bool> seqButtonsShown;             // Save Seq. and Reset Seq.
    bool refresh = false;                            // re-discover the ports
};

// down: the clicked button's state after the click.
ModeChange PortMappingClick(bool down, bool runInProgress, AP_INIState_T& ini);
ModeChange PowerMappingClick(bool down, AP_INIState_T& ini);
ModeChange PinClick(bool down, AP_INIState_T& ini);
ModeChange AlignmentClick(bool down, bool runInProgress, AP_INIState_T& ini);

struct ResetLayoutInput {
    bool pinDown = false;
    bool runInProgress = false;
    int scrollBoxWidth = 0;
    int stylePanelWidth = app::tmpl::StylePanel.width;
    int windowWidth = 0;
    int backgroundWidth = app::tmpl::StylePanel.width;
    bool seqValid = true; // CheckDevicePortNum's answer (asked only in the port-mapping mode)
    std::span<const app::Rect> panels;
    std::span<const bool> connected;
};
struct ResetLayoutResult {
    bool stopped = false;          // pin, run or a zero layout step: only the log line
    std::string message;           // the bad-Seq. message; nothing placed then
    int layoutStep = -1;           // g_PanelLayoutStep when computed
    bool rangesSet = false;        // the scroll ranges were recomputed
    std::vector<app::Rect> panels; // every panel's place afterwards
    int rangeWidth = 0, rangeHeight = 0;
};
ResetLayoutResult ResetLayout(const ResetLayoutInput& in, const AP_INIState_T& ini);

// FormResize: the frame controls' places for the window's outer width and height.
struct FrameResize {
    int label2Left = 0, label2Top = 0;
    int label3Left = 0, label3Top = 0;
    int settingPagesWidth = 0, settingPagesHeight = 0;
};
FrameResize FrameForWindow(int width, int height);

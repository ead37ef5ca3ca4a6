// The controls of the main window outside the settings pages: the page control, the tool
// bar, the bottom panel, the port area with its hidden templates, and the timers.
#include "settings/pages/page_control_spec.h"

namespace settings::pages {

namespace {

using enum PageControlKind;

// One row per control of the window frame, grouped by area in the order page control, tool bar,
// bottom panel, port area, timers. Each row gives the control's name, its PageControlKind and its
// area, then string fields. Rows with five values leave PageControlSpec's later members to their
// default member initializers, or value-initialised, as aggregate initialization does. The kind
// names resolve through the using enum above, so a new kind must exist in PageControlKind first.
// Being constexpr, the table is built at compile time, and a row with too many values or a wrong
// type does not compile.
constexpr PageControlSpec kControls[] = {
    {"SettingPageControl", PageControl, kWindowFrame, "", ""},
    {"ToolBarPanel", Panel, kToolBar, "", ""},
    {"ExecuteButton", Button, kToolBar, "START", ""},
    {"StopSpeedButton", SpeedButton, kToolBar, "STOP", "", "Stop"},
    {"RefreshButton", Button, kToolBar, "Refresh", "", "Rescan all devices"},
    {"LockSpeedButton", SpeedButton, kToolBar, "Lock", "", "Lock/Unlock tool settings"},
    {"ClearSNWWNSpeedButton", SpeedButton, kToolBar, "Clr SN/WWN", ""},
    {"PortMappingButton", Button, kToolBar, "Port Map", "", "Enable/Disable Port mapping settings"},
    {"PowerMappingButton", Button, kToolBar, "Power Seq.", "", "Enable/Disable to Seq by power on"},
    {"PinSpeedButton", SpeedButton, kToolBar, "Pin", "", "Enable/Disable to move device panel"},
    {"AlignmentSpeedButton", SpeedButton, kToolBar, "Align", "", "Enable/Disable Auto Alignment"},
    {"ResetLayoutSpeedButton", SpeedButton, kToolBar, "Reset Layout", "", "Reset device panel's location"},
    {"SaveSeq_Btn", Button, kToolBar, "Save Seq.", ""},
    {"ResetSeq_Btn", Button, kToolBar, "Reset Seq.", ""},
    {"ExclamationMarkSpeedButton", SpeedButton, kToolBar, "!", "", "Pre-run warnings"},
    {"RDTDramTestBn", Button, kToolBar, "Assign Pattern", ""},
    {"RDTPatternBn", Button, kToolBar, "Die Remap", ""},
    {"K1_Btn", Button, kToolBar, "K 1", ""},
    {"K2_Btn", Button, kToolBar, "K 2", ""},
    {"K3_Btn", Button, kToolBar, "K 3", ""},
    {"Test1SpeedButton", SpeedButton, kToolBar, "T 1", ""},
    {"Test2SpeedButton", SpeedButton, kToolBar, "T 2", ""},
    {"Test3SpeedButton", SpeedButton, kToolBar, "T 3", ""},
    {"Test4SpeedButton", SpeedButton, kToolBar, "T 4", ""},
    {"ProdModalPanel", Panel, kToolBar, "", ""},
    {"ProgressImage", Label, kToolBar, "", ""},
    {"ScanUSB_Shape", Shape, kToolBar, "", ""},
    {"EnSaveDiskResult_CB", CheckBox, kBottomPanel, "Auto Save All Disk Result", ""},
    {"DeviceConut_LabE", LabeledEdit, kBottomPanel, "Expected drives", ""},
    {"BottomPanel", Panel, kBottomPanel, "", ""},
    {"ElapsedTimeLabeledEdit", LabeledEdit, kBottomPanel, "Elapsed time", ""},
    {"YieldLabeledEdit", LabeledEdit, kBottomPanel, "Pass/Total", ""},
    {"ResetYieldButton", Button, kBottomPanel, "Reset", "", "Set the yield counters Pass/Total back to 0 / 0"},
    {"INIFileLabeledEdit", LabeledEdit, kBottomPanel, "MP INI", ""},
    {"CRC32Label", Label, kBottomPanel, "", ""},
    {"ParaINIFileLabeledEdit", LabeledEdit, kBottomPanel, "Para INI", ""},
    {"EraseCB_Btn", Button, kBottomPanel, "Erase CB", ""},
    {"EraseAllData_Btn", Button, kBottomPanel, "EraseAllData", ""},
    {"StatusBar1", StatusBar, kBottomPanel, "", ""},
    {"BackGroundLabel1", Label, kPortArea, "", ""},
    {"BackGroundLabel2", Label, kPortArea, "", ""},
    {"BackGroundLabel3", Label, kPortArea, "", ""},
    {"BackGroundPanel", Panel, kPortArea, "", ""},
    {"StyleScrollBox", ScrollBox, kPortArea, "", ""},
    {"StylePanel", Panel, kPortArea, "", ""},
    {"StyleSNLEdit", LabeledEdit, kPortArea, "SN", ""},
    {"StyleWWNLEdit", LabeledEdit, kPortArea, "WWN", ""},
    {"StyleBitBtn", Button, kPortArea, "?", ""},
    {"StyleCheckBox", CheckBox, kPortArea, "", ""},
    {"StyleCGauge", ProgressBar, kPortArea, "", ""},
    {"StyleCGaugeProgress", ProgressBar, kPortArea, "", ""},
    {"StyleCycleCounter", Label, kPortArea, "", ""},
    {"StyletPgTimeBtn", Button, kPortArea, "tPro", ""},
    {"StyleCFTBtn", Button, kPortArea, "CFT", ""},
    {"StyletSortResultBtn", Button, kPortArea, "Sorting", ""},
    {"Order_LabEdit", LabeledEdit, kPortArea, "Seq.", ""},
    {"AutoTestTimer", Timer, kTimers, "", ""},
    {"BackgroundMonitorTimer", Timer, kTimers, "", ""},
    {"ElapsedTimer", Timer, kTimers, "", ""},
    {"ScanUSBTimer", Timer, kTimers, "", ""},
    {"SortStatusTimer", Timer, kTimers, "", ""},
};

} // namespace

// Hands out the whole table as a read-only span. The array is a namespace-scope constant with
// static storage, so the span stays valid for the whole run, and callers see the rows in the order
// they are written. The extent comes from the array itself, so adding or removing a row needs no
// change here.
std::span<const PageControlSpec> WindowFrameControls() {
    // The array converts to std::span<const PageControlSpec> implicitly; the span only refers to
    // the rows and copies none of them.
    return kControls;
}

} // namespace settings::pages

// The controls of the main window outside the settings pages: the page control, the tool
// bar, the bottom panel, the port area with its hidden templates, and the timers.
#include "settings/pages/page_control_spec.h"

namespace settings::pages {

namespace {

using enum PageControlKind;

constexpr PageControlSpec kControls[] = {
    {"SettingPageControl", PageControl, kWindowFrame, "", ""},
    {"AlignmentSpeedButton", SpeedButton, kToolBar, "", ""},
    {"ClearSNWWNSpeedButton", SpeedButton, kToolBar, "", ""},
    {"ExclamationMarkSpeedButton", SpeedButton, kToolBar, "", ""},
    {"ExecuteButton", Button, kToolBar, "START", ""},
    {"K1_Btn", Button, kToolBar, "K 1", ""},
    {"K2_Btn", Button, kToolBar, "K 2", ""},
    {"K3_Btn", Button, kToolBar, "K 3", ""},
    {"LockSpeedButton", SpeedButton, kToolBar, "", ""},
    {"PinSpeedButton", SpeedButton, kToolBar, "", ""},
    {"PortMappingButton", Button, kToolBar, "", ""},
    {"PowerMappingButton", Button, kToolBar, "", ""},
    {"ProdModalPanel", Panel, kToolBar, "", ""},
    {"ProgressImage", Label, kToolBar, "", ""},
    {"RDTDramTestBn", Button, kToolBar, "", ""},
    {"RefreshButton", Button, kToolBar, "Refresh", ""},
    {"ResetSeq_Btn", Button, kToolBar, "", ""},
    {"SaveSeq_Btn", Button, kToolBar, "", ""},
    {"ScanUSB_Shape", Shape, kToolBar, "", ""},
    {"StopSpeedButton", SpeedButton, kToolBar, "", ""},
    {"ToolBarPanel", Panel, kToolBar, "", ""},
    {"Test1SpeedButton", SpeedButton, kToolBar, "", ""},
    {"Test2SpeedButton", SpeedButton, kToolBar, "", ""},
    {"Test3SpeedButton", SpeedButton, kToolBar, "", ""},
    {"Test4SpeedButton", SpeedButton, kToolBar, "", ""},
    {"EnSaveDiskResult_CB", CheckBox, kBottomPanel, "", ""},
    {"DeviceConut_LabE", LabeledEdit, kBottomPanel, "", ""},
    {"BottomPanel", Panel, kBottomPanel, "", ""},
    {"ElapsedTimeLabeledEdit", LabeledEdit, kBottomPanel, "", ""},
    {"Label37", Label, kBottomPanel, "", ""},
    {"YieldLabeledEdit", LabeledEdit, kBottomPanel, "Pass/Total", ""},
    {"INIFileLabeledEdit", LabeledEdit, kBottomPanel, "", ""},
    {"CRC32Label", Label, kBottomPanel, "", ""},
    {"ParaINIFileLabeledEdit", LabeledEdit, kBottomPanel, "", ""},
    {"StatusBar1", StatusBar, kBottomPanel, "", ""},
    {"BackGroundLabel1", Label, kPortArea, "", ""},
    {"BackGroundLabel2", Label, kPortArea, "", ""},
    {"BackGroundLabel3", Label, kPortArea, "", ""},
    {"BackGroundPanel", Panel, kPortArea, "", ""},
    {"StyleScrollBox", ScrollBox, kPortArea, "", ""},
    {"StylePanel", Panel, kPortArea, "", ""},
    {"StyleSNLEdit", LabeledEdit, kPortArea, "", ""},
    {"StyleWWNLEdit", LabeledEdit, kPortArea, "", ""},
    {"StyleBitBtn", Button, kPortArea, "?", ""},
    {"StyleCheckBox", CheckBox, kPortArea, "", ""},
    {"StyleCGauge", ProgressBar, kPortArea, "", ""},
    {"StyleCGaugeProgress", ProgressBar, kPortArea, "", ""},
    {"StyleCycleCounter", Label, kPortArea, "", ""},
    {"StyletPgTimeBtn", Button, kPortArea, "tPro", ""},
    {"StyleCFTBtn", Button, kPortArea, "CFT", ""},
    {"StyletSortResultBtn", Button, kPortArea, "", ""},
    {"Order_LabEdit", LabeledEdit, kPortArea, "Seq.", ""},
    {"AutoTestTimer", Timer, kTimers, "", ""},
    {"BackgroundMonitorTimer", Timer, kTimers, "", ""},
    {"ElapsedTimer", Timer, kTimers, "", ""},
    {"ScanUSBTimer", Timer, kTimers, "", ""},
    {"SortStatusTimer", Timer, kTimers, "", ""},
};

} // namespace

std::span<const PageControlSpec> WindowFrameControls() {
    return kControls;
}

} // namespace settings::pages

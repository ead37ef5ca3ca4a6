// The controls of the "Device Setting" settings page.
#include "settings/pages/page_control_spec.h"

namespace settings::pages {

namespace {

using enum PageControlKind;

// Each row gives a control's name, its kind, page number 3 (the index SettingsPageCaption maps to
// "Device Setting"), a preset text and a newline-separated item list. Only IDEMALabeledEdit, the
// two ratio buttons and the three count labels carry a preset text. Only PFormatRadioGroup,
// SNInputComboBox and UIDInputComboBox list items, with six, four and three entries.
// SettingsHandlers::Connect looks up PureMLC_CB, Intel_NandType_RG, PFormatRadioGroup and the two
// ratio buttons by exactly these names, so renaming one here means renaming it there as well.
constexpr PageControlSpec kControls[] = {
    {"RefineLDPC_TH_CB", CheckBox, 3, "", ""},
    {"Intel_B0KB_CB", CheckBox, 3, "", ""},
    {"Intel_M26_CB", CheckBox, 3, "", ""},
    {"PureMLC_CB", CheckBox, 3, "", ""},
    {"SN_BarCode_CB", CheckBox, 3, "", ""},
    {"WWN_BarCode_CB", CheckBox, 3, "", ""},
    {"Mount_Time_CB", CheckBox, 3, "", ""},
    {"Del_Partition_CB", CheckBox, 3, "", ""},
    {"En_EndSN_CB", CheckBox, 3, "", ""},
    {"SNLengthSpinEdit", SpinEdit, 3, "", ""},
    {"DefectBlockRatioLabeledEdit", LabeledEdit, 3, "", ""},
    {"DOZ_CB_Threshold_LabEdit", LabeledEdit, 3, "", ""},
    {"AssignLDPCTH_LE", LabeledEdit, 3, "", ""},
    {"ModelNumLabeledEdit", LabeledEdit, 3, "", ""},
    {"FirmwareVerLabeledEdit", LabeledEdit, 3, "", ""},
    {"SerialNumLabeledEdit", LabeledEdit, 3, "", ""},
    {"SerialNum_StringEdit", Edit, 3, "", ""},
    {"End_SerialNumLabeledEdit", LabeledEdit, 3, "", ""},
    {"Mount_Time_LE", LabeledEdit, 3, "", ""},
    {"OUILabeledEdit", LabeledEdit, 3, "", ""},
    {"UIDLabeledEdit", LabeledEdit, 3, "", ""},
    {"Intel_NandType_RG", RadioGroup, 3, "", ""},
    {"Capacity1000LabeledEdit", LabeledEdit, 3, "", ""},
    {"Capacity1024LabeledEdit", LabeledEdit, 3, "", ""},
    {"CommonGroupBox", GroupBox, 3, "", ""},
    {"GroupBox5", GroupBox, 3, "", ""},
    {"IDEMACapacityEdit", Edit, 3, "", ""},
    {"IDEMAGroupBox", GroupBox, 3, "", ""},
    {"IDEMALabeledEdit", LabeledEdit, 3, "Capacity(GB)", ""},
    {"CalcIDEMAtoRatioButton", Button, 3, "Set", ""},
    {"RestoreDefaultRatioButton", Button, 3, "Restore", ""},
    {"PFormatRadioGroup", RadioGroup, 3, "",
     "Factory Defect BB\nInherit FW BB\nErase Search\nInherit RDT BB\nInherit Sorting BB\nAuto Inherit"},
    {"SLC_Capacity_Edit", Edit, 3, "", ""},
    {"SNInputComboBox", ComboBox, 3, "",
     "Don't Auto Increase\nAuto Increase in Decimal\nAuto Increase in Hexadecimal\nInherit SN"},
    {"TargetSN_LabE", LabeledEdit, 3, "", ""},
    {"UIDInputComboBox", ComboBox, 3, "",
     "Don't Auto Increase\nAuto Increase in Decimal\nAuto Increase in Hexadecimal"},
    {"WWNGroupBox", GroupBox, 3, "", ""},
    {"mask_count_lab", Label, 3, "(0)", ""},
    {"startSN_count_lab", Label, 3, "(0)", ""},
    {"endSN_count_lab", Label, 3, "(0)", ""},
};

} // namespace

// The span views the file-scope constant table, so it stays valid for the whole run and no caller
// can change the rows.
std::span<const PageControlSpec> DeviceSettingPageControls() {
    return kControls;
}

} // namespace settings::pages

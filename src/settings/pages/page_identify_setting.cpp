// The controls of the "Identify Setting" settings page.
#include "settings/pages/page_control_spec.h"

namespace settings::pages {

namespace {

using enum PageControlKind;

// All rows belong to page 8, "Identify Setting", and carry no preset text or items.
// SettingsHandlers::Connect wires Unbalance_CB, AutoParaCheckBox and the two Load buttons to click
// handlers under these names. It wires ParaFilterEdit_1, listed here as a plain Edit, to a
// text-edited handler by reading it as a QLineEdit.
constexpr PageControlSpec kControls[] = {
    {"RemapCheckBox", CheckBox, 8, "", ""},
    {"ExtendBlockCheckBox", CheckBox, 8, "", ""},
    {"SortDA_CB", CheckBox, 8, "", ""},
    {"CheckFP_CB", CheckBox, 8, "", ""},
    {"DramOnBoard_CB", CheckBox, 8, "", ""},
    {"Unbalance_CB", CheckBox, 8, "", ""},
    {"QDP_CB", CheckBox, 8, "", ""},
    {"Download_cbSetRunTime", CheckBox, 8, "", ""},
    {"Bad_Block_Threshold_CB", CheckBox, 8, "", ""},
    {"Download_ePatternRunTime", Edit, 8, "", ""},
    {"Adv_LB1_LabE", LabeledEdit, 8, "", ""},
    {"Adv_LB2_LabE", LabeledEdit, 8, "", ""},
    {"Adv_PF_LabE", LabeledEdit, 8, "", ""},
    {"Adv_TP1_LabE", LabeledEdit, 8, "", ""},
    {"Adv_TP2_LabE", LabeledEdit, 8, "", ""},
    {"LabeledEdit7", LabeledEdit, 8, "", ""},
    {"LabeledEdit8", LabeledEdit, 8, "", ""},
    {"LabeledEdit9", LabeledEdit, 8, "", ""},
    {"LabeledEdit10", LabeledEdit, 8, "", ""},
    {"LabeledEdit11", LabeledEdit, 8, "", ""},
    {"AutoParaCheckBox", CheckBox, 8, "", ""},
    {"LoadMPDpdButton", Button, 8, "", ""},
    {"LoadMPProfileButton", Button, 8, "", ""},
    {"MPDpdEdit", Edit, 8, "", ""},
    {"MPProfileEdit", Edit, 8, "", ""},
    {"Unbalance_GB", GroupBox, 8, "", ""},
    {"ParaFilterEdit_1", Edit, 8, "", ""},
    {"ParaFilterEdit_3", Edit, 8, "", ""},
    {"ParaFilterEdit_4", Edit, 8, "", ""},
    {"LunGP_00", GroupBox, 8, "", ""},
    {"Lun_CB_001", CheckBox, 8, "", ""},
};

} // namespace

// A view over the constant table, valid for the program's whole run.
std::span<const PageControlSpec> IdentifySettingPageControls() {
    return kControls;
}

} // namespace settings::pages

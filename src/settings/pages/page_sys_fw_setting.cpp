// The controls of the "SYS FW Setting" settings page.
#include "settings/pages/page_control_spec.h"

namespace settings::pages {

namespace {

using enum PageControlKind;

// Every row is on page 4, "SYS FW Setting". Only External_type_CB lists items: seven
// newline-separated entries. SettingsHandlers::Connect wires the clicks of DisableC2_CheckBox,
// PureSLC_CB, PureTLC_CB, TurboMode_CB, EnableTCG_ChB, Enable_DS_ChB, EnCustomSMART, SATA_Para_CB
// and SW_THR_Auto_CB to handlers named after them. It wires En_VD_CB to EnvieRaid_CBClick and all
// three thermal radio buttons to Default_thermal_RBClick. The ten Smart_xx_edit rows use the same
// ten suffixes as the Smart_xx_CB check boxes on the "Test Items" page.
constexpr PageControlSpec kControls[] = {
    {"DisableC2_CheckBox", CheckBox, 4, "", ""},
    {"PureSLC_CB", CheckBox, 4, "", ""},
    {"PureTLC_CB", CheckBox, 4, "", ""},
    {"DisableHIPM_CB", CheckBox, 4, "", ""},
    {"DisableDIPM_CB", CheckBox, 4, "", ""},
    {"EnablePLD_ChB", CheckBox, 4, "", ""},
    {"EnablePLP_ChB", CheckBox, 4, "", ""},
    {"EnableWP_ChB", CheckBox, 4, "", ""},
    {"EnableQE_ChB", CheckBox, 4, "", ""},
    {"EnableAES_ChB", CheckBox, 4, "", ""},
    {"EnableTCG_ChB", CheckBox, 4, "", ""},
    {"Enable_DS_ChB", CheckBox, 4, "", ""},
    {"En_VD_CB", CheckBox, 4, "", ""},
    {"KeepEraseCount_CB", CheckBox, 4, "", ""},
    {"KeepSMARTInfo_CB", CheckBox, 4, "", ""},
    {"EnCustomSMART", CheckBox, 4, "", ""},
    {"EnSMART05Chkbox", CheckBox, 4, "", ""},
    {"EnSMARTC4Chkbox", CheckBox, 4, "", ""},
    {"EnSMARTC7Chkbox", CheckBox, 4, "", ""},
    {"SMART05C4C7Chkbox", CheckBox, 4, "", ""},
    {"EnSMARTA9Chkbox", CheckBox, 4, "", ""},
    {"SATA_Para_CB", CheckBox, 4, "", ""},
    {"Reset_smart_CB", CheckBox, 4, "", ""},
    {"Set_smart_CB", CheckBox, 4, "", ""},
    {"SW_THR_Auto_CB", CheckBox, 4, "", ""},
    {"throttle_high_LabE", LabeledEdit, 4, "", ""},
    {"throttle_mid_LabE", LabeledEdit, 4, "", ""},
    {"MaxThermal_LabEdit", LabeledEdit, 4, "", ""},
    {"CurThermal_LabEdit", LabeledEdit, 4, "", ""},
    {"MinThermal_LabEdit", LabeledEdit, 4, "", ""},
    {"Internal_thermal_value_edit", Edit, 4, "", ""},
    {"Internal_thermal_Maxvalue_edit", Edit, 4, "", ""},
    {"Internal_thermal_Minvalue_edit", Edit, 4, "", ""},
    {"Internal_thermal_Scale_edit", Edit, 4, "", ""},
    {"HSPDCapacity_LabEd", LabeledEdit, 4, "", ""},
    {"DCO_LabEd", LabeledEdit, 4, "", ""},
    {"HSPD_BLK_Qnty_LabEd", LabeledEdit, 4, "", ""},
    {"FW_BLK_Qnty_LabEd", LabeledEdit, 4, "", ""},
    {"FW_SWL_LabEd", LabeledEdit, 4, "", ""},
    {"FW_SWECThreshold_LabEd", LabeledEdit, 4, "", ""},
    {"EQ_Step_LE", LabeledEdit, 4, "", ""},
    {"Read_disturb_LE", LabeledEdit, 4, "", ""},
    {"Smart_0C_edit", Edit, 4, "", ""},
    {"Smart_C0_edit", Edit, 4, "", ""},
    {"Smart_09_edit", Edit, 4, "", ""},
    {"Smart_E9_edit", Edit, 4, "", ""},
    {"Smart_EA_edit", Edit, 4, "", ""},
    {"Smart_F1_edit", Edit, 4, "", ""},
    {"Smart_F2_edit", Edit, 4, "", ""},
    {"Smart_A8_edit", Edit, 4, "", ""},
    {"Smart_B1_edit", Edit, 4, "", ""},
    {"Smart_05_edit", Edit, 4, "", ""},
    {"ManufactureID_LabEd", LabeledEdit, 4, "", ""},
    {"ProductionID_LabEd", LabeledEdit, 4, "", ""},
    {"G1_Emphasis_LabE", LabeledEdit, 4, "", ""},
    {"G1_Amplitude_LabE", LabeledEdit, 4, "", ""},
    {"G2_Emphasis_LabE", LabeledEdit, 4, "", ""},
    {"G2_Amplitude_LabE", LabeledEdit, 4, "", ""},
    {"G3_Emphasis_LabE", LabeledEdit, 4, "", ""},
    {"G3_Amplitude_LabE", LabeledEdit, 4, "", ""},
    {"External_type_CB", ComboBox, 4, "", "LM75B\nG781\nTMP102\nS5851\nGT34TS02\nGT34TS04\nLM73"},
    {"limit_SATA_Speed", ComboBox, 4, "", ""},
    {"ConnectorType_RG", RadioGroup, 4, "", ""},
    {"Default_thermal_RB", RadioButton, 4, "", ""},
    {"DummyProgram_CB", CheckBox, 4, "", ""},
    {"DummyProgram_Panel", Panel, 4, "", ""},
    {"External_thermal_RB", RadioButton, 4, "", ""},
    {"FullCapacity_CB", CheckBox, 4, "", ""},
    {"Internal_thermal_RB", RadioButton, 4, "", ""},
    {"SATA_Para_GP", GroupBox, 4, "", ""},
    {"ThermalGroupBox", GroupBox, 4, "", ""},
    {"TurboMode_CB", CheckBox, 4, "", ""},
};

} // namespace

// Returns a view over the constant table above. The view stays valid for the whole run, keeps the
// rows in the order written and cannot alter them.
std::span<const PageControlSpec> SysFwSettingPageControls() {
    return kControls;
}

} // namespace settings::pages

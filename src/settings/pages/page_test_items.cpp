// The controls of the "Test Items" settings page.
#include "settings/pages/page_control_spec.h"

namespace settings::pages {

namespace {

using enum PageControlKind;

// All rows belong to page 2, "Test Items", and ToolType_RG holds the only item list: two entries,
// MP then SORT. SettingsHandlers::Connect routes that group's itemClicked to ToolType_RGClick. It
// reads FunCheckListBox, of kind CheckListBox, as a QListWidget: item changes run
// FunCheckListBoxClickCheck and item clicks run SubPageControl. SelectAllCheckBox's click and
// DramTypeComboBox's activation also have handlers there. Each Smart_xx_CB shares its suffix with
// a Smart_xx_edit on the "SYS FW Setting" page.
constexpr PageControlSpec kControls[] = {
    {"CheckFlashID_CB", CheckBox, 2, "", ""},
    {"CheckCHCEComp_CB", CheckBox, 2, "", ""},
    {"CheckVID_CB", CheckBox, 2, "", ""},
    {"CheckUNIC_CB", CheckBox, 2, "", ""},
    {"CheckGPIO_CB", CheckBox, 2, "", ""},
    {"FIT_Reset_CB", CheckBox, 2, "", ""},
    {"FIT_SecBuf_CB", CheckBox, 2, "", ""},
    {"FIT_ECC_CB", CheckBox, 2, "", ""},
    {"FIT_DataPath_CB", CheckBox, 2, "", ""},
    {"FIT_NandSweep_CB", CheckBox, 2, "", ""},
    {"ChecktPro_CB", CheckBox, 2, "", ""},
    {"Check_Intel_M26N28_CB", CheckBox, 2, "", ""},
    {"LabeledEditECCThreshold", LabeledEdit, 2, "", ""},
    {"Sweep_Loop_LE", LabeledEdit, 2, "", ""},
    {"Sweep_blk_LE", LabeledEdit, 2, "", ""},
    {"Sweep_TH_LE", LabeledEdit, 2, "", ""},
    {"CheckPower_Erase_labE", LabeledEdit, 2, "", ""},
    {"CheckPower_Pro_labE", LabeledEdit, 2, "", ""},
    {"CheckPower_Read_labE", LabeledEdit, 2, "", ""},
    {"SNLengthLabeledEdit", LabeledEdit, 2, "", ""},
    {"RWTestPercentageEdit", Edit, 2, "", ""},
    {"RWTestPercentageCycleEdit", Edit, 2, "", ""},
    {"WTestFullCycleEdit", Edit, 2, "", ""},
    {"RWTestFullCycleEdit", Edit, 2, "", ""},
    {"CheckTemperatureValueLabeledEdit", LabeledEdit, 2, "", ""},
    {"PartitionCountLabeledEdit", LabeledEdit, 2, "", ""},
    {"MaxLBAValue", Edit, 2, "", ""},
    {"LabE_tprogThreshold", LabeledEdit, 2, "", ""},
    {"CheckPower_BLK_labE", LabeledEdit, 2, "", ""},
    {"CheckPower_End_BLK_labE", LabeledEdit, 2, "", ""},
    {"Check_M26N28_BLK_LabE", LabeledEdit, 2, "", ""},
    {"ModelNumberLabeledEdit", LabeledEdit, 2, "", ""},
    {"FirmwareVersionLabeledEdit", LabeledEdit, 2, "", ""},
    {"SNPatternLabeledEdit", LabeledEdit, 2, "", ""},
    {"SNMaskLabeledEdit", LabeledEdit, 2, "", ""},
    {"WWNPatternLabeledEdit", LabeledEdit, 2, "", ""},
    {"WWNMaskLabeledEdit", LabeledEdit, 2, "", ""},
    {"Select_M26N28_RG", RadioGroup, 2, "", ""},
    {"DramTypeComboBox", ComboBox, 2, "", ""},
    {"CheckPower_GB", GroupBox, 2, "", ""},
    {"DramTest_GB", GroupBox, 2, "", ""},
    {"FunCheckListBox", CheckListBox, 2, "", ""},
    {"Gen1RadioButton", RadioButton, 2, "", ""},
    {"Gen2RadioButton", RadioButton, 2, "", ""},
    {"Gen3RadioButton", RadioButton, 2, "", ""},
    {"GroupBox30", GroupBox, 2, "", ""},
    {"SNBarcodeAndPatternRadioButton", RadioButton, 2, "", ""},
    {"SNBarcodeRadioButton", RadioButton, 2, "", ""},
    {"SNPatternRadioButton", RadioButton, 2, "", ""},
    {"SelectAllCheckBox", CheckBox, 2, "", ""},
    {"SetMaxLba_GB", GroupBox, 2, "", ""},
    {"Smart_05_CB", CheckBox, 2, "", ""},
    {"Smart_09_CB", CheckBox, 2, "", ""},
    {"Smart_0C_CB", CheckBox, 2, "", ""},
    {"Smart_A8_CB", CheckBox, 2, "", ""},
    {"Smart_B1_CB", CheckBox, 2, "", ""},
    {"Smart_C0_CB", CheckBox, 2, "", ""},
    {"Smart_E9_CB", CheckBox, 2, "", ""},
    {"Smart_EA_CB", CheckBox, 2, "", ""},
    {"Smart_F1_CB", CheckBox, 2, "", ""},
    {"Smart_F2_CB", CheckBox, 2, "", ""},
    {"TestItemPageControl", PageControl, 2, "", ""},
    {"ToolType_RG", RadioGroup, 2, "", "MP\nSORT"},
    {"WWNBarcodeAndPatternRadioButton", RadioButton, 2, "", ""},
    {"WWNBarcodeRadioButton", RadioButton, 2, "", ""},
    {"WWNPatternRadioButton", RadioButton, 2, "", ""},
    {"Attr1LabeledEdit", LabeledEdit, 2, "", ""},
    {"Attr2LabeledEdit", LabeledEdit, 2, "", ""},
    {"Attr3LabeledEdit", LabeledEdit, 2, "", ""},
    {"Attr4LabeledEdit", LabeledEdit, 2, "", ""},
    {"Attr5LabeledEdit", LabeledEdit, 2, "", ""},
    {"Attr6LabeledEdit", LabeledEdit, 2, "", ""},
    {"Attr7LabeledEdit", LabeledEdit, 2, "", ""},
    {"Attr8LabeledEdit", LabeledEdit, 2, "", ""},
};

} // namespace

// Returns a view over the constant table; the rows keep the order written above and stay valid for
// the whole run.
std::span<const PageControlSpec> TestItemsPageControls() {
    return kControls;
}

} // namespace settings::pages

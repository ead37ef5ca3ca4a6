// The option controls of the settings pages.
#include "platform/hid_library.h"
#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/option_rules.h"
#include "settings/pages/prompts.h"
#include "settings/pages/radio_group.h"
#include "settings/pages/settings_handlers.h"
#include "settings/tmc_dram.h"
#include "zavuv/convert.h"
#include "zavuv/log.h"

#include <QComboBox>
#include <QListWidget>

#include <array>
#include <optional>

namespace settings::pages {

namespace {

// These controls are disabled while DisableC2_CheckBox is ticked.
constexpr const char* kThermalControls[] = {"Internal_thermal_RB", "External_thermal_RB", "Default_thermal_RB",
                                            "MaxThermal_LabEdit",  "CurThermal_LabEdit",  "MinThermal_LabEdit",
                                            "External_type_CB"};

} // namespace

// Runs one row of PlainOptionRows. An out-of-range index is ignored, and a row without always
// waits for Ready. Check-box rows store 1 or 0. Other rows convert the control's text with
// StrToInt; on failure they show the error and store nothing.
void SettingsHandlers::RunPlainOption(int index) {
    const std::vector<OptionRow>& rows = PlainOptionRows();
    if (index < 0 || index >= static_cast<int>(rows.size())) {
        return;
    }
    const OptionRow& row = rows[static_cast<std::size_t>(index)];
    if (!row.always && !Ready()) {
        return;
    }
    if (row.kind == OptionRow::Kind::CheckBox) {
        row.store(Checked(row.control) ? 1 : 0);
        return;
    }
    const Converted<int32_t> value = StrToInt(Text(row.control).toStdString());
    if (!value.ok) {
        ShowMessage(value.error, true);
        return;
    }
    row.store(value.value);
}

// There is no Ready check here; ticking the box disables every thermal control, and unticking
// enables them again.
void SettingsHandlers::DisableC2_CheckBoxClick() {
    const bool on = Checked("DisableC2_CheckBox");
    AP_INIState.bDisableSmartC2 = on ? 1 : 0;
    for (const char* name : kThermalControls) {
        SetEnabled(name, !on);
    }
}

void SettingsHandlers::PureCellRestore() {
    RestoreDefaultRatioButtonClick();
}

// When PureSLCRefused() is true, the box is unticked and the record cleared. A tick clears Pure
// TLC and Turbo in both the boxes and the records, so at most one of the three modes is set. The
// ratio is restored afterwards.
void SettingsHandlers::PureSLC_CBClick() {
    LogPrint("PureSLC_CBClick\n");
    if (!Ready()) {
        return;
    }
    if (PureSLCRefused()) {
        SetChecked("PureSLC_CB", false);
        AP_INIState.bEnPureSLC = 0;
        return;
    }
    const bool on = Checked("PureSLC_CB");
    AP_INIState.bEnPureSLC = on ? 1 : 0;
    if (on) {
        SetChecked("PureTLC_CB", false);
        SetChecked("TurboMode_CB", false);
        AP_INIState.bEnPureTLC = 0;
        AP_INIState.bEnTurboMode = 0;
    }
    PureCellRestore();
}

// Copies the UI into the records first. A tick disables the HSPD capacity edit and zeroes
// wHSPDCFixRation. An untick reads the HSPD block count; on a bad text the box goes back to the
// record, and bEnPureTLC stays unchanged. The count keeps its low 16 bits, so 70000 stores 4464.
void SettingsHandlers::PureTLC_CBClick() {
    if (!Ready() || !chain_.UpdateUI2Struct()) {
        return;
    }
    const bool on = Checked("PureTLC_CB");
    if (on) {
        SetEnabled("HSPDCapacity_LabEd", false);
        AP_INIState.wHSPDCFixRation = 0;
        SetChecked("PureSLC_CB", false);
        SetChecked("TurboMode_CB", false);
        AP_INIState.bEnPureSLC = 0;
        AP_INIState.bEnTurboMode = 0;
    } else {
        const Converted<int32_t> blocks = StrToInt(Text("HSPD_BLK_Qnty_LabEd").toStdString());
        if (!blocks.ok) {
            ShowMessage(blocks.error, true);
            SetChecked("PureTLC_CB", AP_INIState.bEnPureTLC != 0);
            return;
        }
        AP_INIState.wHSPDCFixRation = static_cast<uint16_t>(blocks.value);
        SetEnabled("HSPDCapacity_LabEd", true);
    }
    AP_INIState.bEnPureTLC = on ? 1 : 0;
    PureCellRestore();
}

void SettingsHandlers::TurboMode_CBClick() {
    if (!Ready()) {
        return;
    }
    const bool on = Checked("TurboMode_CB");
    AP_INIState.bEnTurboMode = on ? 1 : 0;
    if (on) {
        SetChecked("PureSLC_CB", false);
        SetChecked("PureTLC_CB", false);
        AP_INIState.bEnPureSLC = 0;
        AP_INIState.bEnPureTLC = 0;
    }
    PureCellRestore();
}

void SettingsHandlers::PureMLC_CBClick() {
    if (!Ready()) {
        return;
    }
    if (!PureMLCApplies()) {
        // The box follows the record, or the next transfer would store the refused tick.
        SetChecked("PureMLC_CB", AP_INIState.bEnPureMLC != 0);
        return;
    }
    ApplyPureMLC(Checked("PureMLC_CB"));
    chain_.UpdateStruct2UI();
    chain_.CheckBeforeExecute(0);
}

// The third filter edit shows "RAID" while virtual-die RAID is on and is empty otherwise.
void SettingsHandlers::EnvieRaid_CBClick() {
    if (!Ready() || !chain_.UpdateUI2Struct()) {
        return;
    }
    const bool on = Checked("En_VD_CB");
    AP_INIState.bEnVirtualDieRaid = on ? 1 : 0;
    SetText("ParaFilterEdit_3", on ? "RAID" : "");
    PureCellRestore();
}

void SettingsHandlers::EnableTCG_ChBClick() {
    if (!Ready()) {
        return;
    }
    // TCG and device sleep exclude each other: ticking one unticks, disables and clears the other,
    // and unticking re-enables it. CheckOPALBin runs on the tick.
    const bool on = Checked("EnableTCG_ChB");
    AP_INIState.bEnOPAL = on ? 1 : 0;
    if (on) {
        chain_.CheckOPALBin();
        SetChecked("Enable_DS_ChB", false);
        SetEnabled("Enable_DS_ChB", false);
        AP_INIState.enDeviceSleep = 0;
    } else {
        SetEnabled("Enable_DS_ChB", true);
    }
}

void SettingsHandlers::Enable_DS_ChBClick() {
    if (!Ready()) {
        return;
    }
    const bool on = Checked("Enable_DS_ChB");
    AP_INIState.enDeviceSleep = on ? 1 : 0;
    if (on) {
        SetChecked("EnableTCG_ChB", false);
        SetEnabled("EnableTCG_ChB", false);
        AP_INIState.bEnOPAL = 0;
    } else {
        SetEnabled("EnableTCG_ChB", true);
    }
}

void SettingsHandlers::Enable_LED_CBoxClick() {
    SetEnabled("LED_GroupBox", Checked("Enable_LED_CBox"));
}

void SettingsHandlers::Enable_Pattern_CBoxClick() {
    SetEnabled("Pattern_GroupBox", Checked("Enable_Pattern_CBox"));
}

void SettingsHandlers::Default_thermal_RBClick() {
    // Every edit is converted first, so a bad text leaves every setting as it was.
    auto read = [&](const char* name) -> std::optional<uint8_t> {
        const Converted<int32_t> v = StrToInt(Text(name).toStdString());
        if (!v.ok) {
            ShowMessage(v.error, true);
            return std::nullopt;
        }
        // The value keeps its low 8 bits, so 300 stores 44.
        return static_cast<uint8_t>(v.value);
    };
    // The first ticked radio is used, in the order External, Internal, Default. With none ticked,
    // the three limits are neither read nor stored and ThermalSensorType stays as it was.
    std::optional<ThermalChoice> choice;
    if (Checked("External_thermal_RB")) {
        choice = ThermalChoice::External;
    } else if (Checked("Internal_thermal_RB")) {
        choice = ThermalChoice::Internal;
    } else if (Checked("Default_thermal_RB")) {
        choice = ThermalChoice::Default;
    }
    std::array<uint8_t, 3> limits{};
    if (choice) {
        const char* names[] = {"MaxThermal_LabEdit", "CurThermal_LabEdit", "MinThermal_LabEdit"};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto v = read(names[i]);
            if (!v) {
                return;
            }
            limits[i] = *v;
        }
    }
    std::array<uint8_t, 4> internal{};
    const char* internalNames[] = {"Internal_thermal_value_edit", "Internal_thermal_Maxvalue_edit",
                                   "Internal_thermal_Minvalue_edit", "Internal_thermal_Scale_edit"};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto v = read(internalNames[i]);
        if (!v) {
            return;
        }
        internal[i] = *v;
    }
    const auto* type = C<QComboBox>("External_type_CB");
    const int item = type != nullptr ? type->currentIndex() : -1;
    // The external sensor type is stored whenever the combo has a selection, even with no radio
    // ticked.
    if (item >= 0) {
        AP_FwSet.ExThermalSensorType = static_cast<uint8_t>(item);
    }
    if (choice) {
        // ThermalSensorTypeOf receives the combo index, which is -1 when there is no combo or no
        // selection.
        AP_FwSet.ThermalSensorType = static_cast<uint8_t>(ThermalSensorTypeOf(*choice, item));
        AP_INIState.bMaxThermal = limits[0];
        AP_INIState.bCurThermal = limits[1];
        AP_INIState.bMinThermal = limits[2];
    }
    AP_INIState.bInternalThermal = internal[0];
    AP_INIState.bInternalMaxThermal = internal[1];
    AP_INIState.bInternalMinThermal = internal[2];
    AP_INIState.bInternalScale = internal[3];
}

void SettingsHandlers::ProfileFile(bool dpd) {
    // lastFolder lasts across calls and starts at the program folder; it changes only after a file
    // was stored.
    static QString lastFolder;
    const QString folder = lastFolder.isEmpty() ? QString::fromStdString(platform::ProgramDir().string()) : lastFolder;
    const std::optional<QString> picked = OpenFileDialog(root_, "", folder, "RAW file(*.raw)|*.raw");
    if (!picked || picked->isEmpty()) {
        return;
    }
    const ProfileKind kind = dpd ? ProfileKind::MPDpd : ProfileKind::MPProfile;
    if (!StoreProfileFile(kind, picked->toStdString())) {
        return;
    }
    lastFolder = QString::fromStdString(std::filesystem::path(picked->toStdString()).parent_path().string());
    SetText(dpd ? "MPDpdEdit" : "MPProfileEdit", QString::fromStdString(ProfileFileName(kind)));
    chain_.UpdateStruct2UI();
}

void SettingsHandlers::LoadMPProfileButtonClick() {
    ProfileFile(false);
}

void SettingsHandlers::LoadMPDpdButtonClick() {
    ProfileFile(true);
}

void SettingsHandlers::SelectAllCheckBoxClick() {
    const bool on = Checked("SelectAllCheckBox");
    LogPrint(on ? "######### - SelectAllCheckBoxClick - Select all!\n"
                : "######### - SelectAllCheckBoxClick - Unselect all!\n");
    if (auto* list = C<QListWidget>("FunCheckListBox")) {
        // writingList_ is true during the ticking and false again before FunCheckListBoxClickCheck
        // runs.
        writingList_ = true;
        for (int i = 0; i < list->count(); ++i) {
            list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
        writingList_ = false;
    }
    FunCheckListBoxClickCheck();
}

void SettingsHandlers::EnCustomSMARTClick() {
    if (!Ready()) {
        return;
    }
    const bool on = Checked("EnCustomSMART");
    // After ApplyCustomSmart, the 05, C4 and C7 boxes all follow the custom box.
    ApplyCustomSmart(on);
    SetChecked("EnSMART05Chkbox", on);
    SetChecked("EnSMARTC4Chkbox", on);
    SetChecked("EnSMARTC7Chkbox", on);
}

void SettingsHandlers::AutoParaCheckBoxClick() {
    const bool on = Checked("AutoParaCheckBox");
    AP_INIState.EnAutoLoadPara = on ? 1 : 0;
    // The filter edit is enabled only while automatic loading is on.
    SetEnabled("ParaFilterEdit_1", on);
}

void SettingsHandlers::ParaFilterEdit_1Change() {
    settings::StoreText(AP_INIState.ParaFilter_String, Text("ParaFilterEdit_1").toStdString());
}

void SettingsHandlers::SetCurrentThresholdClick() {
    // Without the HID library, a message is shown and the dialog is not opened.
    if (platform::HidLibrary() == nullptr) {
        ShowMessage(platform::HidLibraryMissingMessage());
        return;
    }
    chain_.ShowCurrentThresholdDialog();
}

void SettingsHandlers::DramTypeComboBoxChange() {
    if (!Ready()) {
        return;
    }
    const auto* combo = C<QComboBox>("DramTypeComboBox");
    if (combo == nullptr || combo->currentIndex() < 0) {
        return;
    }
    AP_INIState.bDramProfile = static_cast<uint8_t>(combo->currentIndex());
    // The profile index is stored first, then Dram.ini is read from the resolved path.
    ReadDramIni(platform::ResolvePath("Dram.ini").string());
}

void SettingsHandlers::Intel_NandType_RGClick() {
    if (!Ready()) {
        return;
    }
    const auto* group = C<RadioGroup>("Intel_NandType_RG");
    const int item = group != nullptr ? group->ItemIndex() : -1;
    // Only items 0 and 1 are stored; any other index leaves the record as it was, but the bin
    // check still runs.
    if (item == 0 || item == 1) {
        AP_INIState.bIntelN28Type = static_cast<uint8_t>(item);
    }
    chain_.BinFileChkClick();
}

void SettingsHandlers::SATA_Para_CBClick() {
    if (!Ready()) {
        return;
    }
    const bool on = Checked("SATA_Para_CB");
    AP_INIState.bSATAPara_Customer = on ? 1 : 0;
    SetEnabled("SATA_Para_GP", on);
}

void SettingsHandlers::SW_THR_Auto_CBClick() {
    if (!Ready()) {
        return;
    }
    const bool on = Checked("SW_THR_Auto_CB");
    AP_INIState.EnSwThrAuto = on ? 1 : 0;
    SetEnabled("FW_SWL_LabEd", !on);
    SetEnabled("FW_SWECThreshold_LabEd", !on);
    chain_.BinFileChkClick();
    // The two edits are refilled from the record after BinFileChkClick has run.
    SetText("FW_SWL_LabEd", QString::number(AP_INIState.wSWLThreshold));
    SetText("FW_SWECThreshold_LabEd", QString::number(AP_INIState.wswith_ec_Threshold));
}

// This handler and SortingClick only log the click.
void SettingsHandlers::RDTClick() {
    LogPrint("RDTClick\n");
}

void SettingsHandlers::SortingClick() {
    LogPrint("SortingClick\n");
}

} // namespace settings::pages

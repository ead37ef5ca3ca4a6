// The flash choice and the interface and timing-set choice.
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/flash_geometry.h"
#include "settings/flash_list.h"
#include "settings/flash_timing.h"
#include "settings/pages/settings_handlers.h"
#include "zavuv/log.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace settings::pages {

// FieldText reads the fixed-size TMCNote field as text.
void SettingsHandlers::ShowTimingNote() {
    SetText("TMCNote_String", QString::fromStdString(std::string(settings::FieldText(AP_FwSet.TMCNote))));
}

// Applies the vendor and type choice. The flash record is FlashVendorStart[vendor] + type, bounded
// by nFlashCount and kMaxFlashRecords; any bad index returns without a change. A nested call while
// this one runs is logged and ignored. The steps then run in a fixed order: UI to records, global
// parameters, records to UI, and then the parameter file, function list, bin check, interface and
// timing, ratio restore and final check.
void SettingsHandlers::FlashInfoChange() {
    if (inFlashInfoChange_) {
        LogPrint("FlashInfoChange: called again while it runs, ignored\n");
        return;
    }
    const auto* vendor = C<QComboBox>("FlashVendorComboBox");
    const auto* type = C<QComboBox>("FlashTypeComboBox");
    if (vendor == nullptr || type == nullptr) {
        return;
    }
    const int vendorIndex = vendor->currentIndex();
    const int typeIndex = type->currentIndex();
    if (vendorIndex < 0 || vendorIndex >= nFlashVendorCount || vendorIndex >= kMaxFlashVendors || typeIndex < 0) {
        return;
    }
    const int record = FlashVendorStart[static_cast<std::size_t>(vendorIndex)] + typeIndex;
    if (record >= nFlashCount || record >= kMaxFlashRecords) {
        return;
    }
    inFlashInfoChange_ = true;
    // Leave clears the flag on every return, including the early return when the UI transfer
    // fails.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inFlashInfoChange_};

    const auto* channel = C<QComboBox>("FlashChannelComboBox");
    const auto* bank = C<QComboBox>("FlashBankComboBox");
    const QString status = QString("[%1]Flash: %2, Channel: %3, Bank: %4")
                               .arg(AP_INIState.bChiprevision)
                               .arg(QString::fromStdString(std::string(
                                   settings::FieldText(FlashTable[static_cast<std::size_t>(record)].FlashUniName))))
                               .arg(channel != nullptr ? channel->currentText() : QString())
                               .arg(bank != nullptr ? bank->currentText() : QString());
    SetText("StatusBar1Panel0", status);

    // Each chain_.Step call names the stage that follows it.
    chain_.Step("UpdateUI2Struct");
    // If the UI cannot be copied into the records, nothing that follows runs.
    if (!chain_.UpdateUI2Struct()) {
        return;
    }
    chain_.Step("ChangeGlobalParameter");
    ChangeGlobalParameter();
    chain_.Step("UpdateStruct2UI");
    chain_.UpdateStruct2UI();
    // The parameter file is re-read, and the ratio restored, only once Ready() is true.
    if (Ready()) {
        chain_.Step("ReadParaIni");
        chain_.ReadParaIni();
    }
    chain_.Step("FunCheckListBoxClickCheck");
    FunCheckListBoxClickCheck();
    chain_.Step("BinFileChkClick");
    chain_.BinFileChkClick();
    chain_.Step("SetFIandTMC");
    SetFIandTMC();
    if (Ready()) {
        chain_.Step("RestoreDefaultRatioButtonClick");
        RestoreDefaultRatioButtonClick();
    }
    chain_.Step("CheckBeforeExecute");
    chain_.CheckBeforeExecute(0);
}

void SettingsHandlers::ChangeGlobalParameter() {
    // Calls the global ChangeGlobalParameter for the flash view, then shows it in the plane combo,
    // the detail memo and three labels.
    const FlashChoiceView view = ::ChangeGlobalParameter();
    if (auto* planes = C<QComboBox>("PlaneComboBox")) {
        planes->setCurrentIndex(view.planeIndex);
    }
    if (auto* memo = C<QPlainTextEdit>("FlashDetailMemo")) {
        memo->clear();
        for (const std::string& line : view.lines) {
            memo->appendPlainText(QString::fromStdString(line));
        }
    }
    const char* labels[] = {"Flashinfo_Label1", "Flashinfo_Label2", "Flashinfo_Label3"};
    for (std::size_t i = 0; i < 3; ++i) {
        // view.lines must hold at least three lines for these labels.
        SetText(labels[i], QString::fromStdString(view.lines[i]));
    }
}

void SettingsHandlers::SetFIandTMC() {
    // InterfaceItemFromRecords runs even without the combo; only its returned index is then
    // unused.
    if (auto* fi = C<QComboBox>("FIComboBox")) {
        fi->setCurrentIndex(InterfaceItemFromRecords());
    } else {
        InterfaceItemFromRecords();
    }
    if (auto* timing = C<QComboBox>("SelectTMCType_CB")) {
        timing->setCurrentIndex(AP_FwSet.Set_Timingmode);
    }
    ReadTimingSection();
    ShowTimingNote();
    chain_.BinFileChkClick();
}

void SettingsHandlers::FIComboBoxChange() {
    const auto* fi = C<QComboBox>("FIComboBox");
    if (fi != nullptr) {
        ApplyInterfaceItem(fi->currentIndex());
    }
}

void SettingsHandlers::SelectTMCType_CBChange() {
    auto* timing = C<QComboBox>("SelectTMCType_CB");
    if (timing == nullptr || timing->currentIndex() < 0) {
        return;
    }
    // The combo is set to the set SelectTimingSet returns, which may differ from the one picked.
    const int mode = SelectTimingSet(timing->currentIndex());
    timing->setCurrentIndex(mode);
    ShowTimingNote();
    chain_.BinFileChkClick();
}

} // namespace settings::pages

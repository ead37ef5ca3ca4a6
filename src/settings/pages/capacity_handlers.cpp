// "Set" and "Restore" of the capacity box.
#include "records/records.h"
#include "settings/capacity_budget.h"
#include "settings/pages/settings_handlers.h"
#include "zavuv/log.h"

namespace settings::pages {

// Recomputes the defect-block ratio from the IDEMA edit. It checks the capacity section and copies
// the UI into the records first. Only a Stored outcome writes the capacity texts back and
// refreshes the whole UI. A Refused outcome returns before any box changes; every other outcome
// still shows the record's DefRatio.
void SettingsHandlers::CalcIDEMAtoRatioButtonClick() {
    LogPrint("CalcIDEMAtoRatio ButtonClick \n");
    if (!CheckCapacityParaSection()) {
        return;
    }
    if (!chain_.UpdateUI2Struct()) {
        return;
    }
    const CapacityOutcome out = CalcIDEMAtoRatio(Text("IDEMALabeledEdit").toStdString(), gDieMapChanging);
    // A message marked idleOnly is held back while a run is in progress; every other message is
    // shown at once.
    if (!out.message.empty() && !(out.idleOnly && chain_.RunInProgress())) {
        ShowMessage(out.message, out.errorBox);
    }
    if (out.status == CapacityStatus::Refused) {
        return;
    }
    if (out.status == CapacityStatus::Stored) {
        SetText("Capacity1024LabeledEdit", QString::fromStdString(out.budget.capacity1024));
        SetText("SLC_Capacity_Edit", QString::fromStdString(out.budget.capacity1024));
        SetText("Capacity1000LabeledEdit", QString::fromStdString(out.budget.capacity1000));
    }
    SetText("DefectBlockRatioLabeledEdit", QString::number(AP_INIState.DefRatio));
    if (out.status == CapacityStatus::Stored) {
        chain_.UpdateStruct2UI();
    }
    chain_.CheckBeforeExecute(0);
}

void SettingsHandlers::RestoreDefaultRatioButtonClick() {
    LogPrint("RestoreDefaultRatio ButtonClick \n");
    if (!chain_.UpdateUI2Struct()) {
        return;
    }
    chain_.ReadParaIni();
    const CapacityOutcome out = RestoreDefaultRatio();
    if (!out.message.empty()) {
        ShowMessage(out.message, out.errorBox);
    }
    if (out.status != CapacityStatus::Stored) {
        // BudgetRefused still refreshes the ratio box from the record; other failures leave every
        // box as it was.
        if (out.status == CapacityStatus::BudgetRefused) {
            SetText("DefectBlockRatioLabeledEdit", QString::number(AP_INIState.DefRatio));
        }
        return;
    }
    SetText("IDEMALabeledEdit", QString::fromStdString(out.budget.idemaText));
    SetText("DefectBlockRatioLabeledEdit", QString::number(AP_INIState.DefRatio));
    chain_.UpdateStruct2UI();
    // Ends by recomputing from the IDEMA text just restored, so the ratio follows the restored
    // capacity.
    CalcIDEMAtoRatioButtonClick();
}

} // namespace settings::pages

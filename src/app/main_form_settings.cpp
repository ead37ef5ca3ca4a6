// TMainForm: the settings-page operations (handed to the settings handlers) and the pre-run
// file and ratio check with its warning list.
#include "app/main_form.h"

#include "app/main_globals.h"
#include "dialogs/set_current_threshold_form.h"
#include "mprun/pre_run_checks.h"
#include "platform/paths.h"
#include "records/records.h"
#include "settings/pages/prompts.h"
#include "settings/para_ini.h"
#include "settings/settings_load.h"
#include "zavuv/log.h"

#include <QWidget>
#include <filesystem>

void TMainForm::FunCheckListBoxClickCheck() {
    handlers_->FunCheckListBoxClickCheck();
}
void TMainForm::SubPageControl() {
    handlers_->SubPageControl();
}
void TMainForm::ShowDieMapUI() {
    handlers_->ShowDieMapUI();
}
void TMainForm::ShowLunMapUI() {
    handlers_->ShowLunMapUI();
}
void TMainForm::SetDieReMapPara() {
    handlers_->SetDieReMapPara();
}
void TMainForm::CalcIDEMAtoRatioButtonClick() {
    handlers_->CalcIDEMAtoRatioButtonClick();
}
void TMainForm::RestoreDefaultRatioButtonClick() {
    handlers_->RestoreDefaultRatioButtonClick();
}
// Builds the pre-run check input from AP_INIState and gZQGlobal. download is true when test item
// 10 is enabled. toolMode 0 picks SysBinName under ProgramDir/SYS, and any other mode picks
// SortBinName under SORT. binPresent is false for an empty name or a path that is not a regular
// file, and the error_code overload keeps filesystem errors from throwing. For example, toolMode 1
// with SortBinName "a.bin" checks ProgramDir/SORT/a.bin.
BeforeExecuteInput BeforeExecuteFromSettings() {
    const AP_INIState_T& s = AP_INIState;
    BeforeExecuteInput in;
    in.download = s.enTestItemIndex[10] != 0;
    in.toolMode = s.bToolMode;
    const std::string bin = in.toolMode == 0 ? gZQGlobal.SysBinName : gZQGlobal.SortBinName;
    in.binPath = (platform::ProgramDir() / (in.toolMode == 0 ? "SYS" : "SORT") / bin).string();
    std::error_code ec;
    in.binPresent = !bin.empty() && std::filesystem::is_regular_file(in.binPath, ec);
    in.defPercentage = s.DefRatio;
    in.resPercentage = s.ResRatio;
    in.limitDefRatioRate = s.LimitDefRatioRate;
    in.diffRatioRange = s.DiffRatioRange;
    return in;
}

int TMainForm::CheckBeforeExecute(bool show) {
    const BeforeExecuteResult r = ::CheckBeforeExecute(BeforeExecuteFromSettings(), show);
    // The list holds this check's entries, then the firmware-file warnings of the last file
    // check, so the warning button and the dump show both.
    CheckErrorList.clear();
    for (const std::string& entry : r.errorList)
        CheckErrorList.append(QString::fromLocal8Bit(entry.c_str()));
    // A firmware warning that this check already listed is not added a second time.
    for (const QString& warning : binFileWarnings_)
        if (!CheckErrorList.contains(warning))
            CheckErrorList.append(warning);
    // The button's visibility changes only when the check reports it touched the warnings. The
    // button can then show even when only firmware-file warnings remain.
    if (r.warningTouched)
        if (auto* warn = findChild<QWidget*>("ExclamationMarkSpeedButton"))
            warn->setVisible(!CheckErrorList.isEmpty());
    // An empty message is neither logged nor shown, even when show is true.
    if (show && !r.message.empty()) {
        LogPrint("%s\n", r.message.c_str());
        settings::pages::MessageBox(this, "", QString::fromLocal8Bit(r.message.c_str()),
                                    settings::pages::PromptIcon::None);
    }
    return r.ok;
}

void TMainForm::FlashInfoChange() {
    handlers_->FlashInfoChange();
}
void TMainForm::EnCHCEMAP_CB() {
    handlers_->EnCHCEMAP_CB();
}

bool MainFormChain::UpdateUI2Struct() {
    return form_.UpdateUI2Struct();
}
void MainFormChain::UpdateStruct2UI() {
    form_.UpdateStruct2UI();
}
// The path comes from the form's paraIni_, not from the MP tool ini.
void MainFormChain::ReadParaIni() {
    ::ReadParaIni(form_.paraIni_.string());
}
void MainFormChain::BinFileChkClick() {
    form_.BinFileChkClick();
}
int MainFormChain::CheckBeforeExecute(int show) {
    return form_.CheckBeforeExecute(show != 0);
}
int MainFormChain::CheckOPALBin() {
    return form_.CheckOPALBin();
}
void MainFormChain::UpdateDrawPanel() {
    form_.UpdateDrawPanel();
}
void MainFormChain::ShowCurrentThresholdDialog() {
    // Without the dialog, nothing beyond the log line happens and no threshold changes.
    if (SetCurrentThresholdForm != nullptr)
        SetCurrentThresholdForm->exec();
    else
        LogPrint("######### - Current threshold window not created\n");
}
bool MainFormChain::InitDome() const {
    return g_InitDome != 0;
}
bool MainFormChain::RunInProgress() const {
    return form_.bRunInProgress != 0;
}
bool MainFormChain::GodMode() const {
    return g_bGodMode != 0;
}
bool MainFormChain::SettingsUnlocked() const {
    return g_bSettingsUnlocked != 0;
}

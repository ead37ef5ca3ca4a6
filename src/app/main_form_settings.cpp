// TMainForm: the settings-page, port and file-check operations whose work comes with later
// changes. Each logs its name and returns; the records and controls stay as they are, so a
// close saves the records as they were loaded.
#include "app/main_form.h"

#include "app/main_globals.h"
#include "dialogs/set_current_threshold_form.h"
#include "records/records.h"
#include "settings/para_ini.h"
#include "settings/settings_load.h"
#include "zavuv/log.h"

namespace {

void Pending(const char* name) {
    LogPrint("%s\n", name);
}

} // namespace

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
int TMainForm::CheckBeforeExecute() {
    Pending("CheckBeforeExecute");
    return 1;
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
void MainFormChain::ReadParaIni() {
    ::ReadParaIni(form_.paraIni_.string());
}
void MainFormChain::BinFileChkClick() {
    form_.BinFileChkClick();
}
int MainFormChain::CheckBeforeExecute(int show) {
    (void)show;
    return form_.CheckBeforeExecute();
}
int MainFormChain::CheckOPALBin() {
    return form_.CheckOPALBin();
}
void MainFormChain::UpdateDrawPanel() {
    form_.UpdateDrawPanel();
}
void MainFormChain::ShowCurrentThresholdDialog() {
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

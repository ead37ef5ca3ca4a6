// TMainForm: the settings-page, port and file-check operations whose work comes with later
// changes. Each logs its name and returns; the records and controls stay as they are, so a
// close saves the records as they were loaded.
#include "app/main_form.h"

#include "records/records.h"
#include "settings/settings_load.h"
#include "zavuv/log.h"

namespace {

void Pending(const char* name) {
    LogPrint("%s\n", name);
}

} // namespace

void TMainForm::UpdateUI2Struct() {
    Pending("UpdateUI2Struct");
}
void TMainForm::UpdateStruct2UI() {
    Pending("UpdateStruct2UI");
    ShowBackgroundTextColor();
}
void TMainForm::LockButtonClick() {
    Pending("LockButtonClick");
}
void TMainForm::SerialNum_StringEditChange() {
    Pending("SerialNum_StringEditChange");
}
void TMainForm::FunCheckListBoxClickCheck() {
    Pending("FunCheckListBoxClickCheck");
}
void TMainForm::SubPageControl() {
    Pending("SubPageControl");
}
void TMainForm::ShowDieMapUI() {
    Pending("ShowDieMapUI");
}
void TMainForm::ShowLunMapUI() {
    Pending("ShowLunMapUI");
}
void TMainForm::SetDieReMapPara() {
    Pending("SetDieReMapPara");
}
void TMainForm::CalcIDEMAtoRatioButtonClick() {
    Pending("CalcIDEMAtoRatioButtonClick");
}
void TMainForm::RestoreDefaultRatioButtonClick() {
    Pending("RestoreDefaultRatioButtonClick");
}
void TMainForm::CheckGDPBin() {
    Pending("CheckGDPBin");
}
void TMainForm::CheckCmdOpBin() {
    Pending("CheckCmdOpBin");
}
void TMainForm::CheckLDPCBin() {
    Pending("CheckLDPCBin");
}
int TMainForm::CheckOPALBin() {
    Pending("CheckOPALBin");
    return 1;
}
void TMainForm::CheckDummyBin() {
    Pending("CheckDummyBin");
}
void TMainForm::CheckRsaPubKeyBin() {
    Pending("CheckRsaPubKeyBin");
}
void TMainForm::BinFileChkClick() {
    Pending("BinFileChkClick");
}
int TMainForm::CheckBeforeExecute() {
    Pending("CheckBeforeExecute");
    return 1;
}

// The flash choice of the settings applied to the records (the page refresh comes with the
// settings pages).
void TMainForm::FlashInfoChange() {
    LogPrint("FlashInfoChange\n");
    int paraResult = 0;
    ApplyFlashPart(paraIni_, paraResult);
}

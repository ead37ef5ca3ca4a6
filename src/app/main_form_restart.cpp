// K 1 - K 3: restart the MP run from the settings, or from the settings and firmware image a
// drive keeps in its loader block.
#include "app/main_form.h"
#include "zavuv/log.h"

void TMainForm::K1_BtnClick() {
    LogPrint("######### - K1\n");
}

void TMainForm::K2_BtnClick() {
    LogPrint("######### - K2\n");
}

void TMainForm::K3_BtnClick() {
    LogPrint("######### - K3\n");
}

#include "app/dialog_openers.h"

#include "app/port_probe.h"
#include "dialogs/flash_detect_info_form.h"
#include "dialogs/ini_setting_form.h"
#include "dialogs/options_form.h"
#include "dialogs/nand_sweep_result_form.h"
#include "mprun/flash_auto_detect.h"
#include "results/window/rdt_detail_form.h"
#include "zavuv/log.h"

namespace {

DialogOpeners StandIns() {
    DialogOpeners d;
    d.options = [](QWidget*) {
        if (OptionsForm != nullptr)
            OptionsForm->exec();
        else
            LogPrint("######### - Options dialog not available\n");
    };
    d.iniSetting = [](QWidget*) {
        if (INISettingForm != nullptr)
            INISettingForm->exec();
        else
            LogPrint("######### - INI Setting dialog not available\n");
    };
    d.about = [](QWidget*, const AboutTexts& t) {
        LogPrint("######### - About: %s %s %s %s GDP %s Flash INI %s\n", t.title.c_str(), t.version.c_str(),
                 t.buildDate.c_str(), t.buildTime.c_str(), t.gdpVersion.c_str(), t.flashIniVersion.c_str());
    };
    d.errorMessage = [](QWidget*, const QStringList& lines) {
        LogPrint("######### - ErrorMessage dialog not available (%d lines)\n", static_cast<int>(lines.size()));
    };
    d.deviceInfo = [](QWidget*) { LogPrint("######### - DeviceInfo dialog not available\n"); };
    d.accessFlash = [](QWidget*, int port) {
        LogPrint("######### - Access flash dialog not available, port %d\n", port + 1);
    };
    // Without the dialog the operator gives no input: the candidate named by the parameter
    // page, else the first.
    d.flashDetectInfo = [](QWidget*) {
        if (FlashDetectInfoForm != nullptr) {
            FlashDetectInfoForm->exec(); // its close applies the choice
            return -1;
        }
        LogPrint("######### - FlashDetectInfo dialog not available: the detected part is taken\n");
        return DefaultFlashCandidate();
    };
    // The result window, modal, with the port's device lock for its reads.
    d.rdtDetail = [](QWidget* owner, int port, const QString& titlePrefix) {
        ShowRDTDetail(owner, port, titlePrefix, PortDeviceLock(port));
    };
    d.recovery = [](QWidget*, int port) {
        LogPrint("######### - RDT_INISetting dialog not available, port %d\n", port + 1);
    };
    d.dramTest = [](QWidget*) { LogPrint("######### - DRAMTest dialog not available\n"); };
    // The view made at start-up; without it (a window built alone) the grade is logged only.
    d.nandSweepResult = [](QWidget*, const mprun::NandSweepResult& r) {
        if (NandSweepResultForm == nullptr) {
            LogPrint("######### - NandSweepResult dialog not available (%s)\n", r.m_InterfaceText.c_str());
            return;
        }
        NandSweepResultForm->Fill(r);
        NandSweepResultForm->exec();
    };
    return d;
}

} // namespace

DialogOpeners& Dialogs() {
    static DialogOpeners openers = StandIns();
    return openers;
}

void ResetDialogOpeners() {
    Dialogs() = StandIns();
}

#include "app/dialog_openers.h"

#include "dialogs/about_form.h"
#include "dialogs/dram_test_form.h"
#include "mprun/flash_auto_detect.h"
#include "zavuv/log.h"

namespace {

DialogOpeners StandIns() {
    DialogOpeners d;
    d.options = [](QWidget*) { LogPrint("######### - Options dialog not available\n"); };
    d.iniSetting = [](QWidget*) { LogPrint("######### - INI Setting dialog not available\n"); };
    d.about = [](QWidget*, const AboutTexts& t) {
        if (AboutForm == nullptr) {
            LogPrint("######### - About window not created\n");
            return;
        }
        AboutForm->sTitle = t.title;
        AboutForm->sVersion = t.version;
        AboutForm->sBuildDate = t.buildDate;
        AboutForm->sBuildTime = t.buildTime;
        AboutForm->sReleaseTo = t.releaseTo;
        AboutForm->sGDPVersion = t.gdpVersion;
        AboutForm->sFlashINIVersion = t.flashIniVersion;
        AboutForm->exec();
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
        LogPrint("######### - FlashDetectInfo dialog not available: the detected part is taken\n");
        return DefaultFlashCandidate();
    };
    d.rdtDetail = [](QWidget*, int port, const QString& titlePrefix) {
        LogPrint("######### - RDTDetail dialog not available, port %d (%s)\n", port + 1,
                 titlePrefix.toLocal8Bit().constData());
    };
    d.recovery = [](QWidget*, int port) {
        LogPrint("######### - RDT_INISetting dialog not available, port %d\n", port + 1);
    };
    d.dramTest = [](QWidget*) {
        if (DRAMTestForm != nullptr)
            DRAMTestForm->exec();
        else
            LogPrint("######### - DRAM test window not created\n");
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

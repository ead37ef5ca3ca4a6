#include "app/dialog_openers.h"

#include "app/main_globals.h"
#include "app/station_claim.h"
#include "dialogs/about_form.h"
#include "dialogs/access_flash_form.h"
#include "dialogs/device_info_form.h"
#include "dialogs/dram_test_form.h"
#include "dialogs/error_message_form.h"
#include "dialogs/flash_detect_info_form.h"
#include "dialogs/ini_setting_form.h"
#include "dialogs/nand_sweep_result_form.h"
#include "dialogs/options_form.h"
#include "dialogs/recovery_form.h"
#include "mprun/flash_auto_detect.h"
#include "results/window/rdt_detail_form.h"
#include "settings/pages/prompts.h"
#include "zavuv/log.h"

namespace {

// A device dialog holds its port for as long as it is open; nothing when another action holds
// the port or the station (the refusal told).
std::optional<platform::OwnerClaim> HoldPort(QWidget* owner, platform::Action a, int port) {
    const int ports[] = {port};
    return app::ClaimPortsOrTell(owner, a, ports);
}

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
    // Mode 1: the memo is emptied and takes the warning lines; mode 2 builds its own.
    d.errorMessage = [](QWidget*, const QStringList& lines) {
        TErrorMessageForm* form = ErrorMessageForm;
        if (form == nullptr)
            return;
        form->FormClose();
        if (g_ErrorFormMode == 1)
            for (const QString& line : lines)
                form->AddLine(line);
        form->exec();
    };
    d.deviceInfo = [](QWidget* owner) {
        const auto claim = HoldPort(owner, platform::Action::DeviceInfo, g_nSelectedPort - 1);
        if (claim && DeviceInfoForm != nullptr)
            DeviceInfoForm->exec();
    };
    d.accessFlash = [](QWidget* owner, int port) {
        if (port < 0 || port > 127)
            return;
        const auto claim = HoldPort(owner, platform::Action::FlashAccess, port);
        if (!claim || AccessFlashForm == nullptr)
            return;
        AccessFlashForm->bInstanceAccessFlash = static_cast<uint8_t>(port);
        AccessFlashForm->exec();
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
    // The result window, modal, with the port's device lock for its reads (the caller holds
    // the station for the retrieval).
    d.rdtDetail = [](QWidget* owner, int port, const QString& titlePrefix) {
        ShowRDTDetail(owner, port, titlePrefix, platform::PortDeviceLock(port));
    };
    d.recovery = [](QWidget* owner, int port) {
        const auto claim = HoldPort(owner, platform::Action::Recovery, port);
        if (!claim || RDT_INISettingForm == nullptr)
            return;
        g_nSelectedPort = port + 1;
        RDT_INISettingForm->exec();
    };
    // The view made at start-up; without it (a window built alone) the grade is logged only.
    d.nandSweepResult = [](QWidget*, const mprun::NandSweepResult& r) {
        if (NandSweepResultForm == nullptr) {
            LogPrint("######### - NandSweepResult dialog not available (%s)\n", r.m_InterfaceText.c_str());
            return;
        }
        NandSweepResultForm->Fill(r);
        NandSweepResultForm->exec();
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

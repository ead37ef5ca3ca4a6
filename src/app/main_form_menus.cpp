// TMainForm: the File, Tools and Help commands, the per-port "?" and "CFT" buttons, the
// warning button, the flash-type box's "Go to" and the identifier boxes' handlers.
#include "app/about_texts.h"
#include "app/action_runner.h"
#include "app/desktop_opener.h"
#include "app/dialog_openers.h"
#include "app/log_cleanup.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "app/result_files_at_start.h"
#include "app/station_claim.h"
#include "mprun/result_files_journal.h"
#include "platform/paths.h"
#include "records/ap_flash.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/flash_list.h"
#include "settings/pages/labeled_edit.h"
#include "settings/pages/prompts.h"
#include "settings/settings_save.h"
#include "zavuv/firmware_load.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace pages = settings::pages;

void TMainForm::ConnectCommands() {
    ConnectMenuCommands();
    ConnectLayoutControls();
    ConnectAutoDetect();
    ConnectEngineering();
    ConnectSweepAndRestart();
    ConnectSortResultPanel();
}

void TMainForm::ConnectMenuCommands() {
    const auto action = [this](const char* name, void (TMainForm::*handler)()) {
        if (auto* a = findChild<QAction*>(QString::fromUtf8(name)))
            connect(a, &QAction::triggered, this, handler);
    };
    action("OpenZQMPTOOLini", &TMainForm::OpenZQMPTOOLiniClick);
    action("OpenFlashini", &TMainForm::OpenFlashiniClick);
    action("LoadFlashini", &TMainForm::LoadFlashiniClick);
    action("OpenLogFolder", &TMainForm::OpenLogFolderClick);
    action("ClearLogFiles", &TMainForm::ClearLogFilesClick);
    action("MainMenuExit", &TMainForm::MainMenuExitClick);
    action("Options", &TMainForm::OptionsClick);
    action("INISetting", &TMainForm::INISettingClick);
    action("About", &TMainForm::AboutClick);
    action("DumpLogs", &TMainForm::DumpLogsClick);
    action("GotoMenuItem", &TMainForm::GotoClick);
    if (auto* reset = findChild<QAbstractButton*>("ResetYieldButton"))
        connect(reset, &QAbstractButton::clicked, this, &TMainForm::ResetYieldButtonClick);
    for (int p = 0; p < app::kPortCount; ++p) {
        const auto i = static_cast<std::size_t>(p);
        if (PortBitBtn[i] != nullptr)
            connect(PortBitBtn[i], &QAbstractButton::clicked, this, [this, p] { StyleBitBtnClick(p); });
        if (StyleCFTBtn[i] != nullptr)
            connect(StyleCFTBtn[i], &QAbstractButton::clicked, this, [this, p] { StyleCFTBtnClick(p); });
        if (PortLEditWWN[i] != nullptr)
            WatchEvent(PortLEditWWN[i], QEvent::MouseButtonDblClick,
                       [] { LogPrint("######### - StyleWWNLEditDblClick\n"); });
        // A port's SN edit and the template edit have a double-click handler that does nothing.
    }
    if (auto* warn = findChild<QAbstractButton*>("ExclamationMarkSpeedButton"))
        connect(warn, &QAbstractButton::clicked, this, &TMainForm::ExclamationMarkSpeedButtonClick);
    if (auto* flashType = findChild<QComboBox*>("FlashTypeComboBox")) {
        flashType->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(flashType, &QWidget::customContextMenuRequested, this, &TMainForm::FlashTypeComboBoxContextPopup);
    }
    if (auto* sn = findChild<QComboBox*>("SNInputComboBox"))
        connect(sn, &QComboBox::currentIndexChanged, this, &TMainForm::SNInputComboBoxChange);
    if (auto* uid = findChild<QComboBox*>("UIDInputComboBox"))
        connect(uid, &QComboBox::currentIndexChanged, this, &TMainForm::UIDInputComboBoxChange);
    for (int n = 1; n <= 16; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        const auto snClick = [] { LogPrint("######### - Device1_SNSubLabelDblClick\n"); };
        if (DeviceSNEdit[i] != nullptr) {
            WatchEvent(DeviceSNEdit[i], QEvent::MouseButtonDblClick, snClick);
            if (auto* e = qobject_cast<pages::LabeledEdit*>(DeviceSNEdit[i]); e != nullptr && e->EditLabel() != nullptr)
                WatchEvent(e->EditLabel(), QEvent::MouseButtonDblClick, snClick);
        }
        if (DeviceWWNEdit[i] != nullptr)
            WatchEvent(DeviceWWNEdit[i], QEvent::MouseButtonDblClick,
                       [] { LogPrint("######### - Device_WWNSubLabelDblClick\n"); });
        // What the operator types or scans into a device box is its slot's entry, which the
        // redraw shows and a run with BarCodeInputMode 2 takes; a box holds no more than its entry.
        const auto store = [](QLineEdit* edit, auto& entry) {
            if (edit == nullptr)
                return;
            edit->setMaxLength(static_cast<int>(sizeof entry - 1));
            QObject::connect(edit, &QLineEdit::textEdited, edit, [&entry](const QString& text) {
                settings::StoreText(entry, text.toLocal8Bit().toStdString());
            });
        };
        store(DeviceSNEdit[i], AP_INIState.sDeviceSerialNum[i]);
        store(DeviceWWNEdit[i], AP_INIState.sDeviceWWN[i]);
    }
}

void TMainForm::OpenZQMPTOOLiniClick() {
    OpenWithDesktop(sMPToolIni);
}

void TMainForm::OpenFlashiniClick() {
    OpenWithDesktop(sFlashIni);
}

void TMainForm::OpenLogFolderClick() {
    OpenWithDesktop(sLogPath);
}

void TMainForm::LoadFlashiniClick() {
    // The flash list feeds what every port uses: no run starts beneath the file dialog.
    const std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::LoadFlashIni);
    if (!claim)
        return;
    if (flashIniFolder_.isEmpty())
        flashIniFolder_ = QString::fromStdString(platform::ProgramDir().string());
    const std::optional<QString> chosen =
        pages::OpenFileDialog(this, QString(), flashIniFolder_, QStringLiteral("INI file(*.ini)|*.ini"));
    if (!chosen)
        return;
    const std::string file = chosen->toStdString();
    if (LoadFlashList(file, nFlashVendorCount, nFlashCount) == 0) {
        pages::MessageBox(this, "Error",
                          QString::asprintf("Please make sure the flash file %s format correct!\n",
                                            QFileInfo(*chosen).fileName().toLocal8Bit().constData()),
                          pages::PromptIcon::Error);
        LoadFlashList(sFlashIni, nFlashVendorCount, nFlashCount);
        return;
    }
    gZQGlobal.FlashIniVersion = gFlashIniVer;
    sFlashIni = file;
    FlashInfoChange();
}

void TMainForm::ClearLogFilesClick() {
    if (!pages::Question(this, "Warning", "Are you sure you want to delete all log files?"))
        return;
    const char* home = std::getenv("HOME");
    const LogCleanupResult r = ClearLogFolder(sLogPath, home != nullptr ? home : "");
    if (r.refused) {
        pages::MessageBox(this, "Warning", QString::fromStdString(r.message), pages::PromptIcon::Warning);
        return;
    }
    ResetYieldButtonClick();
}

std::filesystem::path TMainForm::YieldFile() const {
    return !yieldFileRefusal_.empty() ? std::filesystem::path()
                                      : std::filesystem::path(sLogPath + mprun::kYieldFileName);
}

// Reset: the yield counters and DRVSSD.log back to 0 / 0, written as the run writes them.
// Refused while an action holds the station (a run's end counts and writes them); the files
// are written off the UI thread meanwhile.
void TMainForm::ResetYieldButtonClick() {
    const std::optional<platform::OwnerClaim> claim = app::ClaimPortsOrTell(this, platform::Action::ResetYield, {});
    if (!claim)
        return;
    const std::filesystem::path yield = sLogPath + mprun::kYieldFileName;
    mprun::YieldReset r;
    std::string setAside;
    app::RunOffUiThread([&] {
        // A journal that is not the station's own is set aside first, as a start does.
        setAside = app::CompleteResultFilesAtStart(platform::ProgramDir(), sLogPath);
        r = mprun::ResetYieldCounters(yield, platform::ProgramDir() / mprun::kResultFilesJournal);
    });
    if (!setAside.empty())
        pages::MessageBox(this, "Warning", QString::fromStdString(setAside), pages::PromptIcon::Warning);
    if (!r.reset) {
        LogPrint("######### - Reset: %s; the yield counters stay\n", r.problem.c_str());
        pages::MessageBox(this, "Error", QString::fromStdString("The yield counters are not reset: " + r.problem),
                          pages::PromptIcon::Error);
        return;
    }
    if (!r.journalKept.empty())
        LogPrint("######### - Reset: the journal of an earlier run's files stays for the next start (%s); it "
                 "counts from 0 now\n",
                 r.journalKept.c_str());
    AP_INIState.totalCount = 0;
    AP_INIState.passCount = 0;
    ShowYieldCount();
    // A file that was not used at start holds the counters once it is written whole.
    if (r.saved)
        yieldFileRefusal_.clear();
    if (!r.saved)
        pages::MessageBox(this, "Error", QString::asprintf("The \"%s\" file cannot be written!\n", yield.c_str()),
                          pages::PromptIcon::Error);
}

void TMainForm::MainMenuExitClick() {
    close();
}

// The two settings dialogs change what every port uses: each holds the station from the save
// before it opens until it closes (no START, automatic start or remote record meanwhile).
void TMainForm::OptionsClick() {
    const std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::Options);
    if (!claim)
        return;
    settings::SaveSettingsToIni(sMPToolIni);
    Dialogs().options(this);
}

void TMainForm::INISettingClick() {
    const std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::IniSetting);
    if (!claim)
        return;
    settings::SaveSettingsToIni(sMPToolIni);
    Dialogs().iniSetting(this);
}

void TMainForm::AboutClick() {
    Dialogs().about(this, MakeAboutTexts(gZQGlobal.GdpVersion, gZQGlobal.FlashIniVersion));
}

void TMainForm::StyleBitBtnClick(int port) {
    if (port < 0 || port >= app::kPortCount)
        return;
    g_nSelectedPort = port + 1;
    if (g_nChipConnectedNum == 0 || gPortDevInfo[port].nPortChipConnect == 0)
        return;
    if (gPortDevInfo[port].nErrorCode != 0) {
        g_ErrorFormMode = 2;
        Dialogs().errorMessage(this, {});
    } else {
        Dialogs().deviceInfo(this);
    }
}

void TMainForm::StyleCFTBtnClick(int port) {
    if (port < 0 || port >= app::kPortCount)
        return;
    int loaded = 0;
    {
        // The port is ours before the image is checked or a command goes out; the flash
        // access dialog takes it over below (nothing runs in between on this thread).
        const int ports[] = {port};
        const std::optional<platform::OwnerClaim> claim = app::ClaimPortsOrTell(this, platform::Action::Cft, ports);
        if (!claim)
            return;
        CheckGDPBin();
        const std::lock_guard<platform::PortDeviceMutex> lock(platform::PortDeviceLock(port));
        std::vector<uint8_t> init(kGdpInitBlockSize, 0);
        loaded = VP_LoadGDP(static_cast<uint8_t>(port), init, nullptr, 0);
    }
    if (loaded != 1) {
        LogPrint("LoadGDP Fail\n");
        pages::MessageBox(this, "Error", QString::asprintf("Port(%d): the GDP program could not be loaded.", port + 1),
                          pages::PromptIcon::Error);
        return;
    }
    Dialogs().accessFlash(this, port);
}

void TMainForm::ExclamationMarkSpeedButtonClick() {
    g_ErrorFormMode = 1;
    Dialogs().errorMessage(this, CheckErrorList);
}

void TMainForm::FlashTypeComboBoxContextPopup(const QPoint& at) {
    auto* popup = findChild<QMenu*>("PopupMenu1");
    auto* flashType = findChild<QComboBox*>("FlashTypeComboBox");
    if (popup != nullptr && flashType != nullptr)
        popup->popup(flashType->mapToGlobal(at));
}

// The flash list opens in the desktop's editor; the selected part's full name goes to the
// clipboard for the editor's search (no key strokes are sent to whatever has the focus).
void TMainForm::GotoClick() {
    OpenWithDesktop(sFlashIni);
    const std::string name(settings::FieldText(AP_FlashSet.FlashFullName));
    if (QClipboard* clip = QApplication::clipboard())
        clip->setText(QString::fromLocal8Bit(name.c_str()));
}

// Settings handlers: a change made while the pages are being filled is not a change.
void TMainForm::SNInputComboBoxChange() {
    if (g_InitDome != 0)
        UpdateUI2Struct();
}

void TMainForm::UIDInputComboBoxChange() {
    if (g_InitDome != 0)
        UpdateUI2Struct();
}

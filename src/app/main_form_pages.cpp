// TMainForm: the settings pages bound to the records (both transfers and the refresh),
// saving and loading the settings, the settings lock and the serial-number handlers.
#include "app/action_runner.h"
#include "app/main_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <cstring>

#include "app/main_globals.h"
#include "app/port_panel_widget.h"
#include "app/station_claim.h"
#include "dialogs/ini_setting_form.h"
#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/mp_fw_lists.h"
#include "settings/mptool_ini.h"
#include "settings/notifier.h"
#include "settings/pages/labeled_edit.h"
#include "settings/pages/page_bindings.h"
#include "settings/pages/page_refresh.h"
#include "settings/pages/page_transfer.h"
#include "settings/pages/prompts.h"
#include "settings/pages/settings_lock_ui.h"
#include "settings/pages/settings_password.h"
#include "settings/para_ini.h"
#include "settings/serial_mask.h"
#include "settings/settings_lock.h"
#include "settings/settings_save.h"
#include "zavuv/ini_engine.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

namespace pages = settings::pages;

namespace {

// The explicit length means the view needs no terminating NUL.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// This is the filter string given to the open and save dialogs, in the form "description|pattern".
const QString kIniFilter = QStringLiteral("INI file(*.ini)|*.ini");

// Handlers the settings transfers run by name: a programmatic write that must run its
// handler (settings/page_handler_rules.h) and the window operations of the refresh.
using Handler = void (TMainForm::*)();
struct NamedHandler {
    std::string_view name;
    Handler handler;
};
// RunSettingsHandler searches this table first by exact name, so an entry here runs even when
// handlers_ knows the same name.
const NamedHandler kNamedHandlers[] = {
    {"SNLengthSpinEditChange", &TMainForm::SNLengthSpinEditChange},
    {"SN_BarCode_CBClick", &TMainForm::SN_BarCode_CBClick},
    {"WWN_BarCode_CBClick", &TMainForm::WWN_BarCode_CBClick},
    {"ShowBackgroundTextColor", &TMainForm::ShowBackgroundTextColor},
    {"FlashInfoChange", &TMainForm::FlashInfoChange},
};

// A file name with the dialog's default extension when it has none.
QString WithIniExtension(const QString& file) {
    // A name without a suffix gets one: "dir/setup" becomes "dir/setup.ini", while "dir/setup.txt"
    // and "dir/setup.INI" stay as they are.
    return QFileInfo(file).suffix().isEmpty() ? file + ".ini" : file;
}

} // namespace

void TMainForm::RunSettingsHandler(std::string_view handler) {
    for (const auto& h : kNamedHandlers)
        if (h.name == handler) {
            (this->*h.handler)();
            return;
        }
    // A name found in neither this table nor handlers_ is only logged; nothing else happens.
    if (handlers_->RunHandler(handler))
        return; // one of the settings handlers (capacity, maps, items, options, flash)
    LogPrint("######### - no handler %s\n", std::string(handler).c_str());
}

void TMainForm::ConnectSettingsPages() {
    // The page bindings are installed before the buttons below are connected. Each control is
    // found by name, and a missing one is skipped.
    pages::InstallPageBindings(this);
    const auto onClick = [this](const char* name, Handler handler) {
        if (auto* b = findChild<QAbstractButton*>(QString::fromUtf8(name)))
            connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    const auto onAction = [this](const char* name, Handler handler) {
        if (auto* a = findChild<QAction*>(QString::fromUtf8(name)))
            connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    onAction("SaveINI", &TMainForm::SaveINIClick);
    onAction("LoadINI", &TMainForm::LoadINIClick);
    onClick("LoadIniButton", &TMainForm::LoadIniButtonClick);
    onClick("ExecuteButton", &TMainForm::ExecuteButtonClick);
    onClick("LoadPara_Btn", &TMainForm::LoadPara_BtnClick);
    onAction("SORTStatus", &TMainForm::SORTStatusClick);
    if (auto* t = findChild<QTimer*>("SortStatusTimer")) {
        // The interval is 40,000 ms, or 40 s. This code sets only the interval and the connection;
        // it does not start the timer.
        t->setInterval(40000);
        connect(t, &QTimer::timeout, this, &TMainForm::SortStatusTimerTimer);
    }
    if (auto* b = findChild<QAbstractButton*>("LockSpeedButton"))
        connect(b, &QAbstractButton::clicked, this, [this] { LockButtonClick(true); });
    onClick("En_EndSN_CB", &TMainForm::En_EndSN_CBClick);
    onClick("SN_BarCode_CB", &TMainForm::SN_BarCode_CBClick);
    onClick("WWN_BarCode_CB", &TMainForm::WWN_BarCode_CBClick);
    // The three radio buttons share one handler, which reads the pattern button's state itself.
    for (const char* name : {"SNBarcodeRadioButton", "SNPatternRadioButton", "SNBarcodeAndPatternRadioButton"})
        onClick(name, &TMainForm::SNBarcodeRadioButtonClick);
    for (const char* name : {"WWNBarcodeRadioButton", "WWNPatternRadioButton", "WWNBarcodeAndPatternRadioButton"})
        onClick(name, &TMainForm::WWNBarcodeRadioButtonClick);
    onClick("ClearSNWWNSpeedButton", &TMainForm::ClearSNWWNSpeedButtonClick);
    if (auto* spin = findChild<QSpinBox*>("SNLengthSpinEdit"))
        connect(spin, &QSpinBox::valueChanged, this, [this] { SNLengthSpinEditChange(); });
    if (auto* vendor = findChild<QComboBox*>("FlashVendorComboBox"))
        connect(vendor, &QComboBox::activated, this, [this] { UpdateFlashList(true); });
    pages::LogSettingsPasswordSource();
}

// ---- transfers ----

bool TMainForm::UpdateUI2Struct() {
    // A false result means the pages were not taken over, and SaveINIClick stops there.
    return pages::TransferPagesToRecords(this, [this](std::string_view h) { RunSettingsHandler(h); });
}

void TMainForm::UpdateStruct2UI() {
    pages::TransferRecordsToPages(
        this, [this](std::string_view h) { RunSettingsHandler(h); }, gZQGlobal.SortFwVersion);
}

void TMainForm::UpdateFWStruct2FWUI() {
    pages::TransferFirmwareRecordsToPages(this);
}

void TMainForm::UpdateFlashList(bool fromVendorCombo, int pendingIndex) {
    // The refresh flag is true for a vendor choice or a negative pendingIndex: (false, 3) passes
    // false and (false, -1) passes true.
    pages::RefreshFlashTypeList(
        this, [this](std::string_view h) { RunSettingsHandler(h); }, fromVendorCombo || pendingIndex < 0, pendingIndex,
        fromVendorCombo);
}

// ---- saving ----

bool TMainForm::SaveMPTINI() {
    // The firmware lists are rebuilt from the current bank and channel, so the written file holds
    // lists that match the flash settings.
    settings::RebuildMPFwLists(AP_INIState, AP_FlashSet.ucBank, AP_FlashSet.ucChannel);
    return settings::SaveSettingsToIni(sMPToolIni);
}

// Save INI and Load INI hold the station while their file dialog is open and the settings are
// saved or reloaded (no START, automatic start or remote record meanwhile).
void TMainForm::SaveINIClick() {
    const std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::SaveIni);
    if (!claim)
        return;
    // The records are taken from the pages before the dialog opens. Cancelling the dialog later
    // keeps those records but writes no file.
    if (!UpdateUI2Struct())
        return;
    settings::RebuildMPFwLists(AP_INIState, AP_FlashSet.ucBank, AP_FlashSet.ucChannel);
    // The first dialog opens in the program folder; after that it opens where the last file was
    // saved.
    if (saveIniFolder_.isEmpty())
        saveIniFolder_ = Q(platform::ProgramDir().string());
    const auto chosen = pages::SaveFileDialog(this, QString(), saveIniFolder_, kIniFilter);
    if (!chosen)
        return;
    const QString file = WithIniExtension(*chosen);
    saveIniFolder_ = QFileInfo(file).absolutePath();
    // sMPToolIni switches to the new file before the write, so later saves also go to it.
    sMPToolIni = file.toStdString();
    settings::SaveSettingsToIni(sMPToolIni);
    // The chosen file is the one in use from now on: the INI editor's changes go to it.
    if (INISettingForm != nullptr)
        INISettingForm->LoadINIToTreeView(sMPToolIni);
}

// ---- loading ----

struct TMainForm::LoadedSettings {
    std::string path;
    QString shownName;
    QString shownPath;
    QString crcText;
    // The snapshot owns its copy of the records, which RestoreLoadedSettings commits back.
    std::unique_ptr<MPToolIniRecords> records;
    std::string mainText;
    std::string logPath;
    std::string backGroundText;
    std::string backGroundTextColor;
    std::string backGroundColor;
    std::string customTitle;
};

// The path, the shown INI name and tooltip, the CRC text, the records, the main text and the five
// path and appearance strings are copied before a reload replaces them.
std::shared_ptr<const TMainForm::LoadedSettings> TMainForm::KeepLoadedSettings() const {
    auto kept = std::make_shared<LoadedSettings>();
    kept->path = sMPToolIni;
    if (const auto* e = Control<pages::LabeledEdit>("INIFileLabeledEdit")) {
        kept->shownName = e->text();
        kept->shownPath = e->toolTip();
    }
    if (const auto* l = Control<QLabel>("CRC32Label"))
        kept->crcText = l->text();
    kept->records = MPToolIniRecords::FromGlobals();
    kept->mainText = IniGetMainText();
    kept->logPath = sLogPath;
    kept->backGroundText = sBackGroundText;
    kept->backGroundTextColor = sBackGroundTextColor;
    kept->backGroundColor = sBackGroundColor;
    kept->customTitle = sCustomTitle;
    return kept;
}

// A refused reload leaves the settings in force as they were, so that the close saves them
// into the file they came from and not into the refused one.
void TMainForm::RestoreLoadedSettings(const LoadedSettings& kept) {
    // The path is restored first, so the log line below names the file whose settings are back.
    sMPToolIni = kept.path;
    if (auto* e = Control<pages::LabeledEdit>("INIFileLabeledEdit")) {
        e->setText(kept.shownName);
        e->setToolTip(kept.shownPath);
    }
    if (auto* l = Control<QLabel>("CRC32Label"))
        l->setText(kept.crcText);
    kept.records->CommitToGlobals();
    IniRestoreMainText(kept.mainText);
    sLogPath = kept.logPath;
    sBackGroundText = kept.backGroundText;
    sBackGroundTextColor = kept.backGroundTextColor;
    sBackGroundColor = kept.backGroundColor;
    sCustomTitle = kept.customTitle;
    LogPrint("Read INI refused: the settings of %s stay in force\n", sMPToolIni.c_str());
}

void TMainForm::LoadINIClick() {
    const std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::LoadIni);
    if (!claim)
        return;
    if (loadIniFolder_.isEmpty())
        loadIniFolder_ = Q(platform::ProgramDir().string());
    const auto chosen = pages::OpenFileDialog(this, QString(), loadIniFolder_, kIniFilter);
    if (!chosen)
        return;
    const QString file = WithIniExtension(*chosen);
    loadIniFolder_ = QFileInfo(file).absolutePath();
    const QString flashName =
        QFileInfo(Q(platform::ResolvePath(settings::FieldText(AP_INIState.ExtFlashFile)).string())).fileName();
    // A file whose name matches the flash file's name, ignoring case, is refused before anything
    // changes. For example, "Flash.INI" matches a flash file that resolves to ".../flash.ini".
    if (QFileInfo(file).fileName().compare(flashName, Qt::CaseInsensitive) == 0) {
        pages::MessageBox(this, QString(),
                          "The file is a setting file for flash, please choose a correct setting file for MP tool!",
                          pages::PromptIcon::None);
        return;
    }
    // The snapshot is taken before sMPToolIni switches, so a failed read can put everything back.
    const auto kept = KeepLoadedSettings();
    sMPToolIni = file.toStdString();
    // While g_InitDome is 0, change handlers that check it, such as En_EndSN_CBClick, ignore the
    // writes ReadINI makes to the pages.
    g_InitDome = 0;
    if (!ReadINI(sMPToolIni)) {
        // After a failed read the old settings return and handlers are enabled again, with none of
        // the steps below run.
        RestoreLoadedSettings(*kept);
        g_InitDome = 1;
        return;
    }
    LockButtonClick();
    FunCheckListBoxClickCheck();
    if (INISettingForm != nullptr)
        INISettingForm->LoadINIToTreeView(sMPToolIni);
    FormShow();
    // FormShow ends the start-up pass with the window ready; the part is applied as at
    // start-up, so the file's capacity, ratios and limits are not replaced by the part's.
    g_InitDome = 0;
    FlashInfoChange();
    g_InitDome = 1;
}

void TMainForm::LoadIniButtonClick() {
    LoadINIClick();
}

bool TMainForm::K1K2K3_LoadINI() {
    g_InitDome = 0;
    const auto kept = KeepLoadedSettings();
    // The file is always MPTOOL.ini in the program folder, whatever file was in use.
    sMPToolIni = (platform::ProgramDir() / "MPTOOL.ini").string();
    // The K buttons that call this hold the station: the write, flushed to disk, goes
    // on a worker. A failed write has told the operator and left the old file, which is
    // not reloaded as if it were the new one.
    bool written = false;
    app::RunOffUiThread([this, &written] { written = settings::WriteBackEngineText(sMPToolIni); });
    bool loaded = false;
    // There are three outcomes. A failed write restores the snapshot. A failed read also restores
    // it and reports the file missing. Only a write followed by a read returns true. g_InitDome
    // goes back to 1 on every path.
    if (!written) {
        RestoreLoadedSettings(*kept);
    } else if (ReadINI(sMPToolIni)) {
        LockButtonClick();
        FunCheckListBoxClickCheck();
        if (INISettingForm != nullptr)
            INISettingForm->LoadINIToTreeView(sMPToolIni);
        FormShow();
        loaded = true;
    } else {
        RestoreLoadedSettings(*kept);
        pages::MessageBox(this, QString(), "Not found MPTOOL.ini !", pages::PromptIcon::None);
    }
    g_InitDome = 1;
    return loaded;
}

void TMainForm::LoadPara_BtnClick() {
    // The parameter INI feeds what every port uses: no run starts beneath the file dialog.
    const std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::LoadParaIni);
    if (!claim)
        return;
    // paraIniFolder_ is only filled when empty and is not changed by the choice, so the dialog and
    // the under-root check below always use the same folder.
    if (paraIniFolder_.isEmpty())
        paraIniFolder_ = Q((platform::ProgramDir() / "PARA").string());
    const QString root = paraIniFolder_;
    const auto chosen = pages::OpenFileDialog(this, QString(), root, kIniFilter);
    if (!chosen)
        return;
    const QString file = WithIniExtension(*chosen);
    LogPrint("ParaIniFileRoot = %s \n ", root.toUtf8().constData());
    LogPrint("ParaIniFileName = %s \n ", file.toUtf8().constData());
    // The result is empty for a file outside root. Otherwise it is the name that is shown, stored
    // in ExtParaFile and logged, while the full path goes to the tooltip and paraIni_.
    const auto name = settings::ParaIniNameUnderRoot(root.toStdString(), file.toStdString());
    if (!name) {
        // Only a file under PARA resolves at the next start.
        pages::MessageBox(this, "Error", "Please choose a parameter INI inside the folder " + root + "!\n",
                          pages::PromptIcon::Error);
        return;
    }
    LogPrint("ParaIniFileName = %s \n ", name->c_str());
    paraIni_ = file.toStdString();
    if (auto* e = Control<pages::LabeledEdit>("ParaINIFileLabeledEdit")) {
        e->setText(Q(*name));
        e->setToolTip(file);
    }
    settings::StoreText(AP_INIState.ExtParaFile, *name);
    LogPrint("AP_INIState.ExtParaFile = %s \n ", name->c_str());
    // The parameter file is read before the plane, firmware pages and timing box are refreshed, so
    // they show its values. FlashInfoChange runs last.
    ReadParaIni(paraIni_.string());
    pages::SelectPlaneInForce(this);
    UpdateFWStruct2FWUI();
    if (auto* tmc = Control<QComboBox>("SelectTMCType_CB")) {
        const QSignalBlocker block(tmc);
        // Signals are blocked so the box's own handler does not run. A mode beyond the list, for
        // example 5 with 4 entries, leaves no selection (-1).
        tmc->setCurrentIndex(AP_FwSet.Set_Timingmode < tmc->count() ? AP_FwSet.Set_Timingmode : -1);
    }
    FlashInfoChange();
}

// ---- settings lock ----

void TMainForm::LockButtonClick(bool fromButton) {
    LogPrint("######### - Execute Lock Button\n");
    auto* button = Control<QAbstractButton>("LockSpeedButton");
    const auto setDown = [button](bool down) {
        if (button == nullptr)
            return;
        // The button is set without emitting its signals, so the state change does not come back
        // here.
        const QSignalBlocker block(button);
        button->setChecked(down);
    };
    switch (settings::DecideLockAction(bRunInProgress != 0, g_bSettingsUnlocked != 0, fromButton)) {
    case settings::LockAction::UndoClick:
        // The click is undone by flipping the button back, and the function returns before the
        // final setDown.
        if (button != nullptr)
            setDown(!button->isChecked());
        LogPrint("######### - Execute Button is pressed\n");
        return;
    case settings::LockAction::ApplyUnlocked:
        pages::ApplyUnlockedState(this);
        break;
    case settings::LockAction::Lock:
        pages::ApplyLockedState(this);
        // Only Lock clears the flag. ApplyUnlocked keeps the flag as it is.
        g_bSettingsUnlocked = 0;
        break;
    case settings::LockAction::AskPassword:
        if (const auto answer = pages::PasswordBox(this, "Please Input the Password", "Password");
            answer && pages::CheckSettingsPassword(answer->toStdString())) {
            pages::ApplyUnlockedState(this);
            g_bSettingsUnlocked = 1;
        }
        break;
    }
    // The button is shown down whenever the settings are not unlocked, so down means locked.
    setDown(g_bSettingsUnlocked != 1);
}

// ---- serial number and WWN ----

void TMainForm::SerialNum_StringEditChange() {
    // Missing edits read as empty text, and a missing spin box as length 0.
    const auto text = [this](const char* name) {
        auto* e = Control<QLineEdit>(name);
        return e != nullptr ? e->text().toStdString() : std::string();
    };
    auto* spin = Control<QSpinBox>("SNLengthSpinEdit");
    const SerialMaskView view = CheckSerialNumMask(text("SerialNumLabeledEdit"), text("SerialNum_StringEdit"),
                                                   text("End_SerialNumLabeledEdit"), spin ? spin->value() : 0);
    // A name is written to a label when one exists, and otherwise to a line edit of that name.
    const auto show = [this](const char* name, const std::string& value) {
        if (auto* l = findChild<QLabel*>(QString::fromUtf8(name)))
            l->setText(Q(value));
        else if (auto* e = findChild<QLineEdit*>(QString::fromUtf8(name)))
            e->setText(Q(value));
    };
    show("mask_count_lab", view.maskCount);
    show("startSN_count_lab", view.startCount);
    show("endSN_count_lab", view.endCount);
    show("TargetSN_LabE", view.preview);
    show("CurrentSetting_SN", view.preview);
}

void TMainForm::SNLengthSpinEditChange() {
    if (auto* spin = Control<QSpinBox>("SNLengthSpinEdit"))
        AP_INIState.iSNLength = static_cast<uint8_t>(spin->value());
}

void TMainForm::En_EndSN_CBClick() {
    // This does nothing during loading; otherwise the end-SN edit is enabled exactly when the box
    // is checked.
    if (g_InitDome == 0)
        return;
    auto* box = Control<QAbstractButton>("En_EndSN_CB");
    const bool on = box != nullptr && box->isChecked();
    AP_INIState.bEndSN = on ? 1 : 0;
    if (auto* e = Control<QWidget>("End_SerialNumLabeledEdit"))
        e->setEnabled(on);
}

void TMainForm::SN_BarCode_CBClick() {
    if (auto* box = Control<QAbstractButton>("SN_BarCode_CB"))
        AP_INIState.EnBarCode = box->isChecked() ? 1 : 0;
}

void TMainForm::WWN_BarCode_CBClick() {
    if (auto* box = Control<QAbstractButton>("WWN_BarCode_CB"))
        AP_INIState.EnBarCodeWWN = box->isChecked() ? 1 : 0;
}

namespace {

// The source switch on the window: the bar-code box follows the source; "Pattern" also
// clears what the ports hold.
void SwitchSource(TMainForm* form, const char* patternButton, const char* barcodeBox, bool wwn) {
    auto* pattern = form->findChild<QAbstractButton*>(QString::fromUtf8(patternButton));
    // A missing pattern button counts as unchecked, which selects the bar-code source.
    const bool isPattern = pattern != nullptr && pattern->isChecked();
    if (wwn)
        SetWWNSource(isPattern);
    else
        SetSerialNumSource(isPattern);
    if (auto* box = form->findChild<QAbstractButton*>(QString::fromUtf8(barcodeBox))) {
        // The bar-code box is set to the opposite of the pattern choice with its signals blocked,
        // so its click handler does not run.
        const QSignalBlocker block(box);
        box->setChecked(!isPattern);
    }
    if (!isPattern)
        return;
    // The ports' scanned values and the values their records hold go: a scan given for one
    // drive never reaches the next drive on the port once bar codes are back on.
    form->WithPortRecords([wwn] {
        // The loop stops at the smaller of the two port counts, so neither array is indexed past
        // its end.
        for (int p = 0; p < kMainPortCount && p < kPortDevInfoCount; ++p) {
            PortDevInfo& rec = gPortDevInfo[p];
            if (wwn) {
                std::memset(gZQGlobal.PortWWN[p], 0, sizeof gZQGlobal.PortWWN[p]);
                std::memset(rec.sWWN, 0, sizeof rec.sWWN);
            } else {
                std::memset(gZQGlobal.PortSN[p], 0, sizeof gZQGlobal.PortSN[p]);
                std::memset(rec.sSerialNumber, 0, sizeof rec.sSerialNumber);
            }
        }
    });
    for (PortPanelWidget* panel : form->findChildren<PortPanelWidget*>()) {
        if (auto* e = wwn ? panel->WwnEdit() : panel->SnEdit())
            e->clear();
    }
    // This logs the 16 device entries, which this switch does not clear.
    for (int i = 0; i < 16; ++i)
        LogPrint("%d, %s \n", i,
                 wwn ? settings::FieldText(AP_INIState.sDeviceWWN[i]).data()
                     : settings::FieldText(AP_INIState.sDeviceSerialNum[i]).data());
}

} // namespace

void TMainForm::SNBarcodeRadioButtonClick() {
    // This does nothing while g_InitDome is 0, so setting the radio buttons during a load does not
    // clear the ports.
    if (g_InitDome == 0)
        return;
    SwitchSource(this, "SNPatternRadioButton", "SN_BarCode_CB", false);
}

void TMainForm::WWNBarcodeRadioButtonClick() {
    if (g_InitDome == 0)
        return;
    SwitchSource(this, "WWNPatternRadioButton", "WWN_BarCode_CB", true);
}

void TMainForm::ClearSNWWNSpeedButtonClick() {
    // clear() does not emit textEdited, so the device entries are not changed through the edits'
    // store connections; ClearDeviceSNAndWWN is left to clear them.
    for (QLineEdit* e : DeviceSNEdit)
        if (e != nullptr)
            e->clear();
    for (QLineEdit* e : DeviceWWNEdit)
        if (e != nullptr)
            e->clear();
    ClearDeviceSNAndWWN();
}

// TMainForm: Auto Detect: brings the first connected, ticked drive into its diagnostic
// program, reads its straps, chip revision, parameter page and flash-module record, matches
// the flash IDs against the flash list, sets the maps and lets the operator choose the part.
// Runs on the UI thread with the button disabled and the settings handlers quiet; no port
// discovery and no panel probe touches the drives meanwhile.
#include "app/dialog_openers.h"
#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "app/port_probe.h"
#include "app/station_claim.h"
#include "mprun/flash_auto_detect.h"
#include "mprun/flash_auto_detect_steps.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "records/ap_flash.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/die_maps.h"
#include "settings/flash_geometry.h"
#include "settings/flash_list.h"
#include "settings/pages/prompts.h"
#include "settings/para_ini.h"
#include "settings/tmc_dram.h"
#include "zavuv/firmware_load.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <cstring>
#include <mutex>

namespace pages = settings::pages;

namespace {

// Device commands of the detection end within this on the UI thread.
constexpr uint32_t kDetectPollLimitMs = 60000;

// The button and g_InitDome come back on every way out.
class DetectionGuard {
public:
    // Disables the button at once, so a second click cannot start another detection while this one
    // runs on the UI thread.
    explicit DetectionGuard(QWidget* button) : button_(button) {
        if (button_ != nullptr)
            button_->setEnabled(false);
    }
    // Runs on every return after the guard is built in FlashAutoDetectButtonClick, including the
    // early ones after the device steps or the GDP load. So g_InitDome and the button come back
    // even where FinishAutoDetect is never reached.
    ~DetectionGuard() {
        g_InitDome = 1;
        if (button_ != nullptr)
            button_->setEnabled(true);
    }
    // Copying is removed so that only one destructor restores the button and g_InitDome.
    DetectionGuard(const DetectionGuard&) = delete;
    DetectionGuard& operator=(const DetectionGuard&) = delete;

private:
    // QPointer becomes null if the button is destroyed first, so the destructor then skips it
    // instead of touching a deleted widget.
    QPointer<QWidget> button_;
};

// A missing checkbox is skipped silently, so a form without that control still completes the
// detection.
void SetChecked(TMainForm& f, const QString& name, bool on) {
    if (auto* c = f.findChild<QCheckBox*>(name))
        c->setChecked(on);
}

void ReadTmc() {
    ReadTMCIni(platform::ResolvePath("TMC.ini").string());
}

} // namespace

void TMainForm::ConnectAutoDetect() {
    // Both connections depend on findChild finding the buttons by object name; a renamed button is
    // simply left unconnected.
    if (auto* b = findChild<QAbstractButton*>("FlashAutoDetectButton"))
        connect(b, &QAbstractButton::clicked, this, &TMainForm::FlashAutoDetectButtonClick);
    // The hidden "test" button comes with the page's form.
    if (auto* b = findChild<QAbstractButton*>("Button1"))
        connect(b, &QAbstractButton::clicked, this, &TMainForm::AutoGetFlashClick);
}

void TMainForm::FlashAutoDetectButtonClick() {
    LogPrint("################  Flash AutoDetectButtonClick \n");
    // Stops before claiming the station, so no claim or guard exists yet on this path.
    if (g_nPortConnectedNum == 0) {
        pages::MessageBox(this, QString(), "No connected device for detecting!!", pages::PromptIcon::None);
        return;
    }
    // The detection sets the flash choice every port's run uses: the station for its length.
    const std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::FlashAutoDetect);
    // No claim means another action holds the station; nothing has been changed yet, so returning
    // here is enough.
    if (!claim)
        return;
    // Built only after a successful claim. Every later return re-enables the button and sets
    // g_InitDome back to 1.
    const DetectionGuard guard(findChild<QWidget*>("FlashAutoDetectButton"));
    // Resets the bank order to identity (bank i uses slot i) before any detection result arrives.
    for (uint8_t i = 0; i < 8; ++i)
        AP_Flash.FwBankSet[i] = i;
    AP_Flash.ucInterface = 0;
    AP_FwSet.ucInterface = 0;
    AP_FwSet.Set_Timingmode = 0;
    ReadTmc();
    CheckLDPCBin();
    CheckCmdOpBin();
    CheckGDPBin();
    // Cleared only after the guard exists, so no return path can leave it at 0.
    g_InitDome = 0;
    // ChangeID_CB is a two-item list: item 1 is "ticked".
    auto* changeId = findChild<QComboBox*>("ChangeID_CB");
    // With the SD/ML UI off, the option is forced off and the combo is reset to item 0, so the UI
    // and the state agree.
    if (AP_INIState.bEnSDML_UI != 0) {
        AP_INIState.bChangeSD_ID = changeId != nullptr && changeId->currentIndex() == 1 ? 1 : 0;
    } else {
        AP_INIState.bChangeSD_ID = 0;
        if (changeId != nullptr)
            changeId->setCurrentIndex(0);
    }
    int port = -1;
    // Picks the lowest-numbered port that is connected and ticked; the `port < 0` test stops the
    // loop at the first hit. The bound is the smaller of the live port count and the table size.
    for (int p = 0; p < std::min(g_TotalPortCount, kPortDevInfoCount) && port < 0; ++p)
        if (gPortDevInfo[p].nPortChipConnect == 1 && PortCheckBox[static_cast<std::size_t>(p)] != nullptr &&
            PortCheckBox[static_cast<std::size_t>(p)]->isChecked())
            port = p;
    if (port < 0) {
        pages::MessageBox(this, QString(), "No connected and ticked device for detecting!!", pages::PromptIcon::None);
        // Both prompts are shown one after the other, then FinishAutoDetect refreshes the panel
        // and plane combo.
        pages::MessageBox(this, QString(), "Not found, please check your flash list!", pages::PromptIcon::None);
        FinishAutoDetect();
        return;
    }
    gPortDevInfo[port].nExecuteStatus = 0;
    AP_FwSet.DrvCurrent = 0;

    AutoDetectDeviceResult dev;
    {
        // The port's device lock and the 60 s poll limit cover only the device steps. They are
        // released before the long UI updates, then taken again for the GDP load.
        const std::lock_guard<platform::PortDeviceMutex> lock(platform::PortDeviceLock(port));
        const GdpPollLimitScope limit(kDetectPollLimitMs);
        AutoDetectHooks hooks;
        // Writes each strap pin value into its GPIO line edit as a decimal number.
        hooks.showStraps = [this](const StrapPins& pins) {
            const std::pair<const char*, int> labels[] = {{"GPIO16_LabE", pins.gpio16},
                                                          {"GPIO15_LabE", pins.gpio15},
                                                          {"GPIO7_LabE", pins.gpio7},
                                                          {"GPIO6_LabE", pins.gpio6}};
            for (const auto& [name, value] : labels)
                if (auto* e = findChild<QLineEdit*>(QString::fromUtf8(name)))
                    e->setText(QString::number(value));
        };
        hooks.readTmc = ReadTmc;
        dev = RunAutoDetectDeviceSteps(static_cast<uint8_t>(port), AP_INIState, hooks);
    }
    // Any stop returns without FinishAutoDetect; the guard alone restores the button and
    // g_InitDome. A stop with an empty message returns silently.
    if (dev.stop != AutoDetectStop::None) {
        if (!dev.message.empty())
            pages::MessageBox(this, QString(), QString::fromStdString(dev.message), pages::PromptIcon::None);
        return;
    }
    const FlashModuleRecord& rec = dev.record;

    // Candidates, LUN boxes and maps from the record.
    std::memset(AP_INIState.bLunMap, 0xFF, sizeof AP_INIState.bLunMap);
    // bLunMap was just filled with 0xFF, which marks a channel/bank with no LUNs. All LUN boxes
    // are disabled and unticked, so only the ones the record sets come back.
    AP_INIState.bLunNumCount = 0;
    for (auto& channel : LunCB)
        for (auto& bank : channel)
            for (QCheckBox* box : bank)
                if (box != nullptr) {
                    box->setEnabled(false);
                    box->setChecked(false);
                }
    const FlashMatch match = MatchFlashModule(rec, FlashTable, nFlashCount, FlashVendorStart, nFlashVendorCount);
    for (const std::string& line : match.log)
        LogPrint("%s", line.c_str());
    // The vendor combo and flash list move only when a match was found and it names a vendor.
    if (match.found && match.lastVendor >= 0) {
        if (auto* vendor = findChild<QComboBox*>("FlashVendorComboBox"))
            vendor->setCurrentIndex(match.lastVendor);
        UpdateFlashList(false, match.lastCode);
    }
    // Fills bLunMap, the CE/CH maps and the die/LUN counts from the record and match. The loop
    // below reads the results.
    ApplyFlashModuleSettings(rec, match, AP_INIState);
    for (int c = 0; c < 4; ++c)
        for (int b = 0; b < 8; ++b) {
            // bLunMap is laid out as eight banks per channel. Channel 2, bank 3 is entry 19; a
            // value of 2 there ticks LUN boxes 0 and 1. Values are capped at 4 boxes, and 0xFF
            // ticks none.
            const uint8_t luns = AP_INIState.bLunMap[c * 8 + b];
            for (int l = 0; luns != 0xFF && l < std::min<int>(luns, 4); ++l)
                if (QCheckBox* box =
                        LunCB[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)][static_cast<std::size_t>(l)]) {
                    box->setEnabled(true);
                    box->setChecked(true);
                }
        }
    LogPrint("bChNum[%d] , bBankNum[%d] \n", rec.channels, rec.banks);
    // The tables list the counts in combo order, so 2 channels selects item 1 and 8 banks selects
    // item 7.
    static constexpr int kChannels[] = {1, 2, 3, 4};
    static constexpr int kBanks[] = {1, 2, 3, 4, 5, 6, 7, 8};
    if (auto* c = findChild<QComboBox*>("FlashChannelComboBox"))
        c->setCurrentIndex(FindIndexOfInt(kChannels, 4, rec.channels));
    if (auto* c = findChild<QComboBox*>("FlashBankComboBox"))
        c->setCurrentIndex(FindIndexOfInt(kBanks, 8, rec.banks));
    AP_FlashSet.ucChannel = rec.channels;
    AP_FlashSet.ucBank = rec.banks;
    for (int i = 0; i < 4; ++i)
        LogPrint("AP_INIState.FwChannelSet[%d]= 0x%x \n", i, i < rec.channels ? rec.channelList[i] : 0xFF);
    for (int i = 0; i < 8; ++i)
        LogPrint("AP_INIState.FwBankSet[%d]= 0x%x \n", i, i < rec.banks ? rec.bankList[i] : 0xFF);
    platform::SleepMs(50);
    platform::SleepMs(50);
    // Checkbox names are built from the index, e.g. CEMAP3_CB for bCEMP_CB[3].
    for (int i = 0; i < 8; ++i)
        SetChecked(*this, QString("CEMAP%1_CB").arg(i), AP_INIState.bCEMP_CB[i] != 0);
    for (int i = 0; i < 4; ++i)
        SetChecked(*this, QString("CHMAP%1_CB").arg(i), AP_INIState.bCHMP_CB[i] != 0);
    LogPrint("DieNumCount = %d ,LunNumCount = %d  \n", AP_INIState.bDieNumCount, AP_INIState.bLunNumCount);
    ShowDieMapUI();
    SetDieReMapPara();
    // Lets the updated combos and boxes repaint before the UI thread is blocked again by the GDP
    // load.
    QCoreApplication::processEvents();
    {
        const std::lock_guard<platform::PortDeviceMutex> lock(platform::PortDeviceLock(port));
        const GdpPollLimitScope limit(kDetectPollLimitMs);
        // A 128 KiB zeroed work buffer for VP_LoadGDP. Only a result of 1 counts as success; any
        // other value logs and returns without FinishAutoDetect.
        std::vector<uint8_t> work(128 * 1024, 0);
        if (VP_LoadGDP(static_cast<uint8_t>(port), work, nullptr, 0) != 1) {
            LogPrint("LoadGDP Fail \n");
            return;
        }
    }
    // The operator's choice dialog and the part-dependent settings run only when the flash list
    // matched.
    if (match.found)
        ApplyDetectedFlash();
    const std::string part(settings::FieldText(gFlashPartNumber));
    // The summary is shown when detailed status is on, and always when nothing matched.
    if (AP_INIState.bShowDetailSTS != 0 || !match.found)
        pages::MessageBox(this, QString(), QString::fromStdString(FlashDetectSummary(part, rec)),
                          pages::PromptIcon::None);
    if (!match.found)
        pages::MessageBox(this, QString(), "Not found, please check your flash list!", pages::PromptIcon::None);
    if (match.found) {
        LogPrint("bGpio - %x ,AP_Flash.GPIO - %x \n", dev.pins.value, AP_Flash.GPIO);
        // The GPIO check runs only when CheckGPIO is on. A strap value that differs from the
        // part's expected GPIO is reported zero-padded, e.g. GPIO 5 gives "[00005]".
        if (AP_INIState.CheckGPIO != 0 && dev.pins.value != AP_Flash.GPIO)
            pages::MessageBox(this, QString(), QString::asprintf("\nCheck GPIO setting->[%05d]!", AP_Flash.GPIO),
                              pages::PromptIcon::None);
    }
    FinishAutoDetect();
}

// The operator's choice among the candidates, then the settings that depend on the part.
void TMainForm::ApplyDetectedFlash() {
    // A result outside the selected candidates, such as a negative one, keeps the current flash
    // selection; the settings below still run.
    int chosen = Dialogs().flashDetectInfo(this);
    if (chosen >= 0 && chosen < tbl_FlashSelectedNum) {
        const auto n = static_cast<std::size_t>(chosen);
        // The chosen code index is kept in gFlashDetectTypeIndex, which AutoGetFlashClick later
        // uses to rebuild the list.
        gFlashDetectTypeIndex = tbl_FlashCodeIndex[n];
        if (auto* vendor = findChild<QComboBox*>("FlashVendorComboBox"))
            vendor->setCurrentIndex(tbl_FlashVendorIndex[n]);
        UpdateFlashList(false, tbl_FlashCodeIndex[n]);
        FlashInfoChange();
    }
    LogPrint("FlashBINType = %s     bOPCmdType = %d \n",
             std::string(settings::FieldText(AP_FlashSet.FlashFullName)).c_str(), AP_Flash.bOPCmdType);
    // The Intel B0KB option is turned off in both state and UI when not on SSV4 and ucFlashMaker
    // is 0.
    if (AP_INIState.bIsSSV4 == 0 && AP_FlashSet.ucFlashMaker == 0) {
        AP_INIState.bEnIntelB0KB = 0;
        SetChecked(*this, "Intel_B0KB_CB", false);
    }
    auto* autoPara = findChild<QCheckBox*>("AutoParaCheckBox");
    // With para INI version 2 and auto para ticked, the para file is picked using the filter text,
    // or an empty filter if the edit is missing. The chosen file name is then shown in its edit.
    if (AP_INIState.bParaIniVer == 2 && autoPara != nullptr && autoPara->isChecked()) {
        auto* filter = findChild<QLineEdit*>("ParaFilterEdit_1");
        paraIni_ = fn_FindMatchParaINI(filter != nullptr ? filter->text().toStdString() : std::string());
        if (auto* e = findChild<QLineEdit*>("ParaINIFileLabeledEdit"))
            e->setText(QString::fromLocal8Bit(std::string(settings::FieldText(AP_INIState.ExtParaFile)).c_str()));
    }
    // Read after the para file may have changed, so the CB threshold and the UI below use the new
    // values.
    chain_.ReadParaIni();
    if (AP_INIState.EnAutoGet_CBTh != 0)
        AP_INIState.bCB_Threshold = AutoCbThreshold(AP_INIState.bDieNumCount, AP_INIState.bQDP != 0);
    UpdateStruct2UI();
    handlers_->SetFIandTMC();
    // The bin checks run again because the part and its command type may have changed.
    CheckCmdOpBin();
    CheckLDPCBin();
    CheckGDPBin();
    BinFileChkClick();
    RestoreDefaultRatioButtonClick();
}

void TMainForm::FinishAutoDetect() {
    // Repeats what the guard does, because the no-port path ends here too. Calling both on the
    // normal path is harmless.
    g_InitDome = 1;
    CheckGDPBin();
    if (auto* b = findChild<QWidget*>("FlashAutoDetectButton"))
        b->setEnabled(true);
    UpdateDrawPanel();
    static constexpr int kPlanes[] = {1, 2, 3, 4};
    // The plane count selects its combo item: 1 to 4 planes gives items 0 to 3.
    if (auto* c = findChild<QComboBox*>("PlaneComboBox"))
        c->setCurrentIndex(FindIndexOfInt(kPlanes, 4, AP_FlashSet.ucPlanes));
    LogPrint("[End] ################  Flash AutoDetectButtonClick \n");
}

void TMainForm::AutoGetFlashClick() {
    LogPrint("Auto GetFlashClick\n");
    // Rebuilds the flash list around the last detected part before reading the type combo.
    UpdateFlashList(false, gFlashDetectTypeIndex);
    auto* type = findChild<QComboBox*>("FlashTypeComboBox");
    auto* channel = findChild<QComboBox*>("FlashChannelComboBox");
    auto* bank = findChild<QComboBox*>("FlashBankComboBox");
    const int entry = type != nullptr ? type->currentIndex() : -1;
    auto* vendor = findChild<QComboBox*>("FlashVendorComboBox");
    const int v = vendor != nullptr ? vendor->currentIndex() : -1;
    std::string full;
    if (v >= 0 && v < kMaxFlashVendors && entry >= 0) {
        // The type combo lists only the chosen vendor's parts, so the table index is that vendor's
        // start plus the entry. A start of 40 with entry 3 gives record 43. Any index out of range
        // leaves the name empty.
        const int e = FlashVendorStart[static_cast<std::size_t>(v)] + entry;
        if (e >= 0 && e < kMaxFlashRecords)
            full = std::string(settings::FieldText(FlashTable[static_cast<std::size_t>(e)].FlashFullName));
    }
    // Panel 0 of the status bar (a message in the bar would hide its panels until the next one).
    if (auto* panel0 = findChild<QLabel*>("StatusBar1Panel0"))
        panel0->setText(QString::asprintf("[%d]Flash: %s, Channel: %s, Bank: %s", AP_INIState.bChiprevision,
                                          full.c_str(),
                                          channel != nullptr ? channel->currentText().toLocal8Bit().constData() : "",
                                          bank != nullptr ? bank->currentText().toLocal8Bit().constData() : ""));
    // Pushes UI to state, recomputes derived values, then pulls state back, so the capacity read
    // next is current.
    UpdateUI2Struct();
    ChangeGlobalParameter();
    UpdateStruct2UI();
    // The capacity texts: GB of 2^30 bytes, and of 10^9 bytes.
    const double gb = AP_INIState.fIDEMACapacity;
    LogPrint("1024 CapacityGB=  %4.2f \n", gb);
    // The factor 1.073741824 is 2^30 / 10^9, so 100.00 GB of 2^30 bytes reads as 107.37.
    LogPrint("1000 CapacityGB=  %4.2f \n", gb * 1.073741824);
    LogPrint("Ch =  %d Bank = %d\n", AP_FlashSet.ucChannel, AP_FlashSet.ucBank);
    // With no channel or bank, every capacity text shows 0 instead of a stale figure.
    const bool none = AP_FlashSet.ucChannel == 0 || AP_FlashSet.ucBank == 0;
    const std::pair<const char*, QString> texts[] = {
        {"Capacity1024LabeledEdit", none ? QString("0") : QString::asprintf("%4.2f", gb)},
        {"SLC_Capacity_Edit", none ? QString("0") : QString::asprintf("%4.2f", gb)},
        {"Capacity1000LabeledEdit", none ? QString("0") : QString::asprintf("%4.2f", gb * 1.073741824)}};
    for (const auto& [name, text] : texts)
        if (auto* e = findChild<QLineEdit*>(QString::fromUtf8(name)))
            e->setText(text);
    handlers_->SetFIandTMC();
    RestoreDefaultRatioButtonClick();
}

#pragma once
// The settings handlers of the main window: capacity, die and LUN maps, test items, option
// controls, flash choice and timing. They reach the controls by object name under the window
// (the die and LUN boxes through the window's box arrays) and the steps that live elsewhere
// through SettingsChain, which also hears the name of every chain step as it runs, so a test
// can record the order. The logic of each handler is in the Qt-free units of src/settings.
#include "settings/die_maps.h"
#include "settings/pages/name_index.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <string_view>

class QCheckBox;
class QGroupBox;

namespace settings::pages {

// What the handlers need of the window and of the other settings issues.
class SettingsChain {
public:
    virtual ~SettingsChain() = default;
    // Called with the name of each step of a derivation chain just before it runs.
    virtual void Step(std::string_view name) { (void)name; }
    // Page-to-record transfer; false when a conversion error stopped it (message shown).
    virtual bool UpdateUI2Struct() = 0;
    virtual void UpdateStruct2UI() = 0;
    // Reads the parameter INI in force (sets fDieCapacity and the block counts).
    virtual void ReadParaIni() = 0;
    virtual void BinFileChkClick() = 0;
    virtual int CheckBeforeExecute(int show) = 0;
    virtual int CheckOPALBin() = 0;
    virtual void UpdateDrawPanel() = 0;
    // Shows the current-threshold dialog modally (the HID library is loaded).
    virtual void ShowCurrentThresholdDialog() {}
    // The window's flags.
    virtual bool InitDome() const = 0;
    virtual bool RunInProgress() const = 0;
    virtual bool GodMode() const = 0;
    virtual bool SettingsUnlocked() const = 0;
};

// The window's arrays of die and LUN boxes, by channel, CE and LUN (read when a handler runs,
// so the window may fill them after the handlers exist). A null array has no boxes.
using DieBoxArray = std::array<std::array<QCheckBox*, kMapBanks>, kMapChannels>;
using LunBoxArray = std::array<std::array<std::array<QCheckBox*, kLunsPerBank>, kMapBanks>, kMapChannels>;
using LunGroupArray = std::array<std::array<QGroupBox*, kMapBanks>, kMapChannels>;
struct DieMapBoxes {
    const DieBoxArray* die = nullptr;
    const LunBoxArray* lun = nullptr;
    const LunGroupArray* lunGroup = nullptr;
};

class SettingsHandlers : public QObject {
    Q_OBJECT
public:
    SettingsHandlers(QWidget* root, SettingsChain& chain, const DieMapBoxes& boxes);

    // Connects the operator signals of every control the handlers serve.
    void Connect();
    // Runs a handler by its name (the page transfer's programmatic-write rows); false when
    // the name is not one of these handlers.
    bool RunHandler(std::string_view name);

    // Capacity.
    void CalcIDEMAtoRatioButtonClick();
    void RestoreDefaultRatioButtonClick();
    // Die, LUN and channel/CE maps.
    void SetDieReMapPara();
    void EnCHCEMAP_CB();
    void ShowDieMapUI();
    void ShowLunMapUI();
    void DieRemap_CB_CH0CE0Change(int ch, int ce);
    void AllCE0_CClick(int ce);
    void AllCE0_UCClick(int ce);
    void DieRemap_CBClick();
    void Unbalance_CBClick();
    void CHMAP0_CBClick();
    void DieRemap_Save_BtnClick();
    // Test items, tool type and operation pages.
    void FunCheckListBoxClickCheck();
    void ToolType_RGClick();
    void SubPageControl();
    void PFormatRadioGroupClick();
    void SLCLoop_LabEChange();
    void SLCLoop_LabEExit();
    // Options.
    void RunPlainOption(int row);
    void DisableC2_CheckBoxClick();
    void PureSLC_CBClick();
    void PureTLC_CBClick();
    void TurboMode_CBClick();
    void PureMLC_CBClick();
    void EnvieRaid_CBClick();
    void EnableTCG_ChBClick();
    void Enable_DS_ChBClick();
    void Enable_LED_CBoxClick();
    void Enable_Pattern_CBoxClick();
    void Default_thermal_RBClick();
    void LoadMPProfileButtonClick();
    void LoadMPDpdButtonClick();
    void SelectAllCheckBoxClick();
    void EnCustomSMARTClick();
    void AutoParaCheckBoxClick();
    void ParaFilterEdit_1Change();
    void SetCurrentThresholdClick();
    void DramTypeComboBoxChange();
    void Intel_NandType_RGClick();
    void SATA_Para_CBClick();
    void SW_THR_Auto_CBClick();
    void RDTClick();
    void SortingClick();
    // Flash choice and timing.
    void FlashInfoChange();
    void ChangeGlobalParameter();
    void SetFIandTMC();
    void FIComboBoxChange();
    void SelectTMCType_CBChange();

private:
    template <class T> T* C(const char* name) const { return index_.Find<T>(QString::fromUtf8(name)); }
    bool Checked(const char* name) const;
    void SetChecked(const char* name, bool on);
    void SetEnabled(const char* name, bool on);
    void SetText(const char* name, const QString& text);
    QString Text(const char* name) const;
    void ShowMessage(const std::string& text, bool error = false);
    bool Ready() const { return chain_.InitDome(); }
    QCheckBox* DieBox(int ch, int ce) const;
    QCheckBox* LunBox(int ch, int ce, int lun) const;
    QGroupBox* LunGroup(int ch, int ce) const;
    LunBoxes LunBoxStates() const;
    bool BuildAndCommitDieMaps();
    void SetCeRow(int ce, bool on);
    void ShowTimingNote();
    void SetHighlight(const char* group, bool on);
    void ProfileFile(bool dpd);
    void PureCellRestore();

    QPointer<QWidget> root_;
    NameIndex index_;
    SettingsChain& chain_;
    DieMapBoxes boxes_;
    bool inFlashInfoChange_ = false;
    bool writingList_ = false;
};

} // namespace settings::pages

// The die-remap page: the die and LUN boxes, the CH/CE map boxes and the map build.
#include "records/records.h"
#include "settings/capacity_budget.h"
#include "settings/flash_timing.h"
#include "settings/pages/settings_handlers.h"
#include "zavuv/log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>

#include <string>

namespace settings::pages {

namespace {

// "<prefix><n><suffix>": the numbered map boxes and row buttons.
std::string Numbered(const char* prefix, int n, const char* suffix) {
    // For example, Numbered("CHMAP", 2, "_CB") gives "CHMAP2_CB".
    return prefix + std::to_string(n) + suffix;
}

} // namespace

// The box getters index the boxes_ tables by channel, CE and LUN, with no range check, and give
// nullptr when the table is not set; callers pass indices below kMapChannels, kMapBanks and
// kLunsPerBank.
QCheckBox* SettingsHandlers::DieBox(int ch, int ce) const {
    return boxes_.die != nullptr ? (*boxes_.die)[static_cast<std::size_t>(ch)][static_cast<std::size_t>(ce)] : nullptr;
}

QCheckBox* SettingsHandlers::LunBox(int ch, int ce, int lun) const {
    return boxes_.lun != nullptr ? (*boxes_.lun)[static_cast<std::size_t>(ch)][static_cast<std::size_t>(ce)]
                                                [static_cast<std::size_t>(lun)]
                                 : nullptr;
}

QGroupBox* SettingsHandlers::LunGroup(int ch, int ce) const {
    return boxes_.lunGroup != nullptr ? (*boxes_.lunGroup)[static_cast<std::size_t>(ch)][static_cast<std::size_t>(ce)]
                                      : nullptr;
}

// Takes a snapshot of every LUN tick; a missing box counts as unticked.
LunBoxes SettingsHandlers::LunBoxStates() const {
    LunBoxes states{};
    for (int ch = 0; ch < kMapChannels; ++ch) {
        for (int ce = 0; ce < kMapBanks; ++ce) {
            for (int lun = 0; lun < kLunsPerBank; ++lun) {
                const QCheckBox* box = LunBox(ch, ce, lun);
                states[static_cast<std::size_t>(ch)][static_cast<std::size_t>(ce)][static_cast<std::size_t>(lun)] =
                    box != nullptr && box->isChecked();
            }
        }
    }
    return states;
}

// Builds the die maps from the records and the LUN ticks. On failure it logs the error, shows it
// unless a run is in progress, and returns false without committing. On success it commits the
// maps, sets the CH and CE map boxes to the built presence, and has CHMAP0_CBClick read those
// boxes back and recompute the flash info and capacity.
bool SettingsHandlers::BuildAndCommitDieMaps() {
    const DieMapBuild build = BuildDieMaps(DieMapInputFromRecords(LunBoxStates()));
    if (!build.maps) {
        LogPrint("######### - SetDieReMapPara - %s\n", build.error.c_str());
        if (!chain_.RunInProgress()) {
            ShowMessage(build.error, true);
        }
        return false;
    }
    CommitDieMaps(*build.maps);
    for (int ch = 0; ch < kMapChannels; ++ch) {
        SetChecked(Numbered("CHMAP", ch, "_CB").c_str(), build.maps->channelPresent[static_cast<std::size_t>(ch)]);
    }
    for (int ce = 0; ce < kMapBanks; ++ce) {
        SetChecked(Numbered("CEMAP", ce, "_CB").c_str(), build.maps->cePresent[static_cast<std::size_t>(ce)]);
    }
    // The boxes must be set before this call, because CHMAP0_CBClick reads the new presence from
    // them.
    CHMAP0_CBClick();
    if (Ready() && !chain_.RunInProgress()) {
        ShowMessage(build.maps->operatorView);
    }
    return true;
}

void SettingsHandlers::SetDieReMapPara() {
    BuildAndCommitDieMaps();
}

// Enabling follows the record flags: each CE enables its map box together with its AllCE tick and
// untick buttons.
void SettingsHandlers::EnCHCEMAP_CB() {
    for (int ch = 0; ch < kMapChannels; ++ch) {
        SetEnabled(Numbered("CHMAP", ch, "_CB").c_str(), AP_INIState.bCHMP_CB[ch] != 0);
    }
    for (int ce = 0; ce < kMapBanks; ++ce) {
        const bool on = AP_INIState.bCEMP_CB[ce] != 0;
        SetEnabled(Numbered("CEMAP", ce, "_CB").c_str(), on);
        SetEnabled(Numbered("AllCE", ce, "_C").c_str(), on);
        SetEnabled(Numbered("AllCE", ce, "_UC").c_str(), on);
    }
}

void SettingsHandlers::ShowDieMapUI() {
    for (int ch = 0; ch < kMapChannels; ++ch) {
        for (int ce = 0; ce < kMapBanks; ++ce) {
            QCheckBox* box = DieBox(ch, ce);
            if (box == nullptr) {
                continue;
            }
            // Each die box is ticked unless its bBank_Ch_UI value is kNoDie or kDieRemoved. It
            // ends up enabled for any value except kNoDie, because the later setEnabled call is
            // the one that stands.
            const uint8_t ui = AP_INIState.bBank_Ch_UI[ch][ce];
            box->setEnabled(AP_INIState.bCEMP_CB[ce] != 0);
            box->setChecked(ui != kNoDie && ui != kDieRemoved);
            box->setEnabled(ui != kNoDie);
        }
    }
}

void SettingsHandlers::ShowLunMapUI() {
    for (int ch = 0; ch < kMapChannels; ++ch) {
        for (int ce = 0; ce < kMapBanks; ++ce) {
            for (int lun = 0; lun < kLunsPerBank; ++lun) {
                if (QCheckBox* box = LunBox(ch, ce, lun)) {
                    // LunMapSet[ch] holds 4 bits per CE at bit ce*4+lun; for example, CE 1, LUN 2
                    // is bit 6.
                    box->setChecked((AP_INIState.LunMapSet[ch] >> (ce * 4 + lun)) & 1u);
                    box->setEnabled(true);
                }
            }
            if (QGroupBox* group = LunGroup(ch, ce)) {
                group->setEnabled(true);
            }
        }
    }
}

// Records one die tick: a ticked die takes back its physical value from bBank_Ch_Ph, and an
// unticked die becomes kDieRemoved. gDieMapChanging marks the edit as unsaved. The call is ignored
// before Ready and for out-of-range indices.
void SettingsHandlers::DieRemap_CB_CH0CE0Change(int ch, int ce) {
    if (!Ready() || ch < 0 || ch >= kMapChannels || ce < 0 || ce >= kMapBanks) {
        return;
    }
    const QCheckBox* box = DieBox(ch, ce);
    if (box == nullptr) {
        return;
    }
    AP_INIState.bBank_Ch_UI[ch][ce] = box->isChecked() ? AP_INIState.bBank_Ch_Ph[ch][ce] : kDieRemoved;
    gDieMapChanging = true;
}

void SettingsHandlers::SetCeRow(int ce, bool on) {
    if (!Ready() || ce < 0 || ce >= kMapBanks) {
        return;
    }
    for (int ch = 0; ch < kMapChannels; ++ch) {
        if (AP_INIState.bBank_Ch_UI[ch][ce] == kNoDie) {
            continue;
        }
        if (QCheckBox* die = DieBox(ch, ce)) {
            die->setChecked(on);
        }
        // Ticking takes the first bLunMap LUNs (all four from 4 up); unticking takes all four.
        const int luns = on ? AP_INIState.bLunMap[ch * kMapBanks + ce] : kLunsPerBank;
        for (int lun = 0; lun < kLunsPerBank && (lun < luns || luns >= kLunsPerBank); ++lun) {
            if (QCheckBox* box = LunBox(ch, ce, lun)) {
                box->setChecked(on);
            }
        }
        DieRemap_CB_CH0CE0Change(ch, ce); // the box's own click handler records the change
    }
}

void SettingsHandlers::AllCE0_CClick(int ce) {
    SetCeRow(ce, true);
}

void SettingsHandlers::AllCE0_UCClick(int ce) {
    SetCeRow(ce, false);
}

void SettingsHandlers::DieRemap_CBClick() {
    if (!Ready()) {
        return;
    }
    AP_INIState.bDieRemap = Checked("DieRemap_CB") ? 1 : 0;
    LogPrint("bDieRemap = %d \n ", AP_INIState.bDieRemap);
}

void SettingsHandlers::Unbalance_CBClick() {
    if (!Ready()) {
        return;
    }
    AP_INIState.bUnbalance = Checked("Unbalance_CB") ? 1 : 0;
    LogPrint("bUnbalance = %d \n ", AP_INIState.bUnbalance);
}

void SettingsHandlers::CHMAP0_CBClick() {
    if (!Ready()) {
        return;
    }
    const DieMapChangingScope changing; // gives back the unsaved-edit flag it found
    bool anyChannel = false;
    bool anyCe = false;
    for (int ch = 0; ch < kMapChannels; ++ch) {
        AP_INIState.bCHMP_CB[ch] = Checked(Numbered("CHMAP", ch, "_CB").c_str()) ? 1 : 0;
        anyChannel = anyChannel || AP_INIState.bCHMP_CB[ch] != 0;
    }
    for (int ce = 0; ce < kMapBanks; ++ce) {
        AP_INIState.bCEMP_CB[ce] = Checked(Numbered("CEMAP", ce, "_CB").c_str()) ? 1 : 0;
        anyCe = anyCe || AP_INIState.bCEMP_CB[ce] != 0;
    }
    // At least one channel and one CE must be ticked. The flags read above are already stored, but
    // nothing else is recomputed.
    if (!anyChannel || !anyCe) {
        if (!chain_.RunInProgress()) {
            ShowMessage(!anyChannel ? "Please check CH map Check box!" : "Please check CE map Check box!");
        }
        return;
    }
    // Refreshes the flash data before the threshold and capacity are computed. The automatic CB
    // threshold comes from the die count and the QDP flag, and the IDEMA capacity comes from the
    // restored dies.
    FlashInfoChange();
    if (AP_INIState.EnAutoGet_CBTh) {
        AP_INIState.bCB_Threshold = AutoCbThreshold(AP_INIState.bDieNumCount, AP_INIState.bQDP != 0);
    }
    chain_.UpdateStruct2UI();
    AP_INIState.fIDEMACapacity = RestoredDieCapacity(false);
    SetText("IDEMALabeledEdit", QString::asprintf("%4.1f", static_cast<double>(AP_INIState.fIDEMACapacity)));
    CalcIDEMAtoRatioButtonClick();
    chain_.BinFileChkClick();
}

void SettingsHandlers::DieRemap_Save_BtnClick() {
    if (!Ready()) {
        return;
    }
    const auto* timing = C<QComboBox>("SelectTMCType_CB");
    // A timing combo that is missing or has no selection stores 0.
    AP_INIState.bSetIF =
        static_cast<uint8_t>(timing != nullptr && timing->currentIndex() > 0 ? timing->currentIndex() : 0);
    if (!BuildAndCommitDieMaps()) {
        return; // nothing saved: the edit stays unsaved
    }
    // The unsaved-edit flag is cleared only after the maps were committed.
    gDieMapChanging = false;
    chain_.ReadParaIni();
    CalcIDEMAtoRatioButtonClick();
    AP_FwSet.Set_Timingmode = AP_INIState.bSetIF;
    if (auto* combo = C<QComboBox>("SelectTMCType_CB")) {
        combo->setCurrentIndex(AP_INIState.bSetIF);
    }
    ReadTimingSection();
    ShowTimingNote();
    // A ratio above 1000 shows the message and returns before LunMapSet is written, so the LUN
    // ticks are not saved in that case.
    if (AP_INIState.DefRatio > 1000) {
        ShowMessage("wDefectRation(" + std::to_string(AP_INIState.DefRatio) +
                    ") > 1000 ,Please check IDEMA or other setting");
        return;
    }
    // Builds one 32-bit LUN word per channel from the ticks, in the bit layout ShowLunMapUI reads.
    const std::array<uint32_t, kMapChannels> sets = LunMapSetFromBoxes(LunBoxStates());
    for (int ch = 0; ch < kMapChannels; ++ch) {
        AP_INIState.LunMapSet[ch] = sets[static_cast<std::size_t>(ch)];
        LogPrint("LunMapSet[%d]=%x \n", ch, AP_INIState.LunMapSet[ch]);
    }
}

} // namespace settings::pages

/*
 * Connects the named controls of a settings window to the handler methods of SettingsHandlers, and
 * gives those handlers small typed accessors over the same controls. Controls are found by name
 * each time they are used, and every accessor and Connect step does nothing for a null control
 * instead of reporting it. A static table maps handler names to member functions, so RunHandler
 * can invoke a handler from a string. Connect uses RunHandler for the buttons listed in
 * kClickBoxes. Each call to Connect adds another copy of every connection, so a handler would then
 * run once per copy.
 */
#include "settings/pages/settings_handlers.h"

#include "settings/notifier.h"
#include "settings/option_rules.h"
#include "settings/pages/radio_group.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <functional>
#include <map>
#include <string>

namespace settings::pages {

// QObject(root) makes the window the parent, so the handlers are destroyed with it and need no
// delete of their own.
SettingsHandlers::SettingsHandlers(QWidget* root, SettingsChain& chain, const DieMapBoxes& boxes)
    : QObject(root), root_(root), index_(root), chain_(chain), boxes_(boxes) {}

bool SettingsHandlers::Checked(const char* name) const {
    const auto* b = C<QAbstractButton>(name);
    // A null control reads as unchecked.
    return b != nullptr && b->isChecked();
}

void SettingsHandlers::SetChecked(const char* name, bool on) {
    // Does nothing for a null control. setChecked does not emit clicked, so SetChecked never runs
    // the click handlers wired in Connect.
    if (auto* b = C<QAbstractButton>(name)) {
        b->setChecked(on);
    }
}

void SettingsHandlers::SetEnabled(const char* name, bool on) {
    if (auto* w = C<QWidget>(name)) {
        w->setEnabled(on);
    }
}

void SettingsHandlers::SetText(const char* name, const QString& text) {
    // The casts are tried in order, and a RadioGroup is a QGroupBox, so SetText on it changes its
    // title. Any other found object counts as a panel: its first QLabel descendant gets the text,
    // and the caption property is set in every case. An unknown name does nothing.
    auto* o = index_.Find(QString::fromUtf8(name));
    if (auto* e = qobject_cast<QLineEdit*>(o)) {
        e->setText(text);
    } else if (auto* l = qobject_cast<QLabel*>(o)) {
        l->setText(text);
    } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
        g->setTitle(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        b->setText(text);
    } else if (o != nullptr) {
        // A panel: its caption label when it has one, else the caption as a property.
        if (auto* caption = o->findChild<QLabel*>()) {
            caption->setText(text);
        }
        o->setProperty("caption", text);
    }
}

QString SettingsHandlers::Text(const char* name) const {
    // Only line edits and labels are read; for a group box, button or panel the result is empty,
    // so Text does not read back what SetText wrote there.
    const QObject* o = index_.Find(QString::fromUtf8(name));
    if (const auto* e = qobject_cast<const QLineEdit*>(o)) {
        return e->text();
    }
    if (const auto* l = qobject_cast<const QLabel*>(o)) {
        return l->text();
    }
    return {};
}

void SettingsHandlers::ShowMessage(const std::string& text, bool error) {
    if (error) {
        settings::NotifyError(text);
    } else {
        settings::ShowMessage(text);
    }
}

namespace {

using Handler = void (SettingsHandlers::*)();

const std::map<std::string, Handler, std::less<>>& NamedHandlers() {
    // Built once on first call; the transparent std::less<> lets find take RunHandler's
    // string_view without building a std::string.
    static const std::map<std::string, Handler, std::less<>> handlers = {
        {"CalcIDEMAtoRatioButtonClick", &SettingsHandlers::CalcIDEMAtoRatioButtonClick},
        {"RestoreDefaultRatioButtonClick", &SettingsHandlers::RestoreDefaultRatioButtonClick},
        {"SetDieReMapPara", &SettingsHandlers::SetDieReMapPara},
        {"EnCHCEMAP_CB", &SettingsHandlers::EnCHCEMAP_CB},
        {"ShowDieMapUI", &SettingsHandlers::ShowDieMapUI},
        {"ShowLunMapUI", &SettingsHandlers::ShowLunMapUI},
        {"DieRemap_CBClick", &SettingsHandlers::DieRemap_CBClick},
        {"Unbalance_CBClick", &SettingsHandlers::Unbalance_CBClick},
        {"CHMAP0_CBClick", &SettingsHandlers::CHMAP0_CBClick},
        {"DieRemap_Save_BtnClick", &SettingsHandlers::DieRemap_Save_BtnClick},
        {"FunCheckListBoxClickCheck", &SettingsHandlers::FunCheckListBoxClickCheck},
        {"ToolType_RGClick", &SettingsHandlers::ToolType_RGClick},
        {"SubPageControl", &SettingsHandlers::SubPageControl},
        {"PFormatRadioGroupClick", &SettingsHandlers::PFormatRadioGroupClick},
        {"SLCLoop_LabEChange", &SettingsHandlers::SLCLoop_LabEChange},
        {"SLCLoop_LabEExit", &SettingsHandlers::SLCLoop_LabEExit},
        {"DisableC2_CheckBoxClick", &SettingsHandlers::DisableC2_CheckBoxClick},
        {"PureSLC_CBClick", &SettingsHandlers::PureSLC_CBClick},
        {"PureTLC_CBClick", &SettingsHandlers::PureTLC_CBClick},
        {"TurboMode_CBClick", &SettingsHandlers::TurboMode_CBClick},
        {"PureMLC_CBClick", &SettingsHandlers::PureMLC_CBClick},
        {"EnvieRaid_CBClick", &SettingsHandlers::EnvieRaid_CBClick},
        {"EnableTCG_ChBClick", &SettingsHandlers::EnableTCG_ChBClick},
        {"Enable_DS_ChBClick", &SettingsHandlers::Enable_DS_ChBClick},
        {"Enable_LED_CBoxClick", &SettingsHandlers::Enable_LED_CBoxClick},
        {"Enable_Pattern_CBoxClick", &SettingsHandlers::Enable_Pattern_CBoxClick},
        {"Default_thermal_RBClick", &SettingsHandlers::Default_thermal_RBClick},
        {"LoadMPProfileButtonClick", &SettingsHandlers::LoadMPProfileButtonClick},
        {"LoadMPDpdButtonClick", &SettingsHandlers::LoadMPDpdButtonClick},
        {"SelectAllCheckBoxClick", &SettingsHandlers::SelectAllCheckBoxClick},
        {"EnCustomSMARTClick", &SettingsHandlers::EnCustomSMARTClick},
        {"AutoParaCheckBoxClick", &SettingsHandlers::AutoParaCheckBoxClick},
        {"ParaFilterEdit_1Change", &SettingsHandlers::ParaFilterEdit_1Change},
        {"SetCurrentThresholdClick", &SettingsHandlers::SetCurrentThresholdClick},
        {"DramTypeComboBoxChange", &SettingsHandlers::DramTypeComboBoxChange},
        {"Intel_NandType_RGClick", &SettingsHandlers::Intel_NandType_RGClick},
        {"SATA_Para_CBClick", &SettingsHandlers::SATA_Para_CBClick},
        {"SW_THR_Auto_CBClick", &SettingsHandlers::SW_THR_Auto_CBClick},
        {"RDTClick", &SettingsHandlers::RDTClick},
        {"SortingClick", &SettingsHandlers::SortingClick},
        {"FlashInfoChange", &SettingsHandlers::FlashInfoChange},
        {"ChangeGlobalParameter", &SettingsHandlers::ChangeGlobalParameter},
        {"SetFIandTMC", &SettingsHandlers::SetFIandTMC},
        {"FIComboBoxChange", &SettingsHandlers::FIComboBoxChange},
        {"SelectTMCType_CBChange", &SettingsHandlers::SelectTMCType_CBChange},
    };
    return handlers;
}

// The check boxes whose click runs a handler of their own name.
constexpr const char* kClickBoxes[][2] = {
    {"DieRemap_CB", "DieRemap_CBClick"},
    {"Unbalance_CB", "Unbalance_CBClick"},
    {"DisableC2_CheckBox", "DisableC2_CheckBoxClick"},
    {"PureSLC_CB", "PureSLC_CBClick"},
    {"PureTLC_CB", "PureTLC_CBClick"},
    {"TurboMode_CB", "TurboMode_CBClick"},
    {"PureMLC_CB", "PureMLC_CBClick"},
    {"En_VD_CB", "EnvieRaid_CBClick"},
    {"EnableTCG_ChB", "EnableTCG_ChBClick"},
    {"Enable_DS_ChB", "Enable_DS_ChBClick"},
    {"Enable_LED_CBox", "Enable_LED_CBoxClick"},
    {"Enable_Pattern_CBox", "Enable_Pattern_CBoxClick"},
    {"Default_thermal_RB", "Default_thermal_RBClick"},
    {"SelectAllCheckBox", "SelectAllCheckBoxClick"},
    {"EnCustomSMART", "EnCustomSMARTClick"},
    {"AutoParaCheckBox", "AutoParaCheckBoxClick"},
    {"SATA_Para_CB", "SATA_Para_CBClick"},
    {"SW_THR_Auto_CB", "SW_THR_Auto_CBClick"},
    {"LoadMPProfileButton", "LoadMPProfileButtonClick"},
    {"LoadMPDpdButton", "LoadMPDpdButtonClick"},
    {"DieRemap_Save_Btn", "DieRemap_Save_BtnClick"},
    {"CalcIDEMAtoRatioButton", "CalcIDEMAtoRatioButtonClick"},
    {"RestoreDefaultRatioButton", "RestoreDefaultRatioButtonClick"},
};

} // namespace

bool SettingsHandlers::RunHandler(std::string_view name) {
    const auto& handlers = NamedHandlers();
    const auto it = handlers.find(name);
    // An unknown name returns false and calls nothing. For example, RunHandler("PureSLC_CBClick")
    // calls PureSLC_CBClick and returns true.
    if (it == handlers.end()) {
        return false;
    }
    (this->*(it->second))();
    return true;
}

void SettingsHandlers::Connect() {
    // The lambda keeps its own copy of the handler name and resolves it through RunHandler at
    // click time. control is used only for the lookup, so a temporary name string is enough.
    auto onClick = [this](const char* control, const char* handler) {
        if (auto* b = C<QAbstractButton>(control)) {
            const std::string name = handler;
            connect(b, &QAbstractButton::clicked, this, [this, name] { RunHandler(name); });
        }
    };
    // Control and handler names mostly match, but En_VD_CB runs EnvieRaid_CBClick.
    for (const auto& row : kClickBoxes) {
        onClick(row[0], row[1]);
    }
    // Check box rows fire on clicked and other rows on textEdited; neither signal comes from
    // setChecked or setText, so changes made in code do not rerun these options. A non-check-box
    // row whose control is not a QLineEdit is skipped. The row position i is captured, so the
    // order of PlainOptionRows must stay as it was when Connect ran.
    const std::vector<OptionRow>& plain = PlainOptionRows();
    for (int i = 0; i < static_cast<int>(plain.size()); ++i) {
        const OptionRow& row = plain[static_cast<std::size_t>(i)];
        if (row.kind == OptionRow::Kind::CheckBox) {
            if (auto* b = C<QAbstractButton>(row.control)) {
                connect(b, &QAbstractButton::clicked, this, [this, i] { RunPlainOption(i); });
            }
        } else if (auto* e = C<QLineEdit>(row.control)) {
            connect(e, &QLineEdit::textEdited, this, [this, i] { RunPlainOption(i); });
        }
    }
    // The thermal sensor buttons all read the same way.
    for (const char* name : {"Internal_thermal_RB", "External_thermal_RB"}) {
        onClick(name, "Default_thermal_RBClick");
    }
    for (int ch = 0; ch < kMapChannels; ++ch) {
        // Names are built per index, for example ch 2 gives CHMAP2_CB; every channel check box
        // runs the same CHMAP0_CBClick.
        onClick(("CHMAP" + std::to_string(ch) + "_CB").c_str(), "CHMAP0_CBClick");
        for (int ce = 0; ce < kMapBanks; ++ce) {
            // A null DieBox is skipped; ch and ce are captured by value for the per-box handler.
            if (QCheckBox* box = DieBox(ch, ce)) {
                connect(box, &QCheckBox::clicked, this, [this, ch, ce] { DieRemap_CB_CH0CE0Change(ch, ce); });
            }
        }
    }
    for (int ce = 0; ce < kMapBanks; ++ce) {
        // Bank check boxes share CHMAP0_CBClick too. ce 1 also looks up AllCE1_C and AllCE1_UC,
        // whose handlers receive the bank number.
        onClick(("CEMAP" + std::to_string(ce) + "_CB").c_str(), "CHMAP0_CBClick");
        if (auto* b = C<QAbstractButton>(("AllCE" + std::to_string(ce) + "_C").c_str())) {
            connect(b, &QAbstractButton::clicked, this, [this, ce] { AllCE0_CClick(ce); });
        }
        if (auto* b = C<QAbstractButton>(("AllCE" + std::to_string(ce) + "_UC").c_str())) {
            connect(b, &QAbstractButton::clicked, this, [this, ce] { AllCE0_UCClick(ce); });
        }
    }
    for (const char* name : {"FlashTypeComboBox", "FlashChannelComboBox", "FlashBankComboBox"}) {
        if (auto* c = C<QComboBox>(name)) {
            // activated fires only on a user's choice, not on setCurrentIndex, so setting these
            // lists in code does not rerun FlashInfoChange.
            connect(c, &QComboBox::activated, this, [this] { FlashInfoChange(); });
        }
    }
    if (auto* c = C<QComboBox>("FIComboBox")) {
        connect(c, &QComboBox::activated, this, [this] { FIComboBoxChange(); });
    }
    if (auto* c = C<QComboBox>("SelectTMCType_CB")) {
        connect(c, &QComboBox::activated, this, [this] { SelectTMCType_CBChange(); });
    }
    if (auto* c = C<QComboBox>("DramTypeComboBox")) {
        connect(c, &QComboBox::activated, this, [this] { DramTypeComboBoxChange(); });
    }
    if (auto* e = C<QLineEdit>("ParaFilterEdit_1")) {
        connect(e, &QLineEdit::textEdited, this, [this] { ParaFilterEdit_1Change(); });
    }
    for (const char* name :
         {"SLCLoop_LabE", "TLCLoop_LabE", "SLCtProgTh_LE", "TLCtProgTh_LE", "PECycle_S_LE", "PECycle_E_LE"}) {
        // Each of the six edits runs the Change handler on every user edit and the Exit handler
        // when editing finishes.
        if (auto* e = C<QLineEdit>(name)) {
            connect(e, &QLineEdit::textEdited, this, [this] { SLCLoop_LabEChange(); });
            connect(e, &QLineEdit::editingFinished, this, [this] { SLCLoop_LabEExit(); });
        }
    }
    for (const auto& [group, handler] : {std::pair{"ToolType_RG", &SettingsHandlers::ToolType_RGClick},
                                         std::pair{"PFormatRadioGroup", &SettingsHandlers::PFormatRadioGroupClick},
                                         std::pair{"Intel_NandType_RG", &SettingsHandlers::Intel_NandType_RGClick}}) {
        if (auto* g = C<RadioGroup>(group)) {
            // The init-capture copies the member pointer into the lambda; the clicked index is not
            // passed on to the handler.
            connect(g, &RadioGroup::itemClicked, this, [this, h = handler] { (this->*h)(); });
        }
    }
    if (auto* list = C<QListWidget>("FunCheckListBox")) {
        // itemChanged fires for any change to an item's data, including its check state and
        // changes made in code, while itemClicked follows the mouse.
        connect(list, &QListWidget::itemChanged, this, [this] { FunCheckListBoxClickCheck(); });
        connect(list, &QListWidget::itemClicked, this, [this] { SubPageControl(); });
    }
    for (const auto& [action, handler] :
         {std::pair{"SetCurrentThreshold", &SettingsHandlers::SetCurrentThresholdClick},
          std::pair{"RDT", &SettingsHandlers::RDTClick}, std::pair{"Sorting", &SettingsHandlers::SortingClick}}) {
        // Menu actions are found through index_ under these names; a missing one is skipped.
        if (auto* a = index_.Find<QAction>(QString::fromUtf8(action))) {
            connect(a, &QAction::triggered, this, [this, h = handler] { (this->*h)(); });
        }
    }
}

} // namespace settings::pages

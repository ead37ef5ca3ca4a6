// The controls of the "Flash Setting" settings page.
#include "settings/pages/page_control_spec.h"

namespace settings::pages {

namespace {

using enum PageControlKind;

// Every row sits on page 1, "Flash Setting". None carries a preset text or an item list, so this
// table sets no combo box entries. SettingsHandlers::Connect ties FIComboBox, SelectTMCType_CB and
// the type, channel and bank combo boxes to handlers under these exact names. SelectPlaneInForce
// sets PlaneComboBox by its name.
constexpr PageControlSpec kControls[] = {
    {"SelectTMCType_CB", ComboBox, 1, "", ""},     {"NurbStation_CB", ComboBox, 1, "", ""},
    {"DrvCurrentComboBox", ComboBox, 1, "", ""},   {"FIComboBox", ComboBox, 1, "", ""},
    {"FlashAutoDetectButton", Button, 1, "", ""},  {"FlashBankComboBox", ComboBox, 1, "", ""},
    {"FlashChannelComboBox", ComboBox, 1, "", ""}, {"FlashInterface_GB", GroupBox, 1, "", ""},
    {"FlashModule_GB", GroupBox, 1, "", ""},       {"FlashTypeComboBox", ComboBox, 1, "", ""},
    {"FlashVendorComboBox", ComboBox, 1, "", ""},  {"OBJ_BankCBox", ComboBox, 1, "", ""},
    {"OBJ_ChannelCBox", ComboBox, 1, "", ""},      {"OBJ_CheckPPGGBox", GroupBox, 1, "", ""},
    {"PlaneComboBox", ComboBox, 1, "", ""},        {"FlashID1CheckBox", CheckBox, 1, "", ""},
    {"FlashID2CheckBox", CheckBox, 1, "", ""},     {"FlashID3CheckBox", CheckBox, 1, "", ""},
    {"FlashID4CheckBox", CheckBox, 1, "", ""},     {"FlashID5CheckBox", CheckBox, 1, "", ""},
    {"FlashID6CheckBox", CheckBox, 1, "", ""},     {"Flashinfo_Label1", Label, 1, "", ""},
    {"Flashinfo_Label2", Label, 1, "", ""},        {"Flashinfo_Label3", Label, 1, "", ""},
};

} // namespace

// Returns a view of the constant table, which lives for the whole run and never changes.
std::span<const PageControlSpec> FlashSettingPageControls() {
    return kControls;
}

} // namespace settings::pages

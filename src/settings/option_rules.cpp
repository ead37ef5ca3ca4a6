/*
 * Holds the settings rules that do more than a plain table binding. These are a list of check
 * boxes and one number edit that each write one field of AP_INIState or AP_RDT_Param, plus small
 * functions for the thermal sensor code, the pure-cell checks, the custom SMART switch and the
 * profile-file paths in AP_Param. All of them read or write the global records directly.
 * StoreProfileFile is the only one that can refuse its input; it reports the refusal through the
 * notifier and returns false.
 */
#include "settings/option_rules.h"

#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/flash_list.h"
#include "settings/notifier.h"

#include <cstring>

using settings::FieldText;
using settings::StoreText;

namespace {

// Folds any nonzero control value to 1, so 2 or -1 stored into a flag reads back as 1.
uint8_t Bit(int value) {
    return value != 0 ? 1 : 0;
}

// The lambdas capture nothing, which lets them convert to the plain function pointers that
// OptionRow holds; the record and field are named directly as globals. The load side widens the
// field to int.
#define VORLANE_FLAG_ROW(handler, control, always, record, field)                                                      \
    OptionRow {                                                                                                        \
        handler, control, OptionRow::Kind::CheckBox, always, [](int v) { (record).field = Bit(v); },                   \
            []() -> int { return (record).field; }                                                                     \
    }

// Cuts after the last slash or backslash, so "dir\sub/p.ini" gives "p.ini". A path with neither
// separator comes back whole, and one ending in a separator gives an empty name.
std::string_view BaseName(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

} // namespace

// The vector is a function-local static built on the first call, so every caller gets the same
// vector and the reference stays valid until exit. The IntegerEdit row casts its value to
// uint16_t, so 70000 becomes 4464 and -1 becomes 65535.
const std::vector<OptionRow>& PlainOptionRows() {
    static const std::vector<OptionRow> rows = {
        VORLANE_FLAG_ROW("Intel_B0KB_CBClick", "Intel_B0KB_CB", false, AP_INIState, bEnIntelB0KB),
        VORLANE_FLAG_ROW("Intel_M26_CBClick", "Intel_M26_CB", false, AP_INIState, bEnIntelM26ToN28),
        VORLANE_FLAG_ROW("FullCapacity_CBClick", "FullCapacity_CB", false, AP_INIState, bFullCapacity),
        VORLANE_FLAG_ROW("DisableHIPM_CBClick", "DisableHIPM_CB", false, AP_INIState, bDisableHIPM),
        VORLANE_FLAG_ROW("DisableDIPM_CBClick", "DisableDIPM_CB", false, AP_INIState, bDisableDIPM),
        VORLANE_FLAG_ROW("EnablePLD_ChBClick", "EnablePLD_ChB", false, AP_INIState, bEnPLD),
        VORLANE_FLAG_ROW("EnablePLP_ChBClick", "EnablePLP_ChB", false, AP_INIState, bEnPLP),
        VORLANE_FLAG_ROW("EnableWP_ChBClick", "EnableWP_ChB", false, AP_INIState, WriteProtectAbort),
        VORLANE_FLAG_ROW("EnableQE_ChBClick", "EnableQE_ChB", false, AP_INIState, QuickErase),
        VORLANE_FLAG_ROW("EnableAES_ChBClick", "EnableAES_ChB", false, AP_INIState, bEnAES),
        // The MP run reads bEnSDML_UI itself as its change-ID request.
        VORLANE_FLAG_ROW("EnableSDML_CBClick", "EnableSDML_CB", false, AP_INIState, bEnSDML_UI),
        VORLANE_FLAG_ROW("KeepSMARTInfo_CBClick", "KeepSMARTInfo_CB", false, AP_INIState, enKeepSmartInfo),
        VORLANE_FLAG_ROW("KeepEraseCount_CBClick", "KeepEraseCount_CB", false, AP_INIState, enKeepEraseCount),
        VORLANE_FLAG_ROW("SuperDie_CBClick", "SuperDie_CB", false, AP_RDT_Param, RDTStop),
        VORLANE_FLAG_ROW("FullincludeEasy_CBClick", "FullincludeEasy_CB", false, AP_RDT_Param, FRetryindERetry),
        VORLANE_FLAG_ROW("AdjustBBThreshold_CBClick", "AdjustBBThreshold_CB", false, AP_RDT_Param, AdjustBBThreshold),
        VORLANE_FLAG_ROW("EnSMART05ChkboxClick", "EnSMART05Chkbox", false, AP_INIState, EnSmart05Enable),
        VORLANE_FLAG_ROW("EnSMARTC4ChkboxClick", "EnSMARTC4Chkbox", false, AP_INIState, EnSmartC4Enable),
        VORLANE_FLAG_ROW("EnSMARTC7ChkboxClick", "EnSMARTC7Chkbox", false, AP_INIState, EnSmartC7Enable),
        VORLANE_FLAG_ROW("EnSMARTA9ChkboxClick", "EnSMARTA9Chkbox", false, AP_INIState, EnSmartA9Enable),
        VORLANE_FLAG_ROW("SMQUY48F1M7MgmkirClick", "SMQUY48F1M7Mgmkir", false, AP_INIState,
                         EnSmartDisplayRawDataEnable),
        OptionRow{"RmpPartialTHR_LabEChange", "RmpPartialTHR_LabE", OptionRow::Kind::IntegerEdit, true,
                  [](int v) { AP_INIState.RmpPartialTHR = static_cast<uint16_t>(v); },
                  []() -> int { return AP_INIState.RmpPartialTHR; }},
    };
    return rows;
}

#undef VORLANE_FLAG_ROW

// Default and Internal give 0 and 1 whatever externalItem holds. External indexes the table below,
// so item 1 gives 2 and item 0 gives 3.
int ThermalSensorTypeOf(ThermalChoice choice, int externalItem) {
    switch (choice) {
    case ThermalChoice::Default:
        return 0;
    case ThermalChoice::Internal:
        return 1;
    case ThermalChoice::External:
        break;
    }
    static constexpr int kExternal[] = {3, 2, 4, 5, 6, 7, 8};
    // Items below 0 or from 7 up give 0 rather than reading past the table.
    return externalItem >= 0 && externalItem < 7 ? kExternal[externalItem] : 0;
}

bool PureSLCRefused() {
    const uint8_t maker = AP_FlashSet.ucFlashMaker;
    return maker == 0 || maker == 4 || maker == 6;
}

// Both tests must hold. A FlashUniName shorter than four characters yields a shorter prefix, which
// can never equal "BIC3".
bool PureMLCApplies() {
    return AP_FlashSet.ucFlashMaker == 2 && FieldText(AP_INIState.FlashUniName).substr(0, 4) == "BIC3";
}

// The flag is written before SetNandClass runs, so that call already sees bEnPureMLC as 1. Turning
// off does not call it and sets ucNandmem to 1 directly.
void ApplyPureMLC(bool on) {
    if (on) {
        AP_INIState.bEnPureMLC = 1;
        SetNandClass();
    } else {
        AP_INIState.bEnPureMLC = 0;
        AP_Flash.ucNandmem = 1;
    }
}

// Writes the same 0 or 1 to EnCustom_SMART and six per-attribute enables. Enables not listed here,
// such as EnSmartA9Enable and EnSmartDisplayRawDataEnable, keep their values.
void ApplyCustomSmart(bool on) {
    AP_INIState_T& s = AP_INIState;
    const uint8_t v = on ? 1 : 0;
    s.EnCustom_SMART = v;
    s.EnSmart05Enable = v;
    s.EnSmartB1Enable = v;
    s.EnSmartC7Enable = v;
    s.EnSmart01Enable = v;
    s.EnSmartC5Enable = v;
    s.EnSmartC4Enable = v;
}

// A path of kHostPathSize characters or more is refused and nothing in AP_Param changes; a path of
// kHostPathSize - 1 characters is still stored. On success, the path and its base name go to the
// pair of fields that kind selects.
bool StoreProfileFile(ProfileKind kind, std::string_view fullPath) {
    if (fullPath.size() >= kHostPathSize) {
        settings::NotifyError("The path \"" + std::string(fullPath) + "\" is longer than " +
                              std::to_string(kHostPathSize - 1) + " characters; the file was not loaded.");
        return false;
    }
    const std::string_view name = BaseName(fullPath);
    if (kind == ProfileKind::MPProfile) {
        StoreText(AP_Param.sMPProfile, fullPath);
        StoreText(AP_Param.sMPProfileName, name);
    } else {
        StoreText(AP_Param.sMPDpd, fullPath);
        StoreText(AP_Param.sMPDpdName, name);
    }
    return true;
}

// Builds a new std::string from the stored field, so a later StoreProfileFile does not change a
// name already returned.
std::string ProfileFileName(ProfileKind kind) {
    return std::string(kind == ProfileKind::MPProfile ? FieldText(AP_Param.sMPProfileName)
                                                      : FieldText(AP_Param.sMPDpdName));
}

/*
 * Both directions of the combined ("telling") bindings of the settings pages. TellingToRecord
 * reads named controls through PageControls and writes bit masks, mode codes, derived counts and
 * packed values into the global records AP_INIState, AP_RDT_Param, AP_FwSet and AP_FlashSet.
 * TellingToPage writes those records back to the controls. Each TellingRow value selects one
 * switch case, and some cases work in one direction only. Text goes through the page_values
 * converters, and a failed conversion ends the row with the message in error. INIState fields not
 * reached by member name are read and written with memcpy at offsetof offsets into its bytes.
 */
#include "settings/page_telling_rows.h"

#include <cstring>

#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/flash_list.h"
#include "settings/page_values.h"

namespace settings {

namespace {

// Each list maps a combo position to the value stored. For example, kExternalSensorTypes turns
// External_type_CB item 1 into sensor type 2.
constexpr int kChannelList[] = {1, 2, 3, 4};
constexpr int kBankList[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr int kDrvCurrentCodes[] = {0, 1, 2, 3};
constexpr int kPlaneList[] = {1, 2, 3, 4};
constexpr int kExternalSensorTypes[] = {3, 2, 4, 5, 6, 7, 8};

// Builds control names from a number. For example, Name("FlashID", 3, "CheckBox") gives
// "FlashID3CheckBox".
std::string Name(const char* prefix, int n, const char* suffix = "") {
    return prefix + std::to_string(n) + suffix;
}

// Converts with kind, or records the error.
template <typename Conv> bool Convert(Conv conv, const std::string& text, std::int64_t& out, std::string& error) {
    // conv returns ok, value and error. On failure, out is left untouched so the caller's field
    // keeps its old value.
    auto r = conv(text);
    if (!r.ok) {
        error = r.error;
        return false;
    }
    out = r.value;
    return true;
}

// Gives the 1/0 byte the record's flag fields hold.
std::uint8_t Flag(PageControls& c, std::string_view name) {
    return c.Checked(name) ? 1 : 0;
}

// The first checked of names gives its position; -1 when none.
template <std::size_t N> int FirstChecked(PageControls& c, const char* const (&names)[N]) {
    // Scans in array order, so the earliest checked name wins if several are checked.
    for (std::size_t i = 0; i < N; ++i)
        if (c.Checked(names[i]))
            return static_cast<int>(i);
    return -1;
}

// Clears every other button before setting the chosen one. A which of -1 or past the end leaves
// the whole group unchecked.
template <std::size_t N> void CheckOnly(PageControls& c, const char* const (&names)[N], int which) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<int>(i) != which)
            c.SetChecked(names[i], false);
    if (which >= 0 && which < static_cast<int>(N))
        c.SetChecked(names[which], true);
}

// A button's position in this list is the stored CheckPPTmode, 0..3.
constexpr const char* kPairPageButtons[] = {"None_CPP_RB", "OBJ_ConsecutiveRBtn", "OBJ_AssignRBtn", "Rand_CPP_RB"};
constexpr const char* kSnSourceButtons[] = {"SNBarcodeRadioButton", "SNPatternRadioButton",
                                            "SNBarcodeAndPatternRadioButton"};
constexpr const char* kWwnSourceButtons[] = {"WWNBarcodeRadioButton", "WWNPatternRadioButton",
                                             "WWNBarcodeAndPatternRadioButton"};
constexpr const char* kSataButtons[] = {"Gen1RadioButton", "Gen2RadioButton", "Gen3RadioButton"};
constexpr const char* kThermalButtons[] = {"Default_thermal_RB", "Internal_thermal_RB", "External_thermal_RB"};
constexpr const char* kSmartBoxes[] = {"Smart_0C_CB", "Smart_C0_CB", "Smart_09_CB", "Smart_E9_CB", "Smart_EA_CB",
                                       "Smart_F1_CB", "Smart_F2_CB", "Smart_A8_CB", "Smart_B1_CB", "Smart_05_CB"};
constexpr const char* kAdvancedEdits[] = {"Advance_PG_TH",  "Advance_ES_TH",   "Advance_ECC_TH",  "Advance_BBP_TH",
                                          "Advance_BBD_TH", "Advance_BBDr_TH", "Advance_Threm_TH"};
// The pointers follow the order of kAdvancedEdits, so edit i is stored in field i. The static
// array is built on the first call.
std::uint16_t* const* AdvancedFieldList() {
    static std::uint16_t* const fields[] = {
        &AP_RDT_Param.Advance_PF,  &AP_RDT_Param.Advance_ES,   &AP_RDT_Param.Advance_ECC,    &AP_RDT_Param.Advance_BBP,
        &AP_RDT_Param.Advance_BBD, &AP_RDT_Param.Advance_BBDr, &AP_RDT_Param.Advance_Thremal};
    return fields;
}
// The order matches LabeledEdit1..LabeledEdit6 as used by the LedTimes row.
std::uint16_t* const* LedTimeFields() {
    static std::uint16_t* const fields[] = {
        &AP_RDT_Param.RunLightOn_10MilliSec,  &AP_RDT_Param.RunLightOff_10MilliSec,
        &AP_RDT_Param.PassLightOn_10MilliSec, &AP_RDT_Param.PassLightOff_10MilliSec,
        &AP_RDT_Param.FailLightOn_10MilliSec, &AP_RDT_Param.FailLightOff_10MilliSec};
    return fields;
}

// The SMART attribute fields: 32-bit 1..5, 64-bit 6..8 (packed record: through memcpy).
std::size_t SmartAttrOffset(int n) {
    // Any n outside 1..7 gives the offset of SmartAttrValue8.
    switch (n) {
    case 1:
        return offsetof(AP_INIState_T, SmartAttrValue1);
    case 2:
        return offsetof(AP_INIState_T, SmartAttrValue2);
    case 3:
        return offsetof(AP_INIState_T, SmartAttrValue3);
    case 4:
        return offsetof(AP_INIState_T, SmartAttrValue4);
    case 5:
        return offsetof(AP_INIState_T, SmartAttrValue5);
    case 6:
        return offsetof(AP_INIState_T, SmartAttrValue6);
    case 7:
        return offsetof(AP_INIState_T, SmartAttrValue7);
    default:
        return offsetof(AP_INIState_T, SmartAttrValue8);
    }
}

// The float held two bytes into the 6-byte CheckIDEMACapacityValue field.
constexpr std::size_t kIdemaCheckOffset = offsetof(AP_INIState_T, CheckIDEMACapacityValue) + 2;

// The base for the offsetof arithmetic used by the memcpy accesses below.
std::uint8_t* IniBytes() {
    return reinterpret_cast<std::uint8_t*>(&AP_INIState);
}

// Returns false only when the chosen flash name does not fit. The channel, bank, drive-current and
// plane combos are then not read.
bool FlashCombosToRecord(PageControls& c, std::string& error) {
    const int v = c.Index("FlashVendorComboBox");
    const int t = c.Index("FlashTypeComboBox");
    // A combo without a selection keeps the old value.
    if (v >= 0 && v < nFlashVendorCount && t >= 0) {
        // The flash row is the vendor's first row plus the type index. For example, a vendor start
        // of 10 and type 3 give row 13. This reads FlashVendorStart[v + 1], so the table holds an
        // entry past the last vendor.
        const int r = FlashVendorStart[static_cast<std::size_t>(v)] + t;
        if (r < FlashVendorStart[static_cast<std::size_t>(v) + 1] && r < kMaxFlashRecords) {
            const auto& rec = FlashTable[static_cast<std::size_t>(r)];
            const std::string_view name = FieldText(rec.FlashUniName);
            // The name needs one byte left for the terminator. A 32-byte field accepts up to 31
            // characters, and a 32-character name is rejected.
            if (name.size() >= sizeof AP_INIState.FlashUniName) {
                error = "The flash name '" + std::string(name) + "' is longer than " +
                        std::to_string(sizeof AP_INIState.FlashUniName - 1) + " characters";
                return false;
            }
            StoreText(AP_INIState.FlashUniName, name);
        }
    }
    // Each bound check skips the store when the combo has no selection (-1) or an index past its
    // list.
    if (const int i = c.Index("FlashChannelComboBox"); i >= 0 && i < 4)
        AP_INIState.Channel = static_cast<std::uint8_t>(kChannelList[i]);
    if (const int i = c.Index("FlashBankComboBox"); i >= 0 && i < 8)
        AP_INIState.Bank = static_cast<std::uint8_t>(kBankList[i]);
    if (const int i = c.Index("DrvCurrentComboBox"); i >= 0 && i < 4) {
        AP_INIState.DrvCurrent = static_cast<std::uint8_t>(kDrvCurrentCodes[i]);
        // The drive current is kept in both INIState and FwSet, so the two always get the same
        // code.
        AP_FwSet.DrvCurrent = AP_INIState.DrvCurrent;
    }
    if (const int i = c.Index("PlaneComboBox"); i >= 0 && i < 4)
        AP_FlashSet.ucPlanes = static_cast<std::uint8_t>(kPlaneList[i]);
    return true;
}

// Writes only through SetIndex. Apart from the drive-current fallback, the records are not
// changed.
void FlashCombosToPage(PageControls& c) {
    c.SetIndex("FlashChannelComboBox", FindIndexOfInt(kChannelList, 4, AP_FlashSet.ucChannel));
    c.SetIndex("FlashBankComboBox", FindIndexOfInt(kBankList, 8, AP_FlashSet.ucBank));
    c.SetIndex("DrvCurrentComboBox", FindIndexOfInt(kDrvCurrentCodes, 4, AP_INIState.DrvCurrent));
    // When the stored drive current matches no list entry, the combo is left without a selection.
    // It then falls back to the first item, and the record is set to match.
    if (c.Index("DrvCurrentComboBox") < 0) {
        c.SetIndex("DrvCurrentComboBox", 0);
        AP_INIState.DrvCurrent = static_cast<std::uint8_t>(kDrvCurrentCodes[0]);
    }
    c.SetIndex("PlaneComboBox", FindIndexOfInt(kPlaneList, 4, AP_FlashSet.ucPlanes));
}

// Packs two 0/1 bytes into bits 0 and 1, so a=1 and b=1 give 3. If either byte is above 1,
// wSpecialTestCase keeps its old value.
void SpecialTestCase() {
    const std::uint8_t a = AP_RDT_Param.EntProgTh;
    const std::uint8_t b = AP_RDT_Param.EnPagetProgTh;
    if (a <= 1 && b <= 1)
        AP_RDT_Param.wSpecialTestCase = static_cast<std::uint16_t>(a | (b << 1));
}

} // namespace

// Returns false only on a text conversion failure or an overlong flash name. Fields stored earlier
// in the same row stay stored.
bool TellingToRecord(TellingRow row, PageControls& c, std::string& error) {
    auto& s = AP_INIState;
    auto& r = AP_RDT_Param;
    std::int64_t n = 0;
    switch (row) {
    case TellingRow::None:
    case TellingRow::ShowOnly:
        return true;
    // FlashID i sets bit i-1. For example, FlashID1 and FlashID3 checked give mask 0x05.
    case TellingRow::FlashIdMask: {
        std::uint8_t mask = 0;
        for (int i = 1; i <= 6; ++i)
            if (c.Checked(Name("FlashID", i, "CheckBox")))
                mask = static_cast<std::uint8_t>(mask | (1u << (i - 1)));
        s.CheckFlashMask = mask;
        return true;
    }
    // Item 1 means auto-increment in decimal, item 2 auto-increment without decimal, and item 3
    // inherit. Item 0 or no selection clears all three flags.
    case TellingRow::SNInput: {
        const int i = c.Index("SNInputComboBox");
        s.bSNAutoInc = (i == 1 || i == 2) ? 1 : 0;
        s.bSNDecimal = i == 1 ? 1 : 0;
        s.bSNInherit = i == 3 ? 1 : 0;
        return true;
    }
    // Item 0 or no selection clears only bUIDAutoInc and leaves bUIDDecimal as it was.
    case TellingRow::UIDInput: {
        const int i = c.Index("UIDInputComboBox");
        if (i == 1 || i == 2) {
            s.bUIDAutoInc = 1;
            s.bUIDDecimal = i == 1 ? 1 : 0;
        } else {
            s.bUIDAutoInc = 0;
        }
        return true;
    }
    // Reads no controls. It counts the nonzero bytes of the record's bCHMP_CB and bCEMP_CB arrays,
    // so the counts follow whatever those arrays hold when this row runs.
    case TellingRow::MPCounts: {
        int ch = 0;
        int ce = 0;
        for (auto b : s.bCHMP_CB)
            ch += b != 0;
        for (auto b : s.bCEMP_CB)
            ce += b != 0;
        s.MPChannel = static_cast<std::uint8_t>(ch);
        s.MPBank = static_cast<std::uint8_t>(ce);
        return true;
    }
    case TellingRow::FlashCombos:
        return FlashCombosToRecord(c, error);
    // Each flag is set only for its own item. No selection (-1) clears all six.
    case TellingRow::Preformat: {
        const int i = c.Index("PFormatRadioGroup");
        s.enEarlyBad = i == 0;
        s.enLaterToEarly = i == 1;
        s.enEraseReBuildBad = i == 2;
        s.enInheritRDT = i == 3;
        s.enInheritSORTING = i == 4;
        s.enAutoInherit = i == 5;
        return true;
    }
    case TellingRow::PairPage:
        // With no pair-page button checked, CheckPPTmode keeps its old value.
        if (const int i = FirstChecked(c, kPairPageButtons); i >= 0)
            r.CheckPPTmode = static_cast<std::uint8_t>(i);
        return true;
    case TellingRow::TestBB:
        r.bTestFactoryBB = Flag(c, "TestFactoryBBCheckBox");
        r.bSkipTestBB = Flag(c, "SkipTestBBCheckBox");
        // The reserved word is always zeroed alongside the two flags.
        r.wTestBBReserved = 0;
        return true;
    // Both texts are converted before anything is stored, so one bad text leaves both fields
    // unchanged. NANDTestLoops holds the total: TLC 3 and SLC 2 store 5 and 2.
    case TellingRow::NandLoops: {
        std::int64_t tlc = 0;
        if (!Convert(PageNumber, c.Text("TLCLoop_LabE"), tlc, error) ||
            !Convert(PageNumber, c.Text("SLCLoop_LabE"), n, error))
            return false;
        r.NANDTestLoops = static_cast<std::uint16_t>(tlc + n);
        r.NANDSLCTestLoops = static_cast<std::uint16_t>(n);
        return true;
    }
    case TellingRow::SNSource:
        // A later checked button overwrites an earlier one. With none checked, the mode keeps its
        // old value.
        for (int i = 0; i < 3; ++i)
            if (c.Checked(kSnSourceButtons[i]))
                s.SnCheckMode = static_cast<std::uint8_t>(i);
        return true;
    case TellingRow::WWNSource:
        for (int i = 0; i < 3; ++i)
            if (c.Checked(kWwnSourceButtons[i]))
                s.WWNCheckMode = static_cast<std::uint8_t>(i);
        return true;
    // The double from PageFloat is narrowed to float. It is copied unaligned two bytes into
    // CheckIDEMACapacityValue.
    case TellingRow::IDEMACheck: {
        const auto f = PageFloat(c.Text("IDEMACapacityEdit"));
        if (!f.ok) {
            error = f.error;
            return false;
        }
        const auto v = static_cast<float>(f.value);
        std::memcpy(IniBytes() + kIdemaCheckOffset, &v, sizeof v);
        return true;
    }
    case TellingRow::SataSpeed:
        // Anything other than Gen1 or Gen2, including no button checked, stores mode 3.
        s.CheckSATASpeedMode = c.Checked("Gen1RadioButton") ? 1 : c.Checked("Gen2RadioButton") ? 2 : 3;
        return true;
    case TellingRow::SmartAttrs:
        for (int i = 1; i <= 8; ++i) {
            // SmartAttrFromText reports no error, so this row always succeeds.
            const std::uint32_t v32 = SmartAttrFromText(c.Text(Name("Attr", i, "LabeledEdit")));
            if (i <= 5) {
                std::memcpy(IniBytes() + SmartAttrOffset(i), &v32, 4);
            } else {
                // Fields 6..8 get the 32-bit value sign-extended. So 0xFFFFFFFF stores all 64 bits
                // set, while 0x7FFFFFFF stores 0x000000007FFFFFFF.
                const std::int64_t v64 = static_cast<std::int32_t>(v32);
                std::memcpy(IniBytes() + SmartAttrOffset(i), &v64, 8);
            }
        }
        return true;
    // External with no valid type keeps the old sensor type but still reads the edits. With no
    // button checked, neither the type nor the edits are touched.
    case TellingRow::Thermal: {
        const int ext = c.Index("External_type_CB");
        bool read = true;
        if (c.Checked("External_thermal_RB")) {
            if (ext >= 0 && ext < 7)
                AP_FwSet.ThermalSensorType = static_cast<std::uint8_t>(kExternalSensorTypes[ext]);
        } else if (c.Checked("Internal_thermal_RB")) {
            AP_FwSet.ThermalSensorType = 1;
        } else if (c.Checked("Default_thermal_RB")) {
            AP_FwSet.ThermalSensorType = 0;
        } else {
            read = false;
        }
        if (read) {
            for (const char* name : {"MaxThermal_LabEdit", "CurThermal_LabEdit", "MinThermal_LabEdit"}) {
                if (!Convert(PageNumber, c.Text(name), n, error))
                    return false;
                // The edits are stored through their own plain rows' field refs, so offset and
                // width come from the binding table.
                StorePageField(FindPageBinding(name)->ref, static_cast<std::uint64_t>(n));
            }
        }
        return true;
    }
    // The run choice adds 1..3 in bits 0-1, pass adds 4..12 in bits 2-3, fail adds 0x10..0x30 in
    // bits 4-5, and enable sets bit 7. RadioButton2, RadioButton4, RadioButton9 and enabled give
    // 2+4+0x30+0x80 = 0xB6.
    case TellingRow::LedFeature: {
        std::uint8_t v = 0;
        static constexpr const char* kRun[] = {"RadioButton1", "RadioButton2", "RadioButton3"};
        static constexpr const char* kPass[] = {"RadioButton4", "RadioButton5", "RadioButton6"};
        static constexpr const char* kFail[] = {"RadioButton7", "RadioButton8", "RadioButton9"};
        if (const int i = FirstChecked(c, kRun); i >= 0)
            v = static_cast<std::uint8_t>(v + i + 1);
        if (const int i = FirstChecked(c, kPass); i >= 0)
            v = static_cast<std::uint8_t>(v + 4 * (i + 1));
        if (const int i = FirstChecked(c, kFail); i >= 0)
            v = static_cast<std::uint8_t>(v + 0x10 * (i + 1));
        if (c.Checked("Enable_LED_CBox"))
            v = static_cast<std::uint8_t>(v + 0x80);
        r.LED_Feature = v;
        return true;
    }
    // A failing edit stops the loop, and the times of the earlier edits are already stored.
    case TellingRow::LedTimes:
        for (int i = 0; i < 6; ++i) {
            if (!Convert(LedTimeFromText, c.Text(Name("LabeledEdit", i + 1)), n, error))
                return false;
            *LedTimeFields()[i] = static_cast<std::uint16_t>(n);
        }
        return true;
    // The low bits of Pattern_Feature count the checked boxes, while bPattern_Index4UI marks which
    // ones. CheckBox3 and CheckBox5 give count 2 and index 0b101. RadioButton11, RadioButton10 and
    // enable add 0x10, 0x20 and 0x80.
    case TellingRow::PatternFeature: {
        std::uint8_t feature = 0;
        std::uint8_t index = 0;
        for (int i = 0; i < 5; ++i) {
            if (c.Checked(Name("CheckBox", i + 3))) {
                ++feature;
                index = static_cast<std::uint8_t>(index | (1u << i));
            }
        }
        if (c.Checked("RadioButton11"))
            feature = static_cast<std::uint8_t>(feature + 0x10);
        if (c.Checked("RadioButton10"))
            feature = static_cast<std::uint8_t>(feature + 0x20);
        if (c.Checked("Enable_Pattern_CBox"))
            feature = static_cast<std::uint8_t>(feature + 0x80);
        r.Pattern_Feature = feature;
        r.bPattern_Index4UI = index;
        return true;
    }
    case TellingRow::AdvancedThresholds:
        // Each converted value is truncated to the 16-bit field.
        for (int i = 0; i < 7; ++i) {
            if (!Convert(PageNumberOrZero, c.Text(kAdvancedEdits[i]), n, error))
                return false;
            *AdvancedFieldList()[i] = static_cast<std::uint16_t>(n);
        }
        return true;
    case TellingRow::ResultFilter:
        // With neither button checked, ResultFilter keeps its old value.
        if (c.Checked("RDT_RB"))
            r.ResultFilter = 0;
        else if (c.Checked("Tool_RB"))
            r.ResultFilter = 1;
        return true;
    // Reads no controls. Pure TLC stores a fix ration of 0; otherwise the ration copies
    // wHSPDC_BLKQnty.
    case TellingRow::HspdFixRation: {
        std::uint16_t q = 0;
        std::memcpy(&q, IniBytes() + offsetof(AP_INIState_T, wHSPDC_BLKQnty), sizeof q);
        const std::uint16_t fix = s.bEnPureTLC != 0 ? 0 : q;
        std::memcpy(IniBytes() + offsetof(AP_INIState_T, wHSPDCFixRation), &fix, sizeof fix);
        return true;
    }
    case TellingRow::SpecialTestCase:
        SpecialTestCase();
        return true;
    // Box i of kSmartBoxes sets bit i. Smart_0C_CB and Smart_F1_CB checked give 0x21.
    case TellingRow::SmartBitmap: {
        std::uint32_t bits = 0;
        for (int i = 0; i < 10; ++i)
            if (c.Checked(kSmartBoxes[i]))
                bits |= 1u << i;
        std::memcpy(IniBytes() + offsetof(AP_INIState_T, dwSmartbitmap), &bits, sizeof bits);
        return true;
    }
    }
    // Reached only for values that no case lists.
    return true;
}

// Rows that exist only in the record direction return without touching the page.
void TellingToPage(TellingRow row, PageControls& c) {
    auto& s = AP_INIState;
    auto& r = AP_RDT_Param;
    switch (row) {
    case TellingRow::None:
    case TellingRow::MPCounts:
    case TellingRow::TestBB:
    case TellingRow::HspdFixRation:
        return;
    case TellingRow::FlashIdMask:
        for (int i = 1; i <= 6; ++i)
            c.SetChecked(Name("FlashID", i, "CheckBox"), (s.CheckFlashMask >> (i - 1)) & 1u);
        return;
    case TellingRow::SNInput:
        // Auto-increment with decimal shows item 1, auto-increment alone item 2, inherit item 3,
        // and otherwise item 0.
        c.SetIndex("SNInputComboBox", s.bSNAutoInc && s.bSNDecimal ? 1 : s.bSNAutoInc ? 2 : s.bSNInherit ? 3 : 0);
        return;
    case TellingRow::UIDInput:
        c.SetIndex("UIDInputComboBox", s.bUIDAutoInc && s.bUIDDecimal ? 1 : s.bUIDAutoInc ? 2 : 0);
        return;
    case TellingRow::FlashCombos:
        FlashCombosToPage(c);
        return;
    case TellingRow::Preformat:
        // enLaterToEarly is never tested. Item 1 is the fallback when no other flag is set, and
        // enEarlyBad wins over the rest.
        c.SetIndex("PFormatRadioGroup", s.enEarlyBad          ? 0
                                        : s.enEraseReBuildBad ? 2
                                        : s.enInheritRDT      ? 3
                                        : s.enInheritSORTING  ? 4
                                        : s.enAutoInherit     ? 5
                                                              : 1);
        return;
    case TellingRow::PairPage:
        // A mode above 3 leaves all four buttons unchecked.
        CheckOnly(c, kPairPageButtons, r.CheckPPTmode <= 3 ? r.CheckPPTmode : -1);
        return;
    case TellingRow::NandLoops:
        c.SetText("SLCLoop_LabE", DecimalText(r.NANDSLCTestLoops));
        // TLC is shown as total minus SLC, computed in int so that SLC above the total shows a
        // negative number. The total also goes to the download edit.
        c.SetText("TLCLoop_LabE", DecimalText(static_cast<int>(r.NANDTestLoops) - r.NANDSLCTestLoops));
        c.SetText("Download_OBJ_NANDTestLoopTEdit", DecimalText(r.NANDTestLoops));
        return;
    case TellingRow::SNSource:
        // Any mode other than 1 or 2 checks the first button.
        CheckOnly(c, kSnSourceButtons, s.SnCheckMode == 1 ? 1 : s.SnCheckMode == 2 ? 2 : 0);
        return;
    case TellingRow::WWNSource:
        CheckOnly(c, kWwnSourceButtons, s.WWNCheckMode == 1 ? 1 : s.WWNCheckMode == 2 ? 2 : 0);
        return;
    case TellingRow::IDEMACheck: {
        float v = 0;
        std::memcpy(&v, IniBytes() + kIdemaCheckOffset, sizeof v);
        c.SetText("IDEMACapacityEdit", Float41Text(v));
        return;
    }
    case TellingRow::SataSpeed:
        // Mode 1 shows Gen1 and mode 2 Gen2. Every other value shows Gen3, matching the record
        // side storing 3 when neither Gen1 nor Gen2 is checked.
        CheckOnly(c, kSataButtons, s.CheckSATASpeedMode == 1 ? 0 : s.CheckSATASpeedMode == 2 ? 1 : 2);
        return;
    case TellingRow::SmartAttrs:
        for (int i = 1; i <= 8; ++i) {
            std::uint32_t low = 0;
            std::memcpy(&low, IniBytes() + SmartAttrOffset(i), 4);
            // Only the low 32 bits are shown, even for the 64-bit fields 6..8.
            c.SetText(Name("Attr", i, "LabeledEdit"), "0x" + HexText(low, 0));
        }
        return;
    case TellingRow::Thermal: {
        const std::uint8_t t = AP_FwSet.ThermalSensorType;
        // Type 1 shows internal, 2..8 external, and anything else default. External_type_CB is not
        // set here.
        CheckOnly(c, kThermalButtons, t == 1 ? 1 : (t >= 2 && t <= 8) ? 2 : 0);
        return; // the thermal edits are plain rows of the refresh
    }
    case TellingRow::LedFeature: {
        const std::uint8_t v = r.LED_Feature;
        // field is the group's two bits masked in place, and low is its lowest bit. For the pass
        // group, 0x0C shows button 3, 0x08 button 2 and 0x04 button 1. A zero field leaves the
        // buttons as they are.
        auto group = [&](const char* a, const char* b, const char* d, unsigned field, unsigned low) {
            // both bits: the third button; else the high bit: the second; else the low bit: the first
            const int which = field == 3 * low ? 2 : (field & (2 * low)) ? 1 : (field & low) ? 0 : -1;
            const char* const names[] = {a, b, d};
            if (which >= 0)
                CheckOnly(c, names, which);
        };
        group("RadioButton1", "RadioButton2", "RadioButton3", v & 0x03u, 0x01);
        group("RadioButton4", "RadioButton5", "RadioButton6", v & 0x0Cu, 0x04);
        group("RadioButton7", "RadioButton8", "RadioButton9", v & 0x30u, 0x10);
        c.SetChecked("Enable_LED_CBox", (v & 0x80u) != 0);
        return;
    }
    case TellingRow::LedTimes:
        for (int i = 0; i < 6; ++i)
            c.SetText(Name("LabeledEdit", i + 1), LedTimeText(*LedTimeFields()[i]));
        return;
    case TellingRow::PatternFeature: {
        // Every box and button follows its bit (set and cleared), so a refresh after a load
        // never keeps a mark of the settings shown before.
        const std::uint8_t f = r.Pattern_Feature;
        c.SetChecked("Enable_Pattern_CBox", (f & 0x80u) != 0);
        c.SetChecked("RadioButton10", (f & 0x20u) != 0);
        c.SetChecked("RadioButton11", (f & 0x10u) != 0);
        for (int i = 0; i < 5; ++i)
            c.SetChecked(Name("CheckBox", i + 3), (r.bPattern_Index4UI >> i) & 1u);
        return;
    }
    // Each edit shows the field at the same position in AdvancedFieldList.
    case TellingRow::AdvancedThresholds:
        for (int i = 0; i < 7; ++i)
            c.SetText(kAdvancedEdits[i], DecimalText(*AdvancedFieldList()[i]));
        return;
    case TellingRow::ResultFilter:
        // A ResultFilter other than 0 or 1 leaves both buttons unchecked.
        c.SetChecked("RDT_RB", r.ResultFilter == 0);
        c.SetChecked("Tool_RB", r.ResultFilter == 1);
        return;
    case TellingRow::SpecialTestCase:
        // The refresh also recomputes wSpecialTestCase in the record from the two threshold bytes.
        SpecialTestCase();
        return;
    case TellingRow::SmartBitmap: {
        std::uint32_t bits = 0;
        std::memcpy(&bits, IniBytes() + offsetof(AP_INIState_T, dwSmartbitmap), sizeof bits);
        for (int i = 0; i < 10; ++i)
            c.SetChecked(kSmartBoxes[i], (bits >> i) & 1u);
        return;
    }
    case TellingRow::ShowOnly:
        // These values are shown only. The record direction of ShowOnly reads nothing back.
        c.SetChecked("DieRemap_CB", s.bDieRemap != 0);
        c.SetText("Sort_Capacity_PlaneFail_LE", DecimalText(r.Capacity_SortPgFailPerPlane));
        c.SetText("Sort_Capacity_DieFail_LE", DecimalText(r.Capacity_SortMaxBadBlockPerDie));
        c.SetText("Sort_FullCapacity_PlaneFail_LE", DecimalText(r.FullCapacity_SortPgFailPerPlane));
        c.SetText("Sort_FullCapacity_DieFail_LE", DecimalText(r.FullCapacity_SortMaxBadBlockPerDie));
        {
            float v = 0;
            // fIDEMACapacity is read with memcpy, since the record field may sit at any byte
            // offset.
            std::memcpy(&v, IniBytes() + offsetof(AP_INIState_T, fIDEMACapacity), sizeof v);
            c.SetText("IDEMALabeledEdit", Float41Text(v));
        }
        return;
    }
}

} // namespace settings

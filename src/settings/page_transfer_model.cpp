/*
 * Copies values between the settings pages, seen through PageControls, and the global records
 * AP_INIState, AP_RDT_Param, AP_FwSet, AP_FlashSet and AP_Flash, driven by the rows of
 * PageBindings(). PagesToRecords walks every row through RowToRecord and stops at the first text
 * that fails to convert. RecordsToPages runs RowToPage over the rows one RefreshStep at a time,
 * with hand-written refreshes in between, so a row's step decides when it is shown relative to the
 * operation list, the flash combos and the summary panel. The refresh also writes back to
 * AP_INIState and AP_Flash, so it is not read-only.
 */
#include "settings/page_transfer_model.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/flash_list.h"
#include "settings/notifier.h"
#include "settings/page_binding_table.h"
#include "settings/page_handler_rules.h"
#include "settings/page_telling_rows.h"
#include "settings/page_values.h"
#include "zavuv/error_code_table.h"
#include "zavuv/log.h"

namespace settings {

namespace {

// Flag, Text and Index rows store their value directly and return. The four numeric kinds only
// parse inside the switch and share the error check and store below it.
bool RowToRecord(const PageBinding& row, PageControls& c, std::string& error) {
    Converted<std::int64_t> n;
    switch (row.kind) {
    case PageKind::Telling:
        return TellingToRecord(row.owner, c, error);
    case PageKind::Flag:
        StorePageField(row.ref, c.Checked(row.objectName) ? 1 : 0);
        return true;
    case PageKind::Text:
        // A changed text arrives as UTF-8: it is cut to the field at a character's boundary.
        StoreText(reinterpret_cast<char*>(PageFieldAddress(row.ref)), row.ref.width,
                  Utf8Prefix(c.Text(row.objectName), row.ref.width - 1));
        return true;
    case PageKind::Index: {
        // A combo or radio group without a selection (a value it has no item for) keeps the
        // field's value rather than storing -1.
        const int index = c.Index(row.objectName);
        if (index >= 0)
            StorePageField(row.ref, static_cast<std::uint64_t>(index));
        return true;
    }
    // Each numeric kind picks its own parser. The parsed value, or its error, is handled after the
    // switch.
    case PageKind::Number:
        n = PageNumber(c.Text(row.objectName));
        break;
    case PageKind::NumberU32:
        n = PageNumberU32(c.Text(row.objectName));
        break;
    case PageKind::Number64:
        n = PageNumber64(c.Text(row.objectName));
        break;
    case PageKind::Hex:
        n = PageHex(c.Text(row.objectName));
        break;
    }
    // On failure the field keeps its old value and the parser's message is handed back through
    // error.
    if (!n.ok) {
        error = n.error;
        return false;
    }
    // The parsed int64 goes in as its unsigned bit pattern. For example, -1 becomes
    // 0xFFFFFFFFFFFFFFFF, and StorePageField gets those bits.
    StorePageField(row.ref, static_cast<std::uint64_t>(n.value));
    return true;
}

// Builds the text a numeric control shows from row.show. The hex forms keep only the low 32 bits
// of the field, with 4 digits, 8 digits, or no fixed width.
std::string ShownNumber(const PageBinding& row) {
    switch (row.show) {
    case PageShow::Signed:
        return DecimalText(LoadPageFieldSigned(row.ref));
    case PageShow::Hex4:
        return HexText(static_cast<std::uint32_t>(LoadPageField(row.ref)), 4);
    case PageShow::Hex8:
        return HexText(static_cast<std::uint32_t>(LoadPageField(row.ref)), 8);
    case PageShow::HexBare:
        return HexText(static_cast<std::uint32_t>(LoadPageField(row.ref)), 0);
    case PageShow::None:
    case PageShow::Unsigned:
        break;
    }
    // Fields of 8 or more bytes are printed as unsigned. Through the int64 cast, a value at or
    // above 2^63 would print as negative.
    const std::uint64_t v = LoadPageField(row.ref);
    return row.ref.width >= 8 ? std::to_string(v) : DecimalText(static_cast<std::int64_t>(v));
}

// Telling rows are always handed to TellingToPage, whatever their direction. Any other row is
// shown only when its direction is Both.
void RowToPage(const PageBinding& row, PageControls& c) {
    if (row.kind == PageKind::Telling) {
        TellingToPage(row.owner, c);
        return;
    }
    if (row.direction != PageDirection::Both)
        return;
    switch (row.kind) {
    case PageKind::Flag:
        c.SetChecked(row.objectName, LoadPageField(row.ref) != 0);
        break;
    case PageKind::Text: {
        const char* p = reinterpret_cast<const char*>(PageFieldAddress(row.ref));
        // strnlen stops at the field width, so a text that fills its field without a terminating
        // zero is not read past the field.
        c.SetText(row.objectName, std::string_view(p, strnlen(p, row.ref.width)));
        break;
    }
    case PageKind::Index:
        // The stored index goes to the combo or radio group as is, with no check against its item
        // count.
        c.SetIndex(row.objectName, static_cast<int>(LoadPageField(row.ref)));
        break;
    case PageKind::Number:
    case PageKind::NumberU32:
    case PageKind::Number64:
    case PageKind::Hex:
        c.SetText(row.objectName, ShownNumber(row));
        break;
    case PageKind::Telling:
        break;
    }
    // The control's programmatic handler, if it has one, runs after its new value is set. Telling
    // rows and rows that are not Both return earlier and never reach this.
    if (const std::string_view h = ProgrammaticHandlerOf(row.objectName); !h.empty())
        c.RunHandler(h);
}

// Shows only the rows of one step, in table order. RecordsToPages calls this once per step, with
// its own refreshes between the calls.
void WalkToPages(PageControls& c, RefreshStep step) {
    for (const auto& row : PageBindings())
        if (row.step == step)
            RowToPage(row, c);
}

constexpr const char* kFlashInterfaceNames[] = {
    "Legacy", "Toggle 2.0", "Legacy to Toggle 1.0", "ONFI 3.0", "Legacy to Toggle 2.0", "ONFI 4.0", "Toggle 1.0"};
// A code's position here is the FIComboBox index chosen for it. For example, ucInterface 8 selects
// index 3.
constexpr int kFlashInterfaceCodes[] = {0, 1, 3, 8, 9, 10, 7};

// The operation list of the "Test Items" page: its items in order, each when it applies.
void RefreshOperationList(PageControls& c) {
    const auto& s = AP_INIState;
    const auto& r = AP_RDT_Param;
    // A test item counts as on when its enTestItemIndex entry is nonzero.
    const auto item = [&](int n) { return s.enTestItemIndex[n] != 0; };
    const bool mp = s.bToolMode == 0;
    const bool sort = s.bToolMode == 1;
    // Exactly one of the two SATA-link-dependent items is shown in sort mode: "Sorting SATA Link"
    // when sataLink holds, "Check RDT FW" when it does not.
    const bool sataLink = sort && (r.RunSortingMode == 1 || r.RunSortingMode == 3) && r.RDTStop == 0;
    // Each candidate pairs its text with whether it is listed. The list keeps this order and
    // simply leaves hidden entries out.
    const std::pair<const char*, bool> candidates[] = {
        {"Flash Module Test", true},
        {"Rebuild Bad Block", item(2) || s.UpdateFirmwareA2B != 0},
        {"Bus Interface Test", true},
        {"Flash Interface Test", true},
        {"Dram Test", s.bDramOnboard != 0},
        {"Preformat", mp},
        {"Check Power", sort && s.bEnCheckPower != 0},
        {"Erase Result Blocks", sort},
        {"Erase All Blocks", sort},
        {"Download", true},
        {"Sorting SATA Link", sataLink},
        {"Check RDT FW", sort && !sataLink},
        {"Upload", item(11)},
        {"R/W Test", mp},
        {"Check Tables", mp},
        {"Clear/Set SMART", mp && s.bEnSMARTCheck != 0},
        {"Write PPID", item(17)},
        {"Set Max LBA", item(18)},
        {"Modify Device Info", item(38)},
        {"Copy Image", item(20)},
        {"Check Temperature", item(21)},
    };
    std::vector<std::string> items;
    std::vector<bool> checks;
    // An entry is checked by the test item whose ErrorCodeTable row has the same name. The table's
    // index is the item number, the last match among its 44 rows wins, and an entry with no
    // matching row stays unchecked.
    for (const auto& [text, shown] : candidates) {
        if (!shown)
            continue;
        bool checked = false;
        for (int n = 0; n < 44; ++n)
            if (FieldText(ErrorCodeTable[static_cast<std::size_t>(n)].testItemName) == text)
                checked = item(n);
        items.emplace_back(text);
        checks.push_back(checked);
    }
    c.SetCheckedItems("FunCheckListBox", items, checks);
}

// Selects the vendor and part of the flash named in AP_INIState.FlashUniName. It then fills the
// FlashCombos rows and the interface combo.
void RefreshFlashSelection(PageControls& c) {
    std::vector<std::string> vendors;
    for (int v = 0; v < nFlashVendorCount && v < kMaxFlashVendors; ++v) {
        const auto& name = FlashVendorNames[static_cast<std::size_t>(v)];
        vendors.emplace_back(name.data(), strnlen(name.data(), name.size()));
    }
    c.SetItems("FlashVendorComboBox", vendors);
    const int r = FindFlashByName(FieldText(AP_INIState.FlashUniName));
    const int count = static_cast<int>(vendors.size());
    int v = 0;
    // The vendor is the last one whose first record index is at or below r. For example, with
    // starts {0,5,9} and r=7, the loop stops at v=2, so vendor 1 is chosen and the part index is
    // 7-5=2.
    while (v < count && FlashVendorStart[static_cast<std::size_t>(v)] <= r)
        ++v;
    c.SetIndex("FlashVendorComboBox", v - 1);
    // Fills the part list for the chosen vendor and selects item 0 without running
    // FlashInfoChange. The actual part is selected just below.
    UpdateFlashList(c, true, 0, false);
    const int chosen = c.Index("FlashVendorComboBox");
    // When no vendor is selected, the part combo keeps what UpdateFlashList gave it.
    if (chosen >= 0)
        c.SetIndex("FlashTypeComboBox", r - FlashVendorStart[static_cast<std::size_t>(chosen)]);
    WalkToPages(c, RefreshStep::FlashCombos);
    // An interface code missing from kFlashInterfaceCodes is reset to 0 in AP_Flash itself and
    // shown as index 0.
    const int fi = [&] {
        for (int i = 0; i < 7; ++i)
            if (kFlashInterfaceCodes[i] == AP_Flash.ucInterface)
                return i;
        AP_Flash.ucInterface = 0;
        return 0;
    }();
    c.SetIndex("FIComboBox", fi);
}

void RefreshSummaryPanel(PageControls& c, const PageRefreshContext& ctx) {
    const auto& s = AP_INIState;
    c.SetText("CurrentSetting_FW", FieldText(s.FirmwareVer));
    c.SetText("CurrentSetting_RDT", ctx.sortFirmwareVersion);
    c.SetText("CurrentSetting_CEN", DecimalText(s.bLunNumCount));
    char id[32];
    const auto& f = AP_FwSet.FlashID;
    // The first six flash ID bytes are shown as two-digit upper-case hex, separated by commas.
    std::snprintf(id, sizeof id, "%02X,%02X,%02X,%02X,%02X,%02X", f[0], f[1], f[2], f[3], f[4], f[5]);
    c.SetText("CurrentSetting_ID", id);
    c.SetText("CurrentSetting_MN", FieldText(s.ModelNum));
    LogPrint("######### - SerialNum Mask = %s \n", std::string(FieldText(s.SerialNum_String)).c_str());
    const std::string preview =
        SummarySerialPreview(FieldText(s.SerialNum_String), FieldText(s.SerialNum), FieldText(s.sMPTimebitmap));
    LogPrint("######### - SN_temp = %s \n", preview.c_str());
    c.SetText("CurrentSetting_SN", preview);
    // Copied from another control's current text, not from a record, so it shows whatever the
    // earlier steps left there.
    c.SetText("CurrentSetting_IEMA", c.Text("IDEMALabeledEdit"));
    // When several preformat flags are set, the first in this order names the mode.
    c.SetText("CurrentSetting_Preformat", s.enEarlyBad          ? "Factory Defect BB"
                                          : s.enEraseReBuildBad ? "Erase Search"
                                          : s.enInheritRDT      ? "Inherit RDT BB"
                                          : s.enInheritSORTING  ? "Inherit Sorting BB"
                                          : s.enAutoInherit     ? "Auto Inherit BB"
                                                                : "Inherit FW BB");
    c.SetText("CurrentSetting_Verdor", FlashMakerName(AP_FlashSet.ucFlashMaker));
    c.SetText("CurrentSetting_type", FieldText(AP_FlashSet.FlashFullName));
}

} // namespace

// Rows owned by a telling row are skipped here, because TellingToRecord reads their controls
// itself. Every other row is stored in table order until one fails.
PageTransferResult PagesToRecords(PageControls& c) {
    LogPrint("################ UpdateUI2Struct \n");
    if (DozLogOn(kDozLogDetail))
        LogPrint("################ UpdateUI2Struct \n");
    PageTransferResult result;
    for (const auto& row : PageBindings()) {
        if (row.kind != PageKind::Telling && row.owner != TellingRow::None)
            continue; // read by its telling row
        if (!RowToRecord(row, c, result.error)) {
            result.ok = false;
            NotifyError(result.error);
            return result;
        }
    }
    return result;
}

// The order of steps matters. The check boxes read for the LED and pattern groups, and the text
// copied into the summary panel, come from the walks that run before them.
void RecordsToPages(PageControls& c, const PageRefreshContext& ctx) {
    auto& s = AP_INIState;
    LogPrint("################ UpdateStruct2UI \n");
    // Product-model banner.
    const std::string_view model = FieldText(s.ProductModel);
    // Model "ZQ" hides the banner. Any other model is shown as the banner's caption.
    if (model == "ZQ") {
        c.SetVisible("ProdModalPanel", false);
    } else {
        c.SetCaption("ProdModalPanel", model);
        c.SetVisible("ProdModalPanel", true);
    }
    // Recovery mode replaces the caption but leaves the visibility set above, so with model "ZQ"
    // the banner stays hidden.
    if (s.bEnRecovery != 0)
        c.SetCaption("ProdModalPanel", "RecoveryMode");
    c.SetEnabled("OBJ_CheckPPGGBox", AP_FlashSet.ucCellType == 1);
    c.SetVisible("DummyProgram_Panel", false);
    WalkToPages(c, RefreshStep::Dram);
    c.SetChecked("AlignmentSpeedButton", s.EnAutoAlignment != 0);
    c.SetChecked("PortMappingButton", s.EnAutoAlignmentByPortMapping != 0);
    c.SetChecked("PowerMappingButton", s.bEnPowerOnSeq != 0);
    c.SetChecked("PinSpeedButton", s.EnPinMapping != 0);
    RefreshOperationList(c);
    // Test items 5 and 6 are cleared only after RefreshOperationList has built the list. The list
    // already hides "Dram Test" and "Check Power" under the same conditions.
    if (s.bDramOnboard != 0) {
        c.SetEnabled("DramTest_GB", true);
    } else {
        s.enTestItemIndex[5] = 0;
        c.SetEnabled("DramTest_GB", false);
    }
    // A zero bEnCheckPower clears test item 6 but does not disable CheckPower_GB here.
    if (s.bEnCheckPower != 0)
        c.SetEnabled("CheckPower_GB", true);
    else
        s.enTestItemIndex[6] = 0;
    // The Set Max LBA group follows test item 18 as it stands after the clearing above.
    c.SetVisible("SetMaxLba_GB", s.enTestItemIndex[18] != 0);
    WalkToPages(c, RefreshStep::IdToUid);
    RefreshFlashSelection(c);
    WalkToPages(c, RefreshStep::Main);
    c.SetEnabled("LED_GroupBox", c.Checked("Enable_LED_CBox"));
    c.SetEnabled("Pattern_GroupBox", c.Checked("Enable_Pattern_CBox"));
    WalkToPages(c, RefreshStep::FwRd);
    c.RunHandler("ShowBackgroundTextColor");
    // The summary panel is refreshed only in the bUIKestri variant. That is the only place ctx is
    // used.
    if (s.bUIKestri != 0)
        RefreshSummaryPanel(c, ctx);
    WalkToPages(c, RefreshStep::Tail);
    // Chip mode 0 disables these two boxes after the Tail walk has set them.
    if (s.bChipMode == 0) {
        c.SetEnabled("En_VD_CB", false);
        c.SetEnabled("PureSLC_CB", false);
    }
}

// Each name is looked up in the binding table, and a name with no row is skipped. The usual
// RowToPage rules still apply, including direction Both and programmatic handlers.
void FirmwareRecordsToPages(PageControls& c) {
    static constexpr const char* kControls[] = {"ManufactureID_LabEd",
                                                "ProductionID_LabEd",
                                                "limit_SATA_Speed",
                                                "HSPDCapacity_LabEd",
                                                "DCO_LabEd",
                                                "HSPD_BLK_Qnty_LabEd",
                                                "FW_BLK_Qnty_LabEd",
                                                "QBT_Qnty_LabEd",
                                                "RmpPartialTHR_LabE",
                                                "FW_SWL_LabEd",
                                                "FW_Cuttype_LabEd",
                                                "def_percentage_LabEd",
                                                "RefreshFreq_LabEd",
                                                "FW_SWECThreshold_LabEd",
                                                "LPS_LabEd",
                                                "HeaderBlockRefreshThreshold_LabEd",
                                                "CloseBlockRefreshThreshold_LabEd",
                                                "CodeBlockThreshold_LabEd",
                                                "GoodSuperBlocknum_LabEd",
                                                "ECNT_TH_0_Lbed",
                                                "ECNT_TH_1_Lbed",
                                                "ECNT_TH_2_Lbed",
                                                "ECNT_TH_3_Lbed",
                                                "throttle_high_LabE",
                                                "throttle_mid_LabE",
                                                "throttle_dies_LabE",
                                                "throttle_hyst_LabE",
                                                "Read_disturb_pc_LE",
                                                "Read_disturb_LE",
                                                "NormalFactor_LE",
                                                "wEnter_PLD_time_LE",
                                                "EnSSC_CB",
                                                "G1_Emphasis_LabE",
                                                "G1_Amplitude_LabE",
                                                "G2_Emphasis_LabE",
                                                "G2_Amplitude_LabE",
                                                "G3_Emphasis_LabE",
                                                "G3_Amplitude_LabE",
                                                "EQ_Step_LE"};
    for (const char* name : kControls)
        if (const PageBinding* row = FindPageBinding(name))
            RowToPage(*row, c);
}

void UpdateFlashList(PageControls& c, bool selectFirst, int pendingIndex, bool fromVendorCombo) {
    // The part list is cleared first, so an invalid vendor leaves it empty after the message.
    c.SetItems("FlashTypeComboBox", {});
    const int v = c.Index("FlashVendorComboBox");
    // The vendor index must be below both the loaded vendor count and the array bound before it is
    // used as a start index.
    if (v < 0 || v >= nFlashVendorCount || v >= kMaxFlashVendors) {
        ShowMessage("Please select a valid Flash Vendor!");
        return;
    }
    std::vector<std::string> parts;
    const int first = FlashVendorStart[static_cast<std::size_t>(v)];
    const int end = FlashVendorStart[static_cast<std::size_t>(v) + 1];
    for (int r = first; r < end && r < kMaxFlashRecords; ++r) {
        const FlashRecord& f = FlashTable[static_cast<std::size_t>(r)];
        // Each item reads like "UNI  /  FULL (4CE)" for ucCEPerPackage 4. Only the low byte of the
        // CE count is shown.
        parts.push_back(std::string(FieldText(f.FlashUniName)) + "  /  " + std::string(FieldText(f.FlashFullName)) +
                        " (" + std::to_string(f.ucCEPerPackage & 0xFFu) + "CE)");
    }
    c.SetItems("FlashTypeComboBox", parts);
    c.SetIndex("FlashTypeComboBox", selectFirst ? 0 : pendingIndex);
    if (fromVendorCombo)
        c.RunHandler("FlashInfoChange");
}

// The mask is cut to its first 39 characters. For example, mask "AB##%%" with serial "123" and
// time "9" gives "AB129%": the second '%' has no character left and stays.
std::string SummarySerialPreview(std::string_view mask, std::string_view serialNum, std::string_view timeText) {
    std::string out(mask.substr(0, 39));
    std::size_t k = 0;
    std::size_t t = 0;
    for (char& ch : out) {
        if (ch == '#') {
            if (k < serialNum.size())
                ch = serialNum[k];
            ++k;
        } else if (ch == '%') {
            if (t < timeText.size())
                ch = timeText[t];
            ++t;
        }
    }
    return out;
}

std::string FlashMakerName(unsigned code) {
    static constexpr const char* kNames[] = {"Micron", "Samsung", "Toshiba", "Hynix", "Intel", "SanDisk"};
    // Codes 0 to 5 index kNames, so 3 gives "Hynix". Any other code gives its decimal text, such
    // as "7".
    return code < 6 ? kNames[code] : std::to_string(code);
}

} // namespace settings

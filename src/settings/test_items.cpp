/*
 * Maps the test-item list to the records: an item is found by its row in the error-code table, and
 * that row's byte in enTestItemIndex is the item's enable flag. TestItemNames builds the list for
 * a tool mode, TickedFromRecords ticks it from the flags and ApplyTestItemChecks writes the ticks
 * back. ApplyToolType switches bToolMode and sets the preformat flags, while the loop helpers
 * check and tidy the two loop-count boxes.
 */
#include "settings/test_items.h"

#include "records/fixed_text.h"
#include "records/records.h"
#include "zavuv/convert.h"
#include "zavuv/error_code_table.h"

#include <cstring>

using settings::FieldText;

int TestItemRow(std::string_view name) {
    for (int j = 0; j < kTestItemRows; ++j) {
        // Linear search of the first kTestItemRows rows; the first row with an equal name wins.
        if (FieldText(ErrorCodeTable[static_cast<std::size_t>(j)].testItemName) == name) {
            return j;
        }
    }
    return -1;
}

TestItemCheckResult ApplyTestItemChecks(std::vector<TestItemEntry>& entries, bool godMode) {
    TestItemCheckResult result;
    uint8_t* flags = AP_INIState.enTestItemIndex;
    const bool mp = AP_INIState.bToolMode == 0;
    for (TestItemEntry& e : entries) {
        const int row = TestItemRow(e.name);
        // Runs before the row check. Preformat precedes Download in the MP list, so its flag
        // already holds this pass's tick when Download reads it.
        if (e.name == "Download" && mp && !godMode) {
            const bool keep = e.checked || flags[kPreformatItem] == 1;
            flags[kDownloadItem] = keep ? 1 : 0;
            e.checked = keep;
        }
        if (row < 0) {
            continue;
        }
        // Warned only when Dram Test goes from unticked in the records to ticked, not when it
        // stays ticked.
        if (e.name == "Dram Test" && flags[row] == 0 && e.checked) {
            result.dramWarning = true;
        }
        flags[row] = e.checked ? 1 : 0;
        // Counted for each such entry in the list, ticked or not: an MP list gives 2, for Download
        // and Check Tables.
        if (e.name == "Download" || e.name == "Upload" || e.name == "Check Tables") {
            ++result.checkBeforeExecute;
        }
    }
    return result;
}

std::vector<std::string> TestItemNames(uint8_t toolMode) {
    const AP_INIState_T& s = AP_INIState;
    std::vector<std::string> names = {"Flash Module Test", "Bus Interface Test", "Flash Interface Test"};
    if (s.bDramOnboard) {
        names.emplace_back("Dram Test");
    }
    if (toolMode == 0) {
        names.insert(names.end(), {"Preformat", "Download", "R/W Test", "Check Tables"});
        if (s.bEnSMARTCheck) {
            names.emplace_back("Clear/Set SMART");
        }
        return names;
    }
    if (s.bEnCheckPower) {
        names.emplace_back("Check Power");
    }
    names.insert(names.end(), {"Erase Result Blocks", "Erase All Blocks", "Download"});
    const uint8_t mode = AP_RDT_Param.RunSortingMode;
    // Sorting modes 1 and 3 with RDTStop 0 end the list with Sorting SATA Link; every other case
    // ends it with Check RDT FW.
    names.emplace_back((mode == 1 || mode == 3) && AP_RDT_Param.RDTStop == 0 ? "Sorting SATA Link" : "Check RDT FW");
    return names;
}

std::vector<TestItemEntry> TickedFromRecords(const std::vector<std::string>& names) {
    std::vector<TestItemEntry> entries;
    for (const std::string& n : names) {
        const int row = TestItemRow(n);
        // A name with no table row is never ticked.
        entries.push_back({n, row >= 0 && AP_INIState.enTestItemIndex[row] != 0});
    }
    return entries;
}

void SetPreformatFlags(int item) {
    AP_INIState_T& s = AP_INIState;
    // Item 2 sets only enEraseReBuildBad; an item outside 0 to 5 clears all six.
    s.enEarlyBad = item == 0 ? 1 : 0;
    s.enLaterToEarly = item == 1 ? 1 : 0;
    s.enEraseReBuildBad = item == 2 ? 1 : 0;
    s.enInheritRDT = item == 3 ? 1 : 0;
    s.enInheritSORTING = item == 4 ? 1 : 0;
    s.enAutoInherit = item == 5 ? 1 : 0;
}

int ApplyToolType(int toolMode, int currentPreformatItem) {
    int item = 0;
    if (toolMode == 0) {
        AP_INIState.bToolMode = 0;
        item = AP_INIState.enMPTPFormatMode;
    } else {
        AP_INIState.bToolMode = 1;
        // Leaving MP stores the current preformat selection, a negative one as 0, so returning to
        // MP selects it again; SORT always uses item 2.
        AP_INIState.enMPTPFormatMode = static_cast<uint8_t>(currentPreformatItem < 0 ? 0 : currentPreformatItem);
        item = 2;
    }
    SetPreformatFlags(item);
    return item;
}

std::optional<std::string> ToolBarCaption() {
    if (AP_INIState.bToolMode == 0) {
        return "MP";
    }
    return SortToolCaption(AP_RDT_Param.RunSortingMode);
}

std::optional<std::string> SortToolCaption(int runSortingMode) {
    switch (runSortingMode) {
    case 0:
        return "SORT";
    case 1:
        return "SORT-SATA Link";
    case 2:
        return "SORT-SortingBoard";
    case 3:
        return "     SORT-SortingBoard-SATA Link";
    case 6:
        return "     SORT-SortingBoard with SPI";
    default:
        return std::nullopt;
    }
}

// Built once on the first call; in each row the groups after the last named one are null.
const std::vector<SubPageRow>& SubPageTable() {
    static const std::vector<SubPageRow> rows = {
        {"Flash Module Test", "OP_FlashModule", {"FlashModule_GB", nullptr, nullptr}},
        {"Flash Interface Test", "OP_FlashInterface", {"FlashInterface_GB", nullptr, nullptr}},
        {"Dram Test", "OP_DramTest", {"DramTest_GB", nullptr, nullptr}},
        {"Check Power", "OP_PowerTest", {"CheckPower_GB", nullptr, nullptr}},
        {"Preformat", "OP_PFormat", {"DummyProgram_Panel", "DummyProgram_CB", "PFormatRadioGroup"}},
        {"Download", "OP_Download", {nullptr, nullptr, nullptr}},
        {"Copy Image", "OP_CopyImage", {nullptr, nullptr, nullptr}},
        {"Check Temperature", "OP_CheckTemperature", {nullptr, nullptr, nullptr}},
        {"Set Max LBA", "OP_SetMaxLBA", {"SetMaxLba_GB", nullptr, nullptr}},
    };
    return rows;
}

LoopSum SumLoops(std::string_view slc, std::string_view tlc) {
    LoopSum out;
    // Either box empty gives neither a sum nor an error.
    if (slc.empty() || tlc.empty()) {
        return out;
    }
    const Converted<int32_t> a = StrToInt(slc);
    if (!a.ok) {
        out.error = a.error;
        return out;
    }
    const Converted<int32_t> b = StrToInt(tlc);
    if (!b.ok) {
        out.error = b.error;
        return out;
    }
    // Widened before adding, so 2147483647 + 2147483647 gives 4294967294 instead of overflowing
    // int32.
    out.sum = static_cast<int64_t>(a.value) + b.value;
    return out;
}

void NormaliseLoops(std::string& slc, std::string& tlc) {
    if (tlc.empty()) {
        tlc = "1";
    }
    if (slc.empty()) {
        slc = "1";
    }
    const Converted<int32_t> a = StrToInt(slc);
    const Converted<int32_t> b = StrToInt(tlc);
    // Texts that are not integers are left as they are; only two zeros change, "0","0" becoming
    // "0","1".
    if (a.ok && b.ok && a.value == 0 && b.value == 0) {
        tlc = "1";
    }
}

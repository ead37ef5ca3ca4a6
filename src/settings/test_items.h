#pragma once
// The test-item list, the tool type and the preformat choice: which items each tool mode
// offers, how the ticks become the per-item enable flags, the six preformat flags, the tool
// bar caption, the sub-page of each item and the loop-count boxes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kTestItemRows = 44;
inline constexpr int kPreformatItem = 9;
inline constexpr int kDownloadItem = 10;

// The row of the error-code table whose item name equals name (rows 0 to 43); -1 when none.
int TestItemRow(std::string_view name);

struct TestItemEntry {
    std::string name;
    bool checked = false;
};

struct TestItemCheckResult {
    bool dramWarning = false;   // "DramTest should be checked only on DVA7701!" is due
    int checkBeforeExecute = 0; // how many times the pre-run check is due (Download, Upload, Check Tables)
};

// The ticks into enTestItemIndex. In MP mode and outside god mode the "Download" entry follows
// Preformat: it is ticked (and its flag set) while either is ticked, else unticked.
TestItemCheckResult ApplyTestItemChecks(std::vector<TestItemEntry>& entries, bool godMode);

// The entries the list offers in a tool mode (0 MP, 1 SORT), from the records.
std::vector<std::string> TestItemNames(uint8_t toolMode);
// Ticks each entry whose row has its enable flag set.
std::vector<TestItemEntry> TickedFromRecords(const std::vector<std::string>& names);

// Sets the six preformat flags: exactly the chosen item's flag is 1.
void SetPreformatFlags(int item);

// Switches the tool mode: bToolMode, the saved MP preformat choice, and the preformat flags.
// Returns the preformat item to select (MP: the saved choice; SORT: 2 "Erase Search").
int ApplyToolType(int toolMode, int currentPreformatItem);

// The tool bar caption of the current mode; nothing when a SORT mode leaves it as it is.
std::optional<std::string> ToolBarCaption();
// The tool-bar caption of the SORT tool for a RunSortingMode; none for a mode without one.
std::optional<std::string> SortToolCaption(int runSortingMode);

// The groups a test-item click highlights.
inline constexpr std::array<const char*, 8> kTestItemGroups = {
    "FlashModule_GB",  "FlashInterface_GB", "PFormatRadioGroup", "DummyProgram_Panel",
    "DummyProgram_CB", "DramTest_GB",       "CheckPower_GB",     "SetMaxLba_GB"};

struct SubPageRow {
    const char* entry;
    const char* page;
    std::array<const char*, 3> groups; // null past the last
};
// The test item to sub-page table.
const std::vector<SubPageRow>& SubPageTable();

// The loop-count boxes. The sum of the two boxes, nothing while either is empty; a text that
// is not an integer gives the conversion error in error.
struct LoopSum {
    std::optional<int64_t> sum;
    std::string error;
};
LoopSum SumLoops(std::string_view slc, std::string_view tlc);
// On leaving a box: empty boxes become "1", both "0" make the non-SLC box "1".
void NormaliseLoops(std::string& slc, std::string& tlc);

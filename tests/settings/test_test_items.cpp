/*
 * Tests the test-item rules. These cover looking up a row by name and writing ticks into
 * AP_INIState.enTestItemIndex, where Preformat can tick Download depending on tool mode. They also
 * cover the lists each mode shows, switching tool type with its preformat flags, and reading loop
 * counts.
 */
#include "flash_test_fixture.h"
#include "settings/test_items.h"

#include <string>
#include <vector>

namespace {

class TestItemsTest : public FlashSettingsTest {
protected:
    // Zeroed both before and after each test, so the RunSortingMode and RDTStop values a test sets
    // do not reach later tests.
    TestItemsTest() { AP_RDT_Param = {}; }
    ~TestItemsTest() override { AP_RDT_Param = {}; }
};

// Unknown names give -1 rather than a row.
TEST_F(TestItemsTest, RowsByName) {
    EXPECT_EQ(TestItemRow("Preformat"), kPreformatItem);
    EXPECT_EQ(TestItemRow("Download"), kDownloadItem);
    EXPECT_EQ(TestItemRow("Clear/Set SMART"), 41);
    EXPECT_EQ(TestItemRow("No Such Item"), -1);
}

// Only in MP mode (toolMode 0 and not god) does a ticked Preformat also tick Download, in both the
// list entry and its index. SORT mode and god mode leave Download as it was given.
TEST_F(TestItemsTest, PreformatBringsDownloadInMpModeOnly) {
    struct Case {
        const char* name;
        uint8_t toolMode;
        bool god;
        bool downloadAfter;
    } const cases[] = {{"MP", 0, false, true}, {"SORT", 1, false, false}, {"god mode", 0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset state, so ticks from the previous case do not carry over.
        ResetFlashSettingsState();
        AP_INIState.bToolMode = c.toolMode;
        std::vector<TestItemEntry> list = {{"Preformat", true}, {"Download", false}, {"Check Tables", true}};
        const TestItemCheckResult r = ApplyTestItemChecks(list, c.god);
        EXPECT_EQ(list[1].checked, c.downloadAfter);
        EXPECT_EQ(AP_INIState.enTestItemIndex[kDownloadItem], c.downloadAfter ? 1 : 0);
        EXPECT_EQ(AP_INIState.enTestItemIndex[kPreformatItem], 1);
        EXPECT_EQ(AP_INIState.enTestItemIndex[13], 1);
        EXPECT_EQ(r.checkBeforeExecute, 2);
    }
    // Unticking Preformat lets Download go in MP mode too.
    AP_INIState.bToolMode = 0;
    // With Preformat unticked, nothing pulls Download in and it stays unticked.
    std::vector<TestItemEntry> list = {{"Preformat", false}, {"Download", false}};
    ApplyTestItemChecks(list, false);
    EXPECT_FALSE(list[1].checked);
    EXPECT_EQ(AP_INIState.enTestItemIndex[kDownloadItem], 0);
}

// The warning is raised only when Dram Test goes from unticked to ticked. On the second call its
// row, 5, is already 1, so no warning follows.
TEST_F(TestItemsTest, DramWarningOnlyWhenNewlyTicked) {
    std::vector<TestItemEntry> list = {{"Dram Test", true}};
    EXPECT_TRUE(ApplyTestItemChecks(list, false).dramWarning);
    EXPECT_FALSE(ApplyTestItemChecks(list, false).dramWarning); // already set
    EXPECT_EQ(AP_INIState.enTestItemIndex[5], 1);               // stays ticked
}

// In mode 0 without onboard DRAM and with SMART checking on, the list ends with Clear/Set SMART.
// In mode 1 with RunSortingMode 3, the last item follows RDTStop. Onboard DRAM and the power check
// add Dram Test and Check Power at positions 3 and 4.
TEST_F(TestItemsTest, ListsByMode) {
    AP_INIState.bDramOnboard = 0;
    AP_INIState.bEnSMARTCheck = 1;
    EXPECT_EQ(TestItemNames(0),
              (std::vector<std::string>{"Flash Module Test", "Bus Interface Test", "Flash Interface Test", "Preformat",
                                        "Download", "R/W Test", "Check Tables", "Clear/Set SMART"}));
    AP_RDT_Param.RunSortingMode = 3;
    AP_RDT_Param.RDTStop = 1;
    EXPECT_EQ(TestItemNames(1).back(), "Check RDT FW");
    AP_RDT_Param.RDTStop = 0;
    EXPECT_EQ(TestItemNames(1).back(), "Sorting SATA Link");
    AP_INIState.bEnCheckPower = 1;
    AP_INIState.bDramOnboard = 1;
    EXPECT_EQ(TestItemNames(1)[3], "Dram Test");
    EXPECT_EQ(TestItemNames(1)[4], "Check Power");
}

// ApplyToolType returns a preformat item number and sets the matching flag: enLaterToEarly with 1,
// enEraseReBuildBad with 2, enInheritSORTING with 4. The flag of the previous result is cleared
// each time.
TEST_F(TestItemsTest, ToolTypeKeepsTheMpPreformatChoice) {
    AP_INIState.enMPTPFormatMode = 1;
    EXPECT_EQ(ApplyToolType(0, 0), 1);
    EXPECT_EQ(AP_INIState.enLaterToEarly, 1);
    EXPECT_EQ(ApplyToolType(1, 4), 2); // SORT keeps the operator's item 4
    EXPECT_EQ(AP_INIState.enEraseReBuildBad, 1);
    EXPECT_EQ(AP_INIState.enLaterToEarly, 0);
    EXPECT_EQ(ApplyToolType(0, 2), 4);
    EXPECT_EQ(AP_INIState.enInheritSORTING, 1);
    EXPECT_EQ(AP_INIState.enEraseReBuildBad, 0);
    // The caption is "MP" in MP mode and a SORT text for sorting mode 6. Sorting mode 4 gives no
    // caption at all.
    EXPECT_EQ(ToolBarCaption(), "MP");
    AP_INIState.bToolMode = 1;
    AP_RDT_Param.RunSortingMode = 6;
    EXPECT_EQ(ToolBarCaption(), "     SORT-SortingBoard with SPI");
    AP_RDT_Param.RunSortingMode = 4;
    EXPECT_EQ(ToolBarCaption(), std::nullopt);
}

// The sum is held wider than int, so 2147483647 + 1 gives 2147483648 instead of wrapping. An empty
// text gives no sum, and a non-numeric one also gives the error message.
TEST(TestItemLoops, SumAndNormalise) {
    EXPECT_EQ(SumLoops("3", "4").sum, 7);
    EXPECT_EQ(SumLoops("", "4").sum, std::nullopt);
    EXPECT_EQ(SumLoops("2147483647", "1").sum, 2147483648LL);
    const LoopSum bad = SumLoops("1a", "4");
    EXPECT_EQ(bad.sum, std::nullopt);
    EXPECT_EQ(bad.error, "'1a' is not a valid integer value");
    const struct {
        const char *slc, *tlc, *slcAfter, *tlcAfter;
    } cases[] = {{"", "5", "1", "5"}, {"0", "0", "0", "1"}, {"2", "", "2", "1"}, {"0", "3", "0", "3"}};
    // An empty count becomes "1", and when both counts are "0" the TLC count becomes "1". For
    // example, {"0","0"} turns into {"0","1"}, while {"0","3"} is kept as it is.
    for (const auto& c : cases) {
        std::string slc = c.slc, tlc = c.tlc;
        NormaliseLoops(slc, tlc);
        EXPECT_EQ(slc, c.slcAfter);
        EXPECT_EQ(tlc, c.tlcAfter);
    }
}

} // namespace

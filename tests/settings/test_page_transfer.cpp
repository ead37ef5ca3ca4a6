// The two transfers between the settings pages and the records, and the refresh steps,
// over the pages as plain maps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flash_test_fixture.h"
#include "mptool_ini_fixture.h"
#include "page_controls_fake.h"
#include "records/ap_inistate_layout.h"
#include "records/fixed_text.h"
#include "settings/page_transfer_model.h"
#include "zavuv/error_code_table.h"

using namespace settings;

namespace {

// Fills a fake set of page controls from zeroed records, then clears the handler log and the
// notices so each test sees only what it causes.
class PageTransferTest : public FlashSettingsTest {
protected:
    PageTransferTest() {
        AP_RDT_Param = {};
        // Pages showing zeroed records: every number edit holds a valid text.
        RecordsToPages(pages, {});
        pages.handlers.clear();
        notices.clear();
    }
    ~PageTransferTest() override { AP_RDT_Param = {}; }

    void Check(const char* name, bool on = true) { pages.SetChecked(name, on); }
    void Text(const char* name, const char* text) { pages.SetText(name, text); }
    void Index(const char* name, int i) { pages.SetIndex(name, i); }

    FakePageControls pages;
};

// Reads a field of AP_INIState at a byte offset through memcpy, so the field need not be aligned
// for T.
template <typename T> T IniField(std::size_t offset) {
    T v{};
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&AP_INIState) + offset, sizeof v);
    return v;
}

} // namespace

TEST_F(PageTransferTest, TellingRowsBothWays) {
    Check("FlashID1CheckBox");
    Check("FlashID3CheckBox");
    Check("FlashID6CheckBox");
    Index("SNInputComboBox", 3);
    Check("CHMAP0_CB");
    Check("CHMAP2_CB");
    for (const char* ce : {"CEMAP0_CB", "CEMAP1_CB", "CEMAP2_CB", "CEMAP3_CB"})
        Check(ce);
    Check("RadioButton3"); // running: blinking
    Check("RadioButton4"); // pass: light
    Check("RadioButton8"); // fail: dark
    Check("Enable_LED_CBox");
    Check("CheckBox3");
    Check("CheckBox4");
    Check("CheckBox7");
    Check("RadioButton10");
    Check("Enable_Pattern_CBox");
    Check("External_thermal_RB");
    Index("External_type_CB", 2); // TMP102
    Text("TLCLoop_LabE", "3");
    Text("SLCLoop_LabE", "2");
    Text("LabeledEdit1", "1.15");
    Text("LabeledEdit2", "");
    Text("Attr1LabeledEdit", "1F");
    Text("Attr2LabeledEdit", "0x1F");
    Text("LabE_tprogThreshold", "1A0");
    Text("LabeledEditECCThreshold", "300");
    Text("Smart_0C_edit", "4294967295");
    Text("HSPD_BLK_Qnty_LabEd", "77");
    Check("PureTLC_CB");
    Index("PFormatRadioGroup", 4);

    // PagesToRecords is called a second time only to print the error if the first call failed.
    ASSERT_TRUE(PagesToRecords(pages).ok) << PagesToRecords(pages).error;
    const auto& s = AP_INIState;
    const auto& r = AP_RDT_Param;
    // FlashID 1, 3 and 6 set bits 0, 2 and 5: 1 + 4 + 32 = 0x25.
    EXPECT_EQ(s.CheckFlashMask, 0x25);
    EXPECT_EQ(std::vector<int>({s.bSNAutoInc, s.bSNDecimal, s.bSNInherit}), std::vector<int>({0, 0, 1}));
    // The channel and bank counts are the numbers of checked map boxes: two CHMAP boxes and four
    // CEMAP boxes.
    EXPECT_EQ(s.MPChannel, 2);
    EXPECT_EQ(s.MPBank, 4);
    EXPECT_EQ(r.LED_Feature, 0xA7);
    EXPECT_EQ(r.Pattern_Feature, 0xA3);
    EXPECT_EQ(r.bPattern_Index4UI, 0x13);
    // External item 2 gives type 4, the same as ThermalSensorTypeOf(External, 2), and the item
    // index is kept as ExThermalSensorType.
    EXPECT_EQ(AP_FwSet.ThermalSensorType, 4);
    EXPECT_EQ(AP_FwSet.ExThermalSensorType, 2);
    // The loop count is the sum of the TLC and SLC edits, 3 + 2 = 5, and it is shown back in its
    // own edit.
    EXPECT_EQ(r.NANDTestLoops, 5);
    EXPECT_EQ(r.NANDSLCTestLoops, 2);
    // "1.15" is stored as 115; the empty second edit gives 0 rather than an error.
    EXPECT_EQ(r.RunLightOn_10MilliSec, 115);
    EXPECT_EQ(r.RunLightOff_10MilliSec, 0);
    // "1F" without a prefix gives 0 while "0x1F" gives 31; "1A0" in the tprog edit is read as hex.
    EXPECT_EQ(IniField<uint32_t>(offsetof(AP_INIState_T, SmartAttrValue1)), 0u);
    EXPECT_EQ(IniField<uint32_t>(offsetof(AP_INIState_T, SmartAttrValue2)), 31u);
    EXPECT_EQ(IniField<uint32_t>(offsetof(AP_INIState_T, wAssignBLK)), 0x1A0u);
    // 300 does not fit the byte field, which keeps 300 − 256 = 44 and shows "44" back.
    EXPECT_EQ(s.ucFlashTestDataPathThreshold, 44);
    EXPECT_EQ(IniField<uint32_t>(offsetof(AP_INIState_T, dwSmart_0C_Value)), 4294967295u);
    EXPECT_EQ(IniField<uint16_t>(offsetof(AP_INIState_T, wHSPDC_BLKQnty)), 77);
    EXPECT_EQ(IniField<uint16_t>(offsetof(AP_INIState_T, wHSPDCFixRation)), 0);
    // Format index 4 sets only enInheritSORTING among the five inherit flags.
    EXPECT_EQ(s.enInheritSORTING, 1);
    EXPECT_EQ(s.enEarlyBad + s.enLaterToEarly + s.enEraseReBuildBad + s.enInheritRDT + s.enAutoInherit, 0);
    EXPECT_TRUE(notices.texts().empty());

    FakePageControls shown;
    RecordsToPages(shown, {});
    for (const char* on : {"FlashID1CheckBox", "FlashID3CheckBox", "FlashID6CheckBox", "RadioButton3", "RadioButton4",
                           "RadioButton8", "Enable_LED_CBox", "CheckBox3", "CheckBox4", "CheckBox7", "RadioButton10",
                           "Enable_Pattern_CBox", "External_thermal_RB"})
        EXPECT_TRUE(shown.Checked(on)) << on;
    EXPECT_FALSE(shown.Checked("FlashID2CheckBox"));
    EXPECT_FALSE(shown.Checked("RadioButton11"));
    EXPECT_EQ(shown.Index("SNInputComboBox"), 3);
    EXPECT_EQ(shown.Index("PFormatRadioGroup"), 4);
    EXPECT_EQ(shown.Text("TLCLoop_LabE"), "3");
    EXPECT_EQ(shown.Text("SLCLoop_LabE"), "2");
    EXPECT_EQ(shown.Text("Download_OBJ_NANDTestLoopTEdit"), "5");
    EXPECT_EQ(shown.Text("LabeledEdit1"), "1.15");
    EXPECT_EQ(shown.Text("Attr2LabeledEdit"), "0x1F");
    // The hex value is shown back padded to four digits, without a prefix.
    EXPECT_EQ(shown.Text("LabE_tprogThreshold"), "01A0");
    EXPECT_EQ(shown.Text("LabeledEditECCThreshold"), "44");
    EXPECT_EQ(shown.Text("Smart_0C_edit"), "4294967295");
    EXPECT_TRUE(shown.Get("LED_GroupBox").enabled);
}

TEST_F(PageTransferTest, NoSelectionAndOtherCodesShowTheFallbacks) {
    // A serial-number combo with no selection clears bSNInherit rather than keeping it.
    AP_INIState.bSNInherit = 1;
    Index("SNInputComboBox", -1);
    ASSERT_TRUE(PagesToRecords(pages).ok);
    EXPECT_EQ(AP_INIState.bSNInherit, 0);
    // Unknown codes show the fallbacks: thermal type 9 checks Default, and CheckPPTmode 7 leaves
    // all four buttons unchecked.
    AP_FwSet.ThermalSensorType = 9;
    AP_RDT_Param.CheckPPTmode = 7;
    RecordsToPages(pages, {});
    EXPECT_EQ(pages.Index("SNInputComboBox"), 0);
    EXPECT_TRUE(pages.Checked("Default_thermal_RB"));
    EXPECT_FALSE(pages.Checked("External_thermal_RB"));
    for (const char* b : {"None_CPP_RB", "OBJ_ConsecutiveRBtn", "OBJ_AssignRBtn", "Rand_CPP_RB"})
        EXPECT_FALSE(pages.Checked(b)) << b;
}

TEST_F(PageTransferTest, ConversionErrorStopsAtItsControl) {
    struct Case {
        const char* control;
        const char* text;
        const char* message;
    } cases[] = {
        {"LabeledEditECCThreshold", "", "'' is not a valid integer value"},
        {"LabE_tprogThreshold", "G1", "'0xG1' is not a valid integer value"},
        {"IDEMACapacityEdit", "x", "'x' is not a valid floating point value"},
    };
    for (const auto& c : cases) {
        // Each case starts from reset records and freshly filled pages, so earlier cases leave
        // nothing behind.
        ResetFlashSettingsState();
        AP_RDT_Param = {};
        FakePageControls p;
        RecordsToPages(p, {});
        notices.clear();
        AP_INIState.MPChannel = 9;
        // The record's flag is 1 while its box is off, so finding 1 afterwards proves the transfer
        // stopped before reaching that field.
        AP_INIState.bEnPureTLC = 1;
        p.SetChecked("FlashID2CheckBox", true);
        p.SetChecked("CHMAP0_CB", true);
        p.SetChecked("PureTLC_CB", false);
        p.SetText(c.control, c.text);
        const PageTransferResult r = PagesToRecords(p);
        EXPECT_FALSE(r.ok) << c.control;
        // The tprog text gets a "0x" prefix before conversion, which is why its message quotes
        // '0xG1'.
        EXPECT_EQ(r.error, c.message);
        EXPECT_EQ(notices.texts(), std::vector<std::string>{c.message});
        // FlashID2 alone gives bit 1, 0x02, which is written before the failing field.
        EXPECT_EQ(AP_INIState.CheckFlashMask, 0x02) << "the flash-ID mask comes first";
        EXPECT_EQ(AP_INIState.bEnPureTLC, 1) << "later fields keep their values";
    }
    // The last case fails at the IDEMA edit, and MPChannel holds 1 from the single checked CHMAP
    // box instead of the 9 set before.
    EXPECT_EQ(AP_INIState.MPChannel, 1) << "the counts come before the IDEMA check value";
}

TEST_F(PageTransferTest, RecordsSurviveARefreshAndTransfer) {
    const std::string sample = SampleMPToolIni().string();
    ASSERT_TRUE(ReadMPToolIni(sample.c_str()));
    // One transfer settles what the pages derive (counts, special test case, ...).
    RecordsToPages(pages, {});
    ASSERT_TRUE(PagesToRecords(pages).ok);
    // Snapshot of the settled records, against which the second transfer is compared.
    const AP_INIState_T ini = AP_INIState;
    const AP_RDT_Param_T rdt = AP_RDT_Param;
    const AP_FwSet_T fw = AP_FwSet;

    FakePageControls fresh;
    RecordsToPages(fresh, {});
    // These four controls are set by hand from the snapshot before the second transfer.
    fresh.SetText("ModelNumberLabeledEdit", FieldText(AP_INIState.CheckModelNumberValue));
    fresh.SetText("FirmwareVersionLabeledEdit", FieldText(AP_INIState.CheckFirmwareVersionValue));
    fresh.SetChecked("TestFactoryBBCheckBox", rdt.bTestFactoryBB != 0);
    fresh.SetChecked("SkipTestBBCheckBox", rdt.bSkipTestBB != 0);
    ASSERT_TRUE(PagesToRecords(fresh).ok);
    // The INI record is compared field by field through its layout table, so padding between
    // fields is skipped; the other two records are compared whole.
    for (const auto& f : kAPINIStateLayout) {
        const auto* a = reinterpret_cast<const uint8_t*>(&ini) + f.offset;
        const auto* b = reinterpret_cast<const uint8_t*>(&AP_INIState) + f.offset;
        EXPECT_EQ(std::memcmp(a, b, f.size), 0) << f.name;
    }
    EXPECT_EQ(std::memcmp(&rdt, &AP_RDT_Param, sizeof rdt), 0);
    EXPECT_EQ(std::memcmp(&fw, &AP_FwSet, sizeof fw), 0);
}

TEST_F(PageTransferTest, ProgrammaticWritesRunTheirHandlers) {
    RecordsToPages(pages, {});
    // These handlers must have run during this RecordsToPages call, because the constructor
    // cleared the log.
    for (const char* h :
         {"SNLengthSpinEditChange", "SN_BarCode_CBClick", "WWN_BarCode_CBClick", "ShowBackgroundTextColor"})
        EXPECT_NE(std::find(pages.handlers.begin(), pages.handlers.end(), h), pages.handlers.end()) << h;
}

TEST_F(PageTransferTest, OperationListFollowsToolTypeAndItems) {
    // Refreshes the pages and returns a copy of the operation list's items.
    auto items = [&] {
        RecordsToPages(pages, {});
        return *pages.Get("FunCheckListBox").items;
    };
    auto has = [](const std::vector<std::string>& v, const char* t) {
        return std::find(v.begin(), v.end(), t) != v.end();
    };
    // Tool mode 1 with RunSortingMode 1 lists "Sorting SATA Link"; setting RDTStop swaps it for
    // "Check RDT FW"; tool mode 0 lists neither.
    AP_INIState.bToolMode = 1;
    AP_RDT_Param.RunSortingMode = 1;
    auto sort = items();
    EXPECT_TRUE(has(sort, "Sorting SATA Link"));
    EXPECT_FALSE(has(sort, "Check RDT FW"));
    AP_RDT_Param.RDTStop = 1;
    sort = items();
    EXPECT_FALSE(has(sort, "Sorting SATA Link"));
    EXPECT_TRUE(has(sort, "Check RDT FW"));
    AP_INIState.bToolMode = 0;
    const auto mp = items();
    for (const char* t : {"Preformat", "R/W Test", "Check Tables"})
        EXPECT_TRUE(has(mp, t)) << t;
    EXPECT_FALSE(has(mp, "Sorting SATA Link"));
    EXPECT_FALSE(has(mp, "Check RDT FW"));

    // A check mark follows the enable flag of the error-code row of the same name.
    AP_INIState.enTestItemIndex[1] = 1; // row 1: the first test item
    const auto& row1 = ErrorCodeTable[1];
    RecordsToPages(pages, {});
    const FakeControl list = pages.Get("FunCheckListBox");
    // Only the item whose text equals row 1's test item name is checked.
    for (std::size_t i = 0; i < list.items->size(); ++i)
        EXPECT_EQ(list.checks[i], (*list.items)[i] == FieldText(row1.testItemName)) << (*list.items)[i];
}

TEST_F(PageTransferTest, RefreshClearsWhatTheRecordsRuleOut) {
    // With no DRAM on board, the refresh clears test items 5 and 6 and disables the DRAM test box;
    // interface code 2 is reset to 0 and shown as index 0.
    AP_INIState.bDramOnboard = 0;
    AP_INIState.enTestItemIndex[5] = 1;
    AP_INIState.enTestItemIndex[6] = 1;
    AP_Flash.ucInterface = 2;
    RecordsToPages(pages, {});
    EXPECT_EQ(AP_INIState.enTestItemIndex[5], 0);
    EXPECT_EQ(AP_INIState.enTestItemIndex[6], 0);
    EXPECT_FALSE(pages.Get("DramTest_GB").enabled);
    EXPECT_EQ(AP_Flash.ucInterface, 0);
    EXPECT_EQ(pages.Index("FIComboBox"), 0);
}

TEST_F(PageTransferTest, BannerShowsModelOrRecovery) {
    // "ZQ" is expected to hide the model panel and "K9" to show it with that caption; recovery
    // mode overrides the caption.
    StoreText(AP_INIState.ProductModel, "ZQ");
    RecordsToPages(pages, {});
    EXPECT_FALSE(pages.Get("ProdModalPanel").visible);
    StoreText(AP_INIState.ProductModel, "K9");
    RecordsToPages(pages, {});
    EXPECT_TRUE(pages.Get("ProdModalPanel").visible);
    EXPECT_EQ(pages.Get("ProdModalPanel").caption, "K9");
    AP_INIState.bEnRecovery = 1;
    RecordsToPages(pages, {});
    EXPECT_EQ(pages.Get("ProdModalPanel").caption, "RecoveryMode");
}

TEST_F(PageTransferTest, FlashSelectionFindsVendorAndType) {
    // Vendor v owns the parts from FlashVendorStart[v] up to FlashVendorStart[v + 1], so VendB
    // gets parts 5 to 8.
    const char* vendors[] = {"VendA", "VendB", "VendC"};
    for (int v = 0; v < 3; ++v)
        std::strcpy(FlashVendorNames[static_cast<std::size_t>(v)].data(), vendors[v]);
    FlashVendorStart = {};
    FlashVendorStart[1] = 5;
    FlashVendorStart[2] = 9;
    FlashVendorStart[3] = 12;
    nFlashVendorCount = 3;
    nFlashCount = 12;
    for (int i = 0; i < 12; ++i)
        StoreText(FlashTable[static_cast<std::size_t>(i)].FlashUniName, "P" + std::to_string(i));
    StoreText(AP_INIState.FlashUniName, "P7");
    // P7 is found under VendB at 7 − 5 = 2, in a list of 9 − 5 = 4 items, each shown as the name
    // followed by a CE count.
    RecordsToPages(pages, {});
    EXPECT_EQ(pages.Index("FlashVendorComboBox"), 1);
    EXPECT_EQ(pages.Index("FlashTypeComboBox"), 2);
    EXPECT_EQ(pages.Get("FlashTypeComboBox").items->size(), 4u);
    EXPECT_EQ((*pages.Get("FlashTypeComboBox").items)[0], "P5  /   (0CE)");
    EXPECT_TRUE(notices.texts().empty());

    // The transfer takes the chosen part's name; one longer than the field stops it.
    pages.SetIndex("FlashTypeComboBox", 3);
    // Index 3 in VendB's list is part 5 + 3 = 8.
    ASSERT_TRUE(PagesToRecords(pages).ok);
    EXPECT_EQ(FieldText(AP_INIState.FlashUniName), "P8");
    StoreText(FlashTable[8].FlashUniName, "ABCDEFGHIJ");
    // A name longer than the record field makes the transfer fail and leaves the stored P8.
    EXPECT_FALSE(PagesToRecords(pages).ok);
    EXPECT_EQ(FieldText(AP_INIState.FlashUniName), "P8");

    // Without a vendor there is nothing to list.
    nFlashVendorCount = 0;
    notices.clear();
    RecordsToPages(pages, {});
    // With no vendors, the refresh raises one notice and leaves the type list with no selection.
    EXPECT_EQ(notices.texts(), std::vector<std::string>{"Please select a valid Flash Vendor!"});
    EXPECT_EQ(pages.Index("FlashTypeComboBox"), -1);
}

TEST(SummarySerialPreview, PlaceholdersTakeTheirSourcesInTurn) {
    // Each "#" takes the next character of the second argument and each "%" the next of the third;
    // once a source runs out, the remaining placeholders stay.
    EXPECT_EQ(SummarySerialPreview("AB##%%", "12", "XY"), "AB12XY");
    EXPECT_EQ(SummarySerialPreview("A###%%%", "1", "X"), "A1##X%%");
    // Characters placed from a source are not scanned again, so a "%" taken from the second
    // argument is not replaced.
    EXPECT_EQ(SummarySerialPreview("#%", "%", "#"), "%#");
    // A known maker code gives its name, and an unknown one gives the number as text.
    EXPECT_EQ(FlashMakerName(3), "Hynix");
    EXPECT_EQ(FlashMakerName(9), "9");
}

TEST_F(PageTransferTest, UnselectedIndexKeepsItsFieldAndFlashListPicksItsPart) {
    AP_RDT_Param.Retrytype = 7;
    Index("Retry_CB", -1);
    ASSERT_TRUE(PagesToRecords(pages).ok);
    EXPECT_EQ(AP_RDT_Param.Retrytype, 7) << "no selection stores nothing";

    std::strcpy(FlashVendorNames[0].data(), "VendA");
    FlashVendorStart[1] = 3;
    nFlashVendorCount = 1;
    nFlashCount = 3;
    pages.SetItems("FlashVendorComboBox", {"VendA"});
    pages.SetIndex("FlashVendorComboBox", 0);
    // With false, 2, false the pending part at index 2 is selected and no handler runs; with true,
    // 2, true the list selects 0 and raises FlashInfoChange.
    UpdateFlashList(pages, false, 2, false);
    EXPECT_EQ(pages.Index("FlashTypeComboBox"), 2) << "the pending part";
    EXPECT_TRUE(pages.handlers.empty());
    UpdateFlashList(pages, true, 2, true);
    EXPECT_EQ(pages.Index("FlashTypeComboBox"), 0);
    EXPECT_EQ(pages.handlers, std::vector<std::string>{"FlashInfoChange"});
}

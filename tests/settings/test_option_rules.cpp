/*
 * Tests the option rules between the settings pages and the records. They check that each plain
 * option row reads and writes only its own setting and that a thermal choice maps to a sensor
 * code. They also check that pure-cell modes are refused or applied by flash maker and part name,
 * that custom SMART turns its attribute flags on and off together, and that profile paths are
 * stored whole or refused. The fixture clears AP_RDT_Param before and after each test.
 */
#include "flash_test_fixture.h"
#include "records/fixed_text.h"
#include "settings/option_rules.h"

#include <set>
#include <string>

using settings::FieldText;
using settings::StoreText;

namespace {

class OptionRulesTest : public FlashSettingsTest {
protected:
    OptionRulesTest() { AP_RDT_Param = {}; }
    ~OptionRulesTest() override { AP_RDT_Param = {}; }
};

// Every plain row writes its own setting and no other row's.
TEST_F(OptionRulesTest, PlainRowsWriteTheirOwnSetting) {
    const auto& rows = PlainOptionRows();
    std::set<std::string> controls;
    for (const OptionRow& row : rows) {
        SCOPED_TRACE(row.control);
        EXPECT_TRUE(controls.insert(row.control).second);
        // A checkbox row gets 1 and any other row 300, so a row that wrote into a neighbour's
        // setting would leave a non-zero value there.
        row.store(row.kind == OptionRow::Kind::CheckBox ? 1 : 300);
        for (const OptionRow& other : rows) {
            EXPECT_EQ(other.load(), &other == &row ? (row.kind == OptionRow::Kind::CheckBox ? 1 : 300) : 0)
                << other.control;
        }
        // Setting the row back to 0 keeps the next row's check valid, since that check expects
        // every other row to read 0.
        row.store(0);
        EXPECT_EQ(row.load(), 0);
    }
}

TEST(OptionRules, ThermalSensorTypes) {
    EXPECT_EQ(ThermalSensorTypeOf(ThermalChoice::Default, 2), 0);
    EXPECT_EQ(ThermalSensorTypeOf(ThermalChoice::Internal, 2), 1);
    const int expected[] = {3, 2, 4, 5, 6, 7, 8};
    for (int item = 0; item < 7; ++item) {
        EXPECT_EQ(ThermalSensorTypeOf(ThermalChoice::External, item), expected[item]);
    }
    // An external item outside the table, whether past its end or -1 for no selection, gives 0.
    EXPECT_EQ(ThermalSensorTypeOf(ThermalChoice::External, 9), 0);
    EXPECT_EQ(ThermalSensorTypeOf(ThermalChoice::External, -1), 0);
}

TEST_F(OptionRulesTest, PureCellRules) {
    const struct {
        uint8_t maker;
        bool refused;
    } makers[] = {{0, true}, {1, false}, {2, false}, {4, true}, {5, false}, {6, true}};
    for (const auto& m : makers) {
        AP_FlashSet.ucFlashMaker = m.maker;
        // Makers 0, 4 and 6 refuse pure SLC, while 1, 2 and 5 allow it.
        EXPECT_EQ(PureSLCRefused(), m.refused) << +m.maker;
    }
    AP_FlashSet.ucFlashMaker = 2;
    StoreText(AP_INIState.FlashUniName, "BIC3PT1");
    EXPECT_TRUE(PureMLCApplies());
    StoreText(AP_INIState.FlashUniName, "BIC4PT1");
    EXPECT_FALSE(PureMLCApplies());
    StoreText(AP_INIState.FlashUniName, "BIC3PT1");
    AP_FlashSet.ucFlashMaker = 5;
    EXPECT_FALSE(PureMLCApplies());

    // Turning pure MLC on sets the flag, the classification and the memory field together; turning
    // it off clears the flag and sets ucNandmem back to 1.
    ApplyPureMLC(true);
    EXPECT_EQ(AP_INIState.bEnPureMLC, 1);
    EXPECT_EQ(AP_INIState.beNandClassification, 14);
    EXPECT_EQ(AP_Flash.ucNandmem, 3);
    ApplyPureMLC(false);
    EXPECT_EQ(AP_INIState.bEnPureMLC, 0);
    EXPECT_EQ(AP_Flash.ucNandmem, 1);
}

TEST_F(OptionRulesTest, CustomSmartSetsTheSixAttributes) {
    ApplyCustomSmart(true);
    const AP_INIState_T& s = AP_INIState;
    // Adding the seven flags checks them in one comparison; A9 is not among them and stays 0.
    EXPECT_EQ(s.EnCustom_SMART + s.EnSmart05Enable + s.EnSmartB1Enable + s.EnSmartC7Enable + s.EnSmart01Enable +
                  s.EnSmartC5Enable + s.EnSmartC4Enable,
              7);
    EXPECT_EQ(s.EnSmartA9Enable, 0);
    ApplyCustomSmart(false);
    EXPECT_EQ(s.EnSmartC4Enable + s.EnCustom_SMART, 0);
}

TEST_F(OptionRulesTest, ProfilePathsAreStoredWholeOrRefused) {
    // The 10 characters of "/srv/line/", 241 of "p" and 8 of "/dpd.raw" make 259, which is
    // accepted; one character more is refused.
    const std::string ok = "/srv/line/" + std::string(259 - 18, 'p') + "/dpd.raw";
    ASSERT_EQ(ok.size(), 259u);
    EXPECT_TRUE(StoreProfileFile(ProfileKind::MPDpd, ok));
    EXPECT_EQ(FieldText(AP_Param.sMPDpd), ok);
    EXPECT_EQ(ProfileFileName(ProfileKind::MPDpd), "dpd.raw");
    EXPECT_TRUE(FieldText(AP_Param.sMPProfile).empty());

    EXPECT_FALSE(StoreProfileFile(ProfileKind::MPDpd, ok + "x"));
    // A refused path leaves the stored path as it was and raises one Error notice.
    EXPECT_EQ(FieldText(AP_Param.sMPDpd), ok);
    ASSERT_EQ(notices.notices().size(), 1u);
    EXPECT_EQ(notices.notices()[0].caption, "Error");

    EXPECT_TRUE(StoreProfileFile(ProfileKind::MPProfile, "C:\\line\\mp.raw"));
    EXPECT_EQ(ProfileFileName(ProfileKind::MPProfile), "mp.raw");
}

} // namespace

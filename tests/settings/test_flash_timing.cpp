/*
 * Checks how interface codes map to the items of an interface list, and how a timing set is chosen
 * from TMC.ini. InterfaceItemFromRecords reads AP_Flash.ucInterface. ApplyInterfaceItem writes an
 * item back into AP_Flash and AP_FwSet, and InterfaceOfItem turns an item back into its code.
 * TimingSetTest writes a TMC.ini and command BIN folders into a temporary working folder, then
 * reads the timing sections once. Each SelectTimingSet call then either takes the asked set,
 * copying its note and giving CommandBinPath its BIN, or falls back to set 0 with a notice.
 */
#include "flash_test_fixture.h"
#include "records/fixed_text.h"
#include "settings/flash_timing.h"
#include "support/temp_dir.h"

#include <string>

using settings::StoreText;
using testsupport::ScopedWorkDir;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

TEST_F(FlashSettingsTest, InterfaceItems) {
    // Item order does not follow code order: codes 0, 1, 3, 8, 9, 10 and 7 are items 0 to 6, so
    // code 7 is the last item, after 10.
    const struct { int code, item; } cases[] = {{0, 0}, {1, 1}, {3, 2}, {8, 3}, {9, 4}, {10, 5}, {7, 6}};
    for (const auto& c : cases) {
        AP_Flash.ucInterface = static_cast<uint8_t>(c.code);
        EXPECT_EQ(InterfaceItemFromRecords(), c.item) << c.code;
        EXPECT_EQ(InterfaceOfItem(c.item), c.code);
    }
    // A code without an item (5 maps to timing interface 3) is reset to 0; the mode stays.
    AP_Flash.ucInterface = 5;
    AP_FwSet.ucInterface = 5;
    AP_FwSet.ucInterfaceMode = 3;
    EXPECT_EQ(InterfaceItemFromRecords(), 0);
    EXPECT_EQ(AP_Flash.ucInterface, 0);
    EXPECT_EQ(AP_FwSet.ucInterface, 0);
    EXPECT_EQ(AP_FwSet.ucInterfaceMode, 3);

    // Items outside 0 to 6 are refused and leave the interface mode at 3.
    EXPECT_FALSE(ApplyInterfaceItem(-1));
    EXPECT_FALSE(ApplyInterfaceItem(7));
    EXPECT_EQ(AP_FwSet.ucInterfaceMode, 3);
    // Item 5 is code 10, written to both AP_Flash.ucInterface and AP_FwSet.ucInterfaceMode.
    EXPECT_TRUE(ApplyInterfaceItem(5));
    EXPECT_EQ(AP_Flash.ucInterface, 10);
    EXPECT_EQ(AP_FwSet.ucInterfaceMode, 10);
}

class TimingSetTest : public FlashSettingsTest {
protected:
    TimingSetTest() : work(dir.path()) {
        // The four digits after SETFEATURE_ are the set and the interface mode, two each: set 3
        // with ucInterfaceMode 8 (set below) is section 0308, and set 5 would be 0508.
        WriteFile(dir / "TMC.ini", "[TIMING_SETTING_AFTER_SETFEATURE_0000]\nTMCNote=Zero\nNPU=200\n"
                                   "[TIMING_SETTING_AFTER_SETFEATURE_0308]\nTMCNote=Three\nNPU=150\n"
                                   "[TIMING_SETTING_AFTER_SETFEATURE_0408]\nTMCNote=Four\nNPU=120\n");
        // Command BINs sit under BIN/ABCD (from FlashUniName ABCDPART), in a folder of nandmem 3
        // and the set's NPU: set 3 (NPU 150) finds 003_150, while set 4 (NPU 120) finds no
        // 003_120.
        WriteFile(dir / "BIN" / "ABCD" / "003_150" / "ABCD_003_cmd.bin", "x");
        WriteFile(dir / "BIN" / "ABCD" / "003_200" / "ABCD_003_cmd.bin", "x");
        StoreText(AP_INIState.FlashUniName, "ABCDPART");
        StoreText(AP_INIState.DEFAULTCmd, "cmd.bin");
        AP_Flash.ucNandmem = 3;
        AP_FwSet.ucInterfaceMode = 8;
        AP_FwSet.EnIoPadTimingSettingProfile = 1;
        // Reads the timing sections from the TMC.ini just written, once for every test of the
        // fixture.
        ReadTimingSection();
    }
    TempDir dir;
    ScopedWorkDir work;
};

TEST_F(TimingSetTest, ChoiceAndFallBacks) {
    EXPECT_EQ(SelectTimingSet(3), 3);
    EXPECT_EQ(std::string(settings::FieldText(AP_FwSet.TMCNote)), "Three");
    EXPECT_EQ(CommandBinPath(), dir / "BIN" / "ABCD" / "003_150" / "ABCD_003_cmd.bin");
    EXPECT_TRUE(notices.texts().empty());

    // No section for timing set 5: reset to 0.
    EXPECT_EQ(SelectTimingSet(5), 0);
    ASSERT_EQ(notices.texts().size(), 1u);
    EXPECT_EQ(notices.texts()[0],
              "[TIMING_SETTING_AFTER_SETFEATURE_0508] is not exist! Please check TMC setting, Reset to 0");
    notices.clear();

    // Section there, but no command BIN for NPU 120: reset to 0 and re-read.
    EXPECT_EQ(SelectTimingSet(4), 0);
    ASSERT_EQ(notices.notices().size(), 1u);
    EXPECT_EQ(notices.notices()[0].text, "The \"003_120\\\" file cann't be found!\n");
    EXPECT_EQ(notices.notices()[0].caption, "Error");
    EXPECT_EQ(AP_FwSet.timing_setting_after_setfeature[0].NPU, 200);
}

} // namespace

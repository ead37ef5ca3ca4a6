// START's plain checks: capacity threshold, thermal limits, forced preformat, elapsed text,
// the parameter-INI message, CheckBeforeExecute's list and the run's numbers.
#include "mprun/pre_run_checks.h"
#include "records/fixed_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

// Each case gives CapacityCheck an HSPD capacity, a DCO_SYS value, a die size and a flash kind; an
// empty message means the run may go on. With a 256 die, kind 2 accepts 86 and refuses 87, so only
// a capacity strictly above the threshold is refused. Kind 3's threshold is 64, a DCO_SYS above
// the capacity is refused on its own, and kinds 0 and 4 are rejected whatever the numbers.
TEST(PreRunChecks, CapacityThresholdByFlashKind) {
    struct Case {
        int hspd, dco;
        float die;
        int kind;
        const char* message;
    };
    const Case cases[] = {
        {86, 0, 256.0f, 2, ""},
        {87, 0, 256.0f, 2, "HSPDCapacity(87) over Threshold(86)"},
        {128, 0, 256.0f, 1, ""},
        {64, 0, 256.0f, 3, ""},
        {65, 0, 256.0f, 3, "HSPDCapacity(65) over Threshold(64)"},
        {80, 81, 256.0f, 2, "DCO_SYS(81) over HSPDCapacity(80)"},
        {10, 0, 256.0f, 4, "Flash kind(4) is not supported!"},
        {10, 0, 256.0f, 0, "Flash kind(0) is not supported!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CapacityCheck(c.hspd, c.dco, c.die, c.kind), c.message) << c.hspd << " kind " << c.kind;
    // Kind 2's threshold on a 256 die is also checked on its own, apart from the message built
    // from it.
    EXPECT_EQ(CapacityThreshold(256.0f, 2), 86);
}

// ThermalCheck takes two switches and then the max, current and min readings; an empty result
// means no refusal.
TEST(PreRunChecks, ThermalLimitsOnlyWithDownloadAndSmartC2) {
    EXPECT_EQ(ThermalCheck(true, false, 101, 0, 0), "MaxThermal value Over Spec.");
    // With the first switch false no limit is checked, so a max of 101 passes.
    EXPECT_EQ(ThermalCheck(false, false, 101, 0, 0), "");
    // The second switch set also skips the check, even with the first switch set and an over-limit
    // max.
    EXPECT_EQ(ThermalCheck(true, true, 101, 0, 0), "");
    // 100 passes as the max, and the current reading is named although the min is also 101: max,
    // then current, then min, and only the first over the limit is reported.
    EXPECT_EQ(ThermalCheck(true, false, 100, 101, 101), "CurThermal value Over Spec.");
    EXPECT_EQ(ThermalCheck(true, false, 100, 100, 101), "MinThermal value Over Spec.");
}

TEST(PreRunChecks, ForcedPreformatSelectsItsItem) {
    // Holds the expected radio item for each flag, so items[v] is v - 1 (flag 1 selects item 0,
    // flag 6 selects item 5); items[0] is never read.
    const int items[7] = {-1, 0, 1, 2, 3, 4, 5};
    for (int v = 1; v <= 6; ++v) {
        const ForcedPreformat f = ForcePreformat(v);
        EXPECT_TRUE(f.forced);
        EXPECT_EQ(f.flag, v);
        EXPECT_EQ(f.radioItem, items[v]) << v;
    }
    // Flags outside 1 to 6, such as 0 and 7, do not force a preformat.
    EXPECT_FALSE(ForcePreformat(0).forced);
    EXPECT_FALSE(ForcePreformat(7).forced);
}

// Zero parts are left out and hours never roll into days: 3605 has no minutes, giving "1 Hour 5
// Sec", and 90000 is "25 Hour ". When the seconds are zero the text keeps the space before them,
// as in "1 Min ". Only an all-zero time prints "0 Sec".
TEST(PreRunChecks, ElapsedTextLeavesOutZeroParts) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 Sec"},   {3605, "1 Hour 5 Sec"},       {59, "59 Sec"},
        {60, "1 Min "}, {3661, "1 Hour 1 Min 1 Sec"}, {90000, "25 Hour "}};
    for (const auto& [s, text] : cases)
        EXPECT_EQ(ElapsedText(s), text) << s;
}

TEST(PreRunChecks, ParameterMismatchNamesTheClearBits) {
    // The code is echoed in parentheses; for 5 the only reason line that follows is the Nand Type
    // mismatch.
    EXPECT_EQ(ParaMismatchText(5), "Please check Para.ini, your setting could be incorrect.(5)\n"
                                   "Do you use a correct Para?\n- Nand Type Mis-match\n");
}

TEST(PreRunChecks, CheckBeforeExecuteListsAllWithoutShowAndStopsAtTheFirstWithShow) {
    // Download is on, the bin file is missing and DefPercentage is far over the limit, so three
    // checks fail at once.
    BeforeExecuteInput in;
    in.download = true;
    in.binPath = "/p/SYS/x.bin";
    in.binPresent = false;
    in.defPercentage = 1001;
    in.limitDefRatioRate = 2000;
    in.resPercentage = 10;
    // Without show, every failure is collected with its index prefix and ok is 0.
    const BeforeExecuteResult quiet = CheckBeforeExecute(in, false);
    EXPECT_EQ(quiet.ok, 0);
    ASSERT_EQ(quiet.errorList.size(), 3u);
    EXPECT_EQ(quiet.errorList[0], "[0] Can't open: /p/SYS/x.bin");
    EXPECT_EQ(quiet.errorList[2], "[2] Please adjust the ResPercentage and DefPercentage values!");
    EXPECT_TRUE(quiet.warningVisible);

    // With show, only the first failure is returned, without its prefix, and the warning is left
    // untouched.
    const BeforeExecuteResult shown = CheckBeforeExecute(in, true);
    EXPECT_EQ(shown.ok, 0);
    EXPECT_EQ(shown.message, "Can't open: /p/SYS/x.bin");
    EXPECT_FALSE(shown.warningTouched);

    // Once the bin exists and DefPercentage is small, every check passes and the warning stays
    // hidden.
    in.binPresent = true;
    in.defPercentage = 5;
    const BeforeExecuteResult good = CheckBeforeExecute(in, true);
    EXPECT_EQ(good.ok, 1);
    EXPECT_FALSE(good.warningVisible);
    // SORT mode skips the ratio checks.
    in.toolMode = 1;
    in.defPercentage = 5000;
    // With toolMode 1 a DefPercentage of 5000 no longer blocks the run.
    EXPECT_EQ(CheckBeforeExecute(in, false).ok, 1);
}

// The numbers and texts a run would hand out, checked before any worker: a counter that
// would fall back to "0" at a stranger (letter O for zero), a serial number the drive's 20
// bytes would cut, a UID or OUI that does not fit the WWN.
TEST(PreRunChecks, CountersAndIdentityTextsThatDrivesWouldNotGetAsLoggedRefuseStart) {
    // Each case edits the sample settings built in the loop below; an empty refusal means
    // RunCounterCheck accepts the result.
    struct Case {
        const char* name;
        std::function<void(AP_INIState_T&)> change;
        const char* refusal;
    };
    const Case cases[] = {
        {"sample", [](AP_INIState_T&) {}, ""},
        {"letter O in a decimal counter", [](AP_INIState_T& s) { settings::StoreText(s.SerialNum, "0000O0001"); },
         "SN counter(0000O0001) holds a character outside 0-9!"},
        {"letter in a decimal counter", [](AP_INIState_T& s) { settings::StoreText(s.SerialNum, "00000000A"); },
         "SN counter(00000000A) holds a character outside 0-9!"},
        {"hexadecimal counter takes upper-case letters",
         [](AP_INIState_T& s) {
             // With bSNDecimal cleared the counter is hexadecimal, so the upper-case A to D pass.
             s.bSNDecimal = 0;
             settings::StoreText(s.SerialNum, "00000ABCD");
         },
         ""},
        // A lower-case digit would come back upper-case from the advance, and the End SN,
        // compared by bytes, would not bound it.
        {"lower case in a hexadecimal counter",
         [](AP_INIState_T& s) {
             s.bSNDecimal = 0;
             settings::StoreText(s.SerialNum, "00000000a");
         },
         "SN counter(00000000a) holds a character outside 0-9 and A-F!"},
        {"lower case in the End SN",
         [](AP_INIState_T& s) {
             s.bSNDecimal = 0;
             // The End SN is checked only while bEndSN is set; the same text without it is
             // accepted.
             s.bEndSN = 1;
             settings::StoreText(s.EndSerialNum, "0000000ff");
         },
         "End SN(0000000ff) holds a character outside 0-9 and A-F!"},
        {"End SN not in force", [](AP_INIState_T& s) { settings::StoreText(s.EndSerialNum, "0000000ff"); }, ""},
        {"lower case in a hexadecimal UID",
         [](AP_INIState_T& s) {
             // The UID is checked as hexadecimal here; the empty-UID and 10-digit cases show it is
             // checked without auto increase as well.
             s.bUIDAutoInc = 1;
             settings::StoreText(s.UID, "00000000b");
         },
         "UID(00000000b) holds a character outside 0-9 and A-F!"},
        {"lower-case OUI", [](AP_INIState_T& s) { settings::StoreText(s.OUI, "00a0ff"); }, ""},
        {"counter of a run that only modifies the device info",
         [](AP_INIState_T& s) {
             // With the download item off but item 38 on, the counter is still checked.
             s.enTestItemIndex[10] = 0;
             s.enTestItemIndex[38] = 1;
             settings::StoreText(s.SerialNum, "0000O0001");
         },
         "SN counter(0000O0001) holds a character outside 0-9!"},
        {"counter that does not advance",
         [](AP_INIState_T& s) {
             s.bSNAutoInc = 0;
             settings::StoreText(s.SerialNum, "0000O0001");
         },
         ""},
        {"decimal UID counter",
         [](AP_INIState_T& s) {
             s.bUIDAutoInc = 1;
             s.bUIDDecimal = 1;
             settings::StoreText(s.UID, "00000000A");
         },
         "UID(00000000A) holds a character outside 0-9!"},
        {"21-character serial",
         [](AP_INIState_T& s) {
             s.bSNAutoInc = 0;
             // A 21-character mask with SNLength 21 fails only against the fixed 20-byte limit.
             settings::StoreText(s.SerialNum_String, "YW_##################");
             s.iSNLength = 21;
         },
         "Mask length(21) > 20"},
        {"mask cut to 20 by the length",
         [](AP_INIState_T& s) {
             // With SNLength 20, the same 21-character mask gets the longer refusal, which tells
             // the operator to correct the mask or scan the drive's label.
             settings::StoreText(s.SerialNum_String, "YW_##################");
             s.iSNLength = 20;
         },
         "Mask length(21) > 20: the counter cannot number a drive whole within SNLength 20; correct the mask or "
         "scan the drive's label"},
        {"counter longer than the mask's places",
         [](AP_INIState_T& s) {
             s.bSNAutoInc = 0;
             // Ten digits are more than the nine '#' places in the sample mask, even without auto
             // increase.
             settings::StoreText(s.SerialNum, "1000000001");
         },
         "SN length(10) > 9"},
        {"empty counter", [](AP_INIState_T& s) { settings::StoreText(s.SerialNum, ""); }, "SN counter is empty!"},
        // Without bar codes every drive takes the counter, with auto increase or without: one that
        // has no whole place in the serial would give drives one serial. With bar codes only the
        // ports left without a label take it (START refuses those ports).
        {"mask without '#', no auto increase",
         [](AP_INIState_T& s) {
             s.bSNAutoInc = 0;
             settings::StoreText(s.SerialNum_String, "YW_");
         },
         "the mask YW_ has no '#' for the counter: scan the drive's label"},
        {"mask without '#', empty counter",
         [](AP_INIState_T& s) {
             settings::StoreText(s.SerialNum_String, "YW_");
             settings::StoreText(s.SerialNum, "");
         },
         "the mask YW_ has no '#' for the counter: scan the drive's label"},
        {"length cutting the counter, no auto increase",
         [](AP_INIState_T& s) {
             s.bSNAutoInc = 0;
             // An SNLength of 10 is shorter than the 12-character sample mask, so the counter
             // would be cut.
             s.iSNLength = 10;
         },
         "Mask length(12) > 10: the counter cannot number a drive whole within SNLength 10; correct the mask or "
         "scan the drive's label"},
        // The 13th place is cut: the serials are YW_#########'s, under another mask's mark.
        {"one '#' past SNLength, no auto increase",
         [](AP_INIState_T& s) {
             s.bSNAutoInc = 0;
             settings::StoreText(s.SerialNum_String, "YW_##########");
         },
         "Mask length(13) > 12: the counter cannot number a drive whole within SNLength 12; correct the mask or "
         "scan the drive's label"},
        {"mask without '#', bar codes",
         [](AP_INIState_T& s) {
             // With bar codes, a mask without '#' is accepted.
             s.EnBarCode = 1;
             settings::StoreText(s.SerialNum_String, "YW_");
         },
         ""},
        {"empty counter, serials typed in the device boxes",
         [](AP_INIState_T& s) {
             // BarCodeInputMode 2 accepts an empty counter.
             s.BarCodeInputMode = 2;
             settings::StoreText(s.SerialNum, "");
         },
         ""},
        {"empty UID", [](AP_INIState_T& s) { settings::StoreText(s.UID, ""); }, "UID is empty!"},
        {"UID of 10 digits", [](AP_INIState_T& s) { settings::StoreText(s.UID, "1000000000"); }, "UID length(10) > 9"},
        {"UID not hexadecimal", [](AP_INIState_T& s) { settings::StoreText(s.UID, "00000000G"); },
         "UID(00000000G) holds a character outside 0-9 and A-F!"},
        {"OUI of 7 digits", [](AP_INIState_T& s) { settings::StoreText(s.OUI, "0000001"); },
         "OUI(0000001) does not fit the WWN's six hexadecimal digits!"},
        {"nothing downloaded",
         [](AP_INIState_T& s) {
             // With the download item off, neither the bad counter nor the 10-digit UID is
             // refused.
             s.enTestItemIndex[10] = 0;
             settings::StoreText(s.SerialNum, "0000O0001");
             settings::StoreText(s.UID, "1000000000");
         },
         ""},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh, zeroed state, so flags that no case sets (bar codes, End
        // SN, UID auto increase) stay 0 and no change carries into the next case.
        auto s = std::make_unique<AP_INIState_T>();
        std::memset(s.get(), 0, sizeof *s);
        // The sample settings' numbering.
        settings::StoreText(s->SerialNum_String, "YW_#########");
        settings::StoreText(s->SerialNum, "000000001");
        settings::StoreText(s->UID, "000000000");
        settings::StoreText(s->OUI, "000000");
        s->iSNLength = 12;
        s->bSNAutoInc = 1;
        s->bSNDecimal = 1;
        s->enTestItemIndex[10] = 1;
        // The case's change is applied after the sample values, so it overrides them.
        c.change(*s);
        // The case name is printed when a refusal differs.
        EXPECT_EQ(RunCounterCheck(*s), c.refusal) << c.name;
    }
}

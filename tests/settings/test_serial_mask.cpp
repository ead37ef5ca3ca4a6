#include "flash_test_fixture.h"
#include "records/fixed_text.h"
#include "settings/serial_mask.h"
#include "zavuv/str_printf.h"

#include <string>
#include <vector>

using settings::StoreText;

using SerialMaskTest = FlashSettingsTest;

TEST(SerialMask, CountsPreviewAndNormalisation) {
    const SerialMaskCounts c = CountSerialMask("AB####%%");
    EXPECT_EQ(c.fixed, 2);
    EXPECT_EQ(c.hashes, 4);
    EXPECT_EQ(c.percents, 2);

    struct Case {
        const char* mask;
        const char* counter;
        const char* time;
        const char* preview;
    } const previews[] = {
        {"AB####%%", "0123", "XYZ", "AB0123XY"},
        {"AB####%%", "123", "XYZ", "AB123"}, // stops where the counter runs out
        {"##%%%-#", "123", "T", "12T"},      // stops where the time text runs out
        {"FIXED", "", "", "FIXED"},
        {"", "123", "T", ""},
    };
    for (const Case& p : previews) {
        EXPECT_EQ(SerialMaskPreview(p.mask, p.counter, p.time), p.preview) << p.mask << " " << p.counter;
    }

    struct Norm {
        const char* counter;
        const char* mask;
        int length;
        const char* result;
    } const norms[] = {
        {"123", "AB####%%", 8, "0123"},
        {"007654", "AB####%%", 8, "7654"},
        {"12", "AB####%%", 4, ""},
        {"12", "AB####%%", 3, ""},
        {"5", "#####", 5, "00005"},
        {"1", "", 40, "000000000000000000001"},
        // Cut, the counter would count from another number: it stays, and START refuses it.
        {"987654", "AB####%%", 8, "987654"},
    };
    for (const Norm& n : norms) {
        EXPECT_EQ(NormaliseSerialCounter(n.counter, n.mask, n.length), n.result) << n.counter << " " << n.length;
    }

    EXPECT_EQ(NormaliseUID("12345"), "000012345");
    EXPECT_EQ(NormaliseUID("00ABCDEFGHI"), "ABCDEFGHI");
    EXPECT_EQ(NormaliseUID("ABCDEFGHIJK"), "ABCDEFGHIJK");
    EXPECT_EQ(NormaliseUID(""), "000000000");
}

// START takes a counter as a read of settings does: a short one padded, a long one's extra
// leading zeros dropped (a counter left by a lot at a longer SNLength); significant characters
// past the places, and a long counter under a mask START refuses, stay as typed.
TEST(SerialMask, StartTakesTheCounterAsAReadDoes) {
    struct Case {
        const char* counter;
        const char* mask;
        int length;
        const char* taken;
    } const cases[] = {
        {"1", "YW_#########", 12, "000000001"},
        {"000000000A", "YW_#########", 12, "00000000A"},
        {"100000000A", "YW_#########", 12, "100000000A"},
        {"000000001", "YW_######### ", 12, "000000001"}, // the mask is refused at 12
        {"000000001", "YW_######### ", 13, "000000001"},
        {"", "YW_#########", 12, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartSerialCounter(c.counter, c.mask, c.length), c.taken) << c.counter << " " << c.mask;
}

TEST_F(SerialMaskTest, ChecksShowEveryFailingMessage) {
    StoreText(AP_INIState.sMPTimebitmap, "2222222");
    const SerialMaskView ok = CheckSerialNumMask("123", "AB####%%", "9999", 8);
    EXPECT_EQ(g_bSNMaskError, 0);
    EXPECT_TRUE(notices.texts().empty());
    EXPECT_EQ(ok.maskCount, "(8)");
    EXPECT_EQ(ok.startCount, "(3)");
    EXPECT_EQ(ok.endCount, "(4)");
    EXPECT_EQ(ok.preview, "AB123");
    EXPECT_STREQ(AP_INIState.SerialNum_String, "AB####%%");
    EXPECT_STREQ(AP_INIState.SerialNum, "123");
    EXPECT_EQ(AP_INIState.iSNLength, 8);

    CheckSerialNumMask("12345", "####", "", 12);
    EXPECT_EQ(g_bSNMaskError, 1);
    EXPECT_EQ(notices.texts(), (std::vector<std::string>{"SN length(5) > 4"}));

    notices.clear();
    CheckSerialNumMask("1", "%%%%%%%%#", "123", 6);
    EXPECT_EQ(g_bSNMaskError, 1);
    EXPECT_EQ(notices.texts(),
              (std::vector<std::string>{"Mask length(9) > 6: the counter cannot number a drive whole within SNLength "
                                        "6; correct the mask or scan the drive's label",
                                        "Timestamp(8) > 7", "End SN length(3) > 1"}));

    // A corrected mask clears the flag again.
    notices.clear();
    CheckSerialNumMask("1", "#", "", 1);
    EXPECT_EQ(g_bSNMaskError, 0);
    EXPECT_TRUE(notices.texts().empty());

    // The stored settings checked again in place (texts that are views of the fields).
    StoreText(AP_INIState.SerialNum, "12");
    StoreText(AP_INIState.SerialNum_String, "AB##");
    const SerialMaskView again = CheckSerialNumMask(
        settings::FieldText(AP_INIState.SerialNum), settings::FieldText(AP_INIState.SerialNum_String),
        settings::FieldText(AP_INIState.EndSerialNum), AP_INIState.iSNLength + 3);
    EXPECT_EQ(g_bSNMaskError, 0);
    EXPECT_EQ(again.preview, "AB12");
    EXPECT_STREQ(AP_INIState.SerialNum, "12");
    EXPECT_STREQ(AP_INIState.SerialNum_String, "AB##");
}

// Texts longer than their 21-character fields fail their checks: stored cut, 21 fixed
// characters and "####" would give every drive the same serial number. A finished serial
// number longer than the drive's 20 IDENTIFY bytes fails as a mask longer than the length.
TEST_F(SerialMaskTest, TextsLongerThanTheirFieldsFailTheirChecks) {
    const std::string fixed21(21, 'F');
    CheckSerialNumMask("1234", fixed21 + "####", "", 25);
    EXPECT_EQ(g_bSNMaskError, 1);
    EXPECT_EQ(notices.texts(), (std::vector<std::string>{"Mask length(25) > 20"}));

    notices.clear();
    CheckSerialNumMask(std::string(22, '7'), std::string(30, '#'), std::string(23, '9'), 21);
    EXPECT_EQ(g_bSNMaskError, 1);
    EXPECT_EQ(notices.texts(),
              (std::vector<std::string>{"Mask length(30) > 20", "SN length(22) > 21", "End SN length(23) > 21"}));

    // 21 characters fit the fields but not the drive: every drive whose counter differs only
    // in the last character would get one serial number.
    notices.clear();
    CheckSerialNumMask(std::string(21, '7'), std::string(21, '#'), std::string(21, '9'), 21);
    EXPECT_EQ(g_bSNMaskError, 1);
    EXPECT_EQ(notices.texts(), (std::vector<std::string>{"Mask length(21) > 20"}));
    EXPECT_EQ(std::string(AP_INIState.SerialNum), std::string(21, '7'));

    // Exactly the drive's field passes.
    notices.clear();
    CheckSerialNumMask(std::string(20, '7'), std::string(20, '#'), std::string(20, '9'), 20);
    EXPECT_EQ(g_bSNMaskError, 0);
    EXPECT_TRUE(notices.texts().empty());
}

TEST_F(SerialMaskTest, SourceSwitchesClearExactlyTheirEntries) {
    for (auto& e : AP_INIState.sDeviceSerialNum) {
        StoreText(e, "SN");
    }
    for (auto& e : AP_INIState.sDeviceWWN) {
        StoreText(e, "WWN");
    }
    AP_INIState.bDiePageRaid[0] = 0x33; // the field right after sDeviceWWN

    SetWWNSource(false);
    EXPECT_EQ(AP_INIState.WWNCheckMode, 0);
    EXPECT_EQ(AP_INIState.EnBarCodeWWN, 1);
    EXPECT_EQ(notices.texts(), (std::vector<std::string>{"Please reboot DUT to reload WWN!"}));
    EXPECT_STREQ(AP_INIState.sDeviceWWN[3], "WWN");

    SetWWNSource(true);
    EXPECT_EQ(AP_INIState.WWNCheckMode, 1);
    EXPECT_EQ(AP_INIState.EnBarCodeWWN, 0);
    for (const auto& e : AP_INIState.sDeviceWWN) {
        EXPECT_EQ(e[0], '\0');
    }
    EXPECT_EQ(AP_INIState.bDiePageRaid[0], 0x33);
    EXPECT_STREQ(AP_INIState.sDeviceSerialNum[15], "SN");

    SetSerialNumSource(false);
    EXPECT_EQ(AP_INIState.EnBarCode, 1);
    EXPECT_EQ(AP_INIState.SnCheckMode, 0);
    SetSerialNumSource(true);
    EXPECT_EQ(AP_INIState.EnBarCode, 0);
    EXPECT_EQ(AP_INIState.SnCheckMode, 1);
    EXPECT_EQ(AP_INIState.sDeviceSerialNum[15][0], '\0');

    StoreText(AP_INIState.sDeviceSerialNum[2], "X");
    StoreText(AP_INIState.sDeviceWWN[2], "Y");
    ClearDeviceSNAndWWN();
    EXPECT_EQ(AP_INIState.sDeviceSerialNum[2][0], '\0');
    EXPECT_EQ(AP_INIState.sDeviceWWN[2][0], '\0');
}

// Where the counter has no whole place in the serial: no '#' (every drive gets the mask's text)
// or a mask longer than the serial length, whose cut drops places or leaves a '#' in the serial
// (the counter is made SNLength less the other characters long). The mask check gives the
// reason in its own message, as START tells a port that would take the counter.
TEST_F(SerialMaskTest, ACounterWithoutAWholePlaceIsNamed) {
    const auto longer = [](int mask, int length) {
        return StrPrintf("Mask length(%d) > %d: the counter cannot number a drive whole within SNLength %d; "
                         "correct the mask or scan the drive's label",
                         mask, length, length);
    };
    struct Case {
        const char* mask;
        int length;
        std::string fault;
    } const cases[] = {
        {"YW_", 12, "the mask YW_ has no '#' for the counter: scan the drive's label"},
        {"YW_#########", 10, longer(12, 10)},
        {"A#B#", 3, longer(4, 3)},
        {"YW_##########", 12, longer(13, 12)}, // the 13th place is cut: YW_######### gives its serials
        {"YW_######### ", 12, longer(13, 12)}, // the counter gets 8 places: YW_00000001#
        {"YW_#########X", 12, longer(13, 12)},
        {"YW_#########%%", 12, longer(14, 12)},
        {"YW_#########", 12, ""},
        {"YW_######", 12, ""}, // the counter's length is SN length's to judge
        {"AB####%%", 8, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CounterPlacesFault(c.mask, c.length), c.fault) << c.mask << " " << c.length;

    CheckSerialNumMask("000000001", "YW_", "", 12);
    CheckSerialNumMask("000000001", "YW_#########", "", 10);
    CheckSerialNumMask("00000001", "YW_######### ", "", 12);
    CheckSerialNumMask("000000000000000001", "YW_##################", "", 22); // the drive's 20 bytes
    EXPECT_EQ(notices.texts(), (std::vector<std::string>{
                                   "SN length(9) > 0\nthe mask YW_ has no '#' for the counter: scan the drive's label",
                                   longer(12, 10), longer(13, 12), "Mask length(21) > 20"}));
}

// Writing the MP-tool INI back: key formats, conditional keys, untouched lines, round trip.
#include <sstream>

#include "settings/mptool_ini_fixture.h"

namespace {

// The value of key in section of an INI text ("" with found = false when absent).
std::string ValueOf(const std::string& text, const std::string& section, const std::string& key,
                    bool* found = nullptr) {
    // Scans line by line, tracking whether the current line lies inside the wanted section, and
    // returns the text after "key=" on the first matching line, so a later duplicate of the key is
    // never seen.
    std::istringstream in(text);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        // Drops a trailing carriage return so files with CRLF endings compare the same as LF ones.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Every header ends the previous section, and only an exact "[section]" with no spaces
            // turns matching on, so a key of the same name in another section is ignored.
            inSection = line == "[" + section + "]";
            continue;
        }
        // The "=" in the prefix keeps a key from matching a longer key that starts with it:
        // "TimeOut" does not match "TimeOutX=1". A line written as "key = v" is not matched.
        if (inSection && line.rfind(key + "=", 0) == 0) {
            if (found)
                *found = true;
            return line.substr(key.size() + 1);
        }
    }
    if (found)
        *found = false;
    return "";
}

class MPToolIniWrite : public MPToolIniTest {
protected:
    // Saves the current records to saved.ini in the fixture's folder and returns the written text;
    // the result of SaveMPToolIni is not checked here.
    std::string Save() {
        const std::string out = (dir_ / "saved.ini").string();
        SaveMPToolIni(out.c_str());
        return testsupport::ReadFile(out);
    }
};

TEST_F(MPToolIniWrite, FormatsOfTheWrittenKeys) {
    ASSERT_TRUE(Load("[Setting]\nTimeOut=200\n"));
    AP_INIState.TimeOut = 90000;
    AP_INIState.fIDEMACapacity = 25.6f;
    for (int i = 0; i < 32; ++i)
        (&AP_INIState.bBank_Ch_UI[0][0])[i] = static_cast<uint8_t>(i);
    AP_INIState.wCP_AssignBLK = 0x1A0;
    AP_INIState.dwG1_Emphasis = 0xFF000;
    AP_INIState.dwRead_Disturb_pc = 0x600;
    AP_INIState.LunMapSet[2] = 0x80000000u;
    AP_INIState.SetMaxLBAValue = 500118192ull;
    const std::string text = Save();
    // The loaded TimeOut=200 is replaced, and the 90000 set in the record is expected to be
    // written as "1".
    EXPECT_EQ(ValueOf(text, "Setting", "TimeOut"), "1");
    // The float capacity is written in tenths, so 25.6 gives 256, and the save stores that number
    // in IDEMACapacity too. The unary plus makes a narrow integer print as a number.
    EXPECT_EQ(ValueOf(text, "FwSetting", "IDEMACapacity"), "256");
    EXPECT_EQ(+AP_INIState.IDEMACapacity, 256);
    EXPECT_EQ(ValueOf(text, "FlashSetting", "DieReMap"),
              "00,01,02,03,04,05,06,07,08,09,0A,0B,0C,0D,0E,0F,10,11,12,13,14,15,16,17,18,19,1A,1B,1C,1D,1E,1F,");
    // Hex keys differ in width: CheckPowerBLK pads to four digits (0x1A0 becomes 0x01A0),
    // G1_Emphasis to eight, and Read_Disturb_pc not at all. TproAssignBLK and ManufactureID are
    // written although the test never sets them.
    EXPECT_EQ(ValueOf(text, "TestItems", "CheckPowerBLK"), "0x01A0");
    EXPECT_EQ(ValueOf(text, "TestItems", "TproAssignBLK"), "0xFFFF");
    EXPECT_EQ(ValueOf(text, "FwSetting", "G1_Emphasis"), "0x000FF000");
    EXPECT_EQ(ValueOf(text, "FwSetting", "Read_Disturb_pc"), "0x600");
    EXPECT_EQ(ValueOf(text, "FwSetting", "ManufactureID"), "0x0000");
    // LunMapSet is written as unsigned decimal, so the top bit gives 2147483648 rather than a
    // negative number; SetMaxLBAValue keeps its full 64-bit value.
    EXPECT_EQ(ValueOf(text, "FlashSetting", "LunSetC2"), "2147483648");
    EXPECT_EQ(ValueOf(text, "TestItems", "SetMaxLBAValue"), "500118192");
}

TEST_F(MPToolIniWrite, IdemaCapacityWrittenAsLoaded) {
    // Each tenths value read from the file must be written back as the same text, and the record
    // must hold the same integer after the save.
    for (const int tenths : {7, 9, 13, 18, 21, 256, 1023}) {
        const std::string value = std::to_string(tenths);
        ASSERT_TRUE(Load("[FwSetting]\nIDEMACapacity=" + value + "\n"));
        EXPECT_EQ(ValueOf(Save(), "FwSetting", "IDEMACapacity"), value);
        EXPECT_EQ(+AP_INIState.IDEMACapacity, tenths);
    }
}

TEST_F(MPToolIniWrite, ConditionalKeysAndLinesThatStayAsLoaded) {
    // Each section mixes keys the save leaves as loaded (the unknown OwnNote, keys whose enabling
    // flag is off or absent) with keys it rewrites, so one save checks both.
    const std::string loaded = "[Setting]\nSupportCustIniFilePath=0\nCustIniFilePath=keep\\me.ini\nOwnNote=x\n"
                               "[TestItems]\nCopyImagePath=img\nCheckMaxTemperatureValue=77\n"
                               "[DeviceSetting]\nIDE_UDMA5=0\nIdentiyData000=AAAAA\nVendorSpecific=Old\n"
                               "[RDT]\nRunSortingMode=4\nbRDTSortMode=2\nSortMaxBadBlockPerDie=111\n"
                               "RdtMaxBadBlockPerDie=80\nDRAMPatin00=pat.bin\n"
                               "[Sorting]\nRdtLogPath=sortlog\n"
                               "[RDSetting]\nDumpDBG=1\nDisableDozLog=0x1E\n";
    ASSERT_TRUE(Load(loaded));
    AP_RDT_Param.wRdtMaxBadBlockPerDie = 90;
    AP_INIState.CheckMaxTemperatureValue = 10;
    AP_INIState.wDisableDozLog = 0x7F;
    DumpDBG.store(0);
    const std::string text = Save();
    EXPECT_EQ(ValueOf(text, "Setting", "CustIniFilePath"), "keep\\me.ini");
    EXPECT_EQ(ValueOf(text, "Setting", "OwnNote"), "x");
    EXPECT_EQ(ValueOf(text, "TestItems", "CopyImagePath"), "img");
    // With no EnCheckTemperature in the file, the loaded 77 stays even though the record now holds
    // 10, and the save does not add the flag.
    EXPECT_EQ(ValueOf(text, "TestItems", "CheckMaxTemperatureValue"), "77");
    bool found = true;
    ValueOf(text, "TestItems", "EnCheckTemperature", &found);
    EXPECT_FALSE(found);
    ValueOf(text, "DeviceSetting", "IDE_UDMA5", &found);
    EXPECT_TRUE(found) << "the loaded line stays";
    EXPECT_EQ(ValueOf(text, "DeviceSetting", "IdentiyData000"), "AAAAA");
    EXPECT_EQ(ValueOf(text, "DeviceSetting", "VendorSpecific"), "Old");
    // RdtMaxBadBlockPerDie takes the record's 90, while SortMaxBadBlockPerDie keeps 111 under the
    // loaded RunSortingMode and bRDTSortMode.
    EXPECT_EQ(ValueOf(text, "RDT", "RdtMaxBadBlockPerDie"), "90");
    EXPECT_EQ(ValueOf(text, "RDT", "SortMaxBadBlockPerDie"), "111") << "only the selected limit set is written";
    EXPECT_EQ(ValueOf(text, "RDT", "DRAMPatin00"), "pat.bin");
    EXPECT_EQ(ValueOf(text, "Sorting", "RdtLogPath"), "sortlog");
    // Both keys keep their loaded texts even though DumpDBG was set to 0 and the record's
    // DisableDozLog to 0x7F.
    EXPECT_EQ(ValueOf(text, "RDSetting", "DumpDBG"), "1");
    EXPECT_EQ(ValueOf(text, "RDSetting", "DisableDozLog"), "0x1E");
}

TEST_F(MPToolIniWrite, EnabledConditionalKeysAreWritten) {
    // With the enabling flags on, the save writes the record values in place of the loaded ones.
    ASSERT_TRUE(Load("[Setting]\nSupportCustIniFilePath=1\nCustIniFilePath=a.ini\nEnCustomizeIdentify=1\n"
                     "[TestItems]\nEnCopyImage=1\nCopyImagePath=img\nEnCheckTemperature=1\n"
                     "[DeviceSetting]\nEnVendorSpecific=1\n"));
    std::strcpy(AP_INIState.CustIniFilePath, "b.ini");
    std::strcpy(AP_INIState.CopyImagePath, "img2");
    std::strcpy(IdentiyData[255], "12345");
    AP_INIState.CheckMaxTemperatureValue = 66;
    const std::string text = Save();
    EXPECT_EQ(ValueOf(text, "Setting", "CustIniFilePath"), "b.ini");
    EXPECT_EQ(ValueOf(text, "TestItems", "CopyImagePath"), "img2");
    EXPECT_EQ(ValueOf(text, "TestItems", "CheckMaxTemperatureValue"), "66");
    EXPECT_EQ(ValueOf(text, "DeviceSetting", "IdentiyData255"), "12345");
    // VendorSpecific is written with the program's own text, although the loaded file never held
    // the key.
    EXPECT_EQ(ValueOf(text, "DeviceSetting", "VendorSpecific"), "Dravo SSD");
}

// The rows the test-item list can untick are written back as unticked: Check Power only while
// its option puts it in the list (without it every refresh clears the row, and the loaded line
// stays for when the option is set again).
TEST_F(MPToolIniWrite, TestItemRowsOfTheListAreWrittenUnticked) {
    // For each PowerCheck value, the EnCheckPower text the save is expected to write.
    const struct {
        const char* powerCheck;
        const char* savedCheckPower;
    } cases[] = {{"1", "0"}, {"0", "1"}};
    // Each row pairs a key with its index in enTestItemIndex; clearing that index stands for
    // unticking the row.
    const struct {
        const char* key;
        int row;
    } rows[] = {{"EnFlashModule", 1},
                {"EnUpload", 11},
                {"EnCopyImage", 20},
                {"EnCheckTemperature", 21},
                {"EnModifyDeviceInfo", 38}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.powerCheck);
        std::string loaded = std::string("[TestItems]\nEnCheckPower=1\nPowerCheck=") + c.powerCheck + "\n";
        for (const auto& r : rows)
            loaded += std::string(r.key) + "=1\n";
        ASSERT_TRUE(Load(loaded));
        for (const auto& r : rows)
            AP_INIState.enTestItemIndex[r.row] = 0;
        // Index 6 is cleared as well; EnCheckPower becomes "0" with PowerCheck=1 and keeps the
        // loaded "1" with PowerCheck=0.
        AP_INIState.enTestItemIndex[6] = 0;
        const std::string text = Save();
        for (const auto& r : rows)
            EXPECT_EQ(ValueOf(text, "TestItems", r.key), "0") << r.key;
        EXPECT_EQ(ValueOf(text, "TestItems", "EnCheckPower"), c.savedCheckPower);
    }
}

TEST_F(MPToolIniWrite, MissingSectionIsAppendedAtTheEnd) {
    ASSERT_TRUE(Load("[Setting]\nMPVersion=1\n[RDSetting]\nDumpDBG=0\n"));
    const std::string text = Save();
    // [FwSetting] is not in the loaded text, so the save must add it after the last loaded
    // section, filled with defaults.
    const std::size_t fw = text.find("[FwSetting]");
    ASSERT_NE(fw, std::string::npos);
    EXPECT_GT(fw, text.find("[RDSetting]"));
    EXPECT_EQ(ValueOf(text, "FwSetting", "PE"), "1500");
    EXPECT_EQ(ValueOf(text, "FwSetting", "DefPercentage"), "30");
    bool found = true;
    ValueOf(text, "FwSetting", "DiePageRaid01", &found);
    EXPECT_FALSE(found) << "lists of [FwSetting] are never written";
    ValueOf(text, "FwSetting", "DisableSmartC2", &found);
    EXPECT_FALSE(found) << "written only with EnFeatureSettingII_UI";
}

TEST_F(MPToolIniWrite, FailedSaveSaysSoNamingTheFile) {
    ASSERT_TRUE(Load("[Setting]\nMPVersion=3\n"));
    const auto blocked = dir_ / "blocked.ini";
    // A directory at the target path makes the save fail.
    std::filesystem::create_directory(blocked); // a folder where the file should be
    EXPECT_FALSE(SaveMPToolIni(blocked.c_str()));
    const auto notices = notices_.notices();
    // Exactly one notice is raised, captioned "Error" and naming the full path, and the directory
    // is left in place.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].caption, "Error");
    EXPECT_EQ(notices[0].text,
              "The file " + blocked.string() + " could not be saved; the file on disk was left as it was!\n");
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

TEST_F(MPToolIniWrite, SampleRoundTripGivesIdenticalRecords) {
    ASSERT_TRUE(ReadMPToolIni(SampleMPToolIni().string().c_str()));
    // Copies of the three records, taken right after the first read and before anything is saved.
    const auto ini = std::make_unique<AP_INIState_T>(AP_INIState);
    const auto fw = std::make_unique<AP_FwSet_T>(AP_FwSet);
    const auto rdt = std::make_unique<AP_RDT_Param_T>(AP_RDT_Param);
    const std::string saved = (dir_ / "copy.ini").string();
    ASSERT_TRUE(SaveMPToolIni(saved.c_str()));
    const std::string firstText = testsupport::ReadFile(saved);

    // Both resets run so the second read starts from cleared records and engine state, not from
    // what the first read left.
    ResetSettingsRecords();
    IniEngineReset();
    ASSERT_TRUE(ReadMPToolIni(saved.c_str()));
    // memcmp compares whole records byte by byte, padding included, so any field that changed
    // during the round trip fails here.
    EXPECT_EQ(std::memcmp(ini.get(), &AP_INIState, sizeof AP_INIState), 0);
    EXPECT_EQ(std::memcmp(fw.get(), &AP_FwSet, sizeof AP_FwSet), 0);
    EXPECT_EQ(std::memcmp(rdt.get(), &AP_RDT_Param, sizeof AP_RDT_Param), 0);

    const std::string again = (dir_ / "again.ini").string();
    SaveMPToolIni(again.c_str());
    // Saving the re-read records must give the same bytes as the first save, with no notice
    // raised.
    EXPECT_EQ(testsupport::ReadFile(again), firstText) << "saving a saved file changes nothing";
    EXPECT_TRUE(notices_.texts().empty());
}

} // namespace

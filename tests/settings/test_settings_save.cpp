// Saving the settings: the path rule, failed writes, the K2/K3 write-back and the name a
// chosen parameter INI keeps.
#include <gtest/gtest.h>

#include <filesystem>

#include "mptool_ini_fixture.h"
#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/settings_save.h"

#include <thread>

using namespace settings;

namespace {

class SettingsSaveTest : public MPToolIniTest {
protected:
    SettingsSaveTest() { platform::SetProgramDir(dir_.path()); }
    ~SettingsSaveTest() override { platform::SetProgramDir({}); }
};

} // namespace

TEST_F(SettingsSaveTest, RelativePathsGoUnderTheProgramFolder) {
    ASSERT_TRUE(Load("[Setting]\nMPVersion=0\n; kept\n[RDSetting]\nDumpDBG=1\n"));
    std::filesystem::create_directory(dir_ / "sub");
    ASSERT_TRUE(SaveSettingsToIni("sub\\x.ini"));
    const std::string saved = testsupport::ReadFile(dir_ / "sub" / "x.ini");
    EXPECT_NE(saved.find("; kept\n"), std::string::npos);
    EXPECT_NE(saved.find("[RDSetting]\nDumpDBG=1\n"), std::string::npos);
    EXPECT_NE(saved.find("[FlashSetting]"), std::string::npos) << "the writers added their sections";

    const std::filesystem::path absolute = dir_ / "abs.ini";
    ASSERT_TRUE(SaveSettingsToIni(absolute.string()));
    EXPECT_EQ(testsupport::ReadFile(absolute), saved);
    EXPECT_TRUE(notices_.texts().empty());
}

TEST_F(SettingsSaveTest, AFailedSaveNamesTheFile) {
    ASSERT_TRUE(Load("[Setting]\nMPVersion=0\n"));
    EXPECT_FALSE(SaveSettingsToIni("missing\\x.ini"));
    ASSERT_EQ(notices_.notices().size(), 1u);
    EXPECT_EQ(notices_.notices()[0].caption, "Error");
    EXPECT_NE(notices_.texts()[0].find((dir_ / "missing" / "x.ini").string()), std::string::npos);
}

TEST_F(SettingsSaveTest, WriteBackNeverWritesAnEmptyText) {
    testsupport::WriteFile(dir_ / "MPTOOL.ini", "[Setting]\nMPVersion=3\n");
    ASSERT_TRUE(Load("[Setting]\nMPVersion=3\n"));
    ASSERT_TRUE(WriteBackEngineText("MPTOOL.ini"));
    EXPECT_EQ(testsupport::ReadFile(dir_ / "MPTOOL.ini"), "[Setting]\nMPVersion=3\n");

    IniSetString("Setting", "MPVersion", "4");
    ASSERT_TRUE(WriteBackEngineText("MPTOOL.ini"));
    EXPECT_EQ(testsupport::ReadFile(dir_ / "MPTOOL.ini"), "[Setting]\nMPVersion=4\n");
}

TEST(ParaIniNameUnderRoot, KeepsTheSubFolderAndRefusesOutsiders) {
    const std::filesystem::path root = "/prog/PARA";
    EXPECT_EQ(ParaIniNameUnderRoot(root, "/prog/PARA/sub/x.ini"), "sub\\x.ini");
    EXPECT_EQ(ParaIniNameUnderRoot(root, "/prog/PARA/x.ini"), "x.ini");
    EXPECT_EQ(ParaIniNameUnderRoot(root, "/prog/other/x.ini"), std::nullopt);
    EXPECT_EQ(ParaIniNameUnderRoot(root, "/prog/PARA"), std::nullopt);
    EXPECT_EQ(ParaIniNameUnderRoot(root, "/prog/PARA/" + std::string(300, 'a')), std::nullopt);
}

// The run's "Auto Save MPtool Ini" goes to the settings writer: the text is taken at the
// call, the file is written on the writer's thread, and a save made afterwards on the caller's
// thread is never overwritten by the earlier text.
TEST_F(SettingsSaveTest, BackgroundSavesAreWrittenInOrderOffTheCallersThread) {
    ASSERT_TRUE(Load("[Setting]\nMPVersion=0\n"));
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id writer;
    bool written = false;
    StoreText(AP_INIState.SerialNum, "000000011");
    SaveSettingsToIniInBackground("MPTOOL.ini", [&](bool ok) {
        writer = std::this_thread::get_id();
        written = ok;
    });
    StoreText(AP_INIState.SerialNum, "000000012"); // after the call: not in the background save's text
    WaitForBackgroundSaves();
    EXPECT_TRUE(written);
    EXPECT_NE(writer, caller);
    EXPECT_NE(testsupport::ReadFile(dir_ / "MPTOOL.ini").find("SerialNum=000000011\n"), std::string::npos);

    StoreText(AP_INIState.SerialNum, "000000013");
    SaveSettingsToIniInBackground("MPTOOL.ini", {});
    StoreText(AP_INIState.SerialNum, "000000014");
    ASSERT_TRUE(SaveSettingsToIni("MPTOOL.ini"));
    WaitForBackgroundSaves();
    EXPECT_NE(testsupport::ReadFile(dir_ / "MPTOOL.ini").find("SerialNum=000000014\n"), std::string::npos);

    // A failed background write leaves the file and reports false to the caller's callback.
    bool failed = false;
    SaveSettingsToIniInBackground("missing\\x.ini", [&](bool ok) { failed = !ok; });
    WaitForBackgroundSaves();
    EXPECT_TRUE(failed);
}

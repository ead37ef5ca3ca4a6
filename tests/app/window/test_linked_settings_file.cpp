// MPTOOL.ini as a link to a settings file that stations share: every writer of it (the
// window's save before a settings dialog opens, the Options dialog's and the INI editor's Apply,
// K 2's reload of a drive's copy and the saves of the run it starts) changes the shared file
// and leaves the link in place.
#include "app/main_form_services_adapter.h"
#include "demo_drives_fixture.h"
#include "menu_dialog.h"
#include "platform/station_owners.h"
#include "settings/settings_save.h"
#include "support/stored_loader_block.h"

#include <QPushButton>

namespace {

namespace fs = std::filesystem;

class LinkedSettingsFileTest : public DemoDrivesTest {
protected:
    LinkedSettingsFileTest() { InstallServices(&adapter_); }
    ~LinkedSettingsFileTest() override { InstallServices(nullptr); }

    // MPTOOL.ini becomes a link to a copy of itself in another folder.
    void LinkTheSettingsFile() {
        fs::create_directory(shared_.parent_path());
        fs::rename(Home() / "MPTOOL.ini", shared_);
        fs::create_symlink(shared_, Home() / "MPTOOL.ini");
    }
    // The link is still there, names the shared file, and the shared file holds line.
    void ExpectLinkedFileHolds(const std::string& line, const char* writer) {
        settings::WaitForBackgroundSaves();
        const fs::path ini = Home() / "MPTOOL.ini";
        ASSERT_TRUE(fs::is_symlink(ini)) << writer << " replaced the link";
        EXPECT_EQ(fs::read_symlink(ini), shared_) << writer;
        EXPECT_NE(testsupport::ReadFile(shared_).find(line), std::string::npos) << writer << ": " << line;
    }

    MainFormServicesAdapter adapter_;
    fs::path shared_ = Home() / "station-share" / "MPTOOL.ini";
};

TEST_F(LinkedSettingsFileTest, EveryWriterChangesTheSharedFileAndKeepsTheLink) {
    auto form = ReadyForm();
    LinkTheSettingsFile();

    // Tools > Options: the window's save, then the dialog's Apply.
    TOptionsForm options;
    OptionsForm = &options;
    OpenFromMenu(*form, "Options", options, [&] {
        ExpectLinkedFileHolds("[Setting]", "the save before Options");
        ApplyBackgroundText(options, "SHARED BY OPTIONS");
        options.findChild<QPushButton*>("CancelButton")->click();
    });
    OptionsForm = nullptr;
    ExpectLinkedFileHolds("BackGroundText=SHARED BY OPTIONS", "Options");

    // Tools > INI Setting: its Apply.
    TINISettingForm editor;
    INISettingForm = &editor;
    OpenFromMenu(*form, "INISetting", editor, [&] {
        ApplyBackgroundTextInTree(editor, "SHARED BY THE TREE");
        editor.findChild<QPushButton*>("CancelButton")->click();
    });
    INISettingForm = nullptr;
    ExpectLinkedFileHolds("BackGroundText=SHARED BY THE TREE", "the INI editor");

    // K 2: the drive's copy becomes the settings, then START and its saves.
    UntickFrom(1);
    auto drive = scenario_->Drive("ssd1");
    drive->SetMode(sim::ControllerMode::RdtSort);
    const std::string stored = testsupport::StoredSettingsText(Home() / "MPTOOL.ini", false) + "StoredByDrive=1\r\n";
    ASSERT_TRUE(testsupport::LayStoredBlock(*drive, 0, 0, 0, stored, testsupport::OnePartSysImage(0x22)));
    form->K2_BtnClick();
    ASSERT_TRUE(ProcessUntil([&] { return form->RunCompleted() && !platform::Owners().AnyHeld(); }));
    ExpectLinkedFileHolds("StoredByDrive=1", "K 2");
    EXPECT_FALSE(fs::is_symlink(Home() / "MPTOOL.ini.bak"));
}

} // namespace

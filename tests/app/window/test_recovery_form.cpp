// Code-block recovery on a simulated drive: the backup folder's files, a download that puts
// the same pages back into every copy of the map, and downloads that fail (a missing page
// file, an erase or a write the drive rejects) saying so.
#include "dialogs/main_form_services.h"
#include "dialogs/recovery_form.h"
#include "dialogs/recovery_ops.h"
#include "settings/pages/prompts.h"
#include "support/event_wait.h"
#include "support/settled_layout.h"
#include "zavuv/loader_fixture.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <sys/stat.h>

namespace {

using namespace loader_test;
namespace fs = std::filesystem;

struct PortServices : MainFormServices {
    int SelectedPort() override { return kSata + 1; }
};

TEST(RecoveryNames, FilesFoldersAndPageClasses) {
    EXPECT_EQ(RecoveryPageFileName(0x36), "Recovery_CB_Page36.bin");
    EXPECT_EQ(RecoveryPageFileName(0x108), "Recovery_CB_Page108.bin");
    std::tm t{};
    t.tm_mon = 0;
    t.tm_mday = 9;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 3;
    EXPECT_EQ(BackupFolderName("/tmp/b", t, 2), "/tmp/b/0109_070503_Port03/");
    EXPECT_EQ(PageClassOf(2, 32).sectors, 16u);
    EXPECT_EQ(PageClassOf(2, 32).eccMode, 0);
    EXPECT_EQ(PageClassOf(3, 32).sectors, 32u);
    EXPECT_EQ(PageClassOf(3, 32).eccMode, 1);
}

class RecoveryTest : public LoaderTest {
protected:
    RecoveryTest() {
        InstallServices(&services);
        AP_INIState.MPChannel = 2;
        AP_INIState.MPBank = 2;
        AP_INIState.bMaxChNum = 4; // the code-block erase names all channels
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::Gdp;
        cfg.vendorTunnelEnabled = true;
        cfg.factoryBadPerMille = 0;
        cfg.geometry.blocks = 64;
        cfg.geometry.pages = 128;
        drive = AttachSata(cfg);
        // Copies in blocks 0 and 1, except channel 1 bank 0: blocks 1 and 3.
        map.fill(0);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 2; ++k)
                map[static_cast<std::size_t>(c * 8 + k)] = c == 1 && k == 0 ? 0x0A : 0x03;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 2; ++k)
                for (uint16_t b = 0; b < 4; ++b)
                    if ((map[static_cast<std::size_t>(c * 8 + k)] >> b) & 1) {
                        for (uint16_t p = 0; p < 128; ++p) {
                            EXPECT_TRUE(
                                drive->WritePage({static_cast<uint8_t>(c), static_cast<uint8_t>(k), b, p}, Content(p)));
                        }
                    }
    }
    ~RecoveryTest() override { InstallServices(nullptr); }

    std::vector<uint8_t> Content(uint16_t p) const {
        std::vector<uint8_t> page(16384, static_cast<uint8_t>(p + 1));
        if (p == 54) {
            std::fill(page.begin() + 96, page.begin() + 608, 0);
            const char sn[] = "IMSRSN0102030405060708"; // byte pairs swapped in IDENTIFY
            std::memcpy(page.data() + 96 + 20, sn, 20);
            std::memcpy(page.data() + 720, "FW-INFO", 8);
            std::memcpy(page.data() + 972, map.data(), map.size());
        }
        return page;
    }
    // The bytes a page class moves: pages below 3 only their first 16 sectors.
    static std::size_t Moved(uint16_t p) { return p < 3 ? 8192 : 16384; }

    std::string Backup() {
        const std::string dir = (tmp / "bk").string() + "/";
        fs::create_directories(dir);
        ReadRecoveryInfo(kSata); // loads the map
        const RecoveryResult r = BackupCodeBlock(kSata, dir, {});
        EXPECT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.message, "Back Up Done");
        return dir;
    }
    // Back in the diagnostic program with the tunnel open (a download ends by leaving it).
    void ToGdp() {
        drive->SetMode(sim::ControllerMode::Gdp);
        drive->SetVendorTunnel(true);
    }
    void EraseCopies() {
        for (uint8_t c = 0; c < 2; ++c)
            for (uint8_t k = 0; k < 2; ++k)
                for (uint16_t b = 0; b < 4; ++b)
                    drive->EraseBlock(c, k, b);
    }

    PortServices services;
    std::shared_ptr<sim::SimDrive> drive;
    std::array<uint8_t, 32> map{};
    testsupport::TempDir tmp;
};

TEST_F(RecoveryTest, BackupThenDownloadRestoresEveryCopy) {
    const RecoveryInfo info = ReadRecoveryInfo(kSata);
    ASSERT_TRUE(info.found);
    EXPECT_EQ(info.serial, "MIRSNS10203040506070");
    EXPECT_EQ(info.fwInfo, "FW-INFO");
    const std::string dir = Backup();
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 129);
    EXPECT_EQ(fs::file_size(dir + "Index.bin"), 32u);
    EXPECT_EQ(fs::file_size(dir + "Recovery_CB_Page7F.bin"), 16384u);

    EraseCopies();
    // The pages are put back as saved; these made-up pages start no firmware, which the
    // download says.
    const RecoveryResult r = DownloadCodeBlock(kSata, dir + "Index.bin", false, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              "Download Fail: the drive does not run its system firmware; the backup in " + dir + " is kept");
    std::vector<uint8_t> got(16384);
    for (uint16_t p : {uint16_t{0}, uint16_t{2}, uint16_t{3}, uint16_t{54}, uint16_t{127}}) {
        const auto want = Content(p);
        // Channel 1 bank 0 holds its copies in blocks 1 and 3 (map bits 1 and 3) only.
        for (uint16_t b : {uint16_t{1}, uint16_t{3}}) {
            ASSERT_TRUE(drive->ReadPage({1, 0, b, p}, got));
            EXPECT_TRUE(std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(Moved(p)), got.begin()))
                << "page " << p << " block " << b << " byte0 " << int(got[0]) << " want " << int(want[0]);
        }
        EXPECT_FALSE(drive->IsPageWritten({1, 0, 0, p}));
        EXPECT_FALSE(drive->IsPageWritten({1, 0, 2, p}));
    }
    EXPECT_EQ(AP_INIState.bRecoveryMode, 0);
}

TEST_F(RecoveryTest, FailuresAreReportedAsFailures) {
    const std::string dir = Backup();
    // A missing page file: nothing is written.
    fs::rename(dir + "Recovery_CB_Page10.bin", dir + "moved.bin");
    EraseCopies();
    ToGdp();
    const std::size_t before = drive->WrittenPageCount();
    RecoveryResult r = DownloadCodeBlock(kSata, dir + "Index.bin", true, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Download Fail: 128 of 129 files found; nothing was written");
    EXPECT_EQ(drive->WrittenPageCount(), before);
    EXPECT_EQ(AP_INIState.bRecoveryMode, 0);
    fs::rename(dir + "moved.bin", dir + "Recovery_CB_Page10.bin");

    // A page file of the wrong size does not count.
    fs::resize_file(dir + "Recovery_CB_Page11.bin", 100);
    ToGdp();
    EXPECT_FALSE(DownloadCodeBlock(kSata, dir + "Index.bin", false, {}).ok);
    std::ofstream(dir + "Recovery_CB_Page11.bin", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(Content(0x11).data()), 16384);

    // A write the drive rejects (the tenth page write).
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x8A;
    rule.skip = 9;
    rule.times = 1;
    drive->AddFault(rule);
    ToGdp(); // each download ends by leaving the diagnostic program
    r = DownloadCodeBlock(kSata, dir + "Index.bin", false, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Download Fail: a page could not be written; the backup in " + dir + " is kept");

    // An erase the drive rejects.
    drive->ClearFaults();
    sim::FaultRule erase;
    erase.match = sim::FaultMatchKind::VendorOpcode;
    erase.code = 0x8B;
    erase.times = 1;
    drive->AddFault(erase);
    ToGdp();
    r = DownloadCodeBlock(kSata, dir + "Index.bin", false, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Download Fail: erasing the code blocks failed; the code blocks may be partly erased; the "
                         "backup in " +
                             dir + " is kept");
}

// The backup's files are saved whole, as the station saves its files: in a folder that holds
// them already, a link is replaced (the file it names stays as it was) and a FIFO is never
// opened.
TEST_F(RecoveryTest, BackupReplacesWhatStandsAtItsFileNames) {
    const std::string dir = (tmp / "bk").string() + "/";
    fs::create_directories(dir);
    testsupport::WriteFile(tmp / "elsewhere.bin", "not a backup");
    fs::create_symlink(tmp / "elsewhere.bin", dir + "Index.bin");
    ASSERT_EQ(::mkfifo((dir + RecoveryPageFileName(5)).c_str(), 0600), 0);
    Backup();
    EXPECT_EQ(testsupport::ReadFile(tmp / "elsewhere.bin"), "not a backup");
    for (const std::string& name : {std::string("Index.bin"), RecoveryPageFileName(5)}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + name))) << name;
    }
    EXPECT_EQ(fs::file_size(dir + "Index.bin"), 32u);
}

TEST_F(RecoveryTest, BackupWithoutGoodCopyWritesNoIndex) {
    ReadRecoveryInfo(kSata);
    for (uint8_t c = 0; c < 2; ++c)
        for (uint8_t k = 0; k < 2; ++k)
            for (uint16_t b = 0; b < 4; ++b)
                if (b != 3 || c != 1 || k != 0)
                    drive->EraseBlock(c, k, b);
    // Page 20 survives nowhere.
    drive->EraseBlock(1, 0, 3);
    const std::string dir = (tmp / "bad").string() + "/";
    fs::create_directories(dir);
    const RecoveryResult r = BackupCodeBlock(kSata, dir, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Back Up Fail: page 0x00 has no good copy");
    EXPECT_FALSE(fs::exists(dir + "Index.bin"));
}

// The folders under a path, by name.
std::vector<std::string> Folders(const fs::path& under) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(under))
        if (e.is_directory())
            names.push_back(e.path().filename().string());
    return names;
}

TEST_F(RecoveryTest, FormShowsDriveAndDownloadsFromChosenIndex) {
    settings::pages::ScopedPromptRecorder prompts;
    fs::create_directories(tmp / "backups" / "older");
    TRDT_INISettingForm form;
    // The backup folder is picked in a list of folders (no files, nothing typed).
    EXPECT_EQ(form.findChild<QLineEdit*>("DirectoryListBox1"), nullptr);
    EXPECT_FALSE(form.SelectBackupFolder(QString::fromStdString((tmp / "none").string())));
    std::ofstream(tmp / "backups" / "file.bin") << "x";
    EXPECT_FALSE(form.SelectBackupFolder(QString::fromStdString((tmp / "backups" / "file.bin").string())));
    ASSERT_TRUE(form.SelectBackupFolder(QString::fromStdString((tmp / "backups").string())));
    EXPECT_EQ(form.BackupFolder().toStdString(), (tmp / "backups").string());
    form.show();
    EXPECT_EQ(form.windowTitle(), "Recovery (Port: 4)");
    EXPECT_EQ(form.Field("SerialNumLabeledEdit")->text(), "MIRSNS10203040506070");
    EXPECT_EQ(form.Field("FWInfoLabeledEdit")->text(), "FW-INFO");
    EXPECT_TRUE(form.BackupButton()->isVisible());
    // The list reads its folders in the background; once the folders above the chosen one
    // and its own are read, the chosen one is in view.
    QTreeView* list = form.Folder();
    list->expand(list->currentIndex());
    const auto settled = [list] {
        return list->model()->rowCount(list->currentIndex()) > 0 &&
               list->viewport()->rect().contains(list->visualRect(list->currentIndex()));
    };
    EXPECT_TRUE(testsupport::ProcessEventsUntil(settled));
    const fs::path shot = fs::path(VORLANE_SCREENSHOT_DIR) / "recovery_form.png";
    fs::create_directories(shot.parent_path());
    ASSERT_TRUE(testsupport::SaveSettledPicture(form, shot));
    std::cout << "screenshot: " << shot.string() << std::endl;

    form.Button1Click();
    ASSERT_FALSE(prompts.Texts().empty());
    EXPECT_EQ(prompts.Texts().back(), "Back Up Done");
    const std::vector<std::string> made = Folders(tmp / "backups");
    ASSERT_EQ(made.size(), 2u); // "older" and the new backup
    const std::string backup = made[0] == "older" ? made[1] : made[0];
    EXPECT_TRUE(backup.ends_with("_Port04")) << backup;
    EXPECT_TRUE(fs::exists(tmp / "backups" / backup / "Index.bin"));
    // The open dialog cancelled: nothing happens.
    const std::size_t shown = prompts.Texts().size();
    form.Button2Click();
    EXPECT_EQ(prompts.Texts().size(), shown + 1); // only the open dialog itself
    form.hide();
}

// A folder whose page files' paths would be too long is refused before anything is made.
TEST_F(RecoveryTest, TooLongFolderIsRefusedBeforeItIsMade) {
    settings::pages::ScopedPromptRecorder prompts;
    fs::path deep = tmp.path();
    while (deep.string().size() < 225)
        deep /= std::string(20, 'd');
    fs::create_directories(deep);
    TRDT_INISettingForm form;
    form.FormShow();
    ASSERT_TRUE(form.SelectBackupFolder(QString::fromStdString(deep.string())));
    const std::size_t requests = drive->Transcript().size();
    form.Button1Click();
    ASSERT_EQ(prompts.Texts().size(), 1u);
    EXPECT_EQ(prompts.Texts()[0], "Path length too long!");
    EXPECT_TRUE(Folders(deep).empty());
    EXPECT_EQ(drive->Transcript().size(), requests); // nothing read from the drive
}

TEST_F(RecoveryTest, NoInfoPageHidesTheActions) {
    EraseCopies();
    TRDT_INISettingForm form;
    form.FormShow();
    EXPECT_EQ(form.Field("ModelNumLabeledEdit")->text(), "Fail");
    EXPECT_TRUE(form.BackupButton()->isHidden());
    EXPECT_TRUE(form.DownloadButton()->isHidden());
}

} // namespace

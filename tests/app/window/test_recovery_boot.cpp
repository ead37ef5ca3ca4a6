// Code-block recovery of a drive that boots: its backup written back makes it boot again, and
// with the firmware change it boots the selected firmware with its own IDENTIFY data. "Download
// Done" only for a drive back in its system firmware whose table check passes.
#include "dialogs/main_form_services.h"
#include "dialogs/recovery_form.h"
#include "dialogs/recovery_ops.h"
#include "settings/pages/prompts.h"
#include "sim/sim_boot_check.h"
#include "sim/sim_images.h"
#include "window_click.h"
#include "zavuv/download_services_fixture.h"
#include "zavuv/info_page.h"

#include <QCheckBox>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using devops_test::kSata;

// The dialog's port, for as long as it lives.
struct PortServices : MainFormServices {
    PortServices() { InstallServices(this); }
    ~PortServices() override { InstallServices(nullptr); }
    PortServices(const PortServices&) = delete;
    PortServices& operator=(const PortServices&) = delete;
    int SelectedPort() override { return kSata + 1; }
};

class RecoveryBootTest : public download_test::LoaderDownloadFixture {
protected:
    RecoveryBootTest() { drive = AttachDownloadDrive(); }
    void ToGdp() {
        drive->SetMode(sim::ControllerMode::Gdp);
        drive->SetVendorTunnel(true);
    }
    void EraseCodeBlocks() {
        for (uint8_t c = 0; c < 2; ++c)
            for (uint8_t k = 0; k < 2; ++k)
                for (uint16_t b = 0; b < 4; ++b)
                    drive->EraseBlock(c, k, b);
    }
    std::string SerialOnFlash() {
        std::vector<uint8_t> page(16384);
        drive->ReadPage({0, 0, 0, 54}, page);
        return std::string(page.begin() + 96 + 20, page.begin() + 96 + 40);
    }
    // A downloaded drive that boots, back in the diagnostic program; its serial on flash. A
    // production code block has every page written; this download leaves the pages after its
    // firmware erased, so they get filler here.
    void BootingDrive(std::string& serial) {
        ASSERT_EQ(Download(), 1);
        const std::vector<uint8_t> filler(16384, 0);
        for (uint8_t c = 0; c < 2; ++c)
            for (uint8_t k = 0; k < 2; ++k)
                for (uint16_t b = 0; b < 2; ++b)
                    for (uint16_t p = 0; p < 128; ++p) {
                        if (!drive->IsPageWritten({c, k, b, p})) {
                            ASSERT_TRUE(drive->WritePage({c, k, b, p}, filler));
                        }
                    }
        ASSERT_TRUE(sim::BootFromFlash(*drive).booted);
        serial = SerialOnFlash();
        ToGdp();
    }
    // "BackUp Data" in the shown dialog, into a folder of its own under backups; that folder.
    std::filesystem::path BackupThroughTheDialog(TRDT_INISettingForm& form) {
        const auto backups = dir / "backups";
        std::filesystem::create_directories(backups);
        form.show();
        EXPECT_TRUE(form.SelectBackupFolder(QString::fromStdString(backups.string())));
        const settings::pages::ScopedPromptRecorder prompts;
        testsupport::ClickThroughWindow(*form.BackupButton());
        const std::vector<QString> told = prompts.Texts();
        EXPECT_EQ(told.empty() ? QString() : told.back(), "Back Up Done");
        return std::filesystem::directory_iterator(backups)->path();
    }
    // A drive that boots (its serial on flash), its code block backed up through the shown
    // dialog and "Change SYS FW" ticked there; the backup's "Index.bin".
    std::filesystem::path ReadyForAFirmwareChange(TRDT_INISettingForm& form, std::string& serial) {
        BootingDrive(serial);
        const std::filesystem::path index = BackupThroughTheDialog(form) / "Index.bin";
        form.ChangeFW()->setChecked(true);
        return index;
    }
    std::shared_ptr<sim::SimDrive> drive;
};

TEST_F(RecoveryBootTest, BackupWrittenBackBootsAlsoWithTheFirmwareChange) {
    std::string serial;
    ASSERT_NO_FATAL_FAILURE(BootingDrive(serial));
    const RecoveryInfo info = ReadRecoveryInfo(kSata);
    ASSERT_TRUE(info.found);
    const std::string folder = (dir / "backup").string() + "/";
    std::filesystem::create_directories(folder);
    RecoveryResult r = BackupCodeBlock(kSata, folder, {});
    ASSERT_TRUE(r.ok) << r.message;

    EraseCodeBlocks();
    ASSERT_FALSE(sim::BootFromFlash(*drive).booted);
    ToGdp();
    r = DownloadCodeBlock(kSata, folder + "Index.bin", false, {});
    EXPECT_TRUE(r.ok) << r.message;
    auto boot = sim::BootFromFlash(*drive);
    EXPECT_TRUE(boot.booted) << boot.reason;

    EraseCodeBlocks();
    ToGdp();
    r = DownloadCodeBlock(kSata, folder + "Index.bin", true, {});
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(AP_INIState.bRecoveryMode, 0);
    boot = sim::BootFromFlash(*drive);
    EXPECT_TRUE(boot.booted) << boot.reason;
    EXPECT_EQ(SerialOnFlash(), serial);
}

// A download with the sample settings (CBwritedummy=1) writes no filler after its firmware:
// those pages stay erased in every copy and a read of them answers a failed status, as the
// controller does. The backup keeps its rule (each page from a good copy), so it stops at the
// first such page, says which, and leaves no "Index.bin" that a download could take whole.
// With the dummy-bin pages and CBwritedummy=2 every page up to 127 holds data and the backup is
// whole.
TEST_F(RecoveryBootTest, PagesTheDownloadNeverWroteHaveNoGoodCopy) {
    AP_INIState.bCBwritedummy = 1;
    ASSERT_EQ(Download(), 1);
    ASSERT_TRUE(sim::BootFromFlash(*drive).booted); // the drive itself is fine
    int first = -1;
    for (int j = 0; j < 128 && first < 0; ++j)
        if (!drive->IsPageWritten({0, 0, 0, wPageMap[j]}))
            first = j;
    ASSERT_GT(first, 54) << "the download left a page before its firmware's end unwritten";
    ToGdp();
    ASSERT_TRUE(ReadRecoveryInfo(kSata).found);
    const std::string folder = (dir / "backup").string() + "/";
    std::filesystem::create_directories(folder);
    RecoveryResult r = BackupCodeBlock(kSata, folder, {});
    EXPECT_FALSE(r.ok);
    char want[64];
    std::snprintf(want, sizeof want, "Back Up Fail: page 0x%02X has no good copy", wPageMap[first]);
    EXPECT_EQ(r.message, want);
    char status[64];
    std::snprintf(status, sizeof status, "Read C:0 B:0 BK:0 Page:%d Status Fail\n", wPageMap[first]);
    EXPECT_TRUE(Logged(status)) << status;
    EXPECT_FALSE(std::filesystem::exists(folder + "Index.bin"));

    drive = AttachDownloadDrive();
    AP_INIState.bCBwritedummy = 2;
    AP_INIState.bEnWriteDummyBin = 1;
    // The dummy bin is sealed as every image the drive is given (checked from byte 0).
    std::string dummy(40 * 1024, '\x5A');
    sim::SealCodePart(std::span(reinterpret_cast<uint8_t*>(dummy.data()), dummy.size()), 0);
    testsupport::WriteFile(dir / "dummy0.bin", dummy);
    std::snprintf(AP_Param.sDummyBin, sizeof AP_Param.sDummyBin, "%s", (dir / "dummy0.bin").c_str());
    ASSERT_EQ(Download(), 1);
    EXPECT_TRUE(sim::BootFromFlash(*drive).booted);
    ToGdp();
    ASSERT_TRUE(ReadRecoveryInfo(kSata).found);
    const std::string whole = (dir / "whole").string() + "/";
    std::filesystem::create_directories(whole);
    r = BackupCodeBlock(kSata, whole, {});
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(std::filesystem::exists(whole + "Index.bin"));
}

// The download writes the page files as its count read them. Files that go, or are cut, once
// the code blocks are erased (the folder on a share that drops, a second engineer tidying up)
// change nothing on the drive: every copy gets the saved page and the drive boots. Through the
// dialog's buttons: "BackUp Data", the copies wiped, "Download Data".
TEST_F(RecoveryBootTest, DownloadWritesThePagesTheCountReadWhateverHappensToTheFilesAfter) {
    std::string serial;
    ASSERT_NO_FATAL_FAILURE(BootingDrive(serial));
    const PortServices services;
    TRDT_INISettingForm form;
    const auto folder = BackupThroughTheDialog(form);
    std::map<uint16_t, std::string> saved; // physical page -> its file as backed up
    for (int l = 0; l < 128; ++l)
        saved[wPageMap[l]] = testsupport::ReadFile(folder / RecoveryPageFileName(wPageMap[l]));
    const std::string index = testsupport::ReadFile(folder / "Index.bin");
    ASSERT_EQ(index.size(), 32u);

    struct Case {
        bool changeFw;
        int first, last; // logical pages whose files go when the writing begins
        bool cut;        // cut to 100 bytes instead of removed
    };
    for (const Case& t :
         {Case{false, 60, 127, false}, Case{false, 60, 127, true}, Case{true, 3, 54, false}, Case{true, 3, 54, true}}) {
        SCOPED_TRACE(testing::Message() << "Change SYS FW " << t.changeFw << ", pages " << t.first << "-" << t.last
                                        << (t.cut ? " cut" : " removed"));
        for (const auto& [p, bytes] : saved)
            testsupport::WriteFile(folder / RecoveryPageFileName(p), bytes);
        EraseCodeBlocks();
        ASSERT_FALSE(sim::BootFromFlash(*drive).booted);
        ToGdp();
        bool damaged = false;
        onLog = [&](std::string_view line) {
            if (line.find("Load Backup Bin") == std::string_view::npos &&
                line.find("Change FW Bin") == std::string_view::npos)
                return;
            damaged = true;
            for (int l = t.first; l <= t.last; ++l) {
                const auto file = folder / RecoveryPageFileName(wPageMap[l]);
                if (t.cut)
                    std::filesystem::resize_file(file, 100);
                else
                    std::filesystem::remove(file);
            }
        };
        form.ChangeFW()->setChecked(t.changeFw);
        const settings::pages::ScopedPromptRecorder prompts(
            settings::pages::PromptAnswer{false, QString::fromStdString((folder / "Index.bin").string())});
        form.Button2Click();
        onLog = nullptr;
        ASSERT_FALSE(prompts.Texts().empty());
        EXPECT_EQ(prompts.Texts().back(), "Download Done");
        EXPECT_TRUE(damaged) << "the writing began";
        // Every copy the map names holds the saved page (pages below 3 move their first
        // 16 sectors); with the firmware change the pages 3 to 53 do, the others are rebuilt.
        std::vector<uint8_t> got(16384);
        int compared = 0;
        for (int l = 0; l < 128; ++l) {
            const uint16_t p = wPageMap[l];
            if (t.changeFw && (p < 3 || p > 53))
                continue;
            const std::string& want = saved[p];
            const std::size_t moved = p < 3 ? 8192 : want.size();
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 2; ++k) {
                    int copies = 0;
                    for (uint16_t b = 0; b < 4 && copies < 2; ++b) {
                        if (((static_cast<uint8_t>(index[static_cast<std::size_t>(c * 8 + k)]) >> b) & 1) == 0)
                            continue;
                        ++copies;
                        ASSERT_TRUE(drive->ReadPage({static_cast<uint8_t>(c), static_cast<uint8_t>(k), b, p}, got));
                        EXPECT_EQ(std::memcmp(got.data(), want.data(), moved), 0)
                            << "page " << p << " CH" << c << " BK" << k << " BLK" << b;
                        ++compared;
                    }
                }
        }
        EXPECT_GT(compared, 0);
        const auto boot = sim::BootFromFlash(*drive);
        EXPECT_TRUE(boot.booted) << boot.reason;
        EXPECT_EQ(SerialOnFlash(), serial);
        EXPECT_EQ(AP_INIState.bRecoveryMode, 0);
    }
    form.hide();
}

// "Change SYS FW" builds the firmware's pages from the station's files once the code blocks
// are erased: each must read whole before the drive is touched, each LDPC table with the 4096
// bytes its page takes. One that does not (the image renamed away, a FIFO in its place, an
// image shorter than its code parts, an LDPC table gone, empty or short, the dummy bin gone)
// writes nothing, as a missing page file does, and says which and why: the code blocks are
// neither erased nor written, and the drive still boots its own firmware. Through the dialog's
// "Download Data" with the box ticked.
TEST_F(RecoveryBootTest, ChangeSysFwWritesNothingWhenAFileItNeedsCannotBeRead) {
    const PortServices services;
    TRDT_INISettingForm form;
    std::string serial;
    const auto index = ReadyForAFirmwareChange(form, serial);
    ASSERT_FALSE(HasFatalFailure());
    // The dummy bin, written when the settings ask for it.
    testsupport::WriteFile(dir / "dummy0.bin", std::string(40 * 1024, '\x5A'));
    std::snprintf(AP_Param.sDummyBin, sizeof AP_Param.sDummyBin, "%s", (dir / "dummy0.bin").c_str());
    const std::filesystem::path sys = dir / "SYS.bin", ldpc1 = dir / "ldpc1.bin", ldpc2 = dir / "ldpc2.bin",
                                dummy = dir / "dummy0.bin";
    const std::filesystem::path aside = dir / "aside.bin";
    struct Case {
        const char* name;
        std::filesystem::path file; // the file that cannot be used
        std::string why;
        std::function<void()> spoil, mend;
        bool dummyBin = false;
    };
    const auto renamed = [&](const std::filesystem::path& f) {
        return std::pair<std::function<void()>, std::function<void()>>{[=] { std::filesystem::rename(f, aside); },
                                                                       [=] { std::filesystem::rename(aside, f); }};
    };
    // The file cut to n bytes, then put back.
    const auto cut = [&](const std::filesystem::path& f, uintmax_t n) {
        return std::pair<std::function<void()>, std::function<void()>>{[=] {
                                                                           std::filesystem::copy_file(f, aside);
                                                                           std::filesystem::resize_file(f, n);
                                                                       },
                                                                       [=] {
                                                                           std::filesystem::remove(f);
                                                                           std::filesystem::rename(aside, f);
                                                                       }};
    };
    std::vector<Case> cases;
    for (const auto& [name, file, dummyBin] :
         {std::tuple{"image renamed away", sys, false}, std::tuple{"LDPC table 2 renamed away", ldpc2, false},
          std::tuple{"dummy bin renamed away", dummy, true}}) {
        auto [spoil, mend] = renamed(file);
        cases.push_back({name, file, "does not exist", spoil, mend, dummyBin});
    }
    cases.push_back({"a FIFO in the image's place", sys, "is not a regular file",
                     [&] {
                         std::filesystem::rename(sys, aside);
                         ASSERT_EQ(::mkfifo(sys.c_str(), 0600), 0);
                     },
                     [&] {
                         std::filesystem::remove(sys);
                         std::filesystem::rename(aside, sys);
                     }});
    uintmax_t codeEnd = 0; // where the last code part ends
    for (int m = 0; m < AP_FwSet.bCodeCount; ++m)
        codeEnd = std::max<uintmax_t>(codeEnd, uintmax_t{AP_FwSet.dwCodeFileOffset[m]} + AP_FwSet.dwLenth[m]);
    const uintmax_t shortImage = AP_FwSet.dwCodeFileOffset[1] + 100;
    for (const auto& [name, file, n, why] :
         {std::tuple{"an image shorter than its code parts", sys, shortImage,
                     "holds " + std::to_string(shortImage) + " bytes; its code parts take " + std::to_string(codeEnd)},
          std::tuple{"an empty LDPC table 1", ldpc1, uintmax_t{0}, std::string("holds 0 bytes; its table takes 4096")},
          std::tuple{"an LDPC table 2 of 100 bytes", ldpc2, uintmax_t{100},
                     std::string("holds 100 bytes; its table takes 4096")}}) {
        auto [spoil, mend] = cut(file, n);
        cases.push_back({name, file, why, spoil, mend});
    }
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        AP_INIState.bEnWriteDummyBin = t.dummyBin ? 1 : 0;
        t.spoil();
        drive->ClearTranscript();
        const std::size_t pages = drive->WrittenPageCount();
        const settings::pages::ScopedPromptRecorder prompts(
            settings::pages::PromptAnswer{false, QString::fromStdString(index.string())});
        testsupport::ClickThroughWindow(*form.DownloadButton());
        t.mend();
        ASSERT_FALSE(prompts.Texts().empty());
        EXPECT_EQ(prompts.Texts().back().toStdString(),
                  "Download Fail: " + t.file.string() + " " + t.why + "; nothing was written");
        for (const auto& e : drive->Transcript()) {
            EXPECT_FALSE(e.hasVendor && (e.vendorOpcode == 0x8B || e.vendorOpcode == 0x8A)) << "erase or write";
        }
        EXPECT_EQ(drive->WrittenPageCount(), pages);
        ToGdp(); // the download ends by sending the drive back to its firmware
        EXPECT_EQ(AP_INIState.bRecoveryMode, 0);
    }
    AP_INIState.bEnWriteDummyBin = 0;
    const auto boot = sim::BootFromFlash(*drive);
    EXPECT_TRUE(boot.booted) << boot.reason;
    EXPECT_EQ(SerialOnFlash(), serial);
    form.hide();
}

// Opens a FIFO for writing whenever a reader waits on it, and lets that reader go at once (it
// reads the end of the file): whether anything opened it is known, and nothing hangs on it.
class FifoWatch {
public:
    explicit FifoWatch(std::filesystem::path fifo) : fifo_(std::move(fifo)), thread_([this] { Watch(); }) {}
    ~FifoWatch() {
        stop_ = true;
        thread_.join();
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;
    bool Opened() const { return opened_; }

private:
    void Watch() {
        while (!stop_) {
            // Succeeds on a FIFO only while a reader has it open (a regular file there is no
            // reader's).
            const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
                opened_ = true;
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::filesystem::path fifo_;
    std::atomic<bool> stop_{false}, opened_{false};
    std::thread thread_;
};

// "Change SYS FW" builds every page from the bytes its check read: an LDPC table removed or
// emptied, SYS.bin cut, or a FIFO put in SYS.bin's place once the code blocks are erased (the
// folder on a share, a second engineer at work) changes nothing written. The drive gets the
// checked tables and firmware, boots it and keeps its own IDENTIFY data; nothing waits on the
// FIFO. Through the dialog's "Download Data" with the box ticked.
TEST_F(RecoveryBootTest, ChangeSysFwWritesTheBytesItCheckedWhateverHappensToTheFilesAfter) {
    const PortServices services;
    TRDT_INISettingForm form;
    std::string serial;
    const auto index = ReadyForAFirmwareChange(form, serial);
    ASSERT_FALSE(HasFatalFailure());
    const std::filesystem::path sys = dir / "SYS.bin", ldpc1 = dir / "ldpc1.bin", ldpc2 = dir / "ldpc2.bin";
    std::map<std::filesystem::path, std::string> checked;
    for (const auto& f : {sys, ldpc1, ldpc2})
        checked[f] = testsupport::ReadFile(f);
    struct Case {
        const char* name;
        std::function<void()> spoil;
        bool fifo = false;
    };
    const Case cases[] = {
        {"LDPC table 1 removed", [&] { std::filesystem::remove(ldpc1); }},
        {"LDPC table 2 emptied", [&] { std::filesystem::resize_file(ldpc2, 0); }},
        {"SYS.bin cut", [&] { std::filesystem::resize_file(sys, AP_FwSet.dwCodeFileOffset[1] + 100); }},
        {"a FIFO in SYS.bin's place",
         [&] {
             std::filesystem::remove(sys);
             ASSERT_EQ(::mkfifo(sys.c_str(), 0600), 0);
         },
         true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        for (const auto& [f, bytes] : checked) {
            std::filesystem::remove(f);
            testsupport::WriteFile(f, bytes);
        }
        EraseCodeBlocks();
        ASSERT_FALSE(sim::BootFromFlash(*drive).booted);
        ToGdp();
        bool spoilt = false;
        onLog = [&](std::string_view line) {
            if (line.find("Change FW Bin") == std::string_view::npos)
                return;
            spoilt = true; // the check is done, the code blocks are erased
            t.spoil();
        };
        std::optional<FifoWatch> watch;
        if (t.fifo)
            watch.emplace(sys); // watches from the moment the FIFO is there
        const settings::pages::ScopedPromptRecorder prompts(
            settings::pages::PromptAnswer{false, QString::fromStdString(index.string())});
        testsupport::ClickThroughWindow(*form.DownloadButton());
        onLog = nullptr;
        ASSERT_TRUE(spoilt);
        if (watch) {
            EXPECT_FALSE(watch->Opened()) << "the download opened the FIFO";
            watch.reset();
        }
        ASSERT_FALSE(prompts.Texts().empty());
        EXPECT_EQ(prompts.Texts().back(), "Download Done");
        // Every copy holds the checked tables at the front of pages 1 and 2.
        std::vector<uint8_t> got(16384);
        int copies = 0;
        for (uint16_t b = 0; b < 4; ++b)
            for (int n = 1; n <= 2; ++n) {
                if (!drive->IsPageWritten({0, 0, b, wPageMap[n]}))
                    continue;
                ++copies;
                ASSERT_TRUE(drive->ReadPage({0, 0, b, wPageMap[n]}, got));
                const std::string& table = checked[n == 1 ? ldpc1 : ldpc2];
                EXPECT_EQ(std::memcmp(got.data(), table.data(), 4096), 0) << "LDPC page " << n << " block " << b;
            }
        EXPECT_EQ(copies, 4); // both tables in both copies
        const auto boot = sim::BootFromFlash(*drive);
        EXPECT_TRUE(boot.booted) << boot.reason;
        EXPECT_EQ(SerialOnFlash(), serial);
        EXPECT_EQ(AP_INIState.bRecoveryMode, 0);
    }
    form.hide();
}

// "Change SYS FW" with the dummy bin's pages, through the dialog on a drive that boots. A dummy
// bin that is empty, or whose pages would run past the code block's last page from the start
// page the info page lays down, is refused before the erase: nothing written, the drive boots
// its own firmware. A sealed one, up to the last page, gives a drive that boots and passes its
// table check: "Download Done". One cut to 100 bytes is written but the drive cannot start it:
// "Download Fail", the backup is kept, and written back without the box the drive boots again.
TEST_F(RecoveryBootTest, ChangeSysFwSaysDoneOnlyForADriveBackInItsFirmwareWithItsTables) {
    const PortServices services;
    TRDT_INISettingForm form;
    std::string serial;
    const auto index = ReadyForAFirmwareChange(form, serial);
    ASSERT_FALSE(HasFatalFailure());
    AP_INIState.bEnWriteDummyBin = 1;
    const std::filesystem::path dummy = dir / "dummy0.bin";
    std::snprintf(AP_Param.sDummyBin, sizeof AP_Param.sDummyBin, "%s", dummy.c_str());
    const uint32_t start = DummyBinStartPage();
    ASSERT_LT(start, 128u);
    const std::size_t most = (128 - start) * (AP_Flash.ucSectorPerPage / 2u) * 1024u;
    const auto sealed = [](std::size_t n) {
        std::string d(n, '\x5A');
        sim::SealCodePart(std::span(reinterpret_cast<uint8_t*>(d.data()), d.size()), 0);
        return d;
    };
    const std::string folder = index.parent_path().string() + "/";
    const std::string refusedFile = "Download Fail: " + dummy.string() + " holds ";
    struct Case {
        const char* name;
        std::string bytes;
        std::string told;
        bool written, boots;
    };
    const Case cases[] = {
        {"sealed", sealed(40 * 1024), "Download Done", true, true},
        {"sealed, up to the last page", sealed(most), "Download Done", true, true},
        {"empty", "", refusedFile + "0 bytes; a dummy bin needs at least 1; nothing was written", false, true},
        {"one byte more than its pages hold", sealed(most + 1),
         refusedFile + std::to_string(most + 1) + " bytes; its pages from the dummy start page " +
             std::to_string(start) + " to 127 hold at most " + std::to_string(most) + "; nothing was written",
         false, true},
        {"cut to 100 bytes", sealed(40 * 1024).substr(0, 100),
         "Download Fail: the drive does not run its system firmware; the backup in " + folder +
             " is kept: write it back without Change SYS FW",
         true, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        testsupport::WriteFile(dummy, t.bytes);
        ToGdp();
        drive->ClearTranscript();
        const std::size_t pages = drive->WrittenPageCount();
        form.ChangeFW()->setChecked(true);
        {
            const settings::pages::ScopedPromptRecorder prompts(
                settings::pages::PromptAnswer{false, QString::fromStdString(index.string())});
            testsupport::ClickThroughWindow(*form.DownloadButton());
            ASSERT_FALSE(prompts.Texts().empty());
            EXPECT_EQ(prompts.Texts().back().toStdString(), t.told);
        }
        if (!t.written) {
            for (const auto& e : drive->Transcript()) {
                EXPECT_FALSE(e.hasVendor && (e.vendorOpcode == 0x8B || e.vendorOpcode == 0x8A)) << "erase or write";
            }
            EXPECT_EQ(drive->WrittenPageCount(), pages);
        }
        auto boot = sim::BootFromFlash(*drive);
        EXPECT_EQ(boot.booted, t.boots) << boot.reason;
        if (!boot.booted) {
            // The kept backup, written back without the box, makes the drive boot again.
            ToGdp();
            form.ChangeFW()->setChecked(false);
            const settings::pages::ScopedPromptRecorder prompts(
                settings::pages::PromptAnswer{false, QString::fromStdString(index.string())});
            testsupport::ClickThroughWindow(*form.DownloadButton());
            ASSERT_FALSE(prompts.Texts().empty());
            EXPECT_EQ(prompts.Texts().back(), "Download Done");
            boot = sim::BootFromFlash(*drive);
            EXPECT_TRUE(boot.booted) << boot.reason;
        }
        EXPECT_EQ(SerialOnFlash(), serial);
        EXPECT_EQ(AP_INIState.bRecoveryMode, 0);
    }
    form.hide();
}

// The drive keeps its own IDENTIFY under the changed firmware: a drive whose model is not the
// station's ModelNum is back in its system firmware all the same, and "Download Done".
TEST_F(RecoveryBootTest, ChangeSysFwOnADriveOfAnotherModelThanTheStationsIsDone) {
    const PortServices services;
    TRDT_INISettingForm form;
    std::string serial;
    const auto index = ReadyForAFirmwareChange(form, serial);
    ASSERT_FALSE(HasFatalFailure());
    std::snprintf(AP_INIState.ModelNum, sizeof AP_INIState.ModelNum, "%s", "Another Station Model");
    AP_INIState.bEnWriteDummyBin = 1;
    std::string dummy(40 * 1024, '\x5A');
    sim::SealCodePart(std::span(reinterpret_cast<uint8_t*>(dummy.data()), dummy.size()), 0);
    testsupport::WriteFile(dir / "dummy0.bin", dummy);
    std::snprintf(AP_Param.sDummyBin, sizeof AP_Param.sDummyBin, "%s", (dir / "dummy0.bin").c_str());
    const int notBack = Count("did not return to its system firmware");
    const settings::pages::ScopedPromptRecorder prompts(
        settings::pages::PromptAnswer{false, QString::fromStdString(index.string())});
    testsupport::ClickThroughWindow(*form.DownloadButton());
    ASSERT_FALSE(prompts.Texts().empty());
    EXPECT_EQ(prompts.Texts().back(), "Download Done");
    EXPECT_EQ(Count("did not return to its system firmware"), notBack);
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::SystemFw);
    EXPECT_EQ(SerialOnFlash(), serial);
    form.hide();
}

// Written back without "Change SYS FW", the download says "Download Done" only for a drive back
// in its system firmware whose table check passes; otherwise it names what failed and keeps
// the backup. A table page file that holds only its first bytes (zeros after them, at the
// page's size) is written whole, but the firmware does not start from it; a drive that starts
// but whose firmware cannot read its LDPC table back fails the table check at that page.
TEST_F(RecoveryBootTest, WrittenBackIsDoneOnlyForADriveBackInItsFirmwareWithItsTables) {
    const PortServices services;
    TRDT_INISettingForm form;
    std::string serial;
    ASSERT_NO_FATAL_FAILURE(BootingDrive(serial));
    const std::filesystem::path folder = BackupThroughTheDialog(form);
    const std::filesystem::path defect = folder / RecoveryPageFileName(wPageMap[3]);
    const std::string whole = testsupport::ReadFile(defect);
    const std::string kept = "; the backup in " + folder.string() + "/ is kept";
    struct Case {
        const char* name;
        bool cutPage, failLdpcRead;
        std::string told;
    };
    const Case cases[] = {
        {"a table page cut short", true, false, "Download Fail: the drive does not run its system firmware" + kept},
        {"the LDPC table read failing", false, true, "Download Fail: the table check failed at loader page 1" + kept},
    };
    form.ChangeFW()->setChecked(false);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::string page = whole;
        if (t.cutPage)
            std::fill(page.begin() + 8, page.end(), '\0');
        testsupport::WriteFile(defect, page);
        ToGdp();
        // Once the check reads the LDPC table's page through the firmware, the firmware's page
        // reads fail.
        bool checking = false;
        char ldpcRead[32];
        std::snprintf(ldpcRead, sizeof ldpcRead, "wPageNo = %x,", wPageMap[1]);
        onLog = [&](std::string_view line) {
            if (line.find("FW CheckTables Port") != std::string_view::npos)
                checking = true;
            if (!t.failLdpcRead || !checking || line.find("VA_SysReadPage") == std::string_view::npos ||
                line.find(ldpcRead) == std::string_view::npos)
                return;
            sim::FaultRule rule;
            rule.match = sim::FaultMatchKind::VendorOpcode;
            rule.code = 0x04;
            drive->AddFault(rule);
        };
        const settings::pages::ScopedPromptRecorder prompts(
            settings::pages::PromptAnswer{false, QString::fromStdString((folder / "Index.bin").string())});
        testsupport::ClickThroughWindow(*form.DownloadButton());
        onLog = nullptr;
        drive->ClearFaults();
        ASSERT_FALSE(prompts.Texts().empty());
        EXPECT_EQ(prompts.Texts().back().toStdString(), t.told);
    }
    form.hide();
}

} // namespace

// Code-block recovery of a drive that boots: its backup written back makes it boot again, and
// with the firmware change it boots the selected firmware with its own IDENTIFY data.
#include "dialogs/recovery_ops.h"
#include "sim/sim_boot_check.h"
#include "sim/sim_images.h"
#include "zavuv/download_services_fixture.h"

#include <cstdio>
#include <filesystem>
#include <span>

namespace {

using devops_test::kSata;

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
    std::shared_ptr<sim::SimDrive> drive;
};

TEST_F(RecoveryBootTest, BackupWrittenBackBootsAlsoWithTheFirmwareChange) {
    ASSERT_EQ(Download(), 1);
    // A production code block has every page written; this download leaves the pages after
    // its firmware erased, so they get filler here.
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
    const std::string serial = SerialOnFlash();
    ToGdp();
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

} // namespace

// Code-block recovery of a drive that boots: its backup written back makes it boot again, and
// with the firmware change it boots the selected firmware with its own IDENTIFY data.
#include "dialogs/recovery_ops.h"
#include "sim/sim_boot_check.h"
#include "zavuv/download_services_fixture.h"

#include <filesystem>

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

} // namespace

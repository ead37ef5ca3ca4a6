// A download damaged in every copy, at one field the simulated boot reads: the drive stays in
// its loader and logs why; the same download untouched boots.
#include "sim/sim_boot_check.h"
#include "zavuv/controller_ops.h"
#include "zavuv/download_services_fixture.h"
#include "zavuv/vendor_cmd.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using devops_test::kSata;
using Pages = std::map<int, std::vector<uint8_t>>; // logical page -> bytes, as written

// Rewrites every copy of the download (each die's two loader blocks, or only the blocks
// named) with `change` applied to its pages; NAND keeps only cleared bits, so each block is
// erased and written again.
void RewriteLoaderBlocks(sim::SimDrive& drive, const std::function<void(Pages&)>& change,
                         std::initializer_list<uint16_t> blocks = {0, 1}) {
    const auto& g = drive.Config().geometry;
    for (uint8_t ch = 0; ch < g.channels; ++ch)
        for (uint8_t bank = 0; bank < g.BanksPerChannel(); ++bank)
            for (uint16_t block : blocks) {
                Pages pages;
                for (int logical = 0; logical < 128; ++logical) {
                    std::vector<uint8_t> bytes(g.PageBytes());
                    if (drive.IsPageWritten({ch, bank, block, wPageMap[logical]}) &&
                        drive.ReadPage({ch, bank, block, wPageMap[logical]}, bytes))
                        pages[logical] = std::move(bytes);
                }
                change(pages);
                ASSERT_TRUE(drive.EraseBlock(ch, bank, block));
                for (const auto& [logical, bytes] : pages)
                    ASSERT_TRUE(drive.WritePage({ch, bank, block, wPageMap[logical]}, bytes));
            }
}

std::function<void(Pages&)> Flip(int logical, std::size_t offset, uint8_t mask = 0xFF) {
    return [=](Pages& p) { p[logical][offset] ^= mask; };
}
std::function<void(Pages&)> Set16(int logical, std::size_t offset, uint16_t value) {
    return [=](Pages& p) {
        p[logical][offset] = static_cast<uint8_t>(value);
        p[logical][offset + 1] = static_cast<uint8_t>(value >> 8);
    };
}
std::function<void(Pages&)> Both(std::function<void(Pages&)> a, std::function<void(Pages&)> b) {
    return [=](Pages& p) {
        a(p);
        b(p);
    };
}

struct Damage {
    const char* field;
    std::function<void(Pages&)> change;
    const char* reason;
};

class DownloadBootDamageTest : public download_test::LoaderDownloadFixture {
protected:
    // Downloads, keeps the written pages and checks that they boot.
    void DownloadHealthy() {
        drive = AttachDownloadDrive();
        ASSERT_EQ(Download(), 1) << int(result[0]) << "/" << int(result[1]);
        RewriteLoaderBlocks(*drive, [&](Pages& pages) { healthy = pages; });
        const auto boot = sim::BootFromFlash(*drive);
        ASSERT_TRUE(boot.booted) << boot.reason;
    }
    // Each damage in every copy: the drive stays in its loader with the reason in its log.
    void ExpectRefused(const std::vector<Damage>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.field);
            drive->SetMode(sim::ControllerMode::Loader);
            RewriteLoaderBlocks(*drive, [&](Pages& pages) {
                pages = healthy;
                c.change(pages);
            });
            const auto boot = sim::BootFromFlash(*drive);
            EXPECT_FALSE(boot.booted);
            EXPECT_TRUE(boot.found);
            EXPECT_EQ(boot.reason, c.reason);
            EXPECT_EQ(drive->Mode(), sim::ControllerMode::Loader);
            ASSERT_FALSE(drive->Log().empty());
            EXPECT_EQ(drive->Log().back(), std::string("boot from flash refused: ") + c.reason);
        }
        RewriteLoaderBlocks(*drive, [&](Pages& pages) { pages = healthy; });
        EXPECT_TRUE(sim::BootFromFlash(*drive).booted);
    }
    // The loader's event that starts the firmware in flash: the mode the drive is in after it.
    sim::ControllerMode StartFromFlash() {
        drive->SetMode(sim::ControllerMode::Gdp);
        drive->SetVendorTunnel(true);
        EXPECT_EQ(VC_LDR_JumpToLoader(kSata, 0), 1);
        return drive->Mode();
    }
    // First page of code part k as the info page's code table gives it.
    uint16_t PartFirstPage(int k) const {
        const auto& info = healthy.at(0);
        return static_cast<uint16_t>(info[672 + 16 * k] | info[673 + 16 * k] << 8);
    }

    std::shared_ptr<sim::SimDrive> drive;
    Pages healthy;
};

TEST_F(DownloadBootDamageTest, MpDownloadDamagedAtAnyFieldTheBootReadsStaysInTheLoader) {
    DownloadHealthy();
    const uint16_t second = PartFirstPage(1); // the 12 KB part: one page
    const std::size_t sealMark = 12 * 1024 - 8;
    ExpectRefused({
        // Info page: what the loader needs to find and decode the code.
        {"info page signature", Flip(0, 3), "info page carries no loader signature"},
        {"config header", Flip(0, 512 + 3), "bad config header"},
        {"block shift", Flip(0, 16), "info page block shift does not fit the flash"},
        {"page shift one less", Flip(0, 17, 0x01), "info page page shift does not fit the flash"},
        {"loader constants", Flip(0, 18, 0x01), "info page loader constants wrong"},
        {"sector count", Flip(0, 68), "info page sector count does not fit the flash"},
        {"loader numbers outside the code blocks", Flip(0, 64),
         "info page loader block numbers do not name the blocks that hold the download"},
        {"loader numbers both the second block", Set16(0, 64, 1),
         "info page loader block numbers do not name the blocks that hold the download"},
        {"code count in range", Flip(0, 70, 0x01), "code count does not match the code table"},
        {"code count out of range", Flip(0, 70), "bad code count"},
        {"ECC descriptor", Flip(0, 82), "info page ECC descriptor does not fit the flash"},
        {"1184 record", Flip(0, 1184), "info page 1184 record wrong"},
        {"position table", Flip(0, 544), "position table does not name the blocks that hold the download"},
        {"position table and loader map together",
         Both(Set16(0, 544, 2), Both(Set16(0, 546, 3), Flip(54, 944 + 28, 0x0F))),
         "position table does not name the blocks that hold the download"},
        {"code size", Flip(0, 672 + 5), "code table entry does not match its size"},
        {"code first page before the code pages", Set16(0, 672, 20), "code table entry outside the code pages"},
        {"code table fourth value", Flip(0, 672 + 12), "code table entry malformed"},
        {"load address", Flip(0, 672 + 8), "code load address outside the code memory"},
        {"page map", Flip(0, 928 + 2 * 60 + 1), "page map entry outside the block"},
        {"LDPC table", Flip(1, 3), "LDPC table pages missing"},
        // Code: every part sealed, the second part from its first byte.
        {"code bytes", Flip(60, 100), "code part checksum wrong"},
        {"second part's first 4 KB", Flip(second, 100), "code part checksum wrong"},
        {"seal mark", Flip(second, sealMark), "code part carries no checksum"},
        {"firmware mark", Flip(54, 720), "code head page carries no firmware mark"},
        // The system parameter area against the drive and its scenario.
        {"geometry vendor code", Flip(54, 1484), "geometry record: flash vendor code"},
        {"geometry flash kind", Flip(54, 1484 + 1, 0x01), "geometry record: flash kind"},
        {"geometry pages per block", Flip(54, 1484 + 4), "geometry record: pages per block"},
        {"geometry ECC layout", Flip(54, 1484 + 11, 0x02), "geometry record: ECC layout"},
        {"geometry CEs per package", Flip(54, 1484 + 15), "geometry record: CEs per package"},
        {"FWDPD dies per CE", Flip(54, 944 + 13), "FWDPD dies per CE wrong"},
        {"FWDPD DCO", Flip(54, 944 + 420), "FWDPD DCO wrong"},
        {"FWDPD normal block count wrapped", Set16(54, 944 + 126, 65483),
         "FWDPD block unit count does not fit the flash"},
        {"FWDPD scan block unit", Flip(54, 944 + 15), "FWDPD block unit count does not fit the flash"},
        {"FWDPD loader map", Flip(54, 944 + 28), "position table does not match the loader map"},
        // The pages the system firmware opens when it starts.
        {"defect table page", Flip(3, 0), "defect table pages missing"},
        {"early table tag", Flip(8, 5), "early table pages missing"},
        {"remap table page", Flip(11, 0), "remap table pages missing"},
        {"virtual remap table page", Flip(16, 1), "virtual remap table pages missing"},
        {"system table page", Flip(19, 2), "system table pages missing"},
        {"remap switch off over remap pages", Flip(54, 944 + 148, 0x04),
         "remap table pages of a drive without remap not filler"},
        {"DOZ information page", Flip(23, 784), "DOZ information page missing"},
        {"NAND command table page", [](Pages& p) { p.erase(47); }, "NAND command table pages missing"},
    });

    // A loader block that holds the pages but lost its info page is no fresh block either.
    RewriteLoaderBlocks(*drive, [&](Pages& pages) {
        pages = healthy;
        pages.erase(0);
    });
    auto boot = sim::BootFromFlash(*drive);
    EXPECT_FALSE(boot.booted);
    EXPECT_EQ(boot.reason, "loader block holds pages but no info page");

    // The loader event that starts the flash's firmware leaves such a drive in its loader.
    RewriteLoaderBlocks(*drive, [&](Pages& pages) {
        pages = healthy;
        std::fill(pages[0].begin(), pages[0].end(), uint8_t{0});
    });
    drive->SetMode(sim::ControllerMode::Gdp);
    drive->SetVendorTunnel(true);
    ASSERT_EQ(VC_LDR_JumpToLoader(kSata, 0), 1);
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::Loader);
}

TEST_F(DownloadBootDamageTest, SortDownloadDamagedAtAnyFieldTheBootReadsStaysInTheLoader) {
    SortMode();
    DownloadHealthy();
    ASSERT_EQ(drive->Mode(), sim::ControllerMode::RdtSort);
    ExpectRefused({
        {"position table", Flip(0, 546), "position table does not name the blocks that hold the download"},
        {"RDT mark", Flip(54, 768), "code head page carries no firmware mark"},
        {"code past the download parameter image", Flip(55, 24576 - 16384 + 4), "code part checksum wrong"},
        {"pattern page", Flip(5, 0), "no RDT pattern page"},
        {"pattern page NAND name", Flip(5, 3072), "no RDT pattern page"},
    });
}

// A drive keeps two copies of its download: one lost or damaged in the first loader block of
// every die, the loader starts the firmware from the second; both lost, it stays in its loader.
TEST_F(DownloadBootDamageTest, LostFirstCopyBootsFromTheSecondAndTwoLostCopiesStayInTheLoader) {
    DownloadHealthy();
    const auto& g = drive->Config().geometry;
    auto eraseEveryDie = [&](std::initializer_list<uint16_t> blocks) {
        for (uint8_t ch = 0; ch < g.channels; ++ch)
            for (uint8_t bank = 0; bank < g.BanksPerChannel(); ++bank)
                for (uint16_t block : blocks)
                    ASSERT_TRUE(drive->EraseBlock(ch, bank, block));
    };
    struct Case {
        const char* name;
        std::function<void()> lose;
    };
    const Case firstLost[] = {
        {"block 0 erased", [&] { eraseEveryDie({0}); }},
        {"block 0's signature", [&] { RewriteLoaderBlocks(*drive, Flip(0, 3), {0}); }},
        {"block 0's info page", [&] { RewriteLoaderBlocks(*drive, [](Pages& p) { p.erase(0); }, {0}); }},
        {"block 0's loader numbers", [&] { RewriteLoaderBlocks(*drive, Set16(0, 64, 2), {0}); }},
    };
    for (const Case& c : firstLost) {
        SCOPED_TRACE(c.name);
        RewriteLoaderBlocks(*drive, [&](Pages& pages) { pages = healthy; });
        c.lose();
        EXPECT_EQ(StartFromFlash(), sim::ControllerMode::SystemFw);
    }

    RewriteLoaderBlocks(*drive, [&](Pages& pages) { pages = healthy; });
    eraseEveryDie({0, 1});
    EXPECT_EQ(StartFromFlash(), sim::ControllerMode::Loader);
    ASSERT_FALSE(drive->Log().empty());
    EXPECT_EQ(drive->Log().back(), "boot from flash refused: loader block lost the download's info page");
}

// The engineer's erase of a code block (opcode 8B, one die or every die at once): the loader
// starts the other, intact copy; with both copies of every die erased it stays in its loader.
TEST_F(DownloadBootDamageTest, HostEraseOfOneCopyBootsTheOther) {
    DownloadHealthy();
    const auto& g = drive->Config().geometry;
    const uint8_t everyChannel = g.channels, everyBank = static_cast<uint8_t>(g.BanksPerChannel());
    auto hostErase = [&](uint8_t ch, uint8_t bank, uint16_t block) {
        drive->SetMode(sim::ControllerMode::Gdp);
        drive->SetVendorTunnel(true);
        ASSERT_EQ(VC_LDR_EraseBlock(kSata, ch, bank, block, 0, 0), 1);
    };
    struct Case {
        const char* name;
        std::vector<uint16_t> blocks;
        bool everyDie;
    };
    const Case cases[] = {
        {"block 0 of one die", {0}, false},        {"block 1 of one die", {1}, false},
        {"block 0 of every die", {0}, true},       {"block 1 of every die", {1}, true},
        {"both blocks of one die", {0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RewriteLoaderBlocks(*drive, [&](Pages& pages) { pages = healthy; });
        for (uint16_t block : c.blocks)
            hostErase(c.everyDie ? everyChannel : 1, c.everyDie ? everyBank : 0, block);
        EXPECT_EQ(StartFromFlash(), sim::ControllerMode::SystemFw);
    }

    RewriteLoaderBlocks(*drive, [&](Pages& pages) { pages = healthy; });
    hostErase(everyChannel, everyBank, 0);
    hostErase(everyChannel, everyBank, 1);
    EXPECT_EQ(StartFromFlash(), sim::ControllerMode::Loader);
    ASSERT_FALSE(drive->Log().empty());
    EXPECT_EQ(drive->Log().back(), "boot from flash refused: loader block lost the download's info page");
}

// The drive's images are sealed: a download of an image without its seal does not boot,
// unless the drive is told its images carry none.
TEST_F(DownloadBootDamageTest, ImageWithoutItsSealBootsOnlyWhereImagesAreNotSealed) {
    std::string image = download_test::SampleSystemImage();
    std::fill_n(image.end() - 8, 8, '\0'); // the second part's seal
    testsupport::WriteFile(dir / "SYS.bin", image);
    for (bool sealed : {true, false}) {
        sim::SimDriveConfig cfg = DownloadDriveConfig();
        cfg.sealedCode = sealed;
        drive = AttachSata(cfg);
        ASSERT_EQ(Download(), 1);
        const auto boot = sim::BootFromFlash(*drive);
        EXPECT_EQ(boot.booted, !sealed) << boot.reason;
        EXPECT_EQ(boot.reason, sealed ? "code part carries no checksum" : "");
    }
}

} // namespace

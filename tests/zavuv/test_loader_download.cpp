// The download end to end on the simulated drive: MP and SORT downloads that the simulated
// controller then boots from (its own reader of what was written), and every result code
// reached by an injected fault. Damaged downloads: test_download_boot_damage.cpp.
#include "platform/operator_message.h"
#include "records/fixed_text.h"
#include "sim/sim_boot_check.h"
#include "zavuv/controller_ops.h"
#include "zavuv/download_services_fixture.h"
#include "zavuv/identity_marks.h"
#include "zavuv/not_carried.h"
#include "zavuv/retry_tables_fixture.h"
#include "zavuv/spi_download.h"
#include "zavuv/std_cmd.h"
#include "zavuv/usb_topology_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using devops_test::kSata;
using download_test::LoaderDownloadFixture;

class LoaderDownloadTest : public LoaderDownloadFixture {
protected:
    LoaderDownloadTest() { drive = AttachDownloadDrive(); }
    std::shared_ptr<sim::SimDrive> drive;
};

TEST_F(LoaderDownloadTest, FreshDriveDoesNotBoot) {
    const auto boot = sim::BootFromFlash(*drive);
    EXPECT_FALSE(boot.booted);
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::Gdp);
}

TEST_F(LoaderDownloadTest, MpDownloadBootsAsSystemFirmwareWithAndWithoutSpi) {
    struct Case {
        uint8_t enSpi, downloadSpi;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    testsupport::WriteFile(dir / "spi.bin", std::string(1000, '\x5C'));
    for (const auto& c : cases) {
        drive = AttachDownloadDrive();
        AP_INIState.bEnSPI = c.enSpi;
        AP_INIState.bDownloadSPI = c.downloadSpi;
        AP_FwSet.SPI_IPC_Config = 0x37;
        ASSERT_EQ(Download(), 1) << int(c.enSpi) << int(c.downloadSpi) << " code " << int(result[0]) << "/"
                                 << int(result[1]);
        const auto boot = sim::BootFromFlash(*drive);
        EXPECT_TRUE(boot.booted) << boot.reason;
        EXPECT_EQ(drive->Mode(), sim::ControllerMode::SystemFw);
        const auto spi = drive->ReadSpi(0, 1001);
        if (c.downloadSpi) {
            // A 1000-byte spi.bin: two blocks, the second of 488 bytes; nothing after it.
            EXPECT_EQ(spi[999], 0x5C);
            EXPECT_EQ(spi[1000], 0xFF);
        } else if (c.enSpi) {
            EXPECT_EQ(std::string(spi.begin(), spi.begin() + 12), "ZQ471V00-004");
            EXPECT_EQ(drive->ReadSpi(0x2000, 1)[0], 0x37);
        } else {
            EXPECT_EQ(spi[0], 0xFF);
        }
    }
}

TEST_F(LoaderDownloadTest, DownloadOnlyKeepsEachPortsOwnFwDpdBlock) {
    ASSERT_EQ(Download(), 1);
    std::vector<uint8_t> head(PageSlotBytes());
    drive->ReadPage({0, 0, 0, 54}, head);
    const std::vector<uint8_t> block(head.begin() + kFwDpdOffset, head.begin() + kFwDpdOffset + kFwDpdSize);
    // Another port's kept block must not leak into this drive.
    std::memset(AP_Instance[devops_test::kBridge].KeptFWDPD, 0x99, kFwDpdSize);
    AP_Instance[devops_test::kBridge].hasKeptFWDPD = true;
    AP_INIState.enTestItemIndex[9] = 0; // download only
    AP_INIState.bEnKeepFWDPD = 1;
    AP_INIState.wCodeBlockThreshold = 1234; // would change a rebuilt block
    ASSERT_EQ(Download(), 1) << int(result[0]) << "/" << int(result[1]);
    drive->ReadPage({1, 1, 1, 54}, head);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), head.begin() + kFwDpdOffset));
    EXPECT_TRUE(sim::BootFromFlash(*drive).booted);
}

TEST_F(LoaderDownloadTest, SortDownloadBootsAsRdtFirmwareFromLoaderBlocksAndFromSpi) {
    SortMode();
    ASSERT_EQ(Download(), 1) << int(result[0]) << "/" << int(result[1]);
    auto boot = sim::BootFromFlash(*drive);
    EXPECT_TRUE(boot.booted) << boot.reason;
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::RdtSort);

    drive = AttachDownloadDrive();
    AP_RDT_Param.bRDTSortMode = 3;
    ASSERT_EQ(Download(), 1);
    EXPECT_FALSE(sim::BootFromFlash(*drive).booted); // nothing in the loader blocks
    boot = sim::BootFromFlash(*drive, sim::BootSource::Spi);
    EXPECT_TRUE(boot.booted) << boot.reason;
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::RdtSort);
}

// The drive the download left in its diagnostic program loses its power: the program was in RAM,
// and the drive starts what the download put in its flash (the system firmware with the serial
// the download gave it; the SORT firmware from the loader blocks or from SPI, which reports the
// drive's own serial).
TEST_F(LoaderDownloadTest, APowerCycleStartsWhatTheDownloadWrote) {
    const struct {
        const char* name;
        bool sort;
        uint8_t sortMode;
        sim::ControllerMode mode;
    } cases[] = {{"MP", false, 0, sim::ControllerMode::SystemFw},
                 {"SORT, loader blocks", true, 1, sim::ControllerMode::RdtSort},
                 {"SORT, SPI", true, 3, sim::ControllerMode::RdtSort}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive = AttachDownloadDrive();
        if (c.sort) {
            SortMode();
            AP_RDT_Param.bRDTSortMode = c.sortMode;
        }
        ASSERT_EQ(Download(), 1) << int(result[0]) << "/" << int(result[1]);
        ASSERT_EQ(drive->Mode(), sim::ControllerMode::Gdp);
        drive->PowerCycle();
        EXPECT_EQ(drive->Mode(), c.mode);
        std::array<uint8_t, 512> id{};
        ASSERT_EQ(VC_STD_Identify(kSata, id.data(), 1), 1);
        if (c.sort) {
            std::string serial;
            for (std::size_t i = 0; i < 20; ++i)
                serial += static_cast<char>(id[20 + (i ^ 1)]);
            EXPECT_EQ(serial.substr(0, serial.find_last_not_of(' ') + 1), drive->Config().serial);
        } else {
            const auto image = drive->FirmwareIdentify();
            ASSERT_TRUE(image && image->size() >= 40);
            EXPECT_TRUE(std::equal(id.begin() + 20, id.begin() + 40, image->begin() + 20));
        }
    }
}

// On a bridge path the SPI writes would answer success unsent: a download that writes SPI flash
// (the boot header, a copy of spi.bin, the SORT firmware) is refused before it clears a code
// block, with the command named and the result code of its SPI step; nothing reaches the drive.
TEST_F(LoaderDownloadTest, SpiDownloadsAreRefusedOnABridgePath) {
    testsupport::WriteFile(dir / "spi.bin", std::string(1000, '\x5C'));
    gPortDevInfo[devops_test::kBridge].nChipType = 10;
    const struct {
        const char* name;
        uint8_t enSpi, downloadSpi;
        bool sort;
        uint8_t code, detail;
    } cases[] = {{"boot header", 1, 0, false, 225, 0},
                 {"spi.bin", 0, 1, false, 225, 0},
                 {"SORT firmware", 0, 0, true, 217, 168}}; // SORT last: it leaves the tool mode set
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bridge = AttachBridge(DownloadDriveConfig());
        AP_INIState.bEnSPI = c.enSpi;
        AP_INIState.bDownloadSPI = c.downloadSpi;
        if (c.sort) {
            SortMode();
            AP_RDT_Param.bRDTSortMode = 3;
        }
        EXPECT_EQ(VP_PROC_DownloadProgram(devops_test::kBridge, result, "SN-DL-0001", 0, "5000ABCDEF012345", "PSID0000",
                                          "", 0),
                  0);
        EXPECT_EQ(result[0], c.code);
        EXPECT_EQ(result[1], c.detail);
        EXPECT_TRUE(bridge->Transcript().empty());
        EXPECT_EQ(IdentityMarks(devops_test::kBridge), 0);
        EXPECT_EQ(TakeNotCarriedWhy(devops_test::kBridge), "not sent: bridge type 10 carries no WRITE SPI");
    }
    gPortDevInfo[devops_test::kBridge].nChipType = 0;
}

class SortRetryTableTest : public LoaderDownloadTest {
protected:
    SortRetryTableTest() {
        previous = platform::SetOperatorPresenter(
            [this](const platform::OperatorMessage& m, const platform::OperatorAnswer& answer) {
                shown.push_back(m.caption + ": " + m.text);
                answer();
            });
    }
    ~SortRetryTableTest() override { platform::SetOperatorPresenter(previous); }

    std::vector<std::string> shown;
    platform::OperatorPresenter previous;
    retry_test::BuiltinTablesScope tables;
};

// A SORT download for a part whose built-in retry table the build does not hold: the operator
// is told, the pattern pages in the loader blocks and in SPI carry no retry table (0xAA) and the
// count that goes with the table as it was, and the drive boots its RDT firmware. With the
// table held, the pages carry it.
TEST_F(SortRetryTableTest, SortDownloadWritesNoRetryTableTheBuildLacks) {
    SortMode();
    AP_FlashSet.ucFlashMaker = 0; // vendor 0, N18A, Retrytype 1, the 10-row table
    AP_RDT_Param.Retrytype = 1;
    AP_RDT_Param.RetryTableIndex = 1;
    AP_RDT_Param.TLCShiftReadCnt = 7;
    const auto attach = [&] {
        sim::SimDriveConfig cfg = DownloadDriveConfig();
        cfg.geometry.flashMaker = 0;
        drive = AttachSata(cfg);
    };
    const auto retryTable = [&](const std::vector<uint8_t>& page) {
        return std::vector<uint8_t>(page.begin() + 1024, page.begin() + 1024 + kRetryTableBytes);
    };
    std::vector<uint8_t> page(PageSlotBytes());
    const std::vector<uint8_t> unwritten(kRetryTableBytes, 0xAA);
    for (const uint8_t sortMode : {1, 3}) {
        SCOPED_TRACE(sortMode == 1 ? "loader blocks" : "SPI");
        attach();
        AP_RDT_Param.bRDTSortMode = sortMode;
        shown.clear();
        ASSERT_EQ(Download(), 1) << int(result[0]) << "/" << int(result[1]);
        ASSERT_FALSE(shown.empty());
        for (const std::string& text : shown)
            EXPECT_EQ(text, "Error: The built-in 10-row retry table for N18A is not in this build!\n");
        EXPECT_TRUE(Logged("######### - The built-in 10-row retry table for N18A is not in this build!"));
        if (sortMode == 1) {
            for (uint16_t logical = 5; logical <= 9; ++logical) {
                drive->ReadPage({1, 1, 1, logical}, page);
                EXPECT_EQ(retryTable(page), unwritten) << "page " << logical;
                EXPECT_EQ(page[121], 7); // TLCShiftReadCnt
            }
        } else {
            const std::vector<uint8_t> spi = drive->ReadSpi(kSpiPatternOffset, 4096);
            EXPECT_EQ(std::string(spi.begin(), spi.begin() + 4), "SORT");
            EXPECT_EQ(retryTable(spi), unwritten);
            EXPECT_EQ(spi[121], 7);
        }
        const auto boot =
            sim::BootFromFlash(*drive, sortMode == 1 ? sim::BootSource::LoaderBlocks : sim::BootSource::Spi);
        EXPECT_TRUE(boot.booted) << boot.reason;
        EXPECT_EQ(drive->Mode(), sim::ControllerMode::RdtSort);
    }

    tables.HoldOwn();
    attach();
    AP_RDT_Param.bRDTSortMode = 1;
    shown.clear();
    ASSERT_EQ(Download(), 1);
    EXPECT_TRUE(shown.empty());
    drive->ReadPage({0, 0, 0, 5}, page);
    const std::vector<uint8_t>& ten = tables.own.bytes[2];
    EXPECT_TRUE(std::equal(ten.begin(), ten.end(), page.begin() + 1024));
    EXPECT_EQ(page[1024 + ten.size()], 0xAA);
    EXPECT_EQ(page[121], 10);
    EXPECT_TRUE(sim::BootFromFlash(*drive).booted);
}

// Result codes: each reached by one injected fault or bad input.
struct FaultCase {
    const char* name;
    bool sort;
    uint8_t code;
    uint8_t detail;
    bool boots = false; // a read-back fault leaves a complete download behind
};

class DownloadFaultTest : public LoaderDownloadTest, public ::testing::WithParamInterface<FaultCase> {};

// Requests one page write makes on the SATA tunnel (command and data phase), and page writes
// of one logical page (two channels x two CEs x two loader blocks).
constexpr int kRequestsPerWrite = 2;
constexpr int kWritesPerPage = 8;

sim::FaultRule FailPageWriteAfter(int logicalPages) {
    sim::FaultRule r;
    r.match = sim::FaultMatchKind::VendorOpcode;
    r.code = 0x8A;
    r.skip = logicalPages * kWritesPerPage * kRequestsPerWrite;
    r.times = 1;
    return r;
}
sim::FaultRule Opcode(uint8_t op, sim::FaultAction action, int skip = 0) {
    sim::FaultRule r;
    r.match = sim::FaultMatchKind::VendorOpcode;
    r.code = op;
    r.action = action;
    r.skip = skip;
    return r;
}

TEST_P(DownloadFaultTest, IsReportedInTheResultBytes) {
    const FaultCase& c = GetParam();
    if (c.sort)
        SortMode();
    const std::string name = c.name;
    auto page = [&](int logical) { return tables.data() + (logical - kTablePagesFirst) * PageSlotBytes(); };
    if (name == "defect")
        page(4)[0] = 0;
    if (name == "early")
        page(7)[1] = 0;
    if (name == "remap")
        page(12)[0] = 0;
    if (name == "partial") {
        AP_INIState.enTestItemIndex[9] = 0;
        AP_INIState.bEnPartialGood = 1;
        page(50)[3] = 'X';
    }
    if (name == "info")
        drive->AddFault(FailPageWriteAfter(0));
    if (name == "ldpc")
        drive->AddFault(FailPageWriteAfter(1));
    if (name == "tables")
        drive->AddFault(FailPageWriteAfter(3));
    if (name == "nand")
        drive->AddFault(FailPageWriteAfter(46));
    if (name == "pg")
        drive->AddFault(FailPageWriteAfter(48));
    if (name == "ini")
        drive->AddFault(FailPageWriteAfter(52));
    if (name == "codes")
        drive->AddFault(FailPageWriteAfter(54));
    if (name == "dummy") {
        testsupport::WriteFile(dir / "dummy0.bin", std::string(20000, '\x01'));
        std::snprintf(AP_Param.sDummyBin, sizeof AP_Param.sDummyBin, "%s", (dir / "dummy0.bin").c_str());
        AP_INIState.bEnWriteDummyBin = 1;
        drive->AddFault(FailPageWriteAfter(54 + 20));
    }
    if (name == "search")
        drive->AddFault(Opcode(0x89, sim::FaultAction::Fail));
    if (name == "syscheck")
        drive->AddFault(Opcode(0x89, sim::FaultAction::Garbage, 2));
    if (name == "rdtldpc")
        drive->AddFault(FailPageWriteAfter(3));
    if (name == "pattern")
        drive->AddFault(FailPageWriteAfter(5));
    if (name == "sortcodes")
        drive->AddFault(FailPageWriteAfter(54));
    if (name == "sortspi") {
        AP_RDT_Param.bRDTSortMode = 3;
        drive->SetProgramResult(0x0A, 22);
    }
    if (name == "patterncheck")
        drive->AddFault(Opcode(0x89, sim::FaultAction::Garbage));
    if (name == "sortcheck")
        drive->AddFault(Opcode(0x89, sim::FaultAction::Garbage, 2));
    // The K 1 pages K 2 would refuse: a firmware past the bytes K 2 takes, none chosen, a
    // settings text without room for its end.
    if (name.starts_with("k1")) {
        AP_INIState.EnK1K2K3 = 1;
        testsupport::WriteFile(dir / "k1.bin", std::string(name == "k1big" ? 30 * 16384 + 1 : 1000, 'k'));
        if (name != "k1none")
            settings::StoreText(AP_Param.sK1FwBin, (dir / "k1.bin").string());
        SetK1SettingsText(std::string(name == "k1text" ? 16384 : 100, 'i'));
    }
    if (name == "opal") {
        AP_INIState.bEnOPAL = 1;
        testsupport::WriteFile(dir / "OPAL.bin", std::string(16 * 16384, 'o'));
        std::snprintf(AP_Param.sOPALBin, sizeof AP_Param.sOPALBin, "%s", (dir / "OPAL.bin").c_str());
    }
    if (name == "spierase") {
        AP_INIState.bEnSPI = 1;
        drive->SetProgramResult(0x0A, 22);
    }
    if (name == "spiwrite") {
        AP_INIState.bEnSPI = 1;
        drive->AddFault(Opcode(0x0C, sim::FaultAction::Fail));
    }
    if (name == "spibig") {
        AP_INIState.bDownloadSPI = 1;
        testsupport::WriteFile(dir / "spi.bin", std::string(kSpiFlashBytes + 1, 's'));
    }
    if (name == "spiread") {
        AP_INIState.bDownloadSPI = 1;
        testsupport::WriteFile(dir / "spi.bin", std::string(600, 's'));
        drive->AddFault(Opcode(0x0B, sim::FaultAction::Fail));
    }
    EXPECT_EQ(Download(), 0);
    EXPECT_EQ(result[0], c.code) << name;
    EXPECT_EQ(result[1], c.detail) << name;
    EXPECT_EQ(
        sim::BootFromFlash(*drive, c.sort && name == "sortspi" ? sim::BootSource::Spi : sim::BootSource::LoaderBlocks)
            .booted,
        c.boots)
        << name;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, DownloadFaultTest,
    ::testing::Values(FaultCase{"defect", false, 208, 1}, FaultCase{"early", false, 209, 0},
                      FaultCase{"remap", false, 210, 1}, FaultCase{"partial", false, 211, 0},
                      FaultCase{"info", false, 217, 160}, FaultCase{"ldpc", false, 217, 161},
                      FaultCase{"tables", false, 217, 162}, FaultCase{"opal", false, 217, 162},
                      FaultCase{"nand", false, 217, 163}, FaultCase{"pg", false, 217, 164},
                      FaultCase{"ini", false, 217, 174}, FaultCase{"codes", false, 217, 166},
                      FaultCase{"dummy", false, 217, 169}, FaultCase{"search", false, 217, 167, true},
                      FaultCase{"syscheck", false, 217, 173, true}, FaultCase{"rdtldpc", true, 217, 164},
                      FaultCase{"pattern", true, 217, 165}, FaultCase{"k1big", true, 217, 172},
                      FaultCase{"k1none", true, 217, 172}, FaultCase{"k1text", true, 217, 172},
                      FaultCase{"sortcodes", true, 217, 166}, FaultCase{"sortspi", true, 217, 168},
                      FaultCase{"patterncheck", true, 217, 170, true}, FaultCase{"sortcheck", true, 217, 171, true},
                      FaultCase{"spierase", false, 224, 0}, FaultCase{"spiwrite", false, 225, 0},
                      FaultCase{"spibig", false, 225, 0}, FaultCase{"spiread", false, 226, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The loader's jump into the firmware in flash (event 0) boots what the download wrote; a
// drive without a download starts its own firmware, a damaged one stays in its loader.
TEST_F(LoaderDownloadTest, JumpToFlashFirmwareBootsTheDownload) {
    ASSERT_EQ(Download(), 1);
    ASSERT_EQ(VA_JumpToLoader(kSata, 1), 1);
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::Loader);
    ASSERT_EQ(VA_JumpToLoader(kSata, 0), 1);
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::SystemFw);

    for (uint8_t ch : {0, 1})
        for (uint8_t ce : {0, 1})
            for (uint16_t b : {0, 1}) {
                drive->EraseBlock(ch, ce, b);
                std::vector<uint8_t> info(PageSlotBytes(), 0);
                std::memcpy(info.data(), "LDBK BLOCKS V00", 16); // a signature and nothing else
                drive->WritePage({ch, ce, b, 0}, info);
            }
    ASSERT_EQ(VA_JumpToLoader(kSata, 0), 1);
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::Loader);

    drive = AttachDownloadDrive();
    ASSERT_EQ(VA_JumpToLoader(kSata, 0), 1);
    EXPECT_EQ(drive->Mode(), drive->Config().flashFirmware);
}

} // namespace

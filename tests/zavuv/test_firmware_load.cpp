// GDP and RDT/SORT images into controller RAM on the simulated drive, and the file checks
// that put GDP.bin and its tables in memory.
#include "devops_fixture.h"
#include "platform/mode_change_windows.h"
#include "platform/station_owners.h"
#include "records/fixed_text.h"
#include "sim/sim_faults.h"
#include "sim/sim_images.h"
#include "zavuv/firmware_files.h"
#include "zavuv/firmware_load.h"
#include "zavuv/param_image.h"
#include "zavuv/port_buffers.h"
#include "zavuv/port_timing.h"

#include <array>
#include <utility>

namespace {

using namespace devops_test;
using sim::ControllerMode;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Port buffers are allocated once for the suite. Each test refills the GDP image and both LDPC
// page buffers with known bytes, so anything sent to or kept by the drive can be traced to its
// source.
class FirmwareLoadTest : public DevOpsTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(AllocPortBuffers()); }
    static void TearDownTestSuite() { FreePortBuffers(); }

    FirmwareLoadTest() {
        // A full-size synthetic image marked GDP_ with version 123456; CheckGDPBin later reports
        // that version.
        const Bytes gdp = sim::SyntheticFirmwareImage(kRamImageSize, "GDP_", "123456", 5);
        std::copy(gdp.begin(), gdp.end(), GdpImageBuffer().begin());
        std::fill(GdpLdpcPageBuffer1().begin(), GdpLdpcPageBuffer1().end(), 0x71);
        std::fill(GdpLdpcPageBuffer2().begin(), GdpLdpcPageBuffer2().end(), 0x72);
        // 768 pages is read back from the parameter page in the image, at bytes 1030 and 1031.
        AP_FlashSet.wPages = 768;
        bForceReloadGDP = false;
    }
    // bForceReloadGDP is a global that one test sets, so it is cleared at both ends of each test.
    ~FirmwareLoadTest() override { bForceReloadGDP = false; }

    // (RAM address, sectors) of every RAM write the drive received.
    static std::vector<std::pair<uint32_t, uint32_t>> RamWrites(const sim::SimDrive& d) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& e : d.Transcript()) {
            // Only 0x87 commands count. One whose LBA low byte is 0xFF opens a write, taking its
            // address big-endian from bytes 4 to 7 of the outgoing data. The next one sets that
            // write's sector count from its length.
            if (!e.hasVendor || e.vendorOpcode != 0x87)
                continue;
            if ((e.lba & 0xFF) == 0xFF)
                out.emplace_back(
                    static_cast<uint32_t>(e.outHead[4] << 24 | e.outHead[5] << 16 | e.outHead[6] << 8 | e.outHead[7]),
                    0);
            else if (!out.empty())
                out.back().second = e.length / 512;
        }
        return out;
    }
    // Marker bytes let a test tell which bytes the loader wrote and which it left alone.
    Bytes init = Bytes(kGdpInitBlockSize, 0xEE);
    Bytes copy = Bytes(kCopyBufferMinSize, 0xCC);
};

TEST_F(FirmwareLoadTest, PortAlreadyInGdpIsOnlyReinitialised) {
    auto d = Drive(kSata, ControllerMode::Gdp);
    const uint64_t start = clock.NowMs();
    uint8_t result = 0x5A;
    // A port already in GDP gets only the init command: the clock does not pause, result is
    // untouched, and no image is sent and no jump made.
    EXPECT_EQ(VP_LoadGDP(kSata, init, &result, 0), 1);
    EXPECT_EQ(clock.NowMs(), start); // no pause
    EXPECT_EQ(result, 0x5A);
    EXPECT_EQ(Commands(*d, 0x11), 1);
    EXPECT_EQ(Commands(*d, 0x87), 0);
    EXPECT_EQ(Commands(*d, 0x83), 0);
    // The init block: the GDP flash parameter page, then the two LDPC pages.
    const Bytes sent = d->LastGdpInit();
    ASSERT_EQ(sent.size(), kGdpInitBlockSize);
    std::array<uint8_t, 512> page{};
    BuildFlashParamPageGdp(kSata, page);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 512), Bytes(page.begin(), page.end()));
    EXPECT_EQ(Bytes(sent.begin() + 512, sent.begin() + 4608), Bytes(4096, 0x71));
    EXPECT_EQ(Bytes(sent.begin() + 4608, sent.begin() + 8704), Bytes(4096, 0x72));
    // The three parts take 512 + 4096 + 4096 = 8704 bytes; past that the block holds the caller's
    // own bytes.
    EXPECT_EQ(sent[8704], 0xEE); // the caller's bytes
}

// Bus mode 2 sends 128-sector chunks of 0x10000 bytes, and mode 1 sends 64-sector chunks of
// 0x8000. The 480-sector image ends in a 96- or 32-sector chunk: 3 x 128 + 96 = 7 x 64 + 32 = 480.
TEST_F(FirmwareLoadTest, ImageGoesInTheChunksOfTheTransferMode) {
    struct Case {
        uint8_t busMode;
        std::vector<std::pair<uint32_t, uint32_t>> writes;
    } cases[] = {
        {2, {{0, 128}, {0x10000, 128}, {0x20000, 128}, {0x30000, 96}}},
        {1,
         {{0, 64},
          {0x8000, 64},
          {0x10000, 64},
          {0x18000, 64},
          {0x20000, 64},
          {0x28000, 64},
          {0x30000, 64},
          {0x38000, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.busMode));
        // gWorkingSataBusMode is global and picks the chunk size for the next load.
        gWorkingSataBusMode = c.busMode;
        auto d = Drive(kSata, ControllerMode::SystemFw);
        EXPECT_EQ(VP_LoadGDP(kSata, init, nullptr, 0), 1);
        EXPECT_EQ(RamWrites(*d), c.writes);
        EXPECT_EQ(Commands(*d, 0x83), 1);
        EXPECT_EQ(d->Mode(), ControllerMode::Gdp);
        EXPECT_EQ(d->ReadRam(0, kRamImageSize), Bytes(GdpImageBuffer().begin(), GdpImageBuffer().end()));
        EXPECT_EQ(Commands(*d, 0x11), 1);
    }
}

TEST_F(FirmwareLoadTest, LoaderModeDecidesTheJump) {
    // Already in the loader: written directly.
    auto d = Drive(kSata, ControllerMode::Loader);
    EXPECT_EQ(VP_LoadGDP(kSata, init, nullptr, 0), 1);
    EXPECT_EQ(Commands(*d, 0x83), 0);
    EXPECT_EQ(d->Mode(), ControllerMode::Gdp);
    // Forced reload of a port that runs GDP; SPI sorting mode enters the loader with event 3.
    bForceReloadGDP = true;
    AP_RDT_Param.RunSortingMode = 6;
    d->ClearTranscript();
    EXPECT_EQ(VP_LoadGDP(kSata, init, nullptr, 0), 1);
    // The forced reload sends the image again, as four 0x87 commands.
    EXPECT_EQ(Commands(*d, 0x87), 4);
    EXPECT_TRUE(Logged("######### - SPI mode \n"));
    EXPECT_TRUE(Logged("VA_JumpToLoader Port(4),Event 3\n"));
    // IDENTIFY failing: nothing is jumped.
    sim::FaultRule r;
    r.match = sim::FaultMatchKind::AtaCommand;
    r.code = 0xEC;
    d->AddFault(r);
    d->ClearTranscript();
    EXPECT_EQ(VP_LoadGDP(kSata, init, nullptr, 0), 0);
    EXPECT_EQ(Commands(*d, 0x83), 0);
    EXPECT_EQ(Commands(*d, 0x87), 0);
}

// A drive on the bridge path reaches GDP through its loader, with the same image in RAM.
TEST_F(FirmwareLoadTest, BridgePathDriveIsLoadedThroughItsLoader) {
    auto d = Drive(kBridge, ControllerMode::SystemFw);
    EXPECT_EQ(VP_LoadGDP(kBridge, init, nullptr, 0), 1);
    EXPECT_EQ(d->Mode(), ControllerMode::Gdp);
    EXPECT_EQ(Commands(*d, 0x87), 4);
    EXPECT_EQ(Commands(*d, 0x11), 1);
    EXPECT_EQ(d->ReadRam(0, kRamImageSize), Bytes(GdpImageBuffer().begin(), GdpImageBuffer().end()));
}

TEST_F(FirmwareLoadTest, FailedRamWriteLeavesTheLoaderRunning) {
    auto d = Drive(kSata, ControllerMode::SystemFw);
    sim::FaultRule r;
    r.match = sim::FaultMatchKind::VendorOpcode;
    r.code = 0x87;
    r.skip = 2; // the first chunk goes through
    d->AddFault(r);
    // The load returns 0 and leaves the drive in the loader it was switched into, with no jump to
    // GDP.
    EXPECT_EQ(VP_LoadGDP(kSata, init, nullptr, 0), 0);
    EXPECT_EQ(d->Mode(), ControllerMode::Loader);
    EXPECT_TRUE(Logged("FAILED(VA WriteCodeToMem)\r\n"));
}

class TestImageTest : public FirmwareLoadTest {
protected:
    // Writes test.bin into the temp directory and points sTestBin at it, the file that VP_LoadRDT
    // and VP_LoadSORT read.
    void Image(const Bytes& content) {
        testsupport::WriteFile(dir / "test.bin", std::string(content.begin(), content.end()));
        settings::StoreText(AP_Param.sTestBin, (dir / "test.bin").string());
    }
    testsupport::TempDir dir;
};

TEST_F(TestImageTest, SmallRdtImageIsPaddedWith66) {
    Bytes image = sim::SyntheticFirmwareImage(10 * 1024, "RDT_", "RDT-1", 9);
    Image(image);
    auto d = Drive(kSata, ControllerMode::SystemFw);
    uint8_t result = 0x33;
    EXPECT_TRUE(VP_LoadRDT(kSata, copy, &result, 0));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(d->Mode(), ControllerMode::RdtSort);
    Bytes want = image;
    // The 10 KiB image is padded with 0x66 up to kRamImageSize before it is written.
    want.resize(kRamImageSize, 0x66);
    EXPECT_EQ(d->ReadRam(0, kRamImageSize), want); // RDT: not patched
    // Only the first 0x10000 bytes of the sent image land in copy; byte 0x10000 keeps its 0xCC
    // marker.
    EXPECT_EQ(Bytes(copy.begin(), copy.begin() + 0x10000), Bytes(want.begin(), want.begin() + 0x10000));
    EXPECT_EQ(copy[0x10000], 0xCC);
    EXPECT_TRUE(Logged("Write RDT done!   But not modify OP CMD Bin\n"));
    EXPECT_TRUE(Logged("VP_LoadRDT - Success! \n"));
}

TEST_F(TestImageTest, SortImageIsPatchedOnlyWithItsMark) {
    // Without the RDT_ mark the image is sent as read, and copy is left untouched.
    Bytes untagged = sim::SyntheticFirmwareImage(0x20000, "XXXX", "S", 4);
    Image(untagged);
    auto d = Drive(kSata, ControllerMode::Loader);
    EXPECT_TRUE(VP_LoadSORT(kSata, copy, nullptr, 0));
    EXPECT_EQ(copy, Bytes(kCopyBufferMinSize, 0xCC));
    EXPECT_EQ(d->ReadRam(0, 0x20000), untagged);

    Bytes tagged = sim::SyntheticFirmwareImage(0x20000, "RDT_", "S", 4);
    Image(tagged);
    // A new drive is made so the second load also starts from the loader.
    d = Drive(kSata, ControllerMode::Loader);
    EXPECT_TRUE(VP_LoadSORT(kSata, copy, nullptr, 0));
    const Bytes ram = d->ReadRam(0, 0x20000);
    std::array<uint8_t, 512> page{};
    BuildFlashParamPage(kSata, page);
    // With the mark, the flash parameter page is patched in at bytes 1024 to 1535, and copy holds
    // the patched first 0x10000 bytes.
    EXPECT_EQ(Bytes(ram.begin() + 1024, ram.begin() + 1536), Bytes(page.begin(), page.end()));
    EXPECT_EQ(Bytes(copy.begin(), copy.begin() + 0x10000), Bytes(ram.begin(), ram.begin() + 0x10000));
    EXPECT_TRUE(Logged("Write_RDTBIN_FW_DPD_Param\n"));
    EXPECT_TRUE(Logged("Write TEST done! load original BIN\n"));
}

// A jump into program RAM proves nothing by itself: the drive leaving the bus is the program's own
// until the program started there answers its first command (the GDP init), or fails to, and no
// longer. A test image that nothing waits for after its start keeps its window until the holder
// of the port's device lock lets it go.
TEST_F(TestImageTest, TheJumpIntoRamIsTheProgramsOwnUntilTheProgramAnswers) {
    Image(sim::SyntheticFirmwareImage(10 * 1024, "RDT_", "RDT-1", 9));
    const struct {
        const char* name;
        bool failInit;
        bool testImage;
        bool result;
    } cases[] = {{"GDP answers", false, false, true},
                 {"GDP does not answer", true, false, false},
                 {"a test image", false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Windows left by the previous case are forgotten, so each case starts alone.
        platform::ForgetModeChangeWindows();
        auto d = Drive(kSata, ControllerMode::Loader);
        if (c.failInit) {
            sim::FaultRule r;
            r.match = sim::FaultMatchKind::VendorOpcode;
            r.code = 0x11;
            d->AddFault(r);
        }
        {
            const std::lock_guard<platform::PortDeviceMutex> held(platform::PortDeviceLock(kSata));
            EXPECT_EQ(c.testImage ? VP_LoadSORT(kSata, copy, nullptr, 0) : VP_LoadGDP(kSata, init, nullptr, 0) == 1,
                      c.result);
            // While the lock is held, a removal is Pending only after a test image; after GDP,
            // whether it answered or not, it goes to the operator.
            EXPECT_EQ(platform::PlaceRemoval(kSata, 0),
                      c.testImage ? platform::RemovalOwner::Pending : platform::RemovalOwner::Operator);
        }
        // Once the lock is released and pending removals are taken, the port belongs to the
        // operator again.
        platform::TakePendingRemovals();
        EXPECT_EQ(platform::PlaceRemoval(kSata, 0), platform::RemovalOwner::Operator);
    }
    platform::ForgetModeChangeWindows();
}

TEST_F(TestImageTest, OversizedOrMissingImageIsNotSent) {
    // An image one byte over kRamImageSize is refused before any 0x87 command.
    Image(Bytes(kRamImageSize + 1, 0x01));
    auto d = Drive(kSata, ControllerMode::Loader);
    EXPECT_FALSE(VP_LoadRDT(kSata, copy, nullptr, 0));
    EXPECT_TRUE(Logged("VP_LoadRDT - VP WriteRDT2Mem Fail! \n"));
    EXPECT_EQ(Commands(*d, 0x87), 0);
    // A path that does not exist fails the same way, with its own log line.
    settings::StoreText(AP_Param.sTestBin, (dir / "none.bin").string());
    EXPECT_FALSE(VP_LoadSORT(kSata, copy, nullptr, 0));
    EXPECT_TRUE(Logged("VP_Load SORT.bin - VP_LoadRDT VP WriteCodeToMem Fail! \n"));
    EXPECT_EQ(Commands(*d, 0x87), 0);
}

// Writes the synthetic file set into a temp directory, which also becomes the working directory.
// It also sets the names and flash values from which the file checks build their paths.
class FirmwareFilesTest : public FirmwareLoadTest {
protected:
    FirmwareFilesTest() {
        std::string error;
        EXPECT_TRUE(sim::WriteSyntheticImages(dir.path(), {}, error)) << error;
        settings::StoreText(AP_INIState.FlashUniName, "WBG");
        settings::StoreText(AP_INIState.LDPCFile1, "ldpc_rate1_page1.bin");
        settings::StoreText(AP_INIState.LDPCFile2, "ldpc_rate1_page2.bin");
        settings::StoreText(AP_INIState.DEFAULTCmd, "sdr_cmd.bin");
        settings::StoreText(AP_INIState.DEFAULTOp, "sdr_op.bin");
        settings::StoreText(AP_INIState.BESTCmd, "ddr23_cmd.bin");
        settings::StoreText(AP_INIState.BESTOp, "ddr23_op.bin");
        settings::StoreText(AP_INIState.SDRCmdTAL, "cmd_sdr.map");
        settings::StoreText(AP_INIState.DDRCmdTAL, "cmd_ddr23.map");
        settings::StoreText(AP_INIState.OpTAL, "op_map.map");
        AP_Flash.bOPCmdType = 3;
        AP_FwSet.timing_setting_after_setfeature[0].NPU = 266;
        AP_FlashSet.ucLDPCMode = 1;
    }
    testsupport::TempDir dir;
    // Declared after dir, so the directory exists before the working directory changes and still
    // exists when it is restored.
    testsupport::ScopedWorkDir work{dir.path()};
};

TEST_F(FirmwareFilesTest, GdpBinIsLoadedTaggedAndPadded) {
    std::fill(GdpImageBuffer().begin(), GdpImageBuffer().end(), 0);
    // GDP.bin is found, loaded into the image, tagged and its version read. Byte 0x30000 and the
    // last byte are 0x66 padding.
    const GdpBinCheck r = CheckGDPBin();
    EXPECT_TRUE(r.found);
    EXPECT_TRUE(r.loaded);
    EXPECT_TRUE(r.tagged);
    EXPECT_EQ(r.version, "123456");
    const auto image = GdpImageBuffer();
    EXPECT_EQ(image[0x30000], 0x66);
    EXPECT_EQ(image[kRamImageSize - 1], 0x66);
    EXPECT_EQ(std::memcmp(image.data() + 768, "GDP_", 4), 0);
    EXPECT_EQ(image[1024 + 6] | (image[1024 + 7] << 8), 768); // the parameter page is in
    // A GDP.bin that does not fit the image is refused; the image stays as it was.
    testsupport::WriteFile(dir / "GDP.bin", std::string(kRamImageSize + 10, 'G'));
    EXPECT_FALSE(CheckGDPBin().loaded);
    EXPECT_EQ(image[0x30000], 0x66);
    // 245770 is kRamImageSize plus the 10 extra bytes.
    EXPECT_TRUE(Logged("GDP size is too large ! dwFileSize = 245770, 241(KB) \n"));
}

TEST_F(FirmwareFilesTest, GdpImageCarriesTheProgramWideTimingNotAPortsSweep) {
    // Port 0's last drive was swept; the image every port receives keeps the program-wide words.
    for (int i = 0; i < 4; ++i)
        AP_FwSet.timing_setting_after_setfeature[1].dnphy_io_delay[i] = 0x00111100u + static_cast<uint32_t>(i);
    const uint32_t swept[4] = {0xAA0000BB, 0xAA0000BB, 0xAA0000BB, 0xAA0000BB};
    // The port's swept delays and loader-block map are set so the check can show that neither
    // reaches the image.
    SetPortSweptIoDelay(0, swept);
    AP_Instance[0].bLoaderBlockMap[1][2] = 0x0C;
    ASSERT_TRUE(CheckGDPBin().tagged);
    const auto image = GdpImageBuffer();
    const std::size_t delays = kFlashParamPageOffset + kFppDefaultTimingOffset + 24 + 2 * 16;
    for (std::size_t i = 0; i < 4; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, image.data() + delays + 4 * i, 4);
        EXPECT_EQ(word, 0x00111100u + i);
    }
    EXPECT_EQ(image[kFlashParamPageOffset + 20 + 1 * 8 + 2], 0); // nor its loader-block map
    // Clears port 0's drive state so the sweep does not reach later tests.
    ClearPortDriveState(0);
}

TEST_F(FirmwareFilesTest, LdpcAndCommandTablesAreFoundByFlashAndSettings) {
    std::string missing;
    // The pair found is the rate2 files in DAT, not the rate1 names in settings, and page 1's
    // first 4096 bytes go into the GDP page buffer.
    EXPECT_EQ(CheckLDPCBin(&missing), 1) << missing;
    EXPECT_EQ(std::string(AP_INIState.GDPLDPCFile1), (dir / "DAT" / "ldpc_rate2_page1.bin").string());
    EXPECT_EQ(std::string(AP_Param.sLDPCBin2), (dir / "DAT" / "ldpc_rate2_page2.bin").string());
    const std::string page1 = testsupport::ReadFile(dir / "DAT" / "ldpc_rate2_page1.bin");
    EXPECT_EQ(std::memcmp(GdpLdpcPageBuffer1().data(), page1.data(), 4096), 0);

    EXPECT_EQ(CheckCmdOpBin(&missing), 1) << missing;
    // The path is built from FlashUniName, bOPCmdType as three digits and the NPU clock:
    // BIN/WBG/003_266/WBG_003_sdr_cmd.bin.
    EXPECT_EQ(std::string(AP_Param.sDEFAULTCmd), (dir / "BIN" / "WBG" / "003_266" / "WBG_003_sdr_cmd.bin").string());
    EXPECT_TRUE(Logged("Check Cmd Op Bin OPCmdType(003)_TMC_clk(266)_FlashBINType(WBG)\n"));
    // Removing one file makes each check return 0 and put the missing path in its out parameter.
    fs::remove(dir / "BIN" / "WBG" / "003_266" / "WBG_003_ddr23_op.bin");
    EXPECT_EQ(CheckCmdOpBin(&missing), 0);
    EXPECT_EQ(missing, (dir / "BIN" / "WBG" / "003_266" / "WBG_003_ddr23_op.bin").string());
    fs::remove(dir / "DAT" / "ldpc_rate2_page2.bin");
    EXPECT_EQ(CheckLDPCBin(&missing), 0);
    EXPECT_EQ(missing, (dir / "DAT" / "ldpc_rate2_page2.bin").string());
}

} // namespace

// Loader and RAM jumps, RAM writes, the diagnostics and the controller test buffer on the
// simulated drive.
#include "devops_fixture.h"
#include "sim/sim_faults.h"
#include "zavuv/controller_ops.h"

namespace {

using namespace devops_test;
using sim::ControllerMode;

// Adds nothing to DevOpsTest; the tests use its drives, log and clock.
class ControllerOpsTest : public DevOpsTest {};

TEST_F(ControllerOpsTest, JumpToLoaderWaitsForTheLoadersModelAndEnablesVendorCommands) {
    struct Case {
        bool secured;
        const char* line;
    } cases[] = {{false, "######### JumpToLoader - LOADER Mode(Port 4)\n"},
                 {true, "######### - A3 LOADER Mode Port(4)\n"}};
    // Each case attaches a fresh drive in system firmware and clears the log, so the lines checked
    // come from this jump alone.
    for (const Case& c : cases) {
        sim::SimDriveConfig cfg;
        cfg.mode = ControllerMode::SystemFw;
        cfg.securedLoader = c.secured;
        auto d = AttachSata(cfg);
        log.clear();
        EXPECT_EQ(VA_JumpToLoader(kSata, 1), 1);
        EXPECT_EQ(d->Mode(), c.secured ? ControllerMode::SecuredLoader : ControllerMode::Loader);
        EXPECT_TRUE(d->VendorTunnelEnabled());
        EXPECT_TRUE(Logged(c.line));
        EXPECT_TRUE(Logged("######### JumpToLoader  EnableVendorCmd pass \n"));
    }
}

TEST_F(ControllerOpsTest, BridgePathLoaderIsSeenInItsInquiryProduct) {
    auto d = Drive(kBridge, ControllerMode::Gdp);
    // On the bridge path the loader is recognised by its inquiry product text, and a single wait
    // is logged.
    EXPECT_EQ(VA_JumpToLoader(kBridge, 3), 1);
    EXPECT_EQ(d->Mode(), ControllerMode::Loader);
    EXPECT_TRUE(Logged("######### JumpToLoader(Port 5) - szTemp is Generic FCR USB Loader"));
    EXPECT_EQ(Count("VA_SATA_Wait_DS : "), 1);
}

TEST_F(ControllerOpsTest, EventTwoNeitherWaitsNorReenables) {
    auto d = Drive(kSata, ControllerMode::Loader);
    const uint64_t start = clock.NowMs();
    // The flag is cleared right after the call so later jumps wait again; an unchanged clock shows
    // that this jump did not wait.
    gSkipLoaderWait = true;
    EXPECT_EQ(VA_JumpToLoader(kSata, 2), 1);
    gSkipLoaderWait = false;
    EXPECT_EQ(clock.NowMs(), start);
    EXPECT_FALSE(Logged("VA_SATA_Wait_DS"));
    EXPECT_EQ(d->Mode(), ControllerMode::Loader);
}

TEST_F(ControllerOpsTest, LoaderThatNeverShowsGivesUpAfterTenTries) {
    sim::SimDriveConfig cfg;
    cfg.mode = ControllerMode::SystemFw;
    auto d = AttachSata(cfg);
    // A drive whose IDENTIFY fails after the event.
    sim::FaultRule r;
    r.match = sim::FaultMatchKind::AtaCommand;
    r.code = 0xEC;
    d->AddFault(r);
    // With command 0xEC failing, the drive never answers after the event. All ten waits are
    // logged, numbered 0 to 9, before the jump returns 0.
    EXPECT_EQ(VA_JumpToLoader(kSata, 1), 0);
    EXPECT_EQ(Count("VA_SATA_Wait_DS : "), 10);
    EXPECT_TRUE(Logged("VA_SATA_Wait_DS : 9\n"));
}

TEST_F(ControllerOpsTest, JumpToPramRunsTheImageAndEnablesVendorCommands) {
    auto d = Drive(kSata, ControllerMode::Loader);
    std::vector<uint8_t> image(0x8000, 0x66);
    // The image carries "RDT_" at offset 768 and, once jumped to, leaves the drive in RdtSort
    // mode.
    std::memcpy(&image[768], "RDT_", 4);
    ASSERT_TRUE(VA_WriteCodeToMem(kSata, image.data(), 64, 0));
    EXPECT_TRUE(VA_JumpToPRAM(kSata));
    EXPECT_EQ(d->Mode(), ControllerMode::RdtSort);
    EXPECT_TRUE(d->VendorTunnelEnabled());
    EXPECT_TRUE(Logged("Success(VA_JumpToPRAM) Port(4)\r\n"));
    // Under the RDT firmware there is no jump into RAM.
    EXPECT_FALSE(VA_JumpToPRAM(kSata));
    EXPECT_TRUE(Logged("FAILED(VA_JumpToPRAM)\r\n"));
}

// The words for a drive not back from its jump into RAM advise raising Delay only while it can
// be raised (Delay takes 0-65535).
TEST(LeftBusAtProgramRamJump, AdvisesRaisingDelayOnlyBelowItsLargest) {
    // 500 + 65534 = 66034 ms. At 65535, the extra 200 ms gives 500 + 65535 + 200 = 66235 ms, and
    // the advice to raise Delay gives way to its limit.
    EXPECT_EQ(LeftBusAtProgramRamJump(65534),
              "the drive left the bus at its jump into program RAM and was not back within 66034 ms = 500 + Delay "
              "65534; raise Delay (Tools > INI Setting, or MPTOOL.ini with the program closed: after the restart the "
              "lot needs START)");
    EXPECT_EQ(LeftBusAtProgramRamJump(65535, 200),
              "the drive left the bus at its jump into program RAM and was not back within 66235 ms = 500 + Delay "
              "65535 + 200; Delay is at its largest, 65535");
}

TEST_F(ControllerOpsTest, CodeDumpNeverReadsPastTheImage) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work(dir.path());
    // With dumping on and the counter at 7, the write leaves W_C2M_07.raw holding exactly the
    // 0x4000 bytes given. It also bumps the counter to 8 and stores the bytes at 0x38000.
    DumpDebugFile = 1;
    auto d = Drive(kSata, ControllerMode::Loader);
    std::vector<uint8_t> tail(0x4000, 0x42);
    gCodeDumpCount = 7;
    ASSERT_TRUE(VA_WriteCodeToMem(kSata, tail.data(), 32, 0x38000, tail.size()));
    EXPECT_EQ(std::filesystem::file_size(dir / "W_C2M_07.raw"), 0x4000u);
    EXPECT_EQ(gCodeDumpCount.load(), 8u);
    EXPECT_EQ(d->ReadRam(0x38000, 0x4000), tail);
}

TEST_F(ControllerOpsTest, FlashDiagnosticPassFailAndCommandFailure) {
    auto d = Drive(kSata, ControllerMode::Gdp);
    uint8_t code = 0;
    // A pass reports 0xFF in the code, and a drive error is passed through as the code and logged
    // in hex. A command the loader lacks returns 2.
    EXPECT_EQ(VA_FlashDiagnostic(kSata, 2, 602, 1, &code), 1);
    EXPECT_EQ(code, 0xFF);
    EXPECT_TRUE(Logged("(VA_FlashDiagnostic) TYPE:2 PASS\n"));
    d->SetFlashDiagnosticError(0x3C);
    EXPECT_EQ(VA_FlashDiagnostic(kSata, 2, 602, 1, &code), 0);
    EXPECT_EQ(code, 0x3C);
    EXPECT_TRUE(Logged("(VA_FlashDiagnostic) TYPE:2 FAIL ErrCB:0x3C\n"));
    d->SetMode(ControllerMode::Loader); // the loader has no diagnostic
    EXPECT_EQ(VA_FlashDiagnostic(kSata, 2, 602, 1, &code), 2);
    EXPECT_TRUE(Logged("CMD FAILED(VA_FlashDiagnostic)\r\n"));
}

TEST_F(ControllerOpsTest, TestBufferCheckIgnoresTheFirst512Words) {
    auto d = Drive(kSata, ControllerMode::Gdp);
    std::vector<uint8_t> buf(kTestBufferBytes);
    EXPECT_TRUE(VA_TST_BufferTest(kSata, buf, 0));
    // The pattern of the last pass is in controller memory at the test buffer.
    const auto ram = d->ReadRam(kTestBufferAddress + 2 * 100, 2);
    // Word 100 of the last pass reads 0x1000 + 11 * 9 + 100, and ten 0x24 and ten 0x23 commands
    // show ten passes.
    EXPECT_EQ(ram[0] | (ram[1] << 8), 0x1000 + 11 * 9 + 100);
    EXPECT_EQ(Commands(*d, 0x24), 10);
    EXPECT_EQ(Commands(*d, 0x23), 10);

    // A drive that changes word 600 on the way back fails; a change below word 512 passes.
    sim::FaultRule r;
    r.match = sim::FaultMatchKind::VendorOpcode;
    r.code = 0x23;
    r.action = sim::FaultAction::ShortReply;
    r.shortBytes = 1000; // words 500 and up keep what the zeroed buffer held
    const int id = d->AddFault(r);
    EXPECT_FALSE(VA_TST_VerifyPattern(kSata, buf, 0, 0x1000));
    // The fault is removed before the next write, so only the verify above saw the short reply.
    d->RemoveFault(id);
    ASSERT_TRUE(VA_TST_WritePattern(kSata, buf, 0, 0x2000));
    // 1024 bytes of 0xEE overwrite words 0 to 511 of the test buffer, yet the verify still passes
    // because those words are not compared.
    std::vector<uint8_t> junk(1024, 0xEE);
    d->WriteRam(kTestBufferAddress, junk);
    EXPECT_TRUE(VA_TST_VerifyPattern(kSata, buf, 0, 0x2000));
}

} // namespace

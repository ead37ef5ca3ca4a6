// The flash interface test item end to end on the simulated drive: the detail code of each
// diagnostic, the error block a failed diagnostic leaves, the LDPC block trials from a fixed
// seed, the DQS sweep into the port's own I/O delays, and the pattern loop's threshold and
// stop flag.
#include "platform/stop.h"
#include "procs_fixture.h"
#include "sim/sim_faults.h"
#include "support/temp_dir.h"
#include "zavuv/flash_interface_test.h"
#include "zavuv/nand_sweep_test.h"
#include "zavuv/port_timing.h"

#include <set>

namespace {

using namespace procs_test;

// Each run gets a 128 KiB buffer. RunTest zero-fills it before every call, so no bytes from an
// earlier run in the same test can satisfy a later check.
constexpr std::size_t kBufferSize = 128 * 1024;

// Reads a little-endian 32-bit word starting at byte offset at, so at + 3 must be inside the
// buffer. Bytes E8 03 00 00 give 1000. The top byte is cast to uint32_t first because a promoted
// int shifted left by 24 would push a byte of 0x80 or more into the sign bit.
uint32_t Word(const std::vector<uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// One dnphy_io_delay word of the port's default timing set (copied out of the packed record).
uint32_t IoDelay(uint8_t port, int lane) {
    const uint32_t word = PortDefaultTimingSet(port).dnphy_io_delay[lane];
    return word;
}

// Every test starts with all four diagnostics enabled and a data path threshold of 5. The fixture
// also holds the LDPC seed at 1234, so the blocks drawn for LDPC trials are the same on every run.
class FlashInterfaceTest : public ProcsTest {
protected:
    FlashInterfaceTest() {
        AP_INIState.bCheckSectorBuf = 1;
        AP_INIState.bCheckNandReset = 1;
        AP_INIState.bCheckDataPath = 1;
        AP_INIState.bCheckECCEngine = 1;
        AP_INIState.ucFlashTestDataPathThreshold = 5;
    }

    // detail and errCode are not reset between calls, so a second RunTest in one test still holds
    // the first run's values until the procedure writes them.
    bool RunTest(uint8_t port) {
        buf.assign(kBufferSize, 0);
        return VP_PROC_FlashInterfaceTest(port, buf, &detail, &errCode, 0);
    }

    // The LDPC-engine trials the drive received, in order (their block numbers).
    static std::vector<uint16_t> LdpcTrials(const sim::SimDrive& d) {
        std::vector<uint16_t> blocks;
        // Keeps only vendor commands with opcode 0x21 whose head is at least 7 bytes and whose
        // byte 3 is 3, the diagnostic type listed for LDPC. The block number is big-endian in
        // bytes 4 and 5: 0x01, 0x2C gives 300.
        for (const auto& e : d.Transcript())
            if (e.hasVendor && e.vendorOpcode == 0x21 && e.outHead.size() >= 7 && e.outHead[3] == 3)
                blocks.push_back(static_cast<uint16_t>((e.outHead[4] << 8) | e.outHead[5]));
        return blocks;
    }

    // This seed matches the one the seeded-draw test passes to DrawLdpcBlocks. Its expected block
    // list depends on the two staying equal.
    LdpcSeedScope seed{1234};
    std::vector<uint8_t> buf;
    // Starts at 0xEE rather than 0, so an expected detail of 0 proves the procedure wrote the
    // field.
    uint8_t detail = 0xEE;
    uint8_t errCode = 0;
};

// A single LDPC trial means the first drawn block passed. errCode reads 0xFF when no diagnostic
// failed.
TEST_F(FlashInterfaceTest, HealthyDrivePasses) {
    auto d = Gdp(kSata);
    EXPECT_TRUE(RunTest(kSata));
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(errCode, 0xFF);
    EXPECT_EQ(LdpcTrials(*d).size(), 1u);
    EXPECT_TRUE(Logged("(VA_FlashDiagnostic) TYPE:4 PASS\n"));
}

TEST_F(FlashInterfaceTest, EachDiagnosticFailureGivesItsDetailAndErrorBlock) {
    struct Case {
        uint8_t type, detail;
        const char* line; // the decoded error block ("" when the test reads none)
    };
    // type is the key in diagnosticFailures. The LDPC row expects an empty string because no error
    // block is decoded for it.
    const Case cases[] = {
        {1, kFlashDetailSectorBuffer, "Test SRAM Memory Fail\r\n"},
        {2, kFlashDetailNandReset, "Flash RESET fail. Ch#01, Bank#00\r\n"},
        {4, kFlashDetailDataPath, "Data Path Fail. Ch#01, Bank#00\r\n"},
        {3, kFlashDetailLdpcEngine, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        sim::SimDiagnostics diag;
        // The 0x31 here must come back as errCode. The {1, 0} pair shows up in the decoded lines
        // as Ch#01, Bank#00.
        diag.diagnosticFailures[c.type] = {0x31, -1, {1, 0}};
        auto d = Gdp(kSata, diag);
        EXPECT_FALSE(RunTest(kSata));
        EXPECT_EQ(detail, c.detail);
        EXPECT_EQ(errCode, 0x31);
        std::string text;
        // Only rows with a non-empty line are decoded, from buf[0] and the buffer past byte 32.
        // For the other rows, text stays empty and matches "".
        if (*c.line)
            ParseGDPErrorLog(buf[0], std::span<const uint8_t>(buf).subspan(32), text);
        EXPECT_EQ(text, c.line);
    }
    // Ten LDPC trials, then detail 66.
    EXPECT_EQ(LdpcTrials(*sata).size(), 10u);
}

TEST_F(FlashInterfaceTest, FailedDiagnosticCommandGivesDetail69) {
    // Sector buffer and NAND reset pass, the data path command fails.
    FaultOn(*Gdp(kSata), 0x21, sim::FaultAction::Fail, 2);
    EXPECT_FALSE(RunTest(kSata));
    // The command fault gives its own detail code, distinct from kFlashDetailDataPath, which a
    // diagnostic that reports failure would give.
    EXPECT_EQ(detail, kFlashDetailCommand);
}

TEST_F(FlashInterfaceTest, LdpcPassesOnTheFirstPassingBlockOfTheSeededDraw) {
    sim::SimDiagnostics diag;
    // With 3 in the second field, the trials are exactly the first four drawn blocks: three that
    // fail and a fourth that passes and ends the LDPC test.
    diag.diagnosticFailures[3] = {0x12, 3};
    auto d = Gdp(kSata, diag);
    EXPECT_TRUE(RunTest(kSata));
    uint16_t expected[10];
    DrawLdpcBlocks(1234, expected);
    EXPECT_EQ(LdpcTrials(*d), std::vector<uint16_t>(expected, expected + 4));
    // Checks the whole ten-block draw, not just the four sent. Every block must be even, lie in
    // 256..1790, and differ from every other block, as the set size of 10 confirms.
    for (uint16_t b : expected) {
        EXPECT_EQ(b % 2, 0);
        EXPECT_GE(b, 256);
        EXPECT_LE(b, 1790);
    }
    EXPECT_EQ(std::set<uint16_t>(std::begin(expected), std::end(expected)).size(), 10u);
}

class NandSweepCheckTest : public FlashInterfaceTest {
protected:
    // Writes a 16384-byte pattern file into DAT under the temp work dir and sets 1000 loops, 10
    // blocks and a threshold of 20. All four program-wide io delays are set to 0x08080008, so a
    // test can see whether the sweep wrote there.
    NandSweepCheckTest() {
        std::filesystem::create_directories(dir / "DAT");
        testsupport::WriteFile(dir / "DAT" / "Pattern.bin", std::string(16384, 'P'));
        AP_INIState.bEnNandSweep = 1;
        AP_INIState.dwNandSweepLoop = 1000;
        AP_INIState.dwNandSweepBLK = 10;
        AP_INIState.ucNandSweepThreshold = 20;
        for (int i = 0; i < 4; ++i)
            AP_FwSet.timing_setting_after_setfeature[1].dnphy_io_delay[i] = 0x08080008;
    }
    // dir is declared before work, so the temp directory exists before it becomes the working
    // directory. Destruction runs in reverse, so the working directory is restored before the temp
    // directory goes away.
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work{dir.path()};
};

TEST_F(NandSweepCheckTest, ErrorBitsEqualToTheThresholdPassOneMoreFails) {
    sim::SimDiagnostics diag;
    // In each pair, the first value is error bits and the second is error count. 12 + 8 = 20
    // equals the threshold, so the run passes. Raising the second slot to 9 makes 21, which fails.
    diag.loopErrors[{0, 1}] = {12, 3};
    diag.loopErrors[{1, 0}] = {8, 2};
    auto d = Gdp(kSata, diag);
    EXPECT_TRUE(RunTest(kSata));
    EXPECT_EQ(detail, 0);
    EXPECT_TRUE(Logged("dwTotalErrorBit = 20  \n"));

    diag.loopErrors[{1, 0}] = {9, 2};
    d->SetDiagnostics(diag);
    EXPECT_FALSE(RunTest(kSata));
    EXPECT_EQ(detail, kFlashDetailSweepThreshold);
    // Word 0 holds the loop count, 1000. Per-slot words are indexed by channel * 8 + bank:
    // ch0/bank1 is index 1 with 12 bits, and ch1/bank0 is index 8 with count 2. The maximum is 12
    // bits at channel 0, bank 1.
    EXPECT_EQ(Word(buf, 0), 1000u);
    EXPECT_EQ(Word(buf, 4 * (kLoopWordErrorBits + 1)), 12u);
    EXPECT_EQ(Word(buf, 4 * (kLoopWordErrorCount + 8)), 2u);
    EXPECT_EQ(Word(buf, 4 * kLoopWordTotalBits), 21u);
    EXPECT_EQ(buf[268], 0);
    EXPECT_EQ(Word(buf, kLoopMaxBitsOffset), 12u);
    EXPECT_EQ(buf[kLoopMaxChannelOffset], 0);
    EXPECT_EQ(buf[kLoopMaxBankOffset], 1);
}

TEST_F(NandSweepCheckTest, MissingPatternFails) {
    std::filesystem::remove(dir / "DAT" / "Pattern.bin");
    auto d = Gdp(kSata);
    EXPECT_FALSE(RunTest(kSata));
    EXPECT_TRUE(Logged("Read File fail \n"));
    // A missing pattern file ends the item before any 0x4E command reaches the drive.
    EXPECT_EQ(Commands(*d, 0x4E), 0);
}

TEST_F(NandSweepCheckTest, PatternLoopPollEndsOnTheStopFlag) {
    auto d = Gdp(kSata);
    // With the program hanging, the loop can only end through the stop flag. The hook requests the
    // stop on the 100th "VC GDP_GetReturn" log line, and exactly 100 polls show the flag is
    // checked between polls.
    d->SetProgramHang(true);
    platform::PortThreadScope bound(kSata);
    int polls = 0;
    onLog = [&](std::string_view s) {
        if (s.find("VC GDP_GetReturn") != std::string_view::npos && ++polls == 100)
            platform::RequestPortStop(kSata);
    };
    EXPECT_FALSE(RunTest(kSata));
    EXPECT_EQ(polls, 100);
    EXPECT_TRUE(Logged("pattern loop: poll ended (stop requested)"));
}

TEST_F(NandSweepCheckTest, DqsSweepSetsOnlyThisPortsIoDelays) {
    AP_INIState.EnNandSweepMP = 1;
    AP_INIState.bToolMode = 1;
    sim::SimDiagnostics diag;
    diag.bestDqsi = {0x0A, 0x0B, 0x0C, 0x0D};
    diag.bestDqso = {0x01, 0x02, 0x03, 0x04};
    Gdp(kSata, diag);
    EXPECT_TRUE(RunTest(kSata));
    // The best DQSO replaces the top byte and the best DQSI replaces the low byte, while the
    // middle bytes of 0x08080008 are kept. Lane 0 gives 01 08 00 0A, and lane 3 gives 04 08 00 0D.
    EXPECT_EQ(IoDelay(kSata, 0), 0x0108000Au);
    EXPECT_EQ(IoDelay(kSata, 3), 0x0408000Du);
    EXPECT_TRUE(Logged("dnphy_io_delay[3] : 0x0408000D\n"));
    EXPECT_TRUE(Logged("CH0 Safe DQSO : 0x02 ~ 0x0E\n"));
    // The program-wide set and the other ports keep theirs.
    const uint32_t programWide = AP_FwSet.timing_setting_after_setfeature[1].dnphy_io_delay[0];
    EXPECT_EQ(programWide, 0x08080008u);
    EXPECT_EQ(IoDelay(kBridge, 0), 0x08080008u);
}

TEST_F(NandSweepCheckTest, SafeWindowOfSevenFailsWithDetailZero) {
    AP_INIState.EnNandSweepMP = 1;
    AP_INIState.bToolMode = 1;
    sim::SimDiagnostics diag;
    // Channel 2's safe DQSO range 0x04..0x0B spans seven steps. The item fails with detail 0,
    // sends no 0x4E command and leaves the port's swept flag clear.
    diag.safeDqso[2] = {0x04, 0x0B};
    auto d = Gdp(kSata, diag);
    EXPECT_FALSE(RunTest(kSata));
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(Commands(*d, 0x4E), 0);
    EXPECT_EQ(AP_Instance[kSata].bSweptIoDelay, 0);
}

TEST_F(NandSweepCheckTest, GarbageSweepAndLoopResultsAreGradedNotTrusted) {
    AP_INIState.EnNandSweepMP = 1;
    AP_INIState.bToolMode = 1;
    for (uint8_t opcode : {0x42, 0x4F}) {
        SCOPED_TRACE(opcode);
        // Each opcode gets a fresh drive, so only one command returns noise per pass.
        FaultOn(*Gdp(kSata), opcode, sim::FaultAction::Garbage);
        // Noise gives narrow windows or error bits far over the threshold.
        EXPECT_FALSE(RunTest(kSata));
    }
}

TEST_F(NandSweepCheckTest, BridgePathSweepCommandsFail) {
    // The loop commands exist only on SATA ports.
    Gdp(kBridge);
    EXPECT_FALSE(RunTest(kBridge));
    // On the bridge port, the sweep commands fail as commands, so the detail is
    // kFlashDetailCommand, not a threshold or window result.
    EXPECT_EQ(detail, kFlashDetailCommand);
}

} // namespace

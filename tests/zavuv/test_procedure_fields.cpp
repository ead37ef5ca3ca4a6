// What the test procedures send, as the simulated controller received it: the two test
// buffers of the bus test, the pattern loop's block, mode, count and pattern, the NAND
// sweep's parameter and pattern, the M26/N28 block, the per-channel page read and the system
// firmware's read of an odd physical block.
#include "procs_fixture.h"
#include "support/temp_dir.h"
#include "zavuv/controller_ops.h"
#include "zavuv/controller_tests.h"
#include "zavuv/flash_interface_test.h"
#include "zavuv/flash_module_check.h"
#include "zavuv/page_ops.h"

namespace {

using namespace procs_test;

uint16_t Word16(const std::vector<uint8_t>& b, std::size_t word) {
    return static_cast<uint16_t>(b[2 * word] | (b[2 * word + 1] << 8));
}

class ProcedureFieldsTest : public ProcsTest {};

TEST_F(ProcedureFieldsTest, BusTestFillsBothTestBuffers) {
    auto d = Gdp(kSata);
    std::vector<uint8_t> buf(kTestBufferBytes);
    ASSERT_TRUE(VP_PROC_BusInterfaceTest(kSata, buf));
    // The last of the ten passes (seed 0x1000 + 11 x 9) stays in each buffer.
    for (uint8_t selector : {0, 1}) {
        const std::vector<uint8_t> held = d->TestBuffer(selector);
        for (std::size_t w : {0u, 512u, 16383u})
            EXPECT_EQ(Word16(held, w), static_cast<uint16_t>(0x1063 + w)) << int(selector) << " word " << w;
    }
}

TEST_F(ProcedureFieldsTest, FlashInterfaceTestSendsItsParametersAndPattern) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work{dir.path()};
    std::filesystem::create_directories(dir / "DAT");
    std::string pattern(16384, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>(i * 31 + i / 512);
    testsupport::WriteFile(dir / "DAT" / "Pattern.bin", pattern);
    AP_INIState.bCheckSectorBuf = 1;
    AP_INIState.bCheckNandReset = 1;
    AP_INIState.bEnNandSweep = 1;
    AP_INIState.EnNandSweepMP = 1;
    AP_INIState.bToolMode = 1;
    AP_INIState.dwNandSweepLoop = 777;
    AP_INIState.dwNandSweepBLK = 12;
    AP_INIState.ucNandSweepThreshold = 20;
    auto d = Gdp(kSata);
    std::vector<uint8_t> buf(128 * 1024, 0);
    uint8_t detail = 0xEE, code = 0;
    ASSERT_TRUE(VP_PROC_FlashInterfaceTest(kSata, buf, &detail, &code, 0));
    const sim::SimReceived r = d->Received();
    EXPECT_EQ(r.diagnosticValue.at(1), 602);
    EXPECT_EQ(r.diagnosticValue.at(2), 602);
    EXPECT_EQ(r.sweepParameter, 1);
    EXPECT_EQ(std::string(r.sweepPattern.begin(), r.sweepPattern.end()), pattern);
    EXPECT_EQ(r.loopBlock, 12);
    EXPECT_EQ(r.loopValue, 0);
    EXPECT_EQ(r.loopCount, 777u);
    EXPECT_EQ(r.loopMode, 3);
    EXPECT_EQ(std::string(r.loopPattern.begin(), r.loopPattern.end()), pattern);
}

TEST_F(ProcedureFieldsTest, ModuleCheckSendsTheM26N28Block) {
    AP_INIState.bToolMode = 1;
    AP_INIState.bCheckM26N28 = 1;
    AP_INIState.wCheckM26N28AssignBLK = 0x2A;
    auto d = Gdp(kSata);
    std::vector<uint8_t> buf(128 * 1024, 0);
    EXPECT_TRUE(VP_PROC_CheckFlashModule(kSata, buf));
    EXPECT_EQ(d->Received().m26n28Block, 0x2A);
}

TEST_F(ProcedureFieldsTest, PerChannelReadAndOddBlockSystemRead) {
    sim::SimDriveConfig cfg;
    cfg.mode = sim::ControllerMode::Gdp;
    cfg.vendorTunnelEnabled = true;
    cfg.factoryBadPerMille = 0;
    AP_Flash.ucSectorPerPage = 32;
    auto d = AttachSata(cfg);
    std::vector<uint8_t> page(16384);
    std::fill(page.begin(), page.end(), uint8_t{0x5C});
    ASSERT_TRUE(d->WritePage({1, 0, 4, 3}, page));
    // One channel's page lands at the start of the buffer.
    std::vector<uint8_t> buf(2 * 16384, 0xEE);
    ASSERT_TRUE(VA_ReadPageCh(kSata, 1, 0, 4, 3, 0, 0, buf, 32, 0));
    EXPECT_EQ(buf[0], 0x5C);
    EXPECT_EQ(buf[16383], 0x5C);
    EXPECT_EQ(buf[16384], 0xEE);

    // Under the system firmware: physical block 7 is plane 1 of block unit 3 (two planes);
    // block 6, its even neighbour, holds other data.
    d->SetMode(sim::ControllerMode::SystemFw);
    d->SetVendorTunnel(true);
    std::fill(page.begin(), page.end(), uint8_t{0x61});
    ASSERT_TRUE(d->WritePage({1, 0, 6, 2}, page));
    std::fill(page.begin(), page.end(), uint8_t{0x71});
    ASSERT_TRUE(d->WritePage({1, 0, 7, 2}, page));
    std::vector<uint8_t> sys(kSysPageBufferBytes, 0xEE);
    ASSERT_TRUE(VA_SysReadPage(kSata, 1, 0, 3, 7, 2, 0, 0, sys, 32));
    EXPECT_EQ(sys[16384], 0x71);
    EXPECT_EQ(sys[0], 0x00);
}

} // namespace

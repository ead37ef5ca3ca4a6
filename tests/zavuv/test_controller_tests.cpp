// The bus interface and DRAM test items and the small procedure wrappers, end to end on the
// simulated drive: the DRAM set-up sector byte by byte, the guard of a zero DM ratio, a DRAM
// fault, the SATA-only DRAM commands on a bridge path, and the sweep result the NAND sweep
// procedure leaves.
#include "procs_fixture.h"
#include "sim/sim_faults.h"
#include "support/temp_dir.h"
#include "zavuv/controller_ops.h"
#include "zavuv/controller_tests.h"
#include "zavuv/proc_wrappers.h"

#include <algorithm>

namespace {

using namespace procs_test;

class ControllerTestsTest : public ProcsTest {
protected:
    ControllerTestsTest() {
        AP_INIState.bDramProfile = 0x11;
        AP_INIState.bDRAM_LPD_TYPE = 1;
        AP_INIState.bDRAM_BURST_TYPE = 2;
        AP_INIState.bDRAM_ENV_TYPE = 3;
        AP_INIState.bDRAM_DM_RATIO = 4;
        AP_INIState.bDRAM_SYNC_TYPE = 5;
        AP_INIState.bDRAM_DEN_SIZE = 6;
        AP_INIState.bDRAM_DQ_WIDTH = 7;
        AP_INIState.bDRAM_CSB_NUM = 8;
        AP_INIState.bDRAM_INIT_TIME = 9;
        AP_INIState.bDRAM_ODT_SET = 10;
        AP_INIState.bDRAM_RTT_SET = 11;
        AP_INIState.bDRAM_ODI_SET = 12;
        AP_INIState.dwDRAM_PARA_TYPE = 0x01020304;
        AP_INIState.dwDRAM_MCLK_FREQ = 1601;
    }
    uint8_t reply[512] = {};
    uint8_t out = 0xEE;
};

TEST_F(ControllerTestsTest, DramSetupSectorLayout) {
    auto d = Gdp(kSata);
    EXPECT_TRUE(VP_PROC_DramInterfaceTest(kSata, reply, &out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(Logged("Dram Diagnostic OK! \n"));
    const std::vector<uint8_t> s = d->LastDramSetup();
    ASSERT_EQ(s.size(), 512u);
    // 1601 MHz / 4 = 400 (integer division).
    const std::vector<uint8_t> head = {0x11, 1, 2, 3, 4,    5,    6, 7, 8,   9,    10, 11, 12,
                                       0x04, 3, 2, 1, 0x41, 0x06, 0, 0, 144, 0x01, 0,  0};
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 25), head);
    EXPECT_TRUE(std::all_of(s.begin() + 25, s.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(ControllerTestsTest, DramFailures) {
    // A zero DM ratio: nothing is sent.
    auto d = Gdp(kSata);
    AP_INIState.bDRAM_DM_RATIO = 0;
    EXPECT_FALSE(VP_PROC_DramInterfaceTest(kSata, reply, &out));
    EXPECT_EQ(Commands(*d, 0x3D), 0);
    EXPECT_EQ(Commands(*d, 0x25), 0);
    EXPECT_TRUE(Logged("Dram Diagnostic Fail! \n"));

    // A DRAM fault fails the diagnostic command.
    AP_INIState.bDRAM_DM_RATIO = 2;
    sim::SimDiagnostics diag;
    diag.dramFault = true;
    d->SetDiagnostics(diag);
    log.clear();
    EXPECT_FALSE(VP_PROC_DramInterfaceTest(kSata, reply, &out));
    EXPECT_TRUE(Logged("FAILED(VA DramDiagnostic)\r\n"));
    EXPECT_TRUE(Logged("Dram Diagnostic Fail! \n"));

    // The set-up command exists only on SATA ports: a bridge path is not sent it.
    auto b = Gdp(kBridge);
    log.clear();
    EXPECT_FALSE(VP_PROC_DramInterfaceTest(kBridge, reply, &out));
    EXPECT_TRUE(Logged("Dram Test not sent: bridge type"));
    EXPECT_EQ(Commands(*b, 0x25), 0);
}

TEST_F(ControllerTestsTest, BusInterfaceTestUsesBothBuffers) {
    std::vector<uint8_t> buf(kTestBufferBytes);
    for (uint8_t port : {kSata, kBridge}) {
        auto d = Gdp(port);
        EXPECT_TRUE(VP_PROC_BusInterfaceTest(port, buf)) << int(port);
        // Ten passes of write and verify per buffer.
        EXPECT_EQ(Commands(*d, 0x24), 20);
    }
    // The first buffer passes, the second reads back garbage.
    FaultOn(*sata, 0x23, sim::FaultAction::Garbage, 10);
    EXPECT_FALSE(VP_PROC_BusInterfaceTest(kSata, buf));
}

TEST_F(ControllerTestsTest, NandSweepLeavesTheSweepResult) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work{dir.path()};
    std::filesystem::create_directories(dir / "DAT");
    testsupport::WriteFile(dir / "DAT" / "Pattern.bin", std::string(100, 'P'));
    sim::SimDiagnostics diag;
    diag.sweepInterface = 3;
    diag.bestDqsi = {1, 2, 3, 4};
    diag.bestDqso = {5, 6, 7, 8};
    diag.safeDqsi[1] = {0x10, 0x20};
    diag.safeDqso[3] = {0x30, 0x40};
    auto d = Gdp(kSata, diag);
    std::vector<uint8_t> buf(16384, 0);
    EXPECT_TRUE(VP_PROC_NandSweep(kSata, buf, 1));
    EXPECT_EQ(Commands(*d, 0x11), 1); // GDP already ran: only its init block
    const std::vector<uint8_t> head(buf.begin(), buf.begin() + 25);
    EXPECT_EQ(head, (std::vector<uint8_t>{3, 1,  2, 3,  4, 5,  6, 7,  8, 2,  14,   0x10, 0x20,
                                          2, 14, 2, 14, 2, 14, 2, 14, 2, 14, 0x30, 0x40}));
    EXPECT_TRUE(Logged("######### - [3]VP_PROC_NandSweep\n"));
}

TEST_F(ControllerTestsTest, NandSweepPadsAShortPatternWithZeros) {
    // A 100-byte pattern in a buffer that held other bytes: the drive gets the pattern, then zeros.
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work{dir.path()};
    std::filesystem::create_directories(dir / "DAT");
    testsupport::WriteFile(dir / "DAT" / "Pattern.bin", std::string(100, 'P'));
    auto d = Gdp(kSata);
    std::vector<uint8_t> buf(16384, 0xAB);
    EXPECT_TRUE(VP_PROC_NandSweep(kSata, buf, 1));
    bool seen = false;
    for (const auto& e : d->Transcript()) {
        if (!e.hasVendor || e.vendorOpcode != 0x41 || e.outHead.size() < 512 || e.outHead[0] != 'P')
            continue;
        seen = true;
        EXPECT_EQ(std::count(e.outHead.begin(), e.outHead.begin() + 100, 'P'), 100);
        EXPECT_EQ(std::count(e.outHead.begin() + 100, e.outHead.end(), 0), 412);
    }
    EXPECT_TRUE(seen);
}

TEST_F(ControllerTestsTest, SortStatusLogsTheHeadOfTheBlockEitherWay) {
    auto d = Gdp(kSata);
    d->SetMode(sim::ControllerMode::RdtSort);
    d->SetVendorTunnel(true);
    std::vector<uint8_t> buf(32 * 512, 0x5A);
    EXPECT_TRUE(VP_PROC_SORT_STATUS(kSata, buf));
    EXPECT_TRUE(Logged("00000000 - 00,00,00,00,00,00,00,00 \n"));
    auto b = Gdp(kBridge);
    std::fill(buf.begin(), buf.end(), 0x5A);
    // The status block command exists only on SATA ports.
    EXPECT_FALSE(VP_PROC_SORT_STATUS(kBridge, buf));
    EXPECT_TRUE(Logged("00000000 - 5A,5A,5A,5A,5A,5A,5A,5A \n"));
}

} // namespace

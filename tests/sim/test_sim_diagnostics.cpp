// What the diagnostic program reports, byte by byte on the wire: the flash-module record of a
// board with a dead and a stray CE, the error block a failed diagnostic leaves and that a read
// empties, tProg times of the measured block, and dead CEs named in a scenario file.
#include "sim/sim_scenario.h"
#include "sim_test_support.h"

using namespace simtest;
using sim::ControllerMode;

namespace {

class DiagnosticsTest : public SimTest {
protected:
    std::shared_ptr<sim::SimDrive> Drive(const sim::SimDiagnostics& diag) {
        sim::SimDriveConfig cfg;
        cfg.front = sim::FrontEnd::VendorBridge;
        cfg.bridgeType = 10;
        cfg.mode = ControllerMode::Gdp;
        cfg.diagnostics = diag;
        return bus.Attach("d", cfg);
    }
    std::vector<uint8_t> Read(std::vector<uint8_t> block, uint32_t sectors = 1) {
        block.insert(block.begin(), {0xFF, 0x04});
        Reply r = BridgeVendor(path, block, XferDir::In, sectors);
        EXPECT_TRUE(r.Good());
        return r.data;
    }
    const std::string path = "sim:d";
};

TEST_F(DiagnosticsTest, FlashModuleRecordLayout) {
    sim::SimDiagnostics diag;
    diag.deadCe = {{1, 0}};
    diag.extraCe = {{3, 7}};
    Drive(diag);
    const std::vector<uint8_t> r = Read({0x05});
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 6),
              (std::vector<uint8_t>{0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72}));
    EXPECT_EQ(r[7], 2); // channels
    EXPECT_EQ(r[8], 2); // CEs per channel
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 10, r.begin() + 22),
              (std::vector<uint8_t>{0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0xFF, 0xFF}));
    // UNIC at 22 + CE x 4 + channel.
    EXPECT_EQ(r[22 + 0 * 4 + 0], 0xFF);
    EXPECT_EQ(r[22 + 0 * 4 + 1], 1); // the dead CE
    EXPECT_EQ(r[22 + 1 * 4 + 1], 0xFF);
    EXPECT_EQ(r[22 + 7 * 4 + 3], 0xFF); // the stray CE
    EXPECT_EQ(r[22 + 2 * 4 + 0], 1);
    // (CE, channel) pairs in channel order, then 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 64, r.begin() + 74),
              (std::vector<uint8_t>{0, 0, 1, 0, 1, 1, 7, 3, 0xFF, 0xFF}));
    // IDs of the answering CEs at 128 + (channel x 8 + CE) x 7.
    EXPECT_EQ(r[128 + (1 * 8 + 1) * 7], 0x98);
    EXPECT_EQ(r[128 + (1 * 8 + 0) * 7], 0);
    // The dead CE reads a zero ID.
    EXPECT_EQ(Read({0x88, 1, 0})[0], 0);
    EXPECT_EQ(Read({0x88, 1, 1})[0], 0x98);
}

TEST_F(DiagnosticsTest, FailedDiagnosticLeavesItsRecordUntilTheBlockIsRead) {
    sim::SimDiagnostics diag;
    diag.diagnosticFailures[2] = {0x42, 1, {1, 0}};
    Drive(diag);
    std::vector<uint8_t> r = Read({0x21, 2});
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 0x42);
    EXPECT_EQ(Read({0x21, 2})[0], 0); // one failing run only
    r = Read({0x06}, 4);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 32, r.begin() + 35), (std::vector<uint8_t>{16, 1, 0}));
    EXPECT_EQ(Read({0x06}, 4)[0], 0);
}

TEST_F(DiagnosticsTest, ProgramTimeOfTheMeasuredBlock) {
    sim::SimDiagnostics diag;
    diag.programTimeOf[{1, 0, 0x0105}] = 333;
    auto d = Drive(diag);
    d->SetProgramBusyPolls(0);
    Read({0x43, 1, 0, 0x01, 0x05});
    Read({0x00});
    const std::vector<uint8_t> r = Read({0x44});
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 6), (std::vector<uint8_t>{0x90, 0x01, 0x4D, 0x01, 6, 0}));
}

TEST(DiagnosticsScenario, DeadCesFromTheDriveSection) {
    std::string error;
    auto s = sim::LoadScenario("[root r]\nports = 1\n[drive a]\non = r:1\ndead-ce = 1:1 0:3\n", error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->Drive("a")->Diagnostics().deadCe, (std::vector<sim::SimCe>{{1, 1}, {0, 3}}));
    EXPECT_FALSE(sim::LoadScenario("[root r]\nports = 1\n[drive a]\non = r:1\ndead-ce = 1\n", error));
    EXPECT_EQ(error, "line 5: dead-ce takes CHANNEL:CE pairs");
}

} // namespace

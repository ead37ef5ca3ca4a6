// What the diagnostic program reports, byte by byte on the wire: the flash-module record of a
// board with a dead and a stray CE, the error block a failed diagnostic leaves and that a read
// empties, tProg times of the measured block, and dead CEs named in a scenario file.
#include "sim/sim_scenario.h"
#include "sim_test_support.h"

#include <cstdio>
#include <set>
#include <utility>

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
    std::vector<uint8_t> r = Read({0x21, 2, 0x02, 0x5A}); // parameter 602
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 0x42);
    EXPECT_EQ(Read({0x21, 2, 0x02, 0x5A})[0], 0); // one failing run only
    r = Read({0x06}, 4);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 32, r.begin() + 35), (std::vector<uint8_t>{16, 1, 0}));
    EXPECT_EQ(Read({0x06}, 4)[0], 0);
}

// Fields a controller does not take fail the command (invalid field) with a line in the
// drive's log; the same command with the field right succeeds.
TEST_F(DiagnosticsTest, CommandsWithFieldsTheControllerDoesNotTakeAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bad, good;
        uint32_t sectors;
        XferDir dir = XferDir::In;
    } cases[] = {
        {"sector-buffer diagnostic not with 602", {0x21, 1, 0x02, 0x59}, {0x21, 1, 0x02, 0x5A}, 1},
        {"NAND-reset diagnostic not with 602", {0x21, 2, 0, 0}, {0x21, 2, 0x02, 0x5A}, 1},
        {"flash ID first option byte", {0x88, 0, 0, 2, 0}, {0x88, 0, 0, 1, 0}, 1},
        {"flash ID SDML form from a host set for it, on a part without it", {0x88, 0, 0, 0, 1}, {0x88, 0, 0, 0, 0}, 1},
        {"flash ID change to the one-LUN ID on a part without SDML", {0x88, 0, 0, 0, 2}, {0x88, 0, 0, 0, 0}, 1},
        {"memory type", {0x86, 0, 0xD0, 0x08, 0, 0}, {0x86, 3, 0, 0, 0, 0}, 1},
        {"memory type 3 on a write", {0x87, 3, 0, 0, 0, 0}, {0x87, 1, 0, 0, 0, 0}, 1, XferDir::Out},
        {"test buffer selector", {0x23, 2, 0xD0, 0x08, 0, 0}, {0x23, 1, 0xD0, 0x08, 0, 0}, 1},
        {"second test buffer outside its range", {0x23, 1, 0xE0, 0, 0, 0}, {0x23, 0, 0xE0, 0, 0, 0}, 1},
        {"M26/N28 block outside the die", {0x52, 0, 128}, {0x52, 0, 127}, 1},
    };
    auto d = Drive({});
    auto send = [&](std::vector<uint8_t> block, const Case& c) {
        block.insert(block.begin(), {0xFF, 0x04});
        return BridgeVendor(path, block, c.dir, c.sectors, std::vector<uint8_t>(c.dir == XferDir::Out ? 512 : 0));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t lines = d->Log().size();
        EXPECT_FALSE(send(c.bad, c).Good());
        ASSERT_EQ(d->Log().size(), lines + 1);
        char head[32];
        std::snprintf(head, sizeof head, "opcode 0x%02X refused: ", c.bad[0]);
        EXPECT_EQ(d->Log().back().rfind(head, 0), 0u) << d->Log().back();
        EXPECT_TRUE(send(c.good, c).Good());
    }
    EXPECT_EQ(d->Received().diagnosticValue.at(1), 602);
    EXPECT_EQ(d->Received().m26n28Block, 127);
    // Every flash-ID option pair is kept, the refused ones too.
    using Options = std::set<std::pair<uint8_t, uint8_t>>;
    EXPECT_EQ(d->Received().flashIdOptions, (Options{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {2, 0}}));
}

// A part that reads its ID in the SDML form takes the host's EnSDML options (1, and 2 for the
// change to the one-LUN ID) and refuses the plain read.
TEST_F(DiagnosticsTest, SdmlPartTakesOnlyTheSdmlIdForms) {
    sim::SimDriveConfig cfg;
    cfg.front = sim::FrontEnd::VendorBridge;
    cfg.bridgeType = 10;
    cfg.mode = ControllerMode::Gdp;
    cfg.geometry.sdml = true;
    auto d = bus.Attach("d", cfg);
    EXPECT_EQ(Read({0x88, 1, 1, 0, 1})[0], 0x98);
    EXPECT_EQ(Read({0x88, 1, 1, 1, 2})[0], 0x98);
    EXPECT_FALSE(BridgeVendor(path, {0xFF, 0x04, 0x88, 1, 1, 0, 0}, XferDir::In, 1).Good());
    EXPECT_EQ(d->Log().back(), "opcode 0x88 refused: flash ID options 0,0 for an SDML part");
}

// The two test buffers are apart: what selector 1 holds is not controller memory.
TEST_F(DiagnosticsTest, TestBufferSelectorsAreKeptApart) {
    auto d = Drive({});
    std::vector<uint8_t> one(512, 0x11), zero(512, 0x22);
    ASSERT_TRUE(BridgeVendor(path, {0xFF, 0x04, 0x24, 1, 0xD0, 0x08, 0, 0}, XferDir::Out, 1, one).Good());
    ASSERT_TRUE(BridgeVendor(path, {0xFF, 0x04, 0x24, 0, 0xD0, 0x08, 0, 0}, XferDir::Out, 1, zero).Good());
    EXPECT_EQ(Read({0x23, 1, 0xD0, 0x08, 0, 0})[0], 0x11);
    EXPECT_EQ(Read({0x23, 0, 0xD0, 0x08, 0, 0})[0], 0x22);
    EXPECT_EQ(d->TestBuffer(1)[511], 0x11);
    EXPECT_EQ(d->TestBuffer(0)[511], 0x22);
    EXPECT_EQ(d->TestBuffer(1)[512], 0);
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

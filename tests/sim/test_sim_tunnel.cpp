// The SATA tunnel: command phase at LBA 0x1234FF, data phase at 0x1234<opcode>, and the
// SET FEATURES switch that opens and closes it.
#include "sim_test_support.h"

using namespace simtest;
using sim::ControllerMode;

namespace {

class TunnelTest : public SimTest {
protected:
    std::shared_ptr<sim::SimDrive> Drive(ControllerMode mode) {
        sim::SimDriveConfig cfg;
        cfg.front = sim::FrontEnd::SataBridge;
        cfg.mode = mode;
        return bus.Attach("d0", cfg);
    }
    const std::string path = "sim:d0";
};

TEST_F(TunnelTest, CommandAndDataPhaseAsOnTheWire) {
    auto d = Drive(ControllerMode::Gdp);
    ASSERT_TRUE(SetFeatures(path, 0xDA, 0x41).Good());
    EXPECT_TRUE(d->VendorTunnelEnabled());
    d->ClearTranscript();

    // 0x4D (RDT/SORT status) reads 32 sectors: one command sector, then 16,384 bytes.
    Reply r = Tunnel(path, CommandSector(0x4D), XferDir::In, 32);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.transferred, 16384u);

    const auto t = d->Transcript();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].dir, XferDir::Out);
    EXPECT_EQ(t[0].length, 512u);
    EXPECT_TRUE(t[0].hasLba);
    EXPECT_EQ(t[0].lba, 0x1234FFu);
    EXPECT_EQ(t[0].ataCommand, 0x88);
    EXPECT_TRUE(t[0].hasVendor);
    EXPECT_EQ(t[0].vendorOpcode, 0x4D);
    ASSERT_GE(t[0].outHead.size(), 3u);
    EXPECT_EQ(t[0].outHead[0], 0xFF);
    EXPECT_EQ(t[0].outHead[1], 0xE5);
    EXPECT_EQ(t[1].dir, XferDir::In);
    EXPECT_EQ(t[1].length, 16384u);
    EXPECT_EQ(t[1].lba, 0x12344Du);
    EXPECT_EQ(t[1].ataCommand, 0x86);
    EXPECT_EQ(t[1].sectors, 32u);
}

TEST_F(TunnelTest, EveryTransferModeReachesTheController) {
    auto d = Drive(ControllerMode::Gdp);
    d->SetVendorTunnel(true);
    for (uint8_t mode : {0, 1, 2}) {
        Reply r = Tunnel(path, CommandSector(0x00), XferDir::In, 1, {}, mode);
        ASSERT_TRUE(r.Good()) << "mode " << int(mode);
        EXPECT_EQ(r.data[0], 0xE5) << "mode " << int(mode);
    }
}

TEST_F(TunnelTest, CommandWithoutDataIsOneTransfer) {
    auto d = Drive(ControllerMode::Loader);
    d->SetVendorTunnel(true);
    d->ClearTranscript();
    // Erase block 3 of channel 0, bank 0.
    ASSERT_TRUE(Tunnel(path, CommandSector(0x8B, {{6, 3}})).Good());
    EXPECT_EQ(d->RequestCount(), 1u);
}

TEST_F(TunnelTest, SectorCountZeroCarries256Sectors) {
    auto d = Drive(ControllerMode::Gdp);
    d->SetVendorTunnel(true);
    // 256 sectors of controller RAM read back: sector-count byte 0, 131,072 bytes.
    std::vector<uint8_t> image(131072);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    d->WriteRam(0x1000, image);
    Reply r = Tunnel(path, CommandSector(0x86, {{3, 1}, {6, 0x10}}), XferDir::In, 256);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.data, image);
    EXPECT_EQ(d->Transcript().back().cdb[4], 0);
}

TEST_F(TunnelTest, ClosedTunnelLeavesOrdinarySectors) {
    auto d = Drive(ControllerMode::SystemFw);
    ASSERT_FALSE(d->VendorTunnelEnabled());
    // With the tunnel closed, WRITE/READ DMA at 0x1234FF are plain user sectors.
    std::vector<uint8_t> sector = CommandSector(0x02);
    Reply w = Send(path, {0xA1, 0x16, 0x06, 0, 1, 0xFF, 0x34, 0x12, 0xE0, 0xCA, 0, 0}, XferDir::Out, sector);
    ASSERT_TRUE(w.Good());
    EXPECT_EQ(d->ReadSectors(0x1234FF, 1), sector);
    // The controller's own transfer commands are refused while it is closed.
    EXPECT_FALSE(SendCdb(path, TunnelCdb(true, 2, 1, 0xFF), XferDir::Out, sector).Good());

    ASSERT_TRUE(SetFeatures(path, 0xDA, 0x41).Good());
    EXPECT_TRUE(d->VendorTunnelEnabled());
    ASSERT_TRUE(SetFeatures(path, 0xDA, 0x46).Good());
    EXPECT_FALSE(d->VendorTunnelEnabled());
    EXPECT_FALSE(SetFeatures(path, 0xDA, 0x42).Good()); // neither enable nor disable
}

TEST_F(TunnelTest, OpcodeTheRunningFirmwareDoesNotKnowFails) {
    auto d = Drive(ControllerMode::Loader);
    d->SetVendorTunnel(true);
    // GetReturn (0x00) belongs to GDP, not to the loader.
    Reply r = Tunnel(path, CommandSector(0x00), XferDir::In, 1);
    EXPECT_EQ(r.scsiStatus, 2);
    EXPECT_EQ(d->RequestCount(), 1u); // the data phase never ran
    // 0x44 is a bridge-path opcode under GDP; on a SATA port the firmware answers 0x51.
    d->SetMode(ControllerMode::Gdp);
    d->SetVendorTunnel(true);
    EXPECT_FALSE(Tunnel(path, CommandSector(0x44), XferDir::In, 1).Good());
    EXPECT_TRUE(Tunnel(path, CommandSector(0x51), XferDir::In, 1).Good());
}

TEST_F(TunnelTest, DataPhaseNeedsItsCommandPhase) {
    auto d = Drive(ControllerMode::Gdp);
    d->SetVendorTunnel(true);
    // A data phase with no command, or for another opcode, is refused.
    EXPECT_FALSE(SendCdb(path, TunnelCdb(false, 2, 1, 0x00), XferDir::In, {}, 512).Good());
    ASSERT_TRUE(SendCdb(path, TunnelCdb(true, 2, 1, 0xFF), XferDir::Out, CommandSector(0x00)).Good());
    EXPECT_FALSE(SendCdb(path, TunnelCdb(false, 2, 1, 0x06), XferDir::In, {}, 512).Good());
    // A command sector without the SATA signature is refused.
    auto bad = CommandSector(0x00);
    bad[1] = 0x04;
    EXPECT_FALSE(SendCdb(path, TunnelCdb(true, 2, 1, 0xFF), XferDir::Out, bad).Good());
}

TEST_F(TunnelTest, ReplySectorAtCommandAddress) {
    auto d = Drive(ControllerMode::SystemFw);
    d->SetVendorTunnel(true);
    Reply r = SendCdb(path, TunnelCdb(false, 2, 1, 0xFF), XferDir::In, {}, 512);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.data[0], 0xE5);
    EXPECT_EQ(r.data[1], 'Z');
    EXPECT_EQ(r.data[2], 'Q');
}

TEST_F(TunnelTest, TransferLengthMustMatchTheCdb) {
    auto d = Drive(ControllerMode::Gdp);
    d->SetVendorTunnel(true);
    // Sector count 2 but only 512 bytes set up: the bridge refuses the request.
    Reply r = SendCdb(path, TunnelCdb(true, 2, 2, 0xFF), XferDir::Out, CommandSector(0x00));
    EXPECT_EQ(r.scsiStatus, 2);
    EXPECT_EQ(r.senseKey, 0x05);
    // UDMA protocol with a PIO command is refused as well.
    auto cdb = TunnelCdb(true, 2, 1, 0xFF);
    cdb[9] = 0x30;
    EXPECT_EQ(SendCdb(path, cdb, XferDir::Out, CommandSector(0x00)).senseKey, 0x05);
}

} // namespace

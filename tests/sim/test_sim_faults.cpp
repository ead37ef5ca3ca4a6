// Injected faults: no answer, failing command, failing read with sense, short reply,
// vanishing (now and after N requests), garbage, hang and time-out on the device clock.
#include "sim_test_support.h"

#include <cerrno>

using namespace simtest;
using sim::ControllerMode;
using sim::FaultAction;
using sim::FaultMatchKind;
using sim::FaultRule;

namespace {

class FaultTest : public SimTest {
protected:
    void SetUp() override {
        sim::SimDriveConfig cfg;
        cfg.mode = ControllerMode::Gdp;
        cfg.vendorTunnelEnabled = true;
        drive = bus.Attach("f", cfg);
    }
    std::shared_ptr<sim::SimDrive> drive;
    const std::string path = "sim:f";
};

TEST_F(FaultTest, NoAnswerFailsEveryOpen) {
    drive->SetNoAnswer(true);
    EXPECT_EQ(Identify(path).io, IoStatus::OpenFailed);
    platform::AtaRequest ata;
    ata.current.command = 0xEC;
    EXPECT_EQ(platform::AtaPassThrough(path, ata), IoStatus::OpenFailed);
    EXPECT_EQ(drive->RequestCount(), 0u);
    EXPECT_TRUE(drive->Present()); // still on the bus
    drive->SetNoAnswer(false);
    EXPECT_TRUE(Identify(path).Good());
}

TEST_F(FaultTest, FailingVendorCommandMatchesCommandAndDataPhase) {
    FaultRule rule;
    rule.match = FaultMatchKind::VendorOpcode;
    rule.code = 0x45;
    rule.times = 1;
    drive->AddFault(rule);
    // The command phase carries opcode 0x45 in its sector: it fails, no data phase follows.
    Reply r = Tunnel(path, CommandSector(0x45), XferDir::In, 1);
    EXPECT_EQ(r.scsiStatus, 2);
    EXPECT_EQ(r.senseKey, 0x0B);
    EXPECT_EQ(drive->RequestCount(), 1u);
    EXPECT_TRUE(Tunnel(path, CommandSector(0x45), XferDir::In, 1).Good());
}

TEST_F(FaultTest, SkipThenFailOnTheDataPhase) {
    FaultRule rule;
    rule.match = FaultMatchKind::VendorOpcode;
    rule.code = 0x00;
    rule.skip = 1; // the command phase passes, the data phase fails
    rule.times = 1;
    drive->AddFault(rule);
    Reply r = Tunnel(path, CommandSector(0x00), XferDir::In, 1);
    EXPECT_EQ(r.scsiStatus, 2);
    EXPECT_EQ(drive->RequestCount(), 2u);
}

TEST_F(FaultTest, FailingReadGivesCheckConditionWithSense) {
    drive->SetMode(ControllerMode::SystemFw);
    FaultRule rule;
    rule.match = FaultMatchKind::LbaRange;
    rule.lbaFirst = 1000;
    rule.lbaLast = 1000;
    rule.dir = sim::FaultDir::Read;
    rule.action = FaultAction::MediumError;
    drive->AddFault(rule);
    auto readDma = [&](uint32_t lba, uint8_t n) {
        return Send(path,
                    {0xA1, 0x14, 0x0E, 0, n, uint8_t(lba), uint8_t(lba >> 8), uint8_t(lba >> 16), 0xE0, 0xC8, 0, 0},
                    XferDir::In, {}, n * 512u);
    };
    Reply r = readDma(998, 4); // touches 1000
    EXPECT_EQ(r.scsiStatus, 2);
    EXPECT_EQ(r.senseKey, 0x03);
    EXPECT_EQ(r.asc, 0x11);
    EXPECT_EQ(r.transferred, 0u);
    EXPECT_TRUE(readDma(1001, 4).Good());
    // Writes of the same sector are not touched by a read fault.
    EXPECT_TRUE(Send(path, {0xA1, 0x16, 0x06, 0, 1, 0xE8, 0x03, 0, 0xE0, 0xCA, 0, 0}, XferDir::Out,
                     std::vector<uint8_t>(512, 1))
                    .Good());

    // The native ATA route reports the same sector as UNC.
    platform::AtaRequest ata;
    std::vector<uint8_t> buf(512);
    ata.current = {0, 1, 0xE8, 0x03, 0, 0x40, 0x25, 0};
    ata.flags = platform::kAta48Bit | platform::kAtaDataIn | platform::kAtaUseDma;
    ata.data = buf.data();
    ata.dataLen = 512;
    ASSERT_EQ(platform::AtaPassThrough(path, ata), IoStatus::Ok);
    EXPECT_EQ(ata.current.command & 0x01, 0x01);
    EXPECT_EQ(ata.current.features, 0x40);
}

TEST_F(FaultTest, ShortReplyMovesOnlyPartOfTheData) {
    FaultRule rule;
    rule.match = FaultMatchKind::ScsiOpcode;
    rule.code = 0x12;
    rule.action = FaultAction::ShortReply;
    rule.shortBytes = 8;
    drive->AddFault(rule);
    Reply r = Send(path, {0x12, 0, 0, 0, 0x28, 0}, XferDir::In, {}, 40);
    EXPECT_TRUE(r.Good());
    EXPECT_EQ(r.transferred, 8u);
    EXPECT_EQ(r.data[36], 0xEE); // the tag never arrived
}

TEST_F(FaultTest, VanishNowAndAfterRequests) {
    drive->VanishAfter(2);
    EXPECT_TRUE(Identify(path).Good());
    EXPECT_TRUE(Identify(path).Good());
    EXPECT_EQ(Identify(path).io, IoStatus::OpenFailed);
    EXPECT_FALSE(drive->Present());
    EXPECT_TRUE(bus.Names().empty());
    platform::StorageDeviceNumber n;
    EXPECT_EQ(platform::GetStorageDeviceNumber(path, n), IoStatus::OpenFailed);
    drive->PowerCycle();
    EXPECT_TRUE(Identify(path).Good());
    EXPECT_FALSE(drive->VendorTunnelEnabled()); // a power cycle closes the tunnel
    drive->Vanish();
    EXPECT_EQ(Identify(path).io, IoStatus::OpenFailed);
}

TEST_F(FaultTest, GarbageReplyBreaksTheEcho) {
    FaultRule rule;
    rule.match = FaultMatchKind::VendorOpcode;
    rule.code = 0x00;
    rule.action = FaultAction::Garbage;
    drive->AddFault(rule);
    Reply r = Tunnel(path, CommandSector(0x00), XferDir::In, 1);
    EXPECT_TRUE(r.Good());
    EXPECT_NE(r.data[0], 0xE5);
    drive->ClearFaults();
    EXPECT_EQ(Tunnel(path, CommandSector(0x00), XferDir::In, 1).data[0], 0xE5);
}

TEST_F(FaultTest, ControlFailureAndTimeoutOnTheDeviceClock) {
    FaultRule rule;
    rule.action = FaultAction::ControlFail;
    rule.times = 1;
    drive->AddFault(rule);
    platform::ScsiRequest req;
    req.cdb[0] = 0x00;
    req.cdbLen = 6;
    EXPECT_EQ(platform::ScsiPassThrough(path, req), IoStatus::ControlFailed);
    EXPECT_EQ(req.lastError, EIO);

    rule.action = FaultAction::Timeout;
    drive->AddFault(rule);
    const uint64_t t0 = clock.NowMs();
    Reply r = Send(path, {0x00, 0, 0, 0, 0, 0}, XferDir::None, {}, 0, 10);
    EXPECT_EQ(r.io, IoStatus::ControlFailed);
    EXPECT_EQ(clock.NowMs() - t0, 10000u);

    // A slow answer: the ATA route's request returns after 12 s of device time.
    rule.action = FaultAction::Delay;
    rule.delayMs = 12000;
    drive->AddFault(rule);
    platform::AtaRequest ata;
    std::vector<uint8_t> buf(512);
    ata.current.command = 0xEC;
    ata.current.count = 1;
    ata.flags = platform::kAtaDataIn | platform::kAtaDrdyRequired;
    ata.data = buf.data();
    ata.dataLen = 512;
    const uint64_t t1 = clock.NowMs();
    ASSERT_EQ(platform::AtaPassThrough(path, ata), IoStatus::Ok);
    EXPECT_EQ(clock.NowMs() - t1, 12000u);
    EXPECT_EQ(ata.current.command, 0x50);
}

// A controller that restarts at a request: the request is aborted, the diagnostic program (it
// ran from RAM) gives way to the firmware the flash holds, a firmware from flash starts again;
// IDENTIFY answers in the new mode while every vendor command is refused until the tunnel is
// opened again.
TEST_F(FaultTest, AResetRestartsTheFirmwareTheFlashHoldsWithTheTunnelClosed) {
    const struct {
        ControllerMode mode, after;
        const char* model;
    } kCases[] = {
        {ControllerMode::Gdp, ControllerMode::RdtSort, "Dravonix RDT SATA Device"},
        {ControllerMode::RdtSort, ControllerMode::RdtSort, "Dravonix RDT SATA Device"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(sim::ModeName(c.mode));
        sim::SimDriveConfig cfg;
        cfg.mode = c.mode;
        cfg.flashFirmware = ControllerMode::RdtSort;
        cfg.vendorTunnelEnabled = true;
        bus.Detach("r");
        auto d = bus.Attach("r", cfg);
        FaultRule rule;
        rule.match = FaultMatchKind::VendorOpcode;
        rule.code = 0x00;
        rule.skip = 2; // the first status query goes through, the second one's command is cut
        rule.times = 1;
        rule.action = FaultAction::Reset;
        d->AddFault(rule);
        EXPECT_TRUE(Tunnel("sim:r", CommandSector(0x00), XferDir::In, 1).Good());
        const Reply cut = Tunnel("sim:r", CommandSector(0x00), XferDir::In, 1);
        EXPECT_EQ(cut.scsiStatus, 2);
        EXPECT_EQ(cut.senseKey, 0x0B);
        EXPECT_EQ(d->Mode(), c.after);
        EXPECT_FALSE(d->VendorTunnelEnabled());
        const Reply id = Identify("sim:r");
        ASSERT_TRUE(id.Good());
        EXPECT_EQ(ModelOf(id.data), c.model);
        EXPECT_FALSE(Tunnel("sim:r", CommandSector(0x00), XferDir::In, 1).Good());
        EXPECT_TRUE(SetFeatures("sim:r", 0xDA, 0x41).Good());
        EXPECT_TRUE(Tunnel("sim:r", CommandSector(0x00), XferDir::In, 1).Good());
    }
}

TEST_F(FaultTest, RemovedFaultNoLongerActs) {
    FaultRule rule;
    const int id = drive->AddFault(rule);
    EXPECT_FALSE(Identify(path).Good());
    drive->RemoveFault(id);
    EXPECT_TRUE(Identify(path).Good());
}

} // namespace

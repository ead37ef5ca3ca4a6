// The controller behind the tunnel: mode changes by loader events and RAM code, GDP programs
// and their status polls, RAM, registers, thermal sector, SPI flash and system-firmware commands.
#include "sim_test_support.h"

#include <cstring>

using namespace simtest;
using sim::ControllerMode;

namespace {

class ControllerTest : public SimTest {
protected:
    std::shared_ptr<sim::SimDrive> Drive(ControllerMode mode, sim::FrontEnd front = sim::FrontEnd::SataBridge) {
        sim::SimDriveConfig cfg;
        cfg.front = front;
        cfg.bridgeType = front == sim::FrontEnd::VendorBridge ? 10 : 7;
        cfg.mode = mode;
        cfg.vendorTunnelEnabled = true;
        return bus.Attach("c", cfg);
    }
    // GetReturn on a SATA port: {echo, status, extra}.
    std::array<uint8_t, 3> Status() {
        Reply r = Tunnel(path, CommandSector(0x00), XferDir::In, 1);
        EXPECT_TRUE(r.Good());
        return {r.data[0], r.data[1], r.data[2]};
    }
    const std::string path = "sim:c";
};

TEST_F(ControllerTest, LoaderEventsAndRamCodeChangeTheFirmware) {
    auto d = Drive(ControllerMode::SystemFw);
    // Event 1 restarts into the loader; the restarted controller has its tunnel closed.
    ASSERT_TRUE(Tunnel(path, CommandSector(0x83, {{3, 1}})).Good());
    EXPECT_EQ(d->Mode(), ControllerMode::Loader);
    EXPECT_FALSE(d->VendorTunnelEnabled());
    EXPECT_EQ(ModelOf(Identify(path).data), "Generi Loader SATA Device");

    // GDP image into RAM in chunks, then run it.
    ASSERT_TRUE(SetFeatures(path, 0xDA, 0x41).Good());
    std::vector<uint8_t> image(0x8000, 0x66);
    ASSERT_TRUE(Tunnel(path, CommandSector(0x87, {{3, 1}}), XferDir::Out, 64, image).Good());
    EXPECT_EQ(d->ReadRam(0, 0x8000), image);
    ASSERT_TRUE(Tunnel(path, CommandSector(0x82)).Good());
    EXPECT_EQ(d->Mode(), ControllerMode::Gdp);

    // An image marked "RDT_" at offset 768 starts the RDT/SORT firmware.
    ASSERT_TRUE(SetFeatures(path, 0xDA, 0x41).Good());
    ASSERT_TRUE(Tunnel(path, CommandSector(0x83, {{3, 3}})).Good());
    ASSERT_TRUE(SetFeatures(path, 0xDA, 0x41).Good());
    std::memcpy(&image[768], "RDT_", 4);
    ASSERT_TRUE(Tunnel(path, CommandSector(0x87, {{3, 1}}), XferDir::Out, 64, image).Good());
    ASSERT_TRUE(Tunnel(path, CommandSector(0x82)).Good());
    EXPECT_EQ(d->Mode(), ControllerMode::RdtSort);

    // Event 0 starts the firmware stored in flash; event 2 changes nothing.
    ASSERT_TRUE(SetFeatures(path, 0xDA, 0x41).Good());
    ASSERT_TRUE(Tunnel(path, CommandSector(0x83, {{3, 2}})).Good());
    EXPECT_EQ(d->Mode(), ControllerMode::RdtSort);
    ASSERT_TRUE(Tunnel(path, CommandSector(0x83, {{3, 0}})).Good());
    EXPECT_EQ(d->Mode(), ControllerMode::SystemFw);
}

// The commands that make the controller start another firmware, and the resets through the
// pass-through, are what re-enumerates a drive on a fixture that models it; nothing else counts.
TEST_F(ControllerTest, ModeChangesAndResetsAreCountedForTheFixture) {
    const struct {
        const char* name;
        ControllerMode from;
        std::vector<uint8_t> sector; // a vendor command; empty: the reset below
        std::vector<uint8_t> cdb;
        uint32_t counted;
    } cases[] = {
        {"loader event 1", ControllerMode::SystemFw, CommandSector(0x83, {{3, 1}}), {}, 1},
        {"loader event 3", ControllerMode::RdtSort, CommandSector(0x83, {{3, 3}}), {}, 1},
        {"loader event 0", ControllerMode::Loader, CommandSector(0x83, {{3, 0}}), {}, 1},
        {"loader event 2", ControllerMode::RdtSort, CommandSector(0x83, {{3, 2}}), {}, 0},
        {"jump into RAM", ControllerMode::Loader, CommandSector(0x82), {}, 1},
        {"a register read", ControllerMode::Loader, CommandSector(0x84), {}, 0},
        {"hardware reset", ControllerMode::SystemFw, {}, {0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"IDENTIFY", ControllerMode::SystemFw, {}, {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xE0, 0xEC, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Drive(c.from);
        if (!c.sector.empty())
            Tunnel(path, c.sector, c.sector[2] == 0x84 ? XferDir::In : XferDir::None, c.sector[2] == 0x84 ? 1 : 0);
        else
            SendCdb(path, c.cdb, c.cdb[1] == 0x08 ? XferDir::In : XferDir::None, {}, c.cdb[1] == 0x08 ? 512 : 0);
        EXPECT_EQ(d->Reenumerations(), c.counted);
    }
}

TEST_F(ControllerTest, WrongFirmwareCanBeForced) {
    auto d = Drive(ControllerMode::Loader);
    d->ForcePramMode(ControllerMode::SystemFw);
    ASSERT_TRUE(Tunnel(path, CommandSector(0x82)).Good());
    EXPECT_EQ(d->Mode(), ControllerMode::SystemFw);
}

TEST_F(ControllerTest, SecuredLoaderAnswersWithItsOwnModel) {
    sim::SimDriveConfig cfg;
    cfg.securedLoader = true;
    cfg.vendorTunnelEnabled = true;
    auto d = bus.Attach("c", cfg);
    ASSERT_TRUE(Tunnel(path, CommandSector(0x83, {{3, 1}})).Good());
    EXPECT_EQ(d->Mode(), ControllerMode::SecuredLoader);
    EXPECT_EQ(ModelOf(Identify(path).data), "Security_Loader_SATA_Device");
}

TEST_F(ControllerTest, ProgramIsBusyForItsPollsThenReportsItsResult) {
    auto d = Drive(ControllerMode::Gdp);
    d->SetProgramBusyPolls(3);
    d->SetProgramResult(0x02, 0x00, 0x07);
    EXPECT_EQ(Status()[1], 0x00); // idle
    ASSERT_TRUE(Tunnel(path, CommandSector(0x02, {{3, 0x11}}), XferDir::In, 1).Good());
    for (int i = 0; i < 3; ++i) {
        auto s = Status();
        EXPECT_EQ(s[0], 0xE5);
        EXPECT_EQ(s[1], 0xAA) << "poll " << i;
    }
    auto s = Status();
    EXPECT_EQ(s[1], 0x00);
    EXPECT_EQ(s[2], 0x07);
}

// With a time scale a job that walks the flash answers busy until its block count times the
// flash record's times has passed on the clock, however often it is polled; then its result.
TEST_F(ControllerTest, FlashJobsStayBusyUntilTheirModelledTimePasses) {
    // Default geometry: 2 channels x 2 banks x 128 blocks of 64 pages; read 60 us, program
    // 1200 us, erase 4000 us; time scale 10.
    const struct {
        uint8_t opcode;
        uint64_t ms;
    } cases[] = {
        {0x02, 4 * 128 * 60 * 10 / 1000},       // defect scan: every block once
        {0x47, 4 * 128 * 60 * 10 / 1000},       // result-block scan
        {0x3A, 4 * 4 * 60 * 10 / 1000},         // code-block pre-check
        {0x61, 64 * 60 * 10 / 1000},            // power check: read one block
        {0x60, (4000 + 64 * 1200) * 10 / 1000}, // power check: erase and program one block
        {0x0A, 16 * 150 * 10},                  // SPI erase: 1 MB in 64 KB blocks
    };
    auto d = Drive(ControllerMode::Gdp);
    d->SetProgramBusyPolls(1);
    d->SetTimeScale(10.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode);
        ASSERT_TRUE(Tunnel(path, CommandSector(c.opcode), XferDir::In, 1).Good());
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(Status()[1], 0xAA); // polls alone do not end it
        clock.Advance(c.ms - 1);
        EXPECT_EQ(Status()[1], 0xAA);
        clock.Advance(1);
        EXPECT_NE(Status()[1], 0xAA);
    }
    // Time alone does not end it either: the configured busy polls still come first.
    d->SetProgramBusyPolls(2);
    ASSERT_TRUE(Tunnel(path, CommandSector(0x02), XferDir::In, 1).Good());
    clock.Advance(1000);
    EXPECT_EQ(Status()[1], 0xAA);
    EXPECT_EQ(Status()[1], 0xAA);
    EXPECT_EQ(Status()[1], 0x00);
    // Without a time scale only the polls count.
    d->SetTimeScale(0.0);
    ASSERT_TRUE(Tunnel(path, CommandSector(0x02), XferDir::In, 1).Good());
    EXPECT_EQ(Status()[1], 0xAA);
    EXPECT_EQ(Status()[1], 0xAA);
    EXPECT_EQ(Status()[1], 0x00);
}

// The system firmware's erase of the user area takes every block of every die at the erase
// time once a time scale is set; its reply sector reads zero (busy) until then.
TEST_F(ControllerTest, EraseAllWithATimeScaleTakesEveryBlocksEraseTime) {
    auto d = Drive(ControllerMode::SystemFw);
    d->SetTimeScale(0.5);
    const uint64_t ms = 4 * 128 * 4000 / 2 / 1000;
    auto reply = [&] { return SendCdb(path, TunnelCdb(false, 2, 1, 0xFF), XferDir::In, {}, 512).data; };
    ASSERT_TRUE(Tunnel(path, CommandSector(0x02)).Good());
    EXPECT_EQ(reply()[0], 0x00);
    clock.Advance(ms - 1);
    EXPECT_EQ(reply()[0], 0x00);
    clock.Advance(1);
    const auto r = reply();
    EXPECT_EQ(r[0], 0xE5);
    EXPECT_EQ(r[1], 'Z');
    EXPECT_EQ(r[2], 'Q');
}

TEST_F(ControllerTest, SpiEraseProgramEndsWith23AndErases) {
    auto d = Drive(ControllerMode::Gdp);
    d->SetProgramBusyPolls(0);
    // Write 1 KB at SPI offset 0x2000, read it back.
    std::vector<uint8_t> data(1024, 0x12);
    auto w = CommandSector(0x0C, {{5, 0x20}, {9, 0x04}}); // offset 0x00002000, length 0x00000400
    ASSERT_TRUE(Tunnel(path, w, XferDir::Out, 2, data).Good());
    Reply r = Tunnel(path, CommandSector(0x0B, {{5, 0x20}, {9, 0x04}}), XferDir::In, 2);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.data, data);
    // Program 5 (opcode 0x0A) erases it.
    ASSERT_TRUE(Tunnel(path, CommandSector(0x0A), XferDir::In, 1).Good());
    EXPECT_EQ(Status()[1], 23);
    EXPECT_EQ(d->ReadSpi(0x2000, 4), std::vector<uint8_t>(4, 0xFF));
    // Beyond the SPI flash: refused.
    EXPECT_FALSE(Tunnel(path, CommandSector(0x0B, {{3, 0x10}, {9, 0x04}}), XferDir::In, 2).Good());
}

TEST_F(ControllerTest, HangingProgramStaysBusy) {
    auto d = Drive(ControllerMode::Gdp);
    d->SetProgramHang(true);
    ASSERT_TRUE(Tunnel(path, CommandSector(0x47, {{3, 10}}), XferDir::In, 1).Good());
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(Status()[1], 0xAA);
    d->SetProgramHang(false);
    d->SetProgramBusyPolls(0);
    ASSERT_TRUE(Tunnel(path, CommandSector(0x47, {{3, 10}}), XferDir::In, 1).Good());
    EXPECT_EQ(Status()[1], 0x00);
}

TEST_F(ControllerTest, BridgePathGetReturnCarriesStatusInByteZero) {
    auto d = Drive(ControllerMode::Gdp, sim::FrontEnd::VendorBridge);
    d->SetProgramBusyPolls(1);
    // The program-time start is 0x43 behind a bridge (0x50 is the SATA opcode).
    EXPECT_EQ(BridgeVendor(path, {0xFF, 0x04, 0x50}, XferDir::In, 1).senseKey, 0x05);
    ASSERT_TRUE(BridgeVendor(path, {0xFF, 0x04, 0x43, 0, 0, 0, 5}, XferDir::In, 1).Good());
    EXPECT_EQ(BridgeVendor(path, {0xFF, 0x04, 0x00}, XferDir::In, 1).data[0], 0xAA);
    EXPECT_EQ(BridgeVendor(path, {0xFF, 0x04, 0x00}, XferDir::In, 1).data[0], 0x00);
    // A SATA-header opcode sent with bytes 0-2 zero is a TEST UNIT READY to the device.
    d->SetMode(ControllerMode::SystemFw);
    d->ClearTranscript();
    EXPECT_TRUE(BridgeVendor(path, {0, 0, 0}).Good());
    EXPECT_FALSE(d->Transcript()[0].hasVendor);
}

TEST_F(ControllerTest, RegistersAndTestBuffer) {
    auto d = Drive(ControllerMode::Gdp);
    d->SetGpioStraps(0x00002000); // bit 13
    d->SetLinkErrors(3);
    auto reg = [&](uint32_t a) {
        Reply r = Tunnel(
            path,
            CommandSector(0x84, {{3, uint8_t(a >> 24)}, {4, uint8_t(a >> 16)}, {5, uint8_t(a >> 8)}, {6, uint8_t(a)}}),
            XferDir::In, 1);
        EXPECT_TRUE(r.Good());
        return r.data[0];
    };
    EXPECT_EQ(reg(0xF0000005), 0x20);
    EXPECT_EQ(reg(0xF0000004), 0x00);
    EXPECT_EQ(reg(0xF0200044), 3);

    // Test buffer at 0xD0080000: 64 sectors out, 64 sectors back.
    std::vector<uint8_t> pattern(32768);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i ^ (i >> 8));
    auto at = [](uint8_t op) { return CommandSector(op, {{4, 0xD0}, {5, 0x08}}); };
    ASSERT_TRUE(Tunnel(path, at(0x24), XferDir::Out, 64, pattern).Good());
    Reply back = Tunnel(path, at(0x23), XferDir::In, 64);
    ASSERT_TRUE(back.Good());
    EXPECT_EQ(back.data, pattern);

    // Thermal sector: the first word is the sensor value.
    d->SetThermal(0x0321);
    Reply t = Tunnel(path, CommandSector(0x45), XferDir::In, 1);
    EXPECT_EQ(t.data[0] | (t.data[1] << 8), 0x0321);
}

TEST_F(ControllerTest, SystemFirmwareCommands) {
    auto d = Drive(ControllerMode::SystemFw);
    d->WriteSectors(100, std::vector<uint8_t>(512, 0x77));
    // Erase-all clears the user area; the reply sector then reads E5 "ZQ".
    ASSERT_TRUE(Tunnel(path, CommandSector(0x02)).Good());
    EXPECT_EQ(d->ReadSectors(100, 1), std::vector<uint8_t>(512, 0));
    // GDP opcodes are unknown to the system firmware.
    EXPECT_FALSE(Tunnel(path, CommandSector(0x45), XferDir::In, 1).Good());
    // System page read: slot s of block unit u is channel s % 8 of plane s / 8.
    std::vector<uint8_t> data(16384, 0x5A);
    ASSERT_TRUE(d->WritePage({1, 0, 2 * 3 + 1, 4}, data)); // unit 3, plane 1, channel 1
    auto cmd = CommandSector(0x04, {{3, 0xFF}, {6, 3}, {8, 4}});
    const uint32_t offset = 9 * 16384; // slot 9 = plane 1, channel 1
    cmd[13] = static_cast<uint8_t>(offset >> 16);
    cmd[14] = static_cast<uint8_t>(offset >> 8);
    Reply r = Tunnel(path, cmd, XferDir::In, 32);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.data, data);
}

} // namespace

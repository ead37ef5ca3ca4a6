// The vendor and standard commands end to end against the simulated drive, on a SATA port
// (vendor tunnel) and on a bridge-path port, with injected faults.
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/stop.h"
#include "records/records.h"
#include "sim/sim_bus.h"
#include "test_vendor_cases.h"
#include "zavuv/ap_instance.h"
#include "zavuv/std_cmd.h"
#include "zavuv/transport.h"
#include "zavuv/vendor_cmd.h"
#include "zavuv/vendor_exec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::XferDir;
using sim::ControllerMode;
using sim::FrontEnd;
using sim::TranscriptEntry;

// Indices into AP_Instance. Log lines show ports 1-based, so kBridge appears as Port(5).
constexpr uint8_t kSata = 3;
constexpr uint8_t kBridge = 4;

// Attaches two simulated drives in loader mode to a bus: one behind a SATA front end, reached
// through the vendor tunnel, and one behind a vendor bridge. bUSBPath selects the bridge route for
// kBridge.
class VendorSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApInstances();
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        std::memset(&AP_RDT_Param, 0, sizeof AP_RDT_Param);
        // A distinct value of 33 s, so the transcripts show which transfers use the configured
        // timeout and which use the fixed 10 s or 300 s.
        AP_INIState.SCSICMDTOValue = 33;
        gWorkingSataBusMode = 2;
        sim::SimDriveConfig sataCfg;
        sataCfg.front = FrontEnd::SataBridge;
        sataCfg.mode = ControllerMode::Loader;
        // The drive handles are kept so tests can change a drive's mode, add faults and read its
        // transcript.
        sata = bus.Attach("sata", sataCfg);
        sim::SimDriveConfig bridgeCfg;
        bridgeCfg.front = FrontEnd::VendorBridge;
        bridgeCfg.mode = ControllerMode::Loader;
        bridge = bus.Attach("bridge", bridgeCfg);
        AP_Instance[kSata].path = sim::SimBus::PathOf("sata");
        AP_Instance[kSata].bUSBPath = 0;
        AP_Instance[kBridge].path = sim::SimBus::PathOf("bridge");
        AP_Instance[kBridge].bUSBPath = 1;
        // Every debug line is captured for Logged. TearDown clears the sink before `log` is
        // destroyed.
        platform::SetDebuggerSink([this](std::string_view s) { log.emplace_back(s); });
    }
    void TearDown() override {
        platform::SetDebuggerSink({});
        ResetApInstances();
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        std::memset(&AP_RDT_Param, 0, sizeof AP_RDT_Param);
        gWorkingSataBusMode = 0;
        IsAutoDetect = 0;
    }
    // Enables the vendor tunnel of the SATA drive the way the library does it.
    void EnableTunnel() {
        ASSERT_EQ(VC_STD_SetFeatures(kSata, 0xDA, 0x41), 1);
        ASSERT_TRUE(sata->VendorTunnelEnabled());
        sata->ClearTranscript();
    }
    bool Logged(const std::string& text) const {
        for (const auto& line : log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Every tunnel transfer is an 0xA1 CDB that carries an LBA. This checks its direction, LBA,
    // byte count and timeout.
    static void ExpectTunnel(const TranscriptEntry& e, XferDir dir, uint64_t lba, uint32_t bytes, uint32_t timeout) {
        EXPECT_EQ(e.dir, dir);
        EXPECT_TRUE(e.hasLba);
        EXPECT_EQ(e.lba, lba);
        EXPECT_EQ(e.length, bytes);
        EXPECT_EQ(e.timeoutSec, timeout);
        EXPECT_EQ(e.cdb[0], 0xA1);
    }

    sim::SimBus bus;
    sim::ScopedSimBus scoped{bus};
    std::shared_ptr<sim::SimDrive> sata;
    std::shared_ptr<sim::SimDrive> bridge;
    std::vector<std::string> log;
};

TEST_F(VendorSimTest, TunnelRoundTripThroughControllerRam) {
    EnableTunnel();
    std::vector<uint8_t> out(1024), in(1024, 0);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(i * 7);
    // Two sectors, 1024 bytes, each way.
    EXPECT_EQ(VC_LDR_WriteRAM(kSata, 1, 0x20000000, out.data(), 2), 1);
    EXPECT_EQ(VC_LDR_ReadRAM(kSata, 1, 0x20000000, in.data(), 2), 1);
    EXPECT_EQ(in, out);
    EXPECT_EQ(sata->ReadRam(0x20000000, 1024), out);

    const auto t = sata->Transcript();
    // Each call is a 512-byte command block at LBA 0x1234FF followed by the data phase. A data
    // phase's LBA is 0x123400 with the opcode in its low byte, so 0x87 gives 0x123487 for the
    // write and 0x86 gives 0x123486 for the read. The read's data-in phase uses a fixed 10 s, not
    // the configured 33 s.
    ASSERT_EQ(t.size(), 4u);
    ExpectTunnel(t[0], XferDir::Out, 0x1234FF, 512, 33);
    ExpectTunnel(t[1], XferDir::Out, 0x123487, 1024, 33);
    ExpectTunnel(t[2], XferDir::Out, 0x1234FF, 512, 33);
    ExpectTunnel(t[3], XferDir::In, 0x123486, 1024, 10);
    // Byte 2 of the command block is the opcode, 0x87, the same as the low byte of the write's
    // data-phase LBA.
    EXPECT_EQ(std::vector<uint8_t>(t[0].outHead.begin(), t[0].outHead.begin() + 8),
              (std::vector<uint8_t>{0xFF, 0xE5, 0x87, 1, 0x20, 0, 0, 0}));
}

// The data phase moves 32 sectors, 32 * 512 = 16384 bytes, at LBA 0x12344D for opcode 0x4D, with
// the sector count in cdb[4].
TEST_F(VendorSimTest, ReadOf32SectorsWithOpcode4DOnASataPort) {
    sata->SetMode(ControllerMode::RdtSort);
    EnableTunnel();
    std::vector<uint8_t> buf(32 * 512, 0xEE);
    EXPECT_EQ(VC_RDT_SORT_STATUS(kSata, 0, buf.data()), 1);
    const auto t = sata->Transcript();
    ASSERT_EQ(t.size(), 2u);
    ExpectTunnel(t[0], XferDir::Out, 0x1234FF, 512, 33);
    ExpectTunnel(t[1], XferDir::In, 0x12344D, 16384, 10);
    EXPECT_EQ(t[1].cdb[4], 32);
}

// A command without data sends only the command block.
TEST_F(VendorSimTest, CommandWithoutDataIsOneTransfer) {
    sata->SetMode(ControllerMode::SystemFw);
    EnableTunnel();
    EXPECT_EQ(VC_SYS_EraseHeader(kSata), 1);
    const auto t = sata->Transcript();
    ASSERT_EQ(t.size(), 1u);
    ExpectTunnel(t[0], XferDir::Out, 0x1234FF, 512, 33);
}

TEST_F(VendorSimTest, UnknownOpcodeFailsTheCommandPhaseAndSkipsTheData) {
    EnableTunnel(); // loader: no system-firmware page read
    std::vector<uint8_t> buf(8 * 512);
    // The loader does not serve this opcode, so the command phase fails and the result is 2. The
    // data phase is never sent, as the single transcript entry shows.
    EXPECT_EQ(VC_SYS_ReadPage(kSata, 0xFF, 0, 1, 2, 0, 0, 0, buf.data(), 8), 2);
    EXPECT_EQ(sata->Transcript().size(), 1u);
    EXPECT_TRUE(Logged("FAILED(VC_SATA_WriteCmd)\r\n"));
}

// The fault fails only reads of opcode 0x86. The command block succeeds and the data phase fails,
// which gives two transfers and the read-failure log line.
TEST_F(VendorSimTest, FailingDataPhaseFailsTheCommand) {
    EnableTunnel();
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x86;
    rule.dir = sim::FaultDir::Read;
    rule.action = sim::FaultAction::Fail;
    sata->AddFault(rule);
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(VC_LDR_ReadRAM(kSata, 0, 0, buf.data(), 1), 2);
    EXPECT_EQ(sata->Transcript().size(), 2u);
    EXPECT_TRUE(Logged("FAILED(VC_SATA_ReadCmd)\r\n"));
}

// The drive returns 512 of the 1024 bytes asked for. Both routes treat this as failure, and the
// log names the port 1-based.
TEST_F(VendorSimTest, ShortSectorReadFailsOnBothPortKinds) {
    EnableTunnel();
    for (const uint8_t port : {kSata, kBridge}) {
        sim::FaultRule rule;
        rule.match = sim::FaultMatchKind::VendorOpcode;
        rule.code = 0x86;
        rule.dir = sim::FaultDir::Read;
        rule.action = sim::FaultAction::ShortReply;
        rule.shortBytes = 512;
        auto& drive = port == kSata ? sata : bridge;
        drive->AddFault(rule);
        std::vector<uint8_t> buf(1024, 0xEE);
        EXPECT_EQ(VC_LDR_ReadRAM(port, 3, 0, buf.data(), 2), 2) << "port " << int(port);
        EXPECT_TRUE(Logged("Short read on Port(" + std::to_string(port + 1) + "): 512 of 1024 bytes"));
        // The rule is removed once this port has been checked.
        drive->ClearFaults();
    }
}

// A read that moves fewer bytes than asked fails on every route, and so does a write the device
// does not take whole: a SATA-only block that the bridge takes as TEST UNIT READY (nothing
// moves), a short SCSI READ(10) on the bridge path, and a short IDENTIFY on the native ATA route.
TEST_F(VendorSimTest, ReadsThatMoveTooLittleFailOnEveryRoute) {
    // The 0xEE fill shows that a failed read copies nothing into the caller's buffer.
    std::vector<uint8_t> buf(1024, 0xEE);
    auto shortReply = [](sim::FaultMatchKind kind, uint8_t code, uint32_t bytes) {
        sim::FaultRule rule;
        rule.match = kind;
        rule.code = code;
        rule.action = sim::FaultAction::ShortReply;
        rule.shortBytes = bytes;
        return rule;
    };

    bridge->SetMode(ControllerMode::Gdp);
    // In Gdp mode the bridge gets the SATA-only block as TEST UNIT READY, so 0 of 1024 bytes
    // arrive and the read fails.
    EXPECT_EQ(VC_GDP_ReadSPI(kBridge, 0, 1024, buf.data(), 2), 2);
    EXPECT_EQ(buf, std::vector<uint8_t>(1024, 0xEE));
    EXPECT_TRUE(Logged("Short read on Port(5): 0 of 1024 bytes, residue 1024\r\n"));
    // The same block as a write: the device takes no data, so nothing was written.
    EXPECT_EQ(VC_GDP_WriteSPI(kBridge, 0, 1024, buf.data(), 2), 2);
    EXPECT_TRUE(Logged("Short write on Port(5): 0 of 1024 bytes, residue 1024\r\n"));

    bridge->SetMode(ControllerMode::SystemFw);
    // READ(10) is cut to 512 of 1024 bytes, leaving a residue of 512.
    bridge->AddFault(shortReply(sim::FaultMatchKind::ScsiOpcode, 0x28, 512));
    EXPECT_EQ(VC_STD_ReadDMA(kBridge, buf.data(), 2, 100), 2);
    EXPECT_TRUE(Logged("Short read on Port(5): 512 of 1024 bytes, residue 512\r\n"));

    sata->SetMode(ControllerMode::SystemFw);
    // bATAPath sends standard commands on the native ATA route, as the transcript's route
    // confirms.
    AP_Instance[kSata].bATAPath = 1;
    // IDENTIFY answered with no data at all.
    sata->AddFault(shortReply(sim::FaultMatchKind::AtaCommand, 0xEC, 0));
    EXPECT_EQ(VC_STD_Identify(kSata, buf.data(), 1), 2);
    ASSERT_EQ(sata->Transcript().back().route, sim::Route::Ata);
    EXPECT_TRUE(Logged("Short read of ATA command 0xec on sim:sata: 0 of 512 bytes, residue 512\r\n"));
}

TEST_F(VendorSimTest, GetReturnPollsARunningProgram) {
    for (uint8_t port : {kSata, kBridge}) {
        SCOPED_TRACE(int(port));
        sim::SimDrive& drive = port == kSata ? *sata : *bridge;
        drive.SetMode(ControllerMode::Gdp);
        // Only the SATA port needs the tunnel. The bridge takes vendor blocks as its command.
        if (port == kSata)
            EnableTunnel();
        // The first two polls answer 0xAA. The third returns the programmed result: its second
        // value as status and its third as extra, which is checked only on the SATA port.
        drive.SetProgramBusyPolls(2);
        drive.SetProgramResult(0x02, 0x05, 0x09);
        EXPECT_EQ(VC_GDP_StartProg2(port, 0x01), 1);
        uint8_t status = 0, extra = 0x77;
        EXPECT_EQ(VC_GDP_GetReturn(port, &status, &extra), 1);
        EXPECT_EQ(status, 0xAA);
        EXPECT_EQ(VC_GDP_GetReturn(port, &status, &extra), 1);
        EXPECT_EQ(status, 0xAA);
        EXPECT_EQ(VC_GDP_GetReturn(port, &status, &extra), 1);
        EXPECT_EQ(status, 0x05);
        if (port == kSata) {
            EXPECT_EQ(extra, 0x09);
        }
    }
}

TEST_F(VendorSimTest, BridgePathSendsTheBlockAsItsCommand) {
    // The write's command uses this setting of 15 s, while the bridge read's data phase uses a
    // fixed 300 s.
    AP_INIState.SCSICMDTOValue = 15;
    std::vector<uint8_t> out(512, 0x3C), in(512, 0);
    EXPECT_EQ(VC_LDR_WriteRAM(kBridge, 1, 0x20000100, out.data(), 1), 1);
    EXPECT_EQ(VC_LDR_ReadRAM(kBridge, 1, 0x20000100, in.data(), 1), 1);
    EXPECT_EQ(in, out);
    const auto t = bridge->Transcript();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].cdbLen, 12);
    // Byte 2 holds the same opcode, 0x87, as the SATA block. Byte 1 differs between the two
    // routes.
    EXPECT_EQ(std::vector<uint8_t>(t[0].cdb.begin(), t[0].cdb.begin() + 12),
              (std::vector<uint8_t>{0xFF, 0x04, 0x87, 1, 0x20, 0, 0x01, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t[0].timeoutSec, 15u);
    EXPECT_EQ(t[1].timeoutSec, 300u);
    EXPECT_EQ(t[1].dir, XferDir::In);

    // A page command: bytes 12-15 stay behind.
    bridge->ClearTranscript();
    // The last field is nonzero. It is not carried past the 12-byte CDB, so bytes 12 and 15 stay
    // zero.
    const VcPageAddr page{0, 0, 5, 6, 0, 0, 0, 0xDEADBEEF};
    std::vector<uint8_t> pageBuf(8 * 512);
    VC_LDR_ReadPage(kBridge, page, pageBuf.data(), 8);
    const auto p = bridge->Transcript();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].cdbLen, 12);
    EXPECT_EQ(p[0].cdb[12], 0);
    EXPECT_EQ(p[0].cdb[15], 0);
}

TEST_F(VendorSimTest, SataOnlyHeaderReachesABridgeWithZeroBytes) {
    bridge->SetMode(ControllerMode::SystemFw);
    VC_SYS_ClearSmartAttr(kBridge);
    const auto t = bridge->Transcript();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].cdbLen, 12);
    // A SATA-only header reaches the bridge as 12 zero bytes.
    EXPECT_EQ(std::vector<uint8_t>(t[0].cdb.begin(), t[0].cdb.begin() + 12), std::vector<uint8_t>(12, 0));
}

// IDENTIFY fails on the bridge port, and READ CAPACITY fails on the SATA port. INQUIRY on the
// bridge asks for exactly 40 bytes.
TEST_F(VendorSimTest, StandardCommandsOnBothPorts) {
    sata->SetMode(ControllerMode::SystemFw);
    bridge->SetMode(ControllerMode::SystemFw);
    std::vector<uint8_t> id(512, 0);
    EXPECT_EQ(VC_STD_Identify(kSata, id.data(), 1), 1);
    // Model number, words 27-46, two characters per word, first in the high byte.
    std::string model;
    // Words 27 to 46 are bytes 54 to 93. Each word is stored low byte first, so its high byte, the
    // first character, is id[i + 1].
    for (int i = 54; i < 94; i += 2) {
        model += static_cast<char>(id[i + 1]);
        model += static_cast<char>(id[i]);
    }
    EXPECT_EQ(model.substr(0, 13), "Dravo SSD 1GB");
    EXPECT_EQ(VC_STD_Identify(kBridge, id.data(), 1), 2);

    std::array<uint8_t, 40> inquiry{};
    EXPECT_EQ(VC_STD_Inquiry(kBridge, inquiry.data()), 1);
    EXPECT_NE(inquiry[8], 0);
    EXPECT_EQ(bridge->Transcript().back().length, 40u);

    for (uint8_t port : {kSata, kBridge}) {
        SCOPED_TRACE(int(port));
        std::vector<uint8_t> out(4 * 512), in(4 * 512, 0);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<uint8_t>(i ^ port);
        EXPECT_EQ(VC_STD_WriteDMA(port, out.data(), 4, 1000), 1);
        EXPECT_EQ(VC_STD_ReadDMA(port, in.data(), 4, 1000), 1);
        EXPECT_EQ(in, out);
        EXPECT_EQ(VC_STD_FlushCache(port), 1);
    }
    std::vector<uint8_t> cap(512, 0);
    EXPECT_EQ(VC_STD_ReadCapacity(kBridge, cap.data(), 1), 1);
    EXPECT_EQ(VC_STD_ReadCapacity(kSata, cap.data(), 1), 2);
}

// The medium error is set on LBA 1000 only, which is the LBA the calls below use.
TEST_F(VendorSimTest, FailingWriteStampsTheFailingLba) {
    sata->SetMode(ControllerMode::SystemFw);
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::LbaRange;
    rule.lbaFirst = 1000;
    rule.lbaLast = 1000;
    rule.action = sim::FaultAction::MediumError;
    sata->AddFault(rule);
    std::vector<uint8_t> buf(512, 0x11);
    EXPECT_EQ(VC_STD_WriteDMA(kSata, buf.data(), 1, 1000), 2);
    uint32_t words[2];
    // After the failed write the buffer starts with two 32-bit words in host order: 1, then the
    // failing LBA, 1000.
    std::memcpy(words, buf.data(), sizeof words);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 1000u);
    // A read the drive rejects is not a success with whatever the buffer held.
    std::fill(buf.begin(), buf.end(), 0x11);
    EXPECT_EQ(VC_STD_ReadDMA(kSata, buf.data(), 1, 1000), 2);
}

TEST_F(VendorSimTest, VanishedOrSilentDrive) {
    EnableTunnel();
    std::array<uint8_t, 12> tur{};
    // A vanished drive makes the pass-through return -2 and the vendor command fail.
    sata->Vanish();
    EXPECT_EQ(PortPassThrough(kSata, false, tur.data(), 12, nullptr, 0, false), -2);
    EXPECT_EQ(VC_LDR_JumpToPRAM(kSata), 2);
    sata->PowerCycle();
    // After the power cycle the tunnel is off again, so it has to be re-enabled.
    EnableTunnel(); // coming back is a power cycle

    // A drive that does not answer gives an invalid handle on both the write path and the read
    // path, and each logs its own line.
    bridge->SetNoAnswer(true);
    EXPECT_EQ(PortPassThrough(kBridge, false, tur.data(), 12, nullptr, 0, false), -2);
    EXPECT_TRUE(Logged("WriteSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = sim:bridge\r\n"));
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(VC_LDR_ReadRAM(kBridge, 0, 0, buf.data(), 1), 2);
    EXPECT_TRUE(Logged("ReadSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = sim:bridge\r\n"));

    // Vanishing between the command phase and the data phase.
    sata->VanishAfter(1);
    EXPECT_EQ(VC_LDR_ReadRAM(kSata, 0, 0, buf.data(), 1), 2);
    EXPECT_TRUE(Logged("FAILED(VC_SATA_ReadCmd)\r\n"));
}

TEST_F(VendorSimTest, CommandThatNeverCompletes) {
    // Waits advance the virtual clock, so the 300 s wait costs no real time.
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock(clock);
    sim::FaultRule rule;
    // With no match set, the rule applies to every request to the bridge.
    rule.action = sim::FaultAction::Timeout;
    bridge->AddFault(rule);
    std::vector<uint8_t> buf(512);
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(VC_LDR_ReadRAM(kBridge, 0, 0, buf.data(), 1), 2);
    EXPECT_EQ(clock.NowMs() - start, 300000u) << "the bridge read waits its 300 s";
    EXPECT_TRUE(Logged("LastError(ReadSCSICommandWithTimeOutValue)[1] = 110\r\n"));
}

TEST_F(VendorSimTest, NativeAtaRouteTimeOut) {
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock(clock);
    sata->SetMode(ControllerMode::SystemFw);
    AP_Instance[kSata].bATAPath = 1;
    std::vector<uint8_t> id(512);
    EXPECT_EQ(VC_STD_Identify(kSata, id.data(), 1), 1);
    ASSERT_EQ(sata->Transcript().back().route, sim::Route::Ata);

    sim::FaultRule rule;
    rule.action = sim::FaultAction::Delay;
    // A single 12 s delay. The call returns 0, not the -2 of a vanished drive, and the log reports
    // the 12 s timeout.
    rule.delayMs = 12000;
    rule.times = 1;
    sata->AddFault(rule);
    const std::array<uint8_t, 12> flush{0xA1, 0x06, 0, 0, 0, 0, 0, 0xE0, 0, 0xE7, 0, 0};
    EXPECT_EQ(PortPassThrough(kSata, false, flush.data(), 12, nullptr, 0, false), 0);
    EXPECT_TRUE(Logged("Timeout = 12 sec\r\n"));
}

TEST_F(VendorSimTest, StoppedPortNeverReachesTheDrive) {
    // The stop request is checked before any I/O, so the drive sees no request. It is cleared
    // before the check so later tests are not affected.
    platform::RequestPortStop(kSata);
    EXPECT_EQ(VC_LDR_JumpToPRAM(kSata), 2);
    platform::ClearPortStop(kSata);
    EXPECT_EQ(sata->RequestCount(), 0u);
}

// Every opcode wrapper against the drive running the firmware that serves it: the exact
// bytes from the drive's transcript and the wrapper's result, on both kinds of port.
ControllerMode FirmwareOf(const std::string& name) {
    // Chooses the firmware mode from the case name: a "SYS_" prefix (rfind at position 0 tests for
    // a prefix) gives SystemFw, RDT_SORT_STATUS gives RdtSort, names in this set give Loader, and
    // all others give Gdp.
    static const std::set<std::string> loader{"JumpToPRAM",  "JumpToLoader", "ReadReg",   "ReadRAM",   "WriteRAM",
                                              "ReadFlashID", "LDR_ReadPage", "WritePage", "EraseBlock"};
    if (name.rfind("SYS_", 0) == 0)
        return ControllerMode::SystemFw;
    if (name == "RDT_SORT_STATUS")
        return ControllerMode::RdtSort;
    return loader.count(name) ? ControllerMode::Loader : ControllerMode::Gdp;
}

TEST_F(VendorSimTest, EveryOpcodeOnBothPortKinds) {
    // Drives large enough for the addresses of the cases, without factory bad blocks.
    sim::SimDriveConfig cfg;
    cfg.geometry.channels = 2;
    cfg.geometry.cePerChannel = 4;
    cfg.geometry.blocks = 1024;
    cfg.geometry.pages = 2048;
    cfg.factoryBadPerMille = 0;
    cfg.front = FrontEnd::SataBridge;
    // Both handles are reassigned to newly attached drives with this geometry and no factory bad
    // blocks.
    sata = bus.Attach("sata", cfg);
    cfg.front = FrontEnd::VendorBridge;
    bridge = bus.Attach("bridge", cfg);
    AP_INIState.SCSICMDTOValue = 20;
    AP_INIState.bCheckCBLoop = 0x5C;
    AP_INIState.bCheckUNIC = 1;
    IsAutoDetect = 1;
    AP_RDT_Param.RDTSearchRange = 10;
    AP_RDT_Param.RDTStop = 1;
    // 256 sectors, shared by every case.
    std::vector<uint8_t> buf(256 * 512, 0);
    for (const vendorcases::WireCase& c : vendorcases::Cases()) {
        SCOPED_TRACE(c.name);
        const ControllerMode mode = FirmwareOf(c.name);
        // Byte 2 of the SATA block is the opcode, which also sets the low byte of the data-phase
        // LBA.
        const uint8_t opcode = c.sata[2];

        sata->SetMode(mode);
        sata->SetVendorTunnel(true);
        sata->ClearTranscript();
        EXPECT_EQ(c.call(kSata, buf.data()), 1);
        const auto t = sata->Transcript();
        ASSERT_EQ(t.size(), c.sectors ? 2u : 1u);
        std::vector<uint8_t> sector(512, 0);
        std::copy(c.sata.begin(), c.sata.end(), sector.begin());
        // The command block always goes out as one sector with low byte 0xFF, padded to 512 bytes
        // with zeros.
        EXPECT_EQ(std::vector<uint8_t>(t[0].cdb.begin(), t[0].cdb.begin() + 12), vendorcases::Tunnel(true, 1, 0xFF));
        EXPECT_EQ(t[0].outHead, sector);
        EXPECT_EQ(t[0].timeoutSec, 20u);
        if (c.sectors) {
            EXPECT_EQ(std::vector<uint8_t>(t[1].cdb.begin(), t[1].cdb.begin() + 12),
                      vendorcases::Tunnel(c.dir == XferDir::Out, static_cast<uint8_t>(c.sectors), opcode));
            // Opcode 0x86, for example, gives LBA 0x123486.
            EXPECT_EQ(t[1].lba, 0x123400u | opcode);
            EXPECT_EQ(t[1].length, c.sectors * 512);
            // Data-in phases use a fixed 10 s, while data-out phases use the configured 20 s.
            EXPECT_EQ(t[1].timeoutSec, c.dir == XferDir::In ? 10u : 20u);
        }

        bridge->SetMode(mode);
        bridge->ClearTranscript();
        const int result = c.call(kBridge, buf.data());
        const auto b = bridge->Transcript();
        ASSERT_EQ(b.size(), 1u);
        std::vector<uint8_t> cdb(12, 0);
        std::copy(c.bridge.begin(), c.bridge.end(), cdb.begin());
        EXPECT_EQ(b[0].cdbLen, 12);
        EXPECT_EQ(std::vector<uint8_t>(b[0].cdb.begin(), b[0].cdb.begin() + 12), cdb);
        // The bridge sends one transfer per case, with the data in the same CDB, and bridge reads
        // wait a fixed 300 s.
        EXPECT_EQ(b[0].length, c.sectors * 512);
        EXPECT_EQ(b[0].timeoutSec, c.dir == XferDir::In ? 300u : 20u);
        // A block whose header is SATA-only is no vendor command to a bridge: the device takes
        // it as TEST UNIT READY, so a read moves nothing and a write takes nothing: both fail.
        // The others are served as on the SATA port.
        if (c.bridge[0] == 0xFF) {
            EXPECT_EQ(result, 1);
        } else if (c.sectors != 0) {
            EXPECT_EQ(result, 2);
        }
    }
}

} // namespace

// On the native ATA route the DMA transfers go out as DMA, and the drive aborts a transfer
// whose protocol does not fit its command.
TEST_F(VendorSimTest, NativeAtaRouteSendsTransfersWithTheirCommandsProtocol) {
    sata->SetMode(ControllerMode::SystemFw);
    AP_Instance[kSata].bATAPath = 1;
    std::vector<uint8_t> out(1024, 0x6B);
    std::vector<uint8_t> in(1024);
    EXPECT_EQ(VC_STD_WriteDMA(kSata, out.data(), 2, 100), 1);
    EXPECT_EQ(VC_STD_ReadDMA(kSata, in.data(), 2, 100), 1);
    EXPECT_EQ(in, out);
    ASSERT_EQ(sata->Transcript().back().route, sim::Route::Ata);

    // Pairs of a command and transfer flags. aborted says whether the drive rejects the protocol
    // the flags choose.
    struct Case {
        uint8_t command;
        uint16_t flags;
        bool aborted;
    } cases[] = {
        {0x35, platform::kAta48Bit | platform::kAtaDataOut, true}, // DMA command as PIO
        {0x35, platform::kAta48Bit | platform::kAtaDataOut | platform::kAtaUseDma, false},
        {0xEC, platform::kAtaDataIn | platform::kAtaUseDma, true}, // PIO command as DMA
        {0xEC, platform::kAtaDataIn, false},
    };
    for (const Case& c : cases) {
        platform::AtaRequest req;
        req.current.command = c.command;
        req.current.count = 1;
        req.current.lbaLow = 7;
        req.current.device = 0xE0;
        // Every case also sets kAtaDrdyRequired, so only the DMA flag differs within each pair.
        req.flags = static_cast<uint16_t>(c.flags | platform::kAtaDrdyRequired);
        req.data = in.data();
        req.dataLen = 512;
        req.timeoutSec = 10;
        // The drive is called directly, without the transport. The call returns Ok even when the
        // drive aborts; the abort shows only in the returned registers.
        ASSERT_EQ(sata->Ata(req), platform::IoStatus::Ok);
        // An abort sets bit 0 of the returned command register and sets features to 0x04.
        EXPECT_EQ((req.current.command & 0x01) != 0, c.aborted) << std::hex << int(c.command) << " " << c.flags;
        if (c.aborted) {
            EXPECT_EQ(req.current.features, 0x04);
        }
    }
}

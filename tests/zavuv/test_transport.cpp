/*
 * Tests PortPassThrough and the transport calls under it against the fixture's fake backend, which
 * records each request in backend.sent and answers through the onScsi or onAta hooks. The fixture
 * also captures log lines checked with Logged. The first group drives the SCSI route and checks
 * timeouts, padding, status and residue handling and the result codes. The second group sets
 * bATAPath so that the SATA port takes the native ATA route. There the tests check how CDB bytes
 * become task-file registers and flags, and which status gives -1, -2, -3 or 0.
 */
#include "test_transport_fake.h"

#include "zavuv/transport.h"

#include <algorithm>
#include <array>
#include <string>

using platform::IoStatus;
using platform::XferDir;
using testfake::TransportFixture;

namespace {

// A 12-byte block whose first byte is the READ(10) opcode. On the SCSI route it is passed through
// unchanged, so the tests can compare it byte for byte with what the backend received.
const std::array<uint8_t, 12> kCdb12{0x28, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0};

class PortPassThroughTest : public TransportFixture {};

// Ports with an empty path, including the out-of-range index 200, return -1 in both directions and
// with or without a buffer. No request reaches the backend.
TEST_F(PortPassThroughTest, EmptyPathFailsWithoutIo) {
    std::array<uint8_t, 512> buf{};
    EXPECT_EQ(PortPassThrough(kEmpty, true, kCdb12.data(), 12, buf.data(), 512, false), -1);
    EXPECT_EQ(PortPassThrough(kEmpty, false, kCdb12.data(), 12, nullptr, 0, false), -1);
    EXPECT_EQ(PortPassThrough(200, false, kCdb12.data(), 12, nullptr, 0, false), -1);
    EXPECT_TRUE(backend.sent.empty());
}

// With the setting at 25 s, a bridge read gets a fixed 300 s and a SATA read a fixed 10 s. Every
// write or no-data command on either port kind uses the setting's 25 s. A zero length gives
// XferDir::None whatever isRead says.
TEST_F(PortPassThroughTest, TimeoutsByDirectionAndPortKind) {
    AP_INIState.SCSICMDTOValue = 25;
    std::array<uint8_t, 512> buf{};
    struct Case {
        uint8_t port;
        bool isRead;
        uint32_t len;
        uint32_t timeout;
        XferDir dir;
    } cases[] = {
        {kBridge, true, 512, 300, XferDir::In}, {kBridge, false, 512, 25, XferDir::Out},
        {kBridge, false, 0, 25, XferDir::None}, {kSata, true, 512, 10, XferDir::In},
        {kSata, false, 512, 25, XferDir::Out},  {kSata, false, 0, 25, XferDir::None},
    };
    for (const Case& c : cases) {
        backend.sent.clear();
        EXPECT_EQ(PortPassThrough(c.port, c.isRead, kCdb12.data(), 12, c.len ? buf.data() : nullptr, c.len, false), 1);
        ASSERT_EQ(backend.sent.size(), 1u);
        EXPECT_EQ(backend.sent[0].timeoutSec, c.timeout) << int(c.port) << " " << c.isRead;
        EXPECT_EQ(backend.sent[0].dir, c.dir);
        EXPECT_EQ(backend.sent[0].dataLen, c.len);
        EXPECT_EQ(Cdb(backend.sent[0]), std::vector<uint8_t>(kCdb12.begin(), kCdb12.end()));
    }
    // Settings not loaded: the setting's default of 10 s.
    AP_INIState.SCSICMDTOValue = 0;
    backend.sent.clear();
    PortPassThrough(kBridge, false, kCdb12.data(), 12, nullptr, 0, false);
    EXPECT_EQ(backend.sent.at(0).timeoutSec, 10u);
}

// An OpenFailed status maps to -2, and the log line names the read or write function and the
// port's path. The caller can therefore tell which direction failed to open.
TEST_F(PortPassThroughTest, FailedOpenGivesMinusTwoAndLogsThePath) {
    backend.onScsi = [](platform::ScsiRequest&) { return IoStatus::OpenFailed; };
    std::array<uint8_t, 512> buf{};
    EXPECT_EQ(PortPassThrough(kBridge, true, kCdb12.data(), 12, buf.data(), 512, false), -2);
    EXPECT_TRUE(Logged("ReadSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = sim:bridge\r\n"));
    EXPECT_EQ(PortPassThrough(kBridge, false, kCdb12.data(), 12, buf.data(), 512, false), -2);
    EXPECT_TRUE(Logged("WriteSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = sim:bridge\r\n"));
}

// A one-byte data phase goes to the backend as two bytes. On a read only the first returned byte
// (0x5A) is copied back, and 0x6B never lands in the caller's buffer. On a write the pad byte is
// sent as zero, and the moved count still reports 1.
TEST_F(PortPassThroughTest, OneByteDataPhaseTravelsAsTwoBytes) {
    backend.onScsi = [](platform::ScsiRequest& req) {
        if (req.dir == XferDir::In) {
            req.data[0] = 0x5A;
            req.data[1] = 0x6B;
        }
        req.transferred = req.dataLen;
        return IoStatus::Ok;
    };
    std::array<uint8_t, 2> buf{0x00, 0xEE};
    EXPECT_EQ(PortPassThrough(kSata, true, kCdb12.data(), 12, buf.data(), 1, false), 1);
    EXPECT_EQ(backend.sent.at(0).dataLen, 2u);
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(buf[1], 0xEE) << "the byte behind the caller's one byte stays untouched";

    uint8_t one = 0x77;
    uint32_t moved = 0;
    EXPECT_EQ(WriteSCSICommandWithTimeOutValue("sim:x", kCdb12.data(), 12, &one, 1, &moved, 10), 1);
    EXPECT_EQ(backend.sent.at(1).out, Bytes({0x77, 0x00}));
    EXPECT_EQ(moved, 1u);
}

// A nonzero lastError turns an Ok status into -2 and is logged with the function name. The [1] in
// the line stays the same in all three cases. A ControlFailed status is logged the same way, here
// with 110.
TEST_F(PortPassThroughTest, NonZeroLastErrorAfterASuccessfulCallFails) {
    backend.onScsi = [](platform::ScsiRequest& req) {
        req.lastError = 5;
        return IoStatus::Ok;
    };
    std::array<uint8_t, 512> buf{};
    EXPECT_EQ(PortPassThrough(kBridge, true, kCdb12.data(), 12, buf.data(), 512, false), -2);
    EXPECT_TRUE(Logged("LastError(ReadSCSICommandWithTimeOutValue)[1] = 5\r\n"));
    EXPECT_EQ(PortPassThrough(kBridge, false, kCdb12.data(), 12, buf.data(), 512, false), -2);
    EXPECT_TRUE(Logged("LastError(WriteSCSICommandWithTimeOutValue)[1] = 5\r\n"));

    backend.onScsi = [](platform::ScsiRequest& req) {
        req.lastError = 110;
        return IoStatus::ControlFailed;
    };
    EXPECT_EQ(PortPassThrough(kSata, false, kCdb12.data(), 12, nullptr, 0, false), -2);
    EXPECT_TRUE(Logged("LastError(WriteSCSICommandWithTimeOutValue)[1] = 110\r\n"));
}

// A SCSI status of 2 fails in both directions with -2, whatever the transferred count.
TEST_F(PortPassThroughTest, RejectedCommandFailsForWritesAndReads) {
    backend.onScsi = [](platform::ScsiRequest& req) {
        req.scsiStatus = 2; // CHECK CONDITION, no data moved
        return IoStatus::Ok;
    };
    std::array<uint8_t, 512> buf{};
    EXPECT_EQ(PortPassThrough(kSata, false, kCdb12.data(), 12, buf.data(), 512, false), -2);
    EXPECT_TRUE(Logged("SCSI Status Fail = 2\n"));
    // A read the device rejected must not pass with whatever the buffer held before.
    EXPECT_EQ(PortPassThrough(kSata, true, kCdb12.data(), 12, buf.data(), 512, false), -2);
}

// After RequestPortStop the stopped port returns -2 on the SCSI route and again with bATAPath set,
// and sends nothing either way. Only that port is affected, so kBridge still completes with 1.
TEST_F(PortPassThroughTest, StoppedPortSendsNothing) {
    platform::RequestPortStop(kSata);
    std::array<uint8_t, 512> buf{};
    EXPECT_EQ(PortPassThrough(kSata, true, kCdb12.data(), 12, buf.data(), 512, false), -2);
    AP_Instance[kSata].bATAPath = 1;
    EXPECT_EQ(PortPassThrough(kSata, true, kCdb12.data(), 12, buf.data(), 512, false), -2);
    EXPECT_TRUE(backend.sent.empty());
    // The other ports go on.
    EXPECT_EQ(PortPassThrough(kBridge, true, kCdb12.data(), 12, buf.data(), 512, false), 1);
}

// Whatever the command (READ(10) here), a read that moved less than it must fails with the
// raw residue in its line. The residue is trusted, also the whole length with good status
// (a block the device took as TEST UNIT READY); replies shorter by nature name their minimum.
TEST_F(PortPassThroughTest, ShortReadsFailWithTheirResidue) {
    // minRead is the least count a read must move, and kWholeLength asks for the full 512. Case
    // two: 0 moved with residue 512 fails. Case four: a residue of 4096, larger than the request,
    // is logged as given. Case five: with minRead 8, eight bytes pass and seven fail.
    struct Case {
        uint32_t moved;
        int residue;
        uint32_t minRead;
        int result;
        const char* line;
    } cases[] = {
        {512, 0, kWholeLength, 1, nullptr},
        {0, 512, kWholeLength, -2, "Short read on Port(1): 0 of 512 bytes, residue 512\r\n"},
        {511, 1, kWholeLength, -2, "Short read on Port(1): 511 of 512 bytes, residue 1\r\n"},
        {0, 4096, kWholeLength, -2, "Short read on Port(1): 0 of 512 bytes, residue 4096\r\n"},
        {8, 504, 8, 1, nullptr},
        {7, 505, 8, -2, "Short read on Port(1): 7 of 512 bytes, residue 505\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        log.clear();
        backend.onScsi = [&c](platform::ScsiRequest& req) {
            std::fill_n(req.data, c.moved, 0x5A);
            req.transferred = c.moved;
            req.residue = c.residue;
            return IoStatus::Ok;
        };
        std::array<uint8_t, 512> buf{};
        EXPECT_EQ(PortPassThrough(kBridge, true, kCdb12.data(), 12, buf.data(), 512, false, c.minRead), c.result);
        if (c.line != nullptr)
            EXPECT_TRUE(Logged(c.line));
        else
            EXPECT_FALSE(Logged("Short read"));
    }
}

// The fake backend reports device type 7 and number 3. Once the backend is removed, the same query
// returns false.
TEST_F(PortPassThroughTest, StorageDeviceNumber) {
    STORAGE_DEVICE_NUMBER n{};
    EXPECT_TRUE(GetStorageDeviceNumber("sim:a", &n));
    EXPECT_EQ(n.DeviceType, 7u);
    EXPECT_EQ(n.DeviceNumber, 3u);
    platform::SetSimBackend(nullptr);
    EXPECT_FALSE(GetStorageDeviceNumber("sim:a", &n));
}

// The native ATA route (bATAPath set).
class AtaRouteTest : public TransportFixture {
protected:
    // bATAPath is set after the base SetUp, so each test starts from the fixture's state with only
    // the SATA port switched to the ATA route.
    void SetUp() override {
        TransportFixture::SetUp();
        AP_Instance[kSata].bATAPath = 1;
    }
    // The scoped virtual clock replaces the real one for the whole test. This lets a backend hook
    // advance time, as in OverlongRequestYieldsZero, without sleeping.
    platform::VirtualClock clock;
    platform::ScopedClock scoped{clock};
};

// In a 12-byte block, bytes 3 to 9 fill features, count, lbaLow, lbaMid, lbaHigh, device and
// command in order. Here 0x11 at byte 3 becomes features and 0xEC at byte 9 becomes the command. A
// SATA read gets the 10 s timeout.
TEST_F(AtaRouteTest, TaskFilesFromTwelveAndSixteenByteBlocks) {
    std::array<uint8_t, 512> buf{};
    const std::array<uint8_t, 12> identify{0xA1, 0x08, 0x0E, 0x11, 0x01, 0x22, 0x33, 0x44, 0xE0, 0xEC, 0, 0};
    EXPECT_EQ(PortPassThrough(kSata, true, identify.data(), 12, buf.data(), 512, false), 1);
    const auto& s = backend.sent.at(0);
    ASSERT_TRUE(s.ata);
    EXPECT_EQ(s.current.features, 0x11);
    EXPECT_EQ(s.current.count, 0x01);
    EXPECT_EQ(s.current.lbaLow, 0x22);
    EXPECT_EQ(s.current.lbaMid, 0x33);
    EXPECT_EQ(s.current.lbaHigh, 0x44);
    EXPECT_EQ(s.current.device, 0xE0);
    EXPECT_EQ(s.current.command, 0xEC);
    EXPECT_EQ(s.timeoutSec, 10u);
    EXPECT_EQ(s.ataFlags, platform::kAtaDrdyRequired | platform::kAtaDataIn);

    // In a 16-byte block with ext48, bytes 3 to 12 come in pairs. The first byte of each pair goes
    // to the previous registers and the second to the current ones: 0xF1 and 0xF2 become features.
    // Byte 13 (device) and byte 14 (command) are copied to both sets.
    std::array<uint8_t, 16> ext{0x85, 0x0D, 0x0E, 0xF1, 0xF2, 0xC1, 0xC2, 0xA1,
                                0xA2, 0xB1, 0xB2, 0xD1, 0xD2, 0x40, 0x25, 0};
    EXPECT_EQ(PortPassThrough(kSata, true, ext.data(), 16, buf.data(), 512, true), 1);
    const auto& e = backend.sent.at(1);
    EXPECT_EQ(e.previous.features, 0xF1);
    EXPECT_EQ(e.current.features, 0xF2);
    EXPECT_EQ(e.previous.count, 0xC1);
    EXPECT_EQ(e.current.count, 0xC2);
    EXPECT_EQ(e.previous.lbaLow, 0xA1);
    EXPECT_EQ(e.current.lbaLow, 0xA2);
    EXPECT_EQ(e.previous.lbaMid, 0xB1);
    EXPECT_EQ(e.current.lbaMid, 0xB2);
    EXPECT_EQ(e.previous.lbaHigh, 0xD1);
    EXPECT_EQ(e.current.lbaHigh, 0xD2);
    EXPECT_EQ(e.previous.device, 0x40);
    EXPECT_EQ(e.current.device, 0x40);
    EXPECT_EQ(e.previous.command, 0x25);
    EXPECT_EQ(e.current.command, 0x25);
    EXPECT_EQ(e.ataFlags,
              platform::kAta48Bit | platform::kAtaDrdyRequired | platform::kAtaDataIn | platform::kAtaUseDma);
}

// The command byte sits at index 9 for 12-byte blocks and at 14 for 16-byte ones. DMA-class
// opcodes add kAtaUseDma, and PIO reads 0x20 and 0x24 do not. A command without data gets no
// direction or DRDY flag: 0 for 0xEF and only kAta48Bit for 0x27.
TEST_F(AtaRouteTest, FlagsByCommand) {
    std::array<uint8_t, 512> buf{};
    using namespace platform;
    struct Case {
        bool isRead;
        bool ext48;
        uint8_t command;
        uint32_t len;
        uint16_t flags;
    } cases[] = {
        {true, false, 0x86, 512, kAtaDrdyRequired | kAtaDataIn | kAtaUseDma},
        {true, false, 0xC8, 512, kAtaDrdyRequired | kAtaDataIn | kAtaUseDma},
        {false, false, 0x88, 512, kAtaDrdyRequired | kAtaDataOut | kAtaUseDma},
        {false, false, 0xCA, 512, kAtaDrdyRequired | kAtaDataOut | kAtaUseDma},
        {false, false, 0xEF, 0, 0},
        {true, true, 0x47, 512, kAta48Bit | kAtaDrdyRequired | kAtaDataIn | kAtaUseDma},
        {true, true, 0x24, 512, kAta48Bit | kAtaDrdyRequired | kAtaDataIn},
        {false, true, 0x47, 512, kAta48Bit | kAtaDrdyRequired | kAtaDataOut | kAtaUseDma},
        {false, true, 0x35, 512, kAta48Bit | kAtaDrdyRequired | kAtaDataOut | kAtaUseDma},
        {true, false, 0x20, 512, kAtaDrdyRequired | kAtaDataIn},
        {false, true, 0x27, 0, kAta48Bit},
    };
    for (const Case& c : cases) {
        backend.sent.clear();
        std::array<uint8_t, 16> cdb{};
        if (c.ext48)
            cdb[14] = c.command;
        else
            cdb[9] = c.command;
        PortPassThrough(kSata, c.isRead, cdb.data(), c.ext48 ? 16 : 12, c.len ? buf.data() : nullptr, c.len, c.ext48);
        ASSERT_EQ(backend.sent.size(), 1u);
        EXPECT_EQ(backend.sent[0].ataFlags, c.flags) << std::hex << int(c.command);
    }
}

// A write copies the caller's 512 bytes out. A read that ends with status 0x51 (ERR set) returns
// -2, yet its data are still copied back. ControlFailed gives -1 and a log line, and the ext
// variant logs lastError in hex (31 as 1f). OpenFailed gives -2.
TEST_F(AtaRouteTest, DataBothWaysAndStatusResults) {
    std::array<uint8_t, 512> buf{};
    buf.fill(0x3C);
    const std::array<uint8_t, 12> write{0xA1, 0x16, 0x06, 0, 1, 0, 0, 0, 0xE0, 0xCA, 0, 0};
    EXPECT_EQ(PortPassThrough(kSata, false, write.data(), 12, buf.data(), 512, false), 1);
    EXPECT_EQ(backend.sent.at(0).out, std::vector<uint8_t>(512, 0x3C));

    backend.onAta = [](platform::AtaRequest& req) {
        std::memset(req.data, 0x9D, req.dataLen);
        req.current.features = 0x04;
        req.current.command = 0x51; // ERR
        return IoStatus::Ok;
    };
    const std::array<uint8_t, 12> read{0xA1, 0x14, 0x0E, 0, 1, 0, 0, 0, 0xE0, 0xC8, 0, 0};
    EXPECT_EQ(PortPassThrough(kSata, true, read.data(), 12, buf.data(), 512, false), -2);
    EXPECT_EQ(buf[0], 0x9D) << "data are copied back after the call";

    backend.onAta = [](platform::AtaRequest& req) {
        req.lastError = 31;
        return IoStatus::ControlFailed;
    };
    EXPECT_EQ(PortPassThrough(kSata, true, read.data(), 12, buf.data(), 512, false), -1);
    EXPECT_TRUE(Logged("ReadATACommandWithTimeOutValue() fail\r\n"));
    std::array<uint8_t, 16> ext{};
    ext[14] = 0x25;
    EXPECT_EQ(PortPassThrough(kSata, true, ext.data(), 16, buf.data(), 512, true), -1);
    EXPECT_TRUE(Logged("ReadATACommandWithTimeOutValueExt() fail = 1f\r\n"));

    backend.onAta = [](platform::AtaRequest&) { return IoStatus::OpenFailed; };
    EXPECT_EQ(PortPassThrough(kSata, true, read.data(), 12, buf.data(), 512, false), -2);
}

// A status of 0x50 is not enough: a read that moved 0 bytes fails with -2. Its log line gives the
// opcode in hex, the path and the full residue.
TEST_F(AtaRouteTest, ReadThatMovedNothingFails) {
    backend.onAta = [](platform::AtaRequest& req) {
        req.current.command = 0x50; // ready, no error, yet no data came
        return IoStatus::Ok;
    };
    std::array<uint8_t, 512> buf{};
    const std::array<uint8_t, 12> identify{0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xE0, 0xEC, 0, 0};
    EXPECT_EQ(PortPassThrough(kSata, true, identify.data(), 12, buf.data(), 512, false), -2);
    EXPECT_TRUE(Logged("Short read of ATA command 0xec on sim:sata: 0 of 512 bytes, residue 512\r\n"));
}

// Task files come from bytes 3-9 (3-14 with ext48): a shorter block is refused before any I/O.
TEST_F(AtaRouteTest, ShortCdbIsRefused) {
    struct Case {
        bool ext48;
        uint8_t cdbLen;
        int result;
    } cases[] = {{false, 10, -1}, {false, 12, 1}, {true, 12, -1}, {true, 15, -1}, {true, 16, 1}};
    const std::array<uint8_t, 16> cdb{0x85, 0x06};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.cdbLen));
        backend.sent.clear();
        log.clear();
        EXPECT_EQ(AtaCdbPassThrough("sim:sata", false, cdb.data(), c.cdbLen, nullptr, 0, c.ext48, 10), c.result);
        EXPECT_EQ(backend.sent.size(), c.result == 1 ? 1u : 0u);
        EXPECT_EQ(Logged("AtaCdbPassThrough on sim:sata refused: CDB of " + std::to_string(c.cdbLen) + " bytes"),
                  c.result != 1);
    }
}

// The UNC bit (0x40 in the returned features) with ERR status gives -3 only for opcode 0x25. With
// opcode 0x24 the same registers give the ordinary -2.
TEST_F(AtaRouteTest, UncorrectableReadDmaExt) {
    backend.onAta = [](platform::AtaRequest& req) {
        req.current.features = 0x40; // UNC
        req.current.command = 0x51;
        return IoStatus::Ok;
    };
    std::array<uint8_t, 512> buf{};
    std::array<uint8_t, 16> ext{};
    ext[14] = 0x25;
    EXPECT_EQ(PortPassThrough(kSata, true, ext.data(), 16, buf.data(), 512, true), -3);
    EXPECT_TRUE(Logged("UNC(ReadATACommandWithTimeOutValueExt)\r\n"));
    // Another command with the same error is an ordinary failure.
    ext[14] = 0x24;
    EXPECT_EQ(PortPassThrough(kSata, true, ext.data(), 16, buf.data(), 512, true), -2);
}

// A request during which the clock advances 12000 ms returns 0 even though the status is good. The
// elapsed time is logged in whole seconds as 12. At 10999 ms the call succeeds and nothing about a
// timeout is logged.
TEST_F(AtaRouteTest, OverlongRequestYieldsZero) {
    backend.onAta = [this](platform::AtaRequest& req) {
        clock.Advance(12000);
        req.current.command = 0x50;
        return IoStatus::Ok;
    };
    const std::array<uint8_t, 12> flush{0xA1, 0x06, 0, 0, 0, 0, 0, 0xE0, 0, 0xE7, 0, 0};
    EXPECT_EQ(PortPassThrough(kSata, false, flush.data(), 12, nullptr, 0, false), 0);
    EXPECT_TRUE(Logged("Timeout = 12 sec\r\n"));
    log.clear();
    backend.onAta = [this](platform::AtaRequest& req) {
        clock.Advance(10999);
        req.current.command = 0x50;
        return IoStatus::Ok;
    };
    EXPECT_EQ(PortPassThrough(kSata, false, flush.data(), 12, nullptr, 0, false), 1);
    EXPECT_FALSE(Logged("Timeout"));
}

// 65537 bytes is refused with -1 before any request, and a direct call with length -1 also sets
// errno to EINVAL. 65536 is accepted. Clearing the path afterwards gives -1, so the backend holds
// only the one accepted request.
TEST_F(AtaRouteTest, BadLengthAndEmptyPath) {
    std::vector<uint8_t> big(65537);
    std::array<uint8_t, 12> cdb{0xA1};
    EXPECT_EQ(PortPassThrough(kSata, true, cdb.data(), 12, big.data(), 65537, false), -1);
    AtaTaskFileBytes tf{};
    EXPECT_EQ(ReadATACommandWithTimeOutValue("sim:sata", tf, big.data(), -1, 10), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(backend.sent.empty());
    EXPECT_EQ(PortPassThrough(kSata, true, cdb.data(), 12, big.data(), 65536, false), 1);
    AP_Instance[kSata].path.clear();
    EXPECT_EQ(PortPassThrough(kSata, true, cdb.data(), 12, big.data(), 512, false), -1);
    EXPECT_EQ(backend.sent.size(), 1u);
}

} // namespace

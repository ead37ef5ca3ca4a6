/*
 * Tests the Linux SG_IO layer in three groups: encoding ScsiRequest and AtaRequest into an
 * sg_io_hdr_t and an ATA PASS-THROUGH(16) CDB, decoding sense bytes and header fields back into
 * task files, byte counts and error codes, and device calls on paths that fail or on a real block
 * node. Encoders write into CDB and sense buffers the caller owns, and the header must point at
 * those buffers. Decode tests feed hand-built sense bytes. DecodeAtaResult reports a failure
 * through SetDebuggerSink, so the tests capture that sink and set it back to empty afterwards.
 */
#include "platform/debug_output.h"
#include "platform/linux/sg_io.h"
#include "platform/linux/sg_io_encode.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

using namespace platform;
using namespace platform::linuxio;

namespace {

// Copies a 16-byte array into a vector, so the encoded CDB, req.cdb and the expected layouts are
// all compared as the same type.
std::vector<uint8_t> V(const std::array<uint8_t, 16>& a) {
    return {a.begin(), a.end()};
}

// A 12-byte CDB, a 4096-byte read buffer and a 300-second timeout. The header should copy the CDB
// into the caller's 16-byte buffer and give the timeout in milliseconds.
TEST(SgIoEncode, ScsiHeaderFields) {
    ScsiRequest req;
    req.cdb = {0x28, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 8, 0, 0, 0};
    req.cdbLen = 12;
    std::array<uint8_t, 4096> data{};
    req.dir = XferDir::In;
    req.data = data.data();
    req.dataLen = 4096;
    req.timeoutSec = 300;
    std::array<uint8_t, 16> cdb{};
    std::array<uint8_t, 32> sense{};
    sg_io_hdr_t hdr;
    EncodeScsiHeader(req, cdb, sense, hdr);
    // cmdp and sbp point at the caller's buffers, not at req. mx_sb_len is the sense buffer's
    // size, 32.
    EXPECT_EQ(hdr.interface_id, 'S');
    EXPECT_EQ(hdr.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(hdr.cmd_len, 12);
    EXPECT_EQ(hdr.cmdp, cdb.data());
    EXPECT_EQ(V(cdb), V(req.cdb));
    EXPECT_EQ(hdr.dxferp, data.data());
    EXPECT_EQ(hdr.dxfer_len, 4096u);
    EXPECT_EQ(hdr.timeout, 300000u);
    EXPECT_EQ(hdr.sbp, sense.data());
    EXPECT_EQ(hdr.mx_sb_len, 32);
    EXPECT_EQ(hdr.iovec_count, 0);
    EXPECT_EQ(hdr.flags, 0u);

    // Direction follows req.dir. A dataLen of 0 overrides In: the header gets SG_DXFER_NONE and a
    // null dxferp, although req.data is still set.
    req.dir = XferDir::Out;
    EncodeScsiHeader(req, cdb, sense, hdr);
    EXPECT_EQ(hdr.dxfer_direction, SG_DXFER_TO_DEV);
    req.dir = XferDir::In;
    req.dataLen = 0;
    EncodeScsiHeader(req, cdb, sense, hdr);
    EXPECT_EQ(hdr.dxfer_direction, SG_DXFER_NONE);
    EXPECT_EQ(hdr.dxferp, nullptr);
    EXPECT_EQ(hdr.dxfer_len, 0u);
}

// TaskFile field order as the decode tests show it: features, count, lbaLow, lbaMid, lbaHigh,
// device, command. Current registers land in even bytes 4-12 and previous ones in odd bytes 3-11,
// with device in byte 13 and command in byte 14.
TEST(SgIoEncode, AtaPassThrough16Layout) {
    struct Case {
        const char* what;
        uint16_t flags;
        uint32_t len;
        std::array<uint8_t, 16> expect;
    };
    AtaRequest req;
    req.current = {0x11, 0x22, 0x33, 0x44, 0x55, 0xE0, 0x00, 0};
    // previous is set in every case, but the 28-bit layouts leave bytes 3-11 odd at 0. Only
    // kAta48Bit copies it and sets the extend bit: 48-bit DMA out is 0x0D = 6 << 1 | 1.
    req.previous = {0x66, 0x77, 0x88, 0x99, 0xAA, 0xE0, 0x00, 0};
    // byte 1: protocol << 1 | extend; byte 2: CK_COND 0x20 | T_DIR 0x08 | BYTE_BLOCK 0x04 | T_LENGTH 2.
    const Case cases[] = {
        {"28-bit PIO in",
         kAtaDrdyRequired | kAtaDataIn,
         512,
         {0x85, 0x08, 0x2E, 0, 0x11, 0, 0x22, 0, 0x33, 0, 0x44, 0, 0x55, 0xE0, 0xEC, 0}},
        {"28-bit PIO out",
         kAtaDrdyRequired | kAtaDataOut,
         512,
         {0x85, 0x0A, 0x26, 0, 0x11, 0, 0x22, 0, 0x33, 0, 0x44, 0, 0x55, 0xE0, 0xEC, 0}},
        {"28-bit DMA in",
         kAtaDrdyRequired | kAtaDataIn | kAtaUseDma,
         512,
         {0x85, 0x0C, 0x2E, 0, 0x11, 0, 0x22, 0, 0x33, 0, 0x44, 0, 0x55, 0xE0, 0xEC, 0}},
        {"28-bit non-data", 0, 0, {0x85, 0x06, 0x20, 0, 0x11, 0, 0x22, 0, 0x33, 0, 0x44, 0, 0x55, 0xE0, 0xEC, 0}},
        {"48-bit DMA out",
         kAta48Bit | kAtaDrdyRequired | kAtaDataOut | kAtaUseDma,
         1024,
         {0x85, 0x0D, 0x26, 0x66, 0x11, 0x77, 0x22, 0x88, 0x33, 0x99, 0x44, 0xAA, 0x55, 0xE0, 0xEC, 0}},
        {"48-bit non-data",
         kAta48Bit,
         0,
         {0x85, 0x07, 0x20, 0x66, 0x11, 0x77, 0x22, 0x88, 0x33, 0x99, 0x44, 0xAA, 0x55, 0xE0, 0xEC, 0}},
    };
    // Traced examples: PIO in gives protocol 4 (0x08) and byte 2 0x2E. Out drops T_DIR, giving
    // 0x26. DMA is protocol 6 (0x0C). Non-data is protocol 3 (0x06) with only CK_COND (0x20).
    // dataLen 512 or 1024 changes no CDB byte.
    for (const Case& c : cases) {
        req.current.command = 0xEC;
        req.flags = c.flags;
        req.dataLen = c.len;
        EXPECT_EQ(V(EncodeAtaPassThrough16(req)), V(c.expect)) << c.what;
    }
}

// EncodeAtaHeader takes its direction from kAtaDataIn or kAtaDataOut in flags, not from an
// XferDir. It always sends a 16-byte CDB starting 0x85, and turns 10 s into 10000 ms.
TEST(SgIoEncode, AtaHeaderDirectionFromFlags) {
    AtaRequest req;
    std::array<uint8_t, 512> data{};
    req.data = data.data();
    req.dataLen = 512;
    req.timeoutSec = 10;
    std::array<uint8_t, 16> cdb{};
    std::array<uint8_t, 32> sense{};
    sg_io_hdr_t hdr;
    req.flags = kAtaDataIn | kAtaDrdyRequired;
    EncodeAtaHeader(req, cdb, sense, hdr);
    EXPECT_EQ(hdr.cmd_len, 16);
    EXPECT_EQ(hdr.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(hdr.timeout, 10000u);
    EXPECT_EQ(cdb[0], 0x85);
    req.flags = kAtaDataOut;
    EncodeAtaHeader(req, cdb, sense, hdr);
    EXPECT_EQ(hdr.dxfer_direction, SG_DXFER_TO_DEV);
    req.flags = 0;
    EncodeAtaHeader(req, cdb, sense, hdr);
    EXPECT_EQ(hdr.dxfer_direction, SG_DXFER_NONE);
}

// Byte 7 gives 22 more bytes, so 30 in all. The first descriptor (type 0x0A, length 6) takes 8
// bytes and must be skipped. The 0x09 descriptor then holds the extend bit, then error 0x40, then
// previous/current pairs for count C1/C2, LBA A1/A2, B1/B2, D1/D2, then device E0 and status 0x51.
TEST(SgIoDecode, StatusReturnDescriptor) {
    // Descriptor sense: RECOVERED ERROR, ATA PASS-THROUGH INFORMATION AVAILABLE; a field
    // pointer descriptor first, then the ATA Status Return descriptor.
    const std::vector<uint8_t> sense{
        0x72, 0x01, 0x00, 0x1D, 0,    0,    0,    22,   0x0A, 0x06, 0,    0,    0,    0,   0, 0, // another descriptor
        0x09, 0x0C, 0x01, 0x40, 0xC1, 0xC2, 0xA1, 0xA2, 0xB1, 0xB2, 0xD1, 0xD2, 0xE0, 0x51};
    AtaTaskFile cur{};
    AtaTaskFile prev{};
    ASSERT_TRUE(DecodeAtaStatusReturn(sense.data(), sense.size(), cur, prev));
    EXPECT_EQ(cur.features, 0x40); // error register
    EXPECT_EQ(cur.command, 0x51);  // status register
    EXPECT_EQ(cur.count, 0xC2);
    EXPECT_EQ(prev.count, 0xC1);
    EXPECT_EQ(cur.lbaLow, 0xA2);
    EXPECT_EQ(prev.lbaLow, 0xA1);
    EXPECT_EQ(cur.lbaMid, 0xB2);
    EXPECT_EQ(prev.lbaMid, 0xB1);
    EXPECT_EQ(cur.lbaHigh, 0xD2);
    EXPECT_EQ(prev.lbaHigh, 0xD1);
    EXPECT_EQ(cur.device, 0xE0);
}

// Fixed-format sense carries the registers in bytes 3-6 with VALID set; some kernels write
// them in bytes 8-11 (LBA from byte 17) without VALID.
TEST(SgIoDecode, FixedFormatBothLayouts) {
    // Case 1: 0xF0 is 0x70 with VALID. Bytes 3-6 give error 0x04, status 0x51, device 0xE0 and
    // count 0x01, and bytes 9-11 give the LBA. Case 2: without VALID, bytes 8-11 give error,
    // status, device and count, and the LBA comes from bytes 17-19.
    struct Case {
        const char* name;
        std::vector<uint8_t> sense;
        AtaTaskFile want; // features = error, command = status
    } cases[] = {
        {"VALID, registers in 3-6",
         {0xF0, 0, 0x01, 0x04, 0x51, 0xE0, 0x01, 10, 0, 0x12, 0x34, 0x56, 0, 0x1D, 0, 0, 0, 0},
         {0x04, 0x01, 0x12, 0x34, 0x56, 0xE0, 0x51, 0}},
        {"no VALID, UNC in 8-11, LBA from 17",
         {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0x40, 0x51, 0xE0, 0x08, 0x11, 0x04, 0, 0, 0, 0x21, 0x43, 0x65},
         {0x40, 0x08, 0x21, 0x43, 0x65, 0xE0, 0x51, 0}},
        {"no VALID, status return cut at 18 bytes",
         {0x70, 0, 0x01, 0, 0, 0, 0, 10, 0x00, 0x50, 0xE0, 0x02, 0x00, 0x1D, 0, 0, 0, 0x77},
         {0x00, 0x02, 0x77, 0xAA, 0xAA, 0xE0, 0x50, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Presetting the LBA fields to 0xAA shows what an 18-byte sense leaves alone: only byte 17
        // exists, so lbaLow becomes 0x77 while lbaMid and lbaHigh stay 0xAA.
        AtaTaskFile cur{0, 0, 0xAA, 0xAA, 0xAA, 0, 0, 0};
        AtaTaskFile prev{};
        ASSERT_TRUE(DecodeAtaStatusReturn(c.sense.data(), c.sense.size(), cur, prev));
        EXPECT_EQ(cur.features, c.want.features);
        EXPECT_EQ(cur.command, c.want.command);
        EXPECT_EQ(cur.device, c.want.device);
        EXPECT_EQ(cur.count, c.want.count);
        EXPECT_EQ(cur.lbaLow, c.want.lbaLow);
        EXPECT_EQ(cur.lbaMid, c.want.lbaMid);
        EXPECT_EQ(cur.lbaHigh, c.want.lbaHigh);
    }
}

TEST(SgIoDecode, MalformedSense) {
    const std::vector<uint8_t> fixed{0xF0, 0,    0x01, 0x04, 0x51, 0xE0, 0x01, 10, 0,
                                     0x12, 0x34, 0x56, 0,    0x1D, 0,    0,    0,  0};
    AtaTaskFile cur{};
    AtaTaskFile prev{};

    // Truncated or lying lengths never read past the buffer.
    const std::vector<uint8_t> shortDesc{0x72, 0x01, 0, 0x1D, 0, 0, 0, 255, 0x09, 0x0C, 0, 0x40};
    EXPECT_FALSE(DecodeAtaStatusReturn(shortDesc.data(), shortDesc.size(), cur, prev));
    // Its descriptors are all zero-length type 0, with no status return among them, and the walk
    // must still end and return false.
    const std::vector<uint8_t> loop{0x72, 0, 0, 0, 0, 0, 0, 4, 0x00, 0x00, 0x00, 0x00};
    EXPECT_FALSE(DecodeAtaStatusReturn(loop.data(), loop.size(), cur, prev));
    EXPECT_FALSE(DecodeAtaStatusReturn(fixed.data(), 4, cur, prev));
    EXPECT_FALSE(DecodeAtaStatusReturn(nullptr, 0, cur, prev));
}

// The task file of a finished ATA PASS-THROUGH(16). A USB disk that passes no ATA commands
// answers CHECK CONDITION with fixed sense ILLEGAL REQUEST / invalid command operation code:
// its zero information bytes are no status 0, the command failed.
TEST(SgIoDecode, AtaResultFromStatusAndSense) {
    // When the sense carries no ATA registers, a CHECK CONDITION should come back as error 0x04
    // with status 0x51, as in the illegal-request and medium-error cases. A status without bit
    // 0x01 counts as success and logs nothing.
    constexpr uint8_t kCheckCondition = 0x02;
    struct Case {
        const char* name;
        uint8_t scsiStatus;
        std::vector<uint8_t> sense;
        uint8_t error;
        uint8_t status;
    } cases[] = {
        {"illegal request, invalid opcode",
         kCheckCondition,
         {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0},
         0x04,
         0x51},
        {"recovered error 00/1D with registers",
         kCheckCondition,
         {0xF0, 0, 0x01, 0x00, 0x50, 0xE0, 0x01, 0x0A, 0, 0x12, 0x34, 0x56, 0x00, 0x1D, 0, 0, 0, 0},
         0x00,
         0x50},
        {"ATA error with its registers",
         kCheckCondition,
         {0xF0, 0, 0x0B, 0x10, 0x51, 0xE0, 0x00, 0x0A, 0, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 0},
         0x10,
         0x51},
        {"medium error without ATA registers",
         kCheckCondition,
         {0x70, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x11, 0x00, 0, 0, 0, 0},
         0x04,
         0x51},
        {"good status, no sense", 0x00, {}, 0x00, 0x50},
    };
    std::vector<std::string> lines;
    // Captures what DecodeAtaResult writes to the debugger sink, so the test can count the failure
    // lines.
    SetDebuggerSink([&lines](std::string_view s) { lines.emplace_back(s); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        AtaRequest req;
        req.current.command = 0xEC;
        DecodeAtaResult(c.scsiStatus, c.sense.data(), c.sense.size(), req);
        EXPECT_EQ(req.current.features, c.error);
        EXPECT_EQ(req.current.command, c.status);
        // A failure leaves one line with what the kernel said; a success none.
        EXPECT_EQ(lines.size(), (c.status & 0x01) != 0 ? 1u : 0u);
    }
    // Resets the sink so nothing keeps writing into lines between captures.
    SetDebuggerSink({});
    AtaRequest req;
    // The original command, 0xC8, must appear in the message in lowercase hex. The sense key 3 and
    // ASC/ASCQ 11/04 come from the medium sense below, and the line ends in CRLF.
    req.current.command = 0xC8;
    const std::vector<uint8_t> medium{0x70, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x11, 0x04, 0, 0, 0, 0};
    SetDebuggerSink([&lines](std::string_view s) { lines.emplace_back(s); });
    lines.clear();
    DecodeAtaResult(kCheckCondition, medium.data(), medium.size(), req);
    SetDebuggerSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ATA command 0xc8 failed: SCSI status 0x02, sense key 0x3, ASC/ASCQ 11/04, no registers, "
                        "error 0x04 status 0x51 device 0x00 count 0x00 LBA 0x000000\r\n");
}

// transferred is dxfer_len minus resid only when 0 <= resid <= dxfer_len, so 512 - 100 = 412. A
// resid of 4096 or -8 gives 0. residue always passes resid through unchanged.
TEST(SgIoDecode, TransferAndRawResidue) {
    struct Case {
        unsigned length;
        int resid;
        uint32_t transferred;
    } cases[] = {{512, 0, 512}, {512, 512, 0}, {512, 100, 412}, {512, 4096, 0}, {512, -8, 0}};
    for (const Case& c : cases) {
        sg_io_hdr_t hdr{};
        hdr.dxfer_len = c.length;
        hdr.resid = c.resid;
        // Starting at 1 proves TransferOf writes transferred even when the result is 0.
        uint32_t transferred = 1;
        int residue = 0;
        TransferOf(hdr, transferred, residue);
        EXPECT_EQ(transferred, c.transferred) << c.resid;
        EXPECT_EQ(residue, c.resid);
    }
}

TEST(SgIoDecode, LastError) {
    sg_io_hdr_t hdr{};
    EXPECT_EQ(LastErrorOf(hdr), 0);
    // A driver_status of 0x08 alone (sense present) is no error. With 0x06 added the result is 6.
    // Once host_status is set, it is returned ahead of driver_status.
    hdr.driver_status = 0x08; // sense present only
    EXPECT_EQ(LastErrorOf(hdr), 0);
    hdr.driver_status = 0x08 | 0x06; // time-out
    EXPECT_EQ(LastErrorOf(hdr), 6);
    hdr.host_status = 0x03;
    EXPECT_EQ(LastErrorOf(hdr), 3);
}

TEST(SgIoDevice, MissingAndNonDevicePaths) {
    ScsiRequest req;
    req.cdbLen = 6;
    // A path that cannot be opened gives OpenFailed, with the open's errno (ENOENT) in lastError.
    EXPECT_EQ(Scsi("/nonexistent/sg99", req), IoStatus::OpenFailed);
    EXPECT_EQ(req.lastError, ENOENT);
    // /dev/null opens but knows no SG_IO.
    ScsiRequest nul;
    nul.cdbLen = 6;
    EXPECT_EQ(Scsi("/dev/null", nul), IoStatus::ControlFailed);
    EXPECT_NE(nul.lastError, 0);
    AtaRequest ata;
    EXPECT_EQ(Ata("/nonexistent/sg99", ata), IoStatus::OpenFailed);
    StorageDeviceNumber n;
    EXPECT_EQ(DeviceNumber("/nonexistent/sg99", n), IoStatus::OpenFailed);
    // /proc/self/status opens, but DeviceNumber's control call on it fails.
    EXPECT_EQ(DeviceNumber("/proc/self/status", n), IoStatus::ControlFailed);
}

TEST(SgIoDevice, DeviceNumberOfAWholeBlockDevice) {
    // Any whole disk of the machine will do; stat needs no access to the device itself.
    std::string node;
    // The first existing node in this list is used; with none the test is skipped.
    for (const char* candidate : {"/dev/loop0", "/dev/vda", "/dev/sda", "/dev/nvme0n1"})
        if (std::filesystem::exists(candidate)) {
            node = candidate;
            break;
        }
    if (node.empty())
        GTEST_SKIP() << "no block device to look at";
    struct stat st {};
    ASSERT_EQ(::stat(node.c_str(), &st), 0);
    StorageDeviceNumber n;
    ASSERT_EQ(DeviceNumber(node, n), IoStatus::Ok);
    // Expected DeviceType 7 and a packed number of major << 20 | minor. For example, major 8 minor
    // 0 gives 8388608. A whole disk is partition 0.
    EXPECT_EQ(n.DeviceType, 7u);
    EXPECT_EQ(n.DeviceNumber, (major(st.st_rdev) << 20) | minor(st.st_rdev));
    EXPECT_EQ(n.PartitionNumber, 0u);
}

} // namespace

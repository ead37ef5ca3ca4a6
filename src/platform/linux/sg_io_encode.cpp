#include "platform/linux/sg_io_encode.h"

#include "platform/debug_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::linuxio {
namespace {

constexpr uint8_t kAtaPassThrough16 = 0x85;
// Protocols of ATA PASS-THROUGH (byte 1, bits 4-1).
constexpr uint8_t kProtoNonData = 3;
constexpr uint8_t kProtoPioIn = 4;
constexpr uint8_t kProtoPioOut = 5;
constexpr uint8_t kProtoDma = 6;
// Byte 2 bits.
constexpr uint8_t kCkCond = 0x20;
constexpr uint8_t kTDirIn = 0x08;
constexpr uint8_t kByteBlock = 0x04;
constexpr uint8_t kTLengthInCount = 0x02;

constexpr uint8_t kStatusReturnDescriptor = 0x09;
constexpr uint8_t kScsiGood = 0;
constexpr uint8_t kSenseNoSense = 0;
constexpr uint8_t kSenseRecoveredError = 1;
constexpr uint8_t kAtaStatusErr = 0x01;
// Driver status without its sense-present flag (0x08) and the old suggestion bits.
constexpr uint8_t kDriverErrorMask = 0x07;

int DirectionOf(XferDir dir, uint32_t length) {
    if (length == 0 || dir == XferDir::None)
        return SG_DXFER_NONE;
    return dir == XferDir::In ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
}

void FillCommon(std::array<uint8_t, 16>& cdb, uint8_t cdbLen, std::array<uint8_t, 32>& sense, int direction,
                uint8_t* data, uint32_t length, uint32_t timeoutSec, sg_io_hdr_t& hdr) {
    std::memset(&hdr, 0, sizeof hdr);
    sense.fill(0);
    hdr.interface_id = 'S';
    hdr.dxfer_direction = direction;
    hdr.cmd_len = cdbLen;
    hdr.mx_sb_len = static_cast<unsigned char>(sense.size());
    hdr.dxfer_len = direction == SG_DXFER_NONE ? 0 : length;
    hdr.dxferp = direction == SG_DXFER_NONE ? nullptr : data;
    hdr.cmdp = cdb.data();
    hdr.sbp = sense.data();
    // Milliseconds; capped so that the product stays in range.
    hdr.timeout = std::min<uint32_t>(timeoutSec, 0xFFFFFFFFu / 1000u) * 1000u;
}

// The sense key of fixed or descriptor sense; NO SENSE when there is none.
uint8_t SenseKeyOf(const uint8_t* sense, std::size_t length) {
    if (sense == nullptr || length < 3)
        return kSenseNoSense;
    const uint8_t code = sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73)
        return sense[1] & 0x0F;
    if (code == 0x70 || code == 0x71)
        return sense[2] & 0x0F;
    return kSenseNoSense;
}

struct AscPair {
    uint8_t asc = 0;
    uint8_t ascq = 0;
};

// The additional sense code and qualifier of fixed or descriptor sense; 00/00 when absent.
AscPair AscOf(const uint8_t* sense, std::size_t length) {
    if (sense == nullptr)
        return {};
    const uint8_t code = sense[0] & 0x7F;
    if ((code == 0x72 || code == 0x73) && length >= 4)
        return {sense[2], sense[3]};
    if ((code == 0x70 || code == 0x71) && length >= 14)
        return {sense[12], sense[13]};
    return {};
}

} // namespace

void EncodeScsiHeader(const ScsiRequest& req, std::array<uint8_t, 16>& cdb, std::array<uint8_t, 32>& sense,
                      sg_io_hdr_t& hdr) {
    cdb = req.cdb;
    const uint8_t len = std::clamp<uint8_t>(req.cdbLen, 6, 16);
    FillCommon(cdb, len, sense, DirectionOf(req.dir, req.dataLen), req.data, req.dataLen, req.timeoutSec, hdr);
}

std::array<uint8_t, 16> EncodeAtaPassThrough16(const AtaRequest& req) {
    std::array<uint8_t, 16> cdb{};
    const bool ext = (req.flags & kAta48Bit) != 0;
    const bool in = (req.flags & kAtaDataIn) != 0;
    const bool out = (req.flags & kAtaDataOut) != 0;
    const bool hasData = (in || out) && req.dataLen != 0;
    uint8_t protocol = kProtoNonData;
    if (hasData)
        protocol = (req.flags & kAtaUseDma) != 0 ? kProtoDma : (in ? kProtoPioIn : kProtoPioOut);

    cdb[0] = kAtaPassThrough16;
    cdb[1] = static_cast<uint8_t>((protocol << 1) | (ext ? 1 : 0));
    cdb[2] = kCkCond;
    if (hasData)
        cdb[2] |= static_cast<uint8_t>((in ? kTDirIn : 0) | kByteBlock | kTLengthInCount);
    // Previous (high) bytes first, then current: features, count, LBA low, mid, high.
    cdb[3] = ext ? req.previous.features : 0;
    cdb[4] = req.current.features;
    cdb[5] = ext ? req.previous.count : 0;
    cdb[6] = req.current.count;
    cdb[7] = ext ? req.previous.lbaLow : 0;
    cdb[8] = req.current.lbaLow;
    cdb[9] = ext ? req.previous.lbaMid : 0;
    cdb[10] = req.current.lbaMid;
    cdb[11] = ext ? req.previous.lbaHigh : 0;
    cdb[12] = req.current.lbaHigh;
    cdb[13] = req.current.device;
    cdb[14] = req.current.command;
    cdb[15] = 0;
    return cdb;
}

void EncodeAtaHeader(const AtaRequest& req, std::array<uint8_t, 16>& cdb, std::array<uint8_t, 32>& sense,
                     sg_io_hdr_t& hdr) {
    cdb = EncodeAtaPassThrough16(req);
    XferDir dir = XferDir::None;
    if ((req.flags & kAtaDataIn) != 0)
        dir = XferDir::In;
    else if ((req.flags & kAtaDataOut) != 0)
        dir = XferDir::Out;
    FillCommon(cdb, 16, sense, DirectionOf(dir, req.dataLen), req.data, req.dataLen, req.timeoutSec, hdr);
}

bool DecodeAtaStatusReturn(const uint8_t* sense, std::size_t length, AtaTaskFile& current, AtaTaskFile& previous) {
    if (sense == nullptr || length < 8)
        return false;
    const uint8_t code = sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73) {
        // Descriptor format: descriptors from byte 8, sense[7] bytes in all.
        const std::size_t end = std::min<std::size_t>(length, 8u + sense[7]);
        std::size_t pos = 8;
        while (pos + 2 <= end) {
            const uint8_t type = sense[pos];
            const std::size_t descLen = 2u + sense[pos + 1];
            if (type == kStatusReturnDescriptor && descLen >= 14 && pos + 14 <= end) {
                const uint8_t* d = sense + pos;
                current.features = d[3]; // error register
                previous.count = d[4];
                current.count = d[5];
                previous.lbaLow = d[6];
                current.lbaLow = d[7];
                previous.lbaMid = d[8];
                current.lbaMid = d[9];
                previous.lbaHigh = d[10];
                current.lbaHigh = d[11];
                current.device = previous.device = d[12];
                current.command = d[13]; // status register
                return true;
            }
            pos += descLen;
        }
        return false;
    }
    if ((code == 0x70 || code == 0x71) && length >= 14) {
        // Fixed format: with VALID set, the information bytes 3-6 hold error, status, device
        // and count and the command-specific bytes 9-11 the low LBA bytes. Some kernels write
        // the same fields 5 bytes further on without VALID: error, status, device and count
        // in bytes 8-11 and the LBA bytes from byte 17, as far as the sense reaches.
        const bool valid = (sense[0] & 0x80) != 0;
        const std::size_t regs = valid ? 3 : 8;
        const std::size_t lba = valid ? 9 : 17;
        // Only an ATA status return fills them so; other sense (an ILLEGAL REQUEST from a disk
        // that passes no ATA commands) would read as a clean status 0.
        const bool statusReturn = (sense[2] & 0x0F) == kSenseRecoveredError && sense[12] == 0x00 && sense[13] == 0x1D;
        const bool ataError = (sense[regs + 1] & kAtaStatusErr) != 0;
        if (!statusReturn && !ataError)
            return false;
        current.features = sense[regs];
        current.command = sense[regs + 1];
        current.device = previous.device = sense[regs + 2];
        current.count = sense[regs + 3];
        uint8_t* lbaBytes[] = {&current.lbaLow, &current.lbaMid, &current.lbaHigh};
        for (std::size_t i = 0; i < 3 && lba + i < length; ++i)
            *lbaBytes[i] = sense[lba + i];
        return true;
    }
    return false;
}

void DecodeAtaResult(uint8_t scsiStatus, const uint8_t* sense, std::size_t senseLength, AtaRequest& req) {
    const uint8_t command = req.current.command;
    AtaTaskFile current = req.current;
    AtaTaskFile previous = req.previous;
    const bool registers = DecodeAtaStatusReturn(sense, senseLength, current, previous);
    if (registers) {
        req.current = current;
        req.previous = previous;
    } else if (scsiStatus == kScsiGood && SenseKeyOf(sense, senseLength) == kSenseNoSense) {
        // Completed without sense: no error, device ready.
        req.current.features = 0;
        req.current.command = 0x50;
        return;
    } else {
        // Rejected without ATA status: the result must fail, so it reads as an aborted
        // command; the line below keeps what the kernel said.
        req.current.features = 0x04; // ABRT
        req.current.command = 0x51;  // DRDY, DSC, ERR
    }
    if ((req.current.command & kAtaStatusErr) == 0)
        return;
    const AscPair asc = AscOf(sense, senseLength);
    char line[200];
    const int n = std::snprintf(line, sizeof line,
                                "ATA command 0x%02x failed: SCSI status 0x%02x, sense key 0x%x, ASC/ASCQ %02x/%02x, "
                                "%s error 0x%02x status 0x%02x device 0x%02x count 0x%02x LBA 0x%02x%02x%02x\r\n",
                                command, scsiStatus, SenseKeyOf(sense, senseLength), asc.asc, asc.ascq,
                                registers ? "registers" : "no registers,", req.current.features, req.current.command,
                                req.current.device, req.current.count, req.current.lbaHigh, req.current.lbaMid,
                                req.current.lbaLow);
    DebuggerOutput(line, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
}

void TransferOf(const sg_io_hdr_t& hdr, uint32_t& transferred, int& residue) {
    residue = hdr.resid;
    const bool inRange = hdr.resid >= 0 && static_cast<unsigned>(hdr.resid) <= hdr.dxfer_len;
    transferred = inRange ? hdr.dxfer_len - static_cast<unsigned>(hdr.resid) : 0;
}

int LastErrorOf(const sg_io_hdr_t& hdr) {
    if (hdr.host_status != 0)
        return hdr.host_status;
    return hdr.driver_status & kDriverErrorMask;
}

} // namespace platform::linuxio

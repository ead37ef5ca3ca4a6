// The SCSI side of the drive: what the bridge (or the host's SATA translation) answers
// itself, the ATA PASS-THROUGH(12)/(16) decoding and, on bridge-path devices, the vendor
// command block taken as the CDB.
#include "sim/sim_drive_impl.h"

#include <algorithm>

namespace sim {
namespace {

// Holds the ATA command that a PASS-THROUGH CDB carries, together with its protocol field and its
// byte 2 flags, as ParsePassThrough reads them.
struct PassThrough {
    AtaCmd cmd;
    uint8_t protocol = 0;
    uint8_t flags = 0; // byte 2: CK_COND 0x20, T_DIR 0x08, BYT_BLOK 0x04, T_LENGTH 0x03
};

// Opcode 0xA1 is read as the 12-byte form with a 28-bit LBA; any other opcode is read as the
// 16-byte form. In the 16-byte form, EXTEND (bit 0 of byte 1) adds the high bytes of features,
// count and LBA. The protocol is bits 1-4 of byte 1.
PassThrough ParsePassThrough(const std::array<uint8_t, 16>& c) {
    PassThrough p;
    p.protocol = (c[1] >> 1) & 0x0F;
    p.flags = c[2];
    AtaCmd& a = p.cmd;
    if (c[0] == 0xA1) {
        a.features = c[3];
        a.count = c[4];
        a.device = c[8];
        a.command = c[9];
        // LBA bits 24-27 come from the device byte's low nibble; device 0xE3 with LBA bytes 00 10
        // 20 gives 0x03201000.
        a.lba = static_cast<uint64_t>(c[5]) | (static_cast<uint64_t>(c[6]) << 8) | (static_cast<uint64_t>(c[7]) << 16) |
                (static_cast<uint64_t>(c[8] & 0x0F) << 24);
    } else {
        a.ext = (c[1] & 0x01) != 0;
        a.features = static_cast<uint16_t>(c[4] | (a.ext ? c[3] << 8 : 0));
        a.count = static_cast<uint16_t>(c[6] | (a.ext ? c[5] << 8 : 0));
        a.device = c[13];
        a.command = c[14];
        // The 16-byte form interleaves LBA bytes: 8, 10 and 12 hold the low three, and 7, 9 and 11
        // the high three, which are used only with EXTEND.
        a.lba =
            static_cast<uint64_t>(c[8]) | (static_cast<uint64_t>(c[10]) << 8) | (static_cast<uint64_t>(c[12]) << 16);
        if (a.ext)
            a.lba |= (static_cast<uint64_t>(c[7]) << 24) | (static_cast<uint64_t>(c[9]) << 32) |
                     (static_cast<uint64_t>(c[11]) << 40);
        else
            a.lba |= static_cast<uint64_t>(c[13] & 0x0F) << 24;
    }
    return p;
}

void PutSense(platform::ScsiRequest& req, const uint8_t* s, size_t n) {
    // Copies at most the request's sense buffer size and records how many bytes were kept.
    const size_t m = std::min(n, req.sense.size());
    std::copy_n(s, m, req.sense.begin());
    req.senseLen = static_cast<uint8_t>(m);
}

} // namespace

// Builds fixed-format sense (0x70, additional length 10) and sets CHECK CONDITION status 0x02 with
// nothing transferred. The sense is kept so a later REQUEST SENSE can report it.
void SimDrive::Impl::CheckCondition(platform::ScsiRequest& req, Sense sense) {
    uint8_t s[18] = {};
    s[0] = 0x70;
    s[2] = sense.key;
    s[7] = 10;
    s[12] = sense.asc;
    s[13] = sense.ascq;
    PutSense(req, s, sizeof s);
    req.scsiStatus = 0x02;
    req.transferred = 0;
    lastSense = sense;
}

namespace {
bool CarriesDsm(const std::array<uint8_t, 16>& cdb) {
    // True when the CDB's ATA command is 0x06, the DATA SET MANAGEMENT block that a bridge-path
    // device accepts.
    return ParsePassThrough(cdb).cmd.command == 0x06;
}
} // namespace

// Describes a request without running it, following ExecScsi's routing. On a SATA front end,
// pass-through and READ/WRITE(10)/(16) become ATA commands described by DecodeAta. On the vendor
// bridge only DSM pass-through and 0xFF vendor blocks are described. Other opcodes give an empty
// RequestInfo.
RequestInfo SimDrive::Impl::DecodeScsi(const platform::ScsiRequest& req) const {
    const auto& c = req.cdb;
    const bool sataFront = config.front != FrontEnd::VendorBridge;
    std::span<const uint8_t> out;
    if (req.dir == platform::XferDir::Out && req.data)
        out = {req.data, req.dataLen};
    RequestInfo info;
    switch (c[0]) {
    case 0xA1:
    case 0x85:
        if (sataFront || CarriesDsm(c))
            info = DecodeAta(ParsePassThrough(c).cmd, out);
        break;
    case 0x28:
    case 0x2A:
    case 0x88:
    case 0x8A: {
        // 0x28/0x2A are READ(10)/WRITE(10) with a 32-bit LBA and 16-bit count; 0x88/0x8A are the
        // 16-byte forms with a 64-bit LBA and 32-bit count.
        const bool is16 = c[0] == 0x88 || c[0] == 0x8A;
        AtaCmd a;
        a.ext = true;
        a.command = (c[0] == 0x2A || c[0] == 0x8A) ? 0x35 : 0x25;
        uint32_t count;
        if (is16) {
            a.lba = 0;
            for (int i = 2; i < 10; ++i)
                a.lba = (a.lba << 8) | c[i];
            count = Be32(c, 10);
        } else {
            a.lba = Be32(c, 2);
            count = Be16(c, 7);
        }
        // Filled before any translation, so the vendor bridge and counts above 0xFFFF still report
        // LBA and direction; DecodeAta replaces info when it runs.
        info.hasLba = true;
        info.lba = a.lba;
        info.sectors = count;
        info.isRead = a.command == 0x25;
        info.isWrite = !info.isRead;
        if (sataFront && count <= 0xFFFF) {
            a.count = static_cast<uint16_t>(count);
            if (count != 0) // a zero-length READ(10) moves nothing; ATA would read 65,536
                info = DecodeAta(a, out);
        }
        break;
    }
    case 0xFF:
        if (!sataFront) {
            info.hasVendor = true;
            // The vendor opcode is CDB byte 2, as ScsiVendor reads it; the direction comes from
            // the request, not from the opcode table.
            info.vendorOpcode = c[2];
            info.isRead = req.dir == platform::XferDir::In;
            info.isWrite = req.dir == platform::XferDir::Out;
        }
        break;
    default:
        break;
    }
    return info;
}

void SimDrive::Impl::ExecScsi(platform::ScsiRequest& req) {
    const auto& c = req.cdb;
    const bool sataFront = config.front != FrontEnd::VendorBridge;
    // Every command except REQUEST SENSE clears the stored sense first, so REQUEST SENSE reports
    // only on the command just before it.
    if (c[0] != 0x03)
        lastSense = kSenseNone;
    switch (c[0]) {
    case 0x00: // TEST UNIT READY
        return;
    case 0x03: { // REQUEST SENSE
        uint8_t s[18] = {};
        s[0] = 0x70;
        s[2] = lastSense.key;
        s[7] = 10;
        s[12] = lastSense.asc;
        s[13] = lastSense.ascq;
        // Bounded by the allocation length in byte 4, the host buffer and the 18-byte sense;
        // reading the sense clears it.
        const auto n = std::min<uint32_t>({c[4], req.dataLen, 18u});
        std::copy_n(s, n, req.data);
        req.transferred = n;
        lastSense = kSenseNone;
        return;
    }
    case 0x12:
        ScsiInquiry(req);
        return;
    case 0x25: { // READ CAPACITY(10)
        uint8_t d[8] = {};
        // Reports the last LBA, or 0 for an empty drive. Beyond 32 bits it reports 0xFFFFFFFF,
        // which directs the host to READ CAPACITY(16).
        const uint64_t last = currentMax ? currentMax - 1 : 0;
        const uint32_t last32 = last > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(last);
        for (int i = 0; i < 4; ++i)
            d[i] = static_cast<uint8_t>(last32 >> (24 - 8 * i));
        d[6] = 0x02; // 512-byte blocks
        const uint32_t n = std::min<uint32_t>(req.dataLen, 8u);
        std::copy_n(d, n, req.data);
        req.transferred = n;
        return;
    }
    case 0x9E: { // SERVICE ACTION IN(16): READ CAPACITY(16)
        // Only service action 0x10, READ CAPACITY(16), is handled; every other service action gets
        // INVALID FIELD.
        if ((c[1] & 0x1F) != 0x10) {
            CheckCondition(req, kSenseInvalidField);
            return;
        }
        uint8_t d[32] = {};
        const uint64_t last = currentMax ? currentMax - 1 : 0;
        for (int i = 0; i < 8; ++i)
            d[i] = static_cast<uint8_t>(last >> (56 - 8 * i));
        // A block length of 512 as a big-endian 32-bit value in bytes 8-11.
        d[10] = 0x02;
        // The allocation length in bytes 10-13 bounds the reply, together with the buffer size and
        // 32 bytes.
        const uint32_t alloc = Be32(c, 10);
        const auto n = std::min<uint32_t>({alloc, req.dataLen, 32u});
        std::copy_n(d, n, req.data);
        req.transferred = n;
        return;
    }
    case 0x35: // SYNCHRONIZE CACHE(10)
        return;
    case 0x28:
    case 0x2A:
        // The count is in bytes 7-8; a count of zero reaches ScsiReadWrite, which returns with
        // nothing moved.
        ScsiReadWrite(req, Be32(c, 2), Be16(c, 7), c[0] == 0x2A);
        return;
    case 0x88:
    case 0x8A: {
        uint64_t lba = 0;
        for (int i = 2; i < 10; ++i)
            lba = (lba << 8) | c[i];
        ScsiReadWrite(req, lba, Be32(c, 10), c[0] == 0x8A);
        return;
    }
    case 0xA1:
    case 0x85:
        // A bridge-path device carries the pass-through block of DATA SET MANAGEMENT only.
        if (sataFront || CarriesDsm(c))
            ScsiAtaPassThrough(req);
        else
            CheckCondition(req, kSenseInvalidOpcode);
        return;
    case 0xFF:
        if (!sataFront)
            ScsiVendor(req);
        else
            CheckCondition(req, kSenseInvalidOpcode);
        return;
    default:
        CheckCondition(req, kSenseInvalidOpcode);
        return;
    }
}

void SimDrive::Impl::ScsiAtaPassThrough(platform::ScsiRequest& req) {
    const PassThrough p = ParsePassThrough(req.cdb);
    const AtaCmd& a = p.cmd;
    const bool ckCond = (p.flags & 0x20) != 0;

    AtaResult r;
    // Protocols 0 and 1 run no command: r stays a default AtaResult, the drive clears pending and
    // nativeMaxRead, and reenumerations is counted.
    if (p.protocol == 0 || p.protocol == 1) {
        // Hardware or software reset: no command reaches the controller's command set.
        if (req.dataLen) {
            CheckCondition(req, kSenseInvalidField);
            return;
        }
        pending = false;
        nativeMaxRead = false;
        ++reenumerations;
    } else {
        // The CDB must describe the transfer the host set up, and the transfer kind must suit
        // the command; a real bridge gets lost otherwise.
        VDir cdbDir = VDir::None;
        uint32_t bytes = 0;
        const bool dataProtocol =
            p.protocol == 4 || p.protocol == 5 || p.protocol == 6 || p.protocol == 10 || p.protocol == 11;
        if (dataProtocol) {
            // Data protocols need T_LENGTH 2 (length in the count field) and BYT_BLOK set (count
            // in blocks), so the byte length is sectors times 512.
            if ((p.flags & 0x03) != 0x02 || (p.flags & 0x04) == 0) {
                CheckCondition(req, kSenseInvalidField);
                return;
            }
            // T_DIR set means device to host.
            cdbDir = (p.flags & 0x08) ? VDir::In : VDir::Out;
            bytes = AtaSectors(a) * 512u;
            const bool protoIn = p.protocol == 4 || p.protocol == 10;
            const bool protoOut = p.protocol == 5 || p.protocol == 11;
            if ((protoIn && cdbDir != VDir::In) || (protoOut && cdbDir != VDir::Out)) {
                CheckCondition(req, kSenseInvalidField);
                return;
            }
            // Protocols 6, 10 and 11 are DMA kinds and need a DMA command; 4 and 5 are PIO and
            // need a PIO data command.
            const bool dmaProto = p.protocol == 6 || p.protocol == 10 || p.protocol == 11;
            if ((dmaProto && !AtaCommandIsDma(a.command)) || (!dmaProto && !AtaCommandIsPioData(a.command))) {
                CheckCondition(req, kSenseInvalidField);
                return;
            }
        } else if (p.protocol != 3 || (p.flags & 0x03) != 0 || AtaCommandIsDma(a.command) ||
                   AtaCommandIsPioData(a.command)) {
            // Non-data takes protocol 3 with no transfer length, and never a data command.
            CheckCondition(req, kSenseInvalidField);
            return;
        }
        const VDir reqDir = req.dir == platform::XferDir::In    ? VDir::In
                            : req.dir == platform::XferDir::Out ? VDir::Out
                                                                : VDir::None;
        // For non-data the expected direction is None and the length 0, so any buffer fails here.
        if (reqDir != cdbDir || req.dataLen != bytes) {
            CheckCondition(req, kSenseInvalidField);
            return;
        }
        r = ExecAta(a, cdbDir, {req.data, req.dataLen});
    }

    // Success without CK_COND returns GOOD with no sense. Otherwise the ATA registers are reported
    // in sense, including after a success, under ATA PASS-THROUGH information available.
    if (r.Ok() && !ckCond) {
        req.transferred = r.transferred;
        return;
    }
    // Descriptor sense with the ATA status return descriptor.
    Sense sense{0x01, 0x00, 0x1D}; // ATA PASS-THROUGH information available
    if (!r.Ok()) {
        // Error bits choose the sense: UNC gives unrecovered read, IDNF gives LBA out of range,
        // and any other error gives aborted.
        if (r.error & kAtaErrUnc)
            sense = kSenseUnrecoveredRead;
        else if (r.error & kAtaErrIdnf)
            sense = kSenseLbaOutOfRange;
        else
            sense = kSenseAborted;
    }
    uint8_t s[22] = {};
    // Descriptor format 0x72; the additional length 14 covers one descriptor of 2 header bytes
    // plus 12, placed after the 8-byte header.
    s[0] = 0x72;
    s[1] = sense.key;
    s[2] = sense.asc;
    s[3] = sense.ascq;
    s[7] = 14;
    uint8_t* d = s + 8;
    // Uses the LBA the command reported if it gave one, otherwise the LBA it was sent.
    const uint64_t lba = r.hasLbaOut ? r.lbaOut : a.lba;
    // ATA Status Return descriptor, type 0x09 with length 12; byte 2 marks EXTEND. LBA bytes
    // interleave as in the CDB: LBA 0x01020304 puts 0x04 in d[7], 0x03 in d[9], 0x02 in d[11] and
    // 0x01 in d[6].
    d[0] = 0x09;
    d[1] = 0x0C;
    d[2] = a.ext ? 1 : 0;
    d[3] = r.error;
    d[4] = static_cast<uint8_t>(a.count >> 8);
    d[5] = static_cast<uint8_t>(a.count);
    d[6] = static_cast<uint8_t>(lba >> 24);
    d[7] = static_cast<uint8_t>(lba);
    d[8] = static_cast<uint8_t>(lba >> 32);
    d[9] = static_cast<uint8_t>(lba >> 8);
    d[10] = static_cast<uint8_t>(lba >> 40);
    d[11] = static_cast<uint8_t>(lba >> 16);
    d[12] = a.device;
    d[13] = r.status;
    PutSense(req, s, sizeof s);
    req.scsiStatus = 0x02;
    // Data moved by a successful command still counts when CK_COND forced the sense.
    req.transferred = r.Ok() ? r.transferred : 0;
    lastSense = sense;
}

void SimDrive::Impl::ScsiReadWrite(platform::ScsiRequest& req, uint64_t lba, uint32_t count, bool write) {
    const auto want = write ? platform::XferDir::Out : platform::XferDir::In;
    const uint64_t bytes = static_cast<uint64_t>(count) * 512u;
    // Direction and length are checked only for a nonzero count; a zero count succeeds with
    // nothing moved, whatever buffer came with it.
    if (count && (req.dir != want || req.dataLen != bytes)) {
        CheckCondition(req, kSenseInvalidField);
        return;
    }
    if (count == 0)
        return;
    if (config.front != FrontEnd::VendorBridge) {
        // Translated to READ/WRITE DMA EXT, so the tunnel LBAs behave as on the ATA side.
        if (count > 0x10000) {
            CheckCondition(req, kSenseInvalidField);
            return;
        }
        AtaCmd a;
        a.ext = true;
        a.command = write ? 0x35 : 0x25;
        a.count = static_cast<uint16_t>(count); // 65,536 sectors wrap to 0, as ATA counts them
        a.lba = lba;
        const AtaResult r = AtaReadWrite(a, write, {req.data, req.dataLen});
        if (!r.Ok()) {
            CheckCondition(req, (r.error & kAtaErrUnc)    ? kSenseUnrecoveredRead
                                : (r.error & kAtaErrIdnf) ? kSenseLbaOutOfRange
                                                          : kSenseAborted);
            return;
        }
        req.transferred = r.transferred;
        return;
    }
    // On the vendor bridge, host LBAs are served directly and only while the controller runs
    // system firmware; otherwise the reply is NOT READY.
    if (mode != ControllerMode::SystemFw) {
        CheckCondition(req, kSenseNotReady);
        return;
    }
    // lba + count is never computed, so an LBA near 2^64 fails without wrapping.
    if (lba >= currentMax || count > currentMax - lba) {
        CheckCondition(req, kSenseLbaOutOfRange);
        return;
    }
    if (write) {
        LbaWrite(lba, {req.data, req.dataLen});
    } else {
        const auto data = LbaRead(lba, count);
        std::copy(data.begin(), data.end(), req.data);
    }
    // The whole buffer counts as moved; the check above made its length count * 512.
    req.transferred = req.dataLen;
}

void SimDrive::Impl::ScsiVendor(platform::ScsiRequest& req) {
    const auto& c = req.cdb;
    // Byte 1 must be 0x04; the vendor opcode is in byte 2.
    if (c[1] != 0x04) {
        CheckCondition(req, kSenseInvalidField);
        return;
    }
    const OpcodeInfo* op = FindOpcode(c[2]);
    if (!op) {
        CheckCondition(req, kSenseInvalidOpcode);
        return;
    }
    const VDir reqDir = req.dir == platform::XferDir::In    ? VDir::In
                        : req.dir == platform::XferDir::Out ? VDir::Out
                                                            : VDir::None;
    // Non-data opcodes take no buffer; data opcodes need a nonzero multiple of 512 bytes in the
    // direction the opcode table gives.
    const bool lengthOk = op->dir == VDir::None ? req.dataLen == 0 : req.dataLen > 0 && req.dataLen % 512 == 0;
    if (reqDir != op->dir || !lengthOk) {
        CheckCondition(req, kSenseInvalidField);
        return;
    }
    VendorCmd cmd;
    cmd.opcode = c[2];
    // Hands on the CDB's first 12 to 16 bytes: a shorter CDB still yields 12, since the array
    // holds 16, and a longer one is capped at 16.
    cmd.block = std::span<const uint8_t>(c.data(), req.cdbLen < 12 ? 12 : std::min<size_t>(req.cdbLen, 16));
    cmd.bridge = true;
    cmd.data = {req.data, req.dataLen};
    // Each VendorStatus maps to one sense; only Ok reports the buffer as moved.
    switch (ExecVendor(cmd)) {
    case VendorStatus::Ok:
        req.transferred = req.dataLen;
        return;
    case VendorStatus::Unknown:
        CheckCondition(req, kSenseInvalidOpcode);
        return;
    case VendorStatus::BadParam:
        CheckCondition(req, kSenseInvalidField);
        return;
    case VendorStatus::DeviceFail:
        CheckCondition(req, kSenseAborted);
        return;
    }
}

} // namespace sim

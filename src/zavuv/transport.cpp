/*
 * Sends SCSI and ATA pass-through requests through the platform layer and turns each outcome into
 * an integer result. ScsiCommand and AtaCommand build the platform request and interpret its
 * status, and the public Read/Write functions wrap them. AtaCdbPassThrough first splits an ATA
 * PASS-THROUGH CDB into task-file registers and adds a timeout check. PortPassThrough picks each
 * port's route (ATA, bridge or SATA SCSI) and adds short-transfer checks. Each request records in
 * a thread-local flag whether the socket was found empty, which LastRequestFoundSocketEmpty
 * reports.
 */
#include "zavuv/transport.h"

#include "platform/clock.h"
#include "platform/stop.h"
#include "records/ap_inistate.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Larger ATA data lengths are refused before anything is sent, in AtaCommand and on
// PortPassThrough's ATA route.
constexpr int kMaxAtaDataLen = 65536;
// Task files come from bytes 3-9 of ATA PASS-THROUGH(12) or 3-14 of ATA PASS-THROUGH(16).
constexpr uint8_t kAta12CdbLen = 12;
constexpr uint8_t kAta16CdbLen = 16;

enum class Dir { Read, Write };

// The last request of this thread found no drive in its port's socket.
thread_local bool tSocketEmpty = false;

void NoteSocket(platform::IoStatus st, int lastError) {
    // Only an open that failed with ENODEV counts as an empty socket; any other outcome clears the
    // flag.
    tSocketEmpty = st == platform::IoStatus::OpenFailed && lastError == ENODEV;
}

// One SCSI request with the 1-byte bounce; shared by the read and write forms. residue (may
// be null) receives the residue as the route reported it.
int ScsiCommand(Dir dir, const std::string& path, const uint8_t* cdb, uint8_t cdbLen, uint8_t* data, uint32_t dataLen,
                uint32_t* transferred, int* residue, uint32_t timeoutSec, const std::string& socket = {}) {
    const bool isRead = dir == Dir::Read;
    platform::ScsiRequest req;
    // CDBs longer than 16 bytes are cut to 16.
    const uint8_t len = std::min<uint8_t>(cdbLen, 16);
    if (cdb != nullptr)
        std::copy_n(cdb, len, req.cdb.begin());
    req.cdbLen = len;
    req.timeoutSec = timeoutSec;

    // A 1-byte data phase travels as 2 bytes.
    std::array<uint8_t, 2> bounce{};
    // The request moves 2 bytes through the local array, never through the caller's single byte;
    // only byte 0 is copied in or back.
    if (dataLen == 1 && data != nullptr) {
        if (!isRead)
            bounce[0] = data[0];
        req.data = bounce.data();
        req.dataLen = 2;
    } else {
        // A zero length or a null buffer sends no data phase.
        req.data = dataLen != 0 ? data : nullptr;
        req.dataLen = data != nullptr ? dataLen : 0;
    }
    req.dir = req.dataLen == 0 ? platform::XferDir::None : (isRead ? platform::XferDir::In : platform::XferDir::Out);

    const platform::IoStatus st = platform::ScsiPassThrough(path, req, socket);
    NoteSocket(st, req.lastError);
    if (st == platform::IoStatus::OpenFailed) {
        if (isRead)
            LogPrint("ReadSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = %s\r\n", path.c_str());
        else
            LogPrint("WriteSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = %s\r\n", path.c_str());
        return 0;
    }
    // A stop returns 0 without logging, and leaves transferred and residue unwritten.
    if (st == platform::IoStatus::Stopped)
        return 0;

    // Copied back when the platform call succeeded, before the SCSI status is checked.
    if (dataLen == 1 && data != nullptr && isRead && st == platform::IoStatus::Ok)
        data[0] = bounce[0];
    // Clamped to dataLen, so the 2-byte bounce reports at most 1 byte.
    if (transferred != nullptr)
        *transferred = std::min(req.transferred, dataLen);
    if (residue != nullptr)
        *residue = req.residue;

    // A rejected command fails, for reads too: the buffer would hold stale data.
    if (st == platform::IoStatus::Ok && req.scsiStatus != 0) {
        LogPrint("SCSI Status Fail = %d\n", req.scsiStatus);
        return 0;
    }
    // A failed call without an error code is logged as -1.
    const int lastError = st == platform::IoStatus::Ok ? req.lastError : (req.lastError != 0 ? req.lastError : -1);
    if (st != platform::IoStatus::Ok || lastError != 0) {
        if (isRead)
            LogPrint("LastError(ReadSCSICommandWithTimeOutValue)[1] = %d\r\n", lastError);
        else
            LogPrint("LastError(WriteSCSICommandWithTimeOutValue)[1] = %d\r\n", lastError);
        return 0;
    }
    return 1;
}

platform::AtaTaskFile ToTaskFile(const AtaTaskFileBytes& b) {
    // Byte order: features, count, LBA low, mid, high, device, command, reserved; after the call,
    // index 0 holds the error register and 6 the status.
    return {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]};
}

AtaTaskFileBytes FromTaskFile(const platform::AtaTaskFile& t) {
    return {t.features, t.count, t.lbaLow, t.lbaMid, t.lbaHigh, t.device, t.command, t.reserved};
}

// Example: a 28-bit READ DMA (0xC8) with data gets DRDY required, data in and DMA; without data it
// gets no flags at all.
uint16_t AtaFlags(Dir dir, bool ext48, uint8_t command, bool hasData) {
    uint16_t flags = ext48 ? platform::kAta48Bit : 0;
    if (!hasData)
        return flags;
    flags |= platform::kAtaDrdyRequired;
    // READ DMA (0xC8), WRITE DMA (0xCA) and WRITE DMA EXT (0x35) are DMA commands too: sent
    // with a PIO protocol, a device does not answer them.
    if (dir == Dir::Read) {
        flags |= platform::kAtaDataIn;
        if ((!ext48 && (command == 0x86 || command == 0xC8)) || (ext48 && (command == 0x47 || command == 0x25)))
            flags |= platform::kAtaUseDma;
    } else {
        flags |= platform::kAtaDataOut;
        if ((!ext48 && (command == 0x88 || command == 0xCA)) || (ext48 && (command == 0x47 || command == 0x35)))
            flags |= platform::kAtaUseDma;
    }
    return flags;
}

// The four task-file functions share this body.
int AtaCommand(Dir dir, bool ext48, const std::string& path, AtaTaskFileBytes& current,
               const AtaTaskFileBytes* previous, uint8_t* data, int dataLen, uint32_t timeoutSec,
               const std::string& socket = {}) {
    // Refused with errno EINVAL and -1, the same value as a platform failure.
    if (dataLen < 0 || dataLen > kMaxAtaDataLen) {
        LogPrint("ATA command 0x%02x on %s refused: data length %d (0 to %d)\r\n", current[6], path.c_str(), dataLen,
                 kMaxAtaDataLen);
        errno = EINVAL;
        return -1;
    }
    const uint8_t command = current[6];
    const bool hasData = dataLen > 0 && data != nullptr;

    platform::AtaRequest req;
    req.current = ToTaskFile(current);
    if (previous != nullptr)
        req.previous = ToTaskFile(*previous);
    req.flags = AtaFlags(dir, ext48, command, hasData);
    // The data travel through one request buffer behind the header.
    std::vector<uint8_t> buffer(hasData ? static_cast<std::size_t>(dataLen) : 0);
    if (hasData && dir == Dir::Write)
        std::memcpy(buffer.data(), data, buffer.size());
    req.data = hasData ? buffer.data() : nullptr;
    req.dataLen = static_cast<uint32_t>(buffer.size());
    req.timeoutSec = timeoutSec;

    const platform::IoStatus st = platform::AtaPassThrough(path, req, socket);
    NoteSocket(st, req.lastError);
    // Open failure and stop give 0, the same as the device's error bit.
    if (st == platform::IoStatus::OpenFailed || st == platform::IoStatus::Stopped)
        return 0;
    if (st != platform::IoStatus::Ok) {
        if (dir == Dir::Read && !ext48)
            LogPrint("ReadATACommandWithTimeOutValue() fail\r\n");
        else if (dir == Dir::Write && !ext48)
            LogPrint("WriteATACommandWithTimeOutValue() fail\r\n");
        else if (dir == Dir::Read)
            LogPrint("ReadATACommandWithTimeOutValueExt() fail = %x\r\n", static_cast<unsigned>(req.lastError));
        else
            LogPrint("WriteATACommandWithTimeOutValueExt() fail\r\n");
        return -1;
    }
    if (hasData && dir == Dir::Read)
        std::memcpy(data, buffer.data(), buffer.size());
    // The returned registers replace current, so callers read the device's error and status from
    // it.
    current = FromTaskFile(req.current);

    const uint8_t error = current[0];
    const uint8_t status = current[6];
    // Only READ DMA EXT with error bit 0x40 gives -3; it is checked before the status error bit.
    if (ext48 && dir == Dir::Read && hasData && command == 0x25 && (error & 0x40) != 0) {
        LogPrint("UNC(ReadATACommandWithTimeOutValueExt)\r\n");
        return -3;
    }
    // Status bit 0 is the ATA error bit: the device rejected the command.
    if ((status & 0x01) != 0)
        return 0;
    // ATA data come whole: fewer bytes would leave stale data in the caller's buffer.
    if (hasData && dir == Dir::Read && req.transferred < req.dataLen) {
        LogPrint("Short read of ATA command 0x%02x on %s: %u of %u bytes, residue %d\r\n", command, path.c_str(),
                 req.transferred, req.dataLen, req.residue);
        return 0;
    }
    return 1;
}

} // namespace

int ReadSCSICommandWithTimeOutValue(const std::string& path, const uint8_t* cdb, uint8_t cdbLen, uint8_t* data,
                                    uint32_t dataLen, uint32_t* transferred, uint32_t timeoutSec) {
    return ScsiCommand(Dir::Read, path, cdb, cdbLen, data, dataLen, transferred, nullptr, timeoutSec);
}

int WriteSCSICommandWithTimeOutValue(const std::string& path, const uint8_t* cdb, uint8_t cdbLen, uint8_t* data,
                                     uint32_t dataLen, uint32_t* transferred, uint32_t timeoutSec) {
    return ScsiCommand(Dir::Write, path, cdb, cdbLen, data, dataLen, transferred, nullptr, timeoutSec);
}

int ReadATACommandWithTimeOutValue(const std::string& path, AtaTaskFileBytes& current, uint8_t* data, int dataLen,
                                   uint32_t timeoutSec) {
    return AtaCommand(Dir::Read, false, path, current, nullptr, data, dataLen, timeoutSec);
}

int WriteATACommandWithTimeOutValue(const std::string& path, AtaTaskFileBytes& current, uint8_t* data, int dataLen,
                                    uint32_t timeoutSec) {
    return AtaCommand(Dir::Write, false, path, current, nullptr, data, dataLen, timeoutSec);
}

int ReadATACommandWithTimeOutValueExt(const std::string& path, AtaTaskFileBytes& current,
                                      const AtaTaskFileBytes& previous, uint8_t* data, int dataLen,
                                      uint32_t timeoutSec) {
    return AtaCommand(Dir::Read, true, path, current, &previous, data, dataLen, timeoutSec);
}

int WriteATACommandWithTimeOutValueExt(const std::string& path, AtaTaskFileBytes& current,
                                       const AtaTaskFileBytes& previous, uint8_t* data, int dataLen,
                                       uint32_t timeoutSec) {
    return AtaCommand(Dir::Write, true, path, current, &previous, data, dataLen, timeoutSec);
}

int AtaCdbPassThrough(const std::string& path, bool isRead, const uint8_t* cdb, uint8_t cdbLen, uint8_t* data,
                      int dataLen, bool ext48, uint32_t timeoutSec, const std::string& socket) {
    // An empty path returns kPtNoDevice without logging.
    if (path.empty())
        return kPtNoDevice;
    const uint8_t needed = ext48 ? kAta16CdbLen : kAta12CdbLen;
    if (cdb == nullptr || cdbLen < needed) {
        LogPrint("AtaCdbPassThrough on %s refused: CDB of %u bytes, %u needed\r\n", path.c_str(),
                 cdb != nullptr ? cdbLen : 0u, needed);
        return kPtNoDevice;
    }
    AtaTaskFileBytes current{};
    AtaTaskFileBytes previous{};
    if (!ext48) {
        // ATA PASS-THROUGH(12): features .. command in bytes 3-9.
        std::copy_n(cdb + 3, 7, current.begin());
    } else {
        // ATA PASS-THROUGH(16): high bytes in 3, 5, 7, 9, 11; low bytes in 4, 6, 8, 10, 12.
        for (int i = 0; i < 5; ++i) {
            // Example: CDB byte 3 becomes previous features and byte 4 current features, so a
            // 16-bit count in bytes 5 and 6 splits the same way.
            previous[i] = cdb[3 + 2 * i];
            current[i] = cdb[4 + 2 * i];
        }
        // Device and command have one register each, copied into both sets.
        previous[5] = current[5] = cdb[13];
        previous[6] = current[6] = cdb[14];
    }

    // Only whole seconds count: with timeoutSec 2, a call of 2999 ms gives 2 and passes, while
    // 3000 ms gives 3 and kPtTimeout.
    const uint64_t start = platform::TickCountMs();
    const Dir dir = isRead ? Dir::Read : Dir::Write;
    const int result =
        AtaCommand(dir, ext48, path, current, ext48 ? &previous : nullptr, data, dataLen, timeoutSec, socket);
    const uint64_t end = platform::TickCountMs();
    // A kPtUncorrectable result is returned before the timeout check.
    if (result == kPtUncorrectable)
        return result;

    const uint64_t elapsedSec = (end - start) / 1000;
    if (elapsedSec > timeoutSec) {
        LogPrint("Timeout = %d sec\r\n", static_cast<int>(elapsedSec));
        return kPtTimeout;
    }
    // A zero from AtaCommand becomes kPtFailed; other results pass through.
    return result != 0 ? result : kPtFailed;
}

int PortPassThrough(uint8_t port, bool isRead, const uint8_t* cdb, uint8_t cdbLen, uint8_t* data, uint32_t dataLen,
                    bool ext48, uint32_t minRead) {
    // Cleared first, so a request refused here does not report an empty socket left over from an
    // earlier one.
    tSocketEmpty = false;
    if (port >= kApPortCount) {
        LogPrint("PortPassThrough refused: no Port(%d)\r\n", port + 1);
        return kPtNoDevice;
    }
    // A data phase without a buffer would go out as a command without data.
    if (dataLen != 0 && data == nullptr) {
        LogPrint("PortPassThrough Port(%d) refused: %u data bytes without a buffer\r\n", port + 1, dataLen);
        return kPtNoDevice;
    }
    // A stopped port sends nothing more.
    if (platform::PortStopRequested(port))
        return kPtFailed;
    const AP_Instance_T& inst = AP_Instance[port];

    // On the ATA route the CDB is decoded into registers and sent with the fixed ATA timeout;
    // other ports use SCSI.
    if (inst.bATAPath != 0) {
        if (dataLen > static_cast<uint32_t>(kMaxAtaDataLen)) {
            LogPrint("PortPassThrough Port(%d) refused: %u data bytes on the ATA route (at most %d)\r\n", port + 1,
                     dataLen, kMaxAtaDataLen);
            return kPtNoDevice;
        }
        return AtaCdbPassThrough(inst.path, isRead, cdb, cdbLen, data, static_cast<int>(dataLen), ext48,
                                 kAtaRouteTimeoutSec, inst.socket);
    }
    if (inst.path.empty())
        return kPtNoDevice;

    int result;
    if (isRead) {
        // Bridge reads get their own timeout.
        const uint32_t timeout = inst.bUSBPath != 0 ? kBridgeReadTimeoutSec : kSataReadTimeoutSec;
        uint32_t transferred = 0;
        int residue = 0;
        result =
            ScsiCommand(Dir::Read, inst.path, cdb, cdbLen, data, dataLen, &transferred, &residue, timeout, inst.socket);
        // A read that moved less than it must leaves stale bytes in the caller's buffer that
        // look like data: a failure, whatever the command (a block the device took as another
        // command moves nothing and still completes with good status).
        const uint32_t needed = std::min(minRead, dataLen);
        // Example: minRead 512 with dataLen 4096 accepts 512 or more bytes; minRead 0 accepts any
        // transfer.
        if (result == 1 && transferred < needed) {
            LogPrint("Short read on Port(%d): %u of %u bytes, residue %d\r\n", port + 1, transferred, dataLen, residue);
            result = 0;
        }
    } else {
        // Settings not loaded yet leave 0: use the setting's default then.
        const uint32_t timeout =
            AP_INIState.SCSICMDTOValue != 0 ? AP_INIState.SCSICMDTOValue : kDefaultScsiCmdTimeoutSec;
        uint32_t transferred = 0;
        int residue = 0;
        result = ScsiCommand(Dir::Write, inst.path, cdb, cdbLen, data, dataLen, &transferred, &residue, timeout,
                             inst.socket);
        // A write the device did not take whole (a block it took as another command takes no
        // data and still completes with good status) wrote nothing it can be trusted with.
        if (result == 1 && transferred < dataLen) {
            LogPrint("Short write on Port(%d): %u of %u bytes, residue %d\r\n", port + 1, transferred, dataLen,
                     residue);
            result = 0;
        }
    }
    // Any 0 from ScsiCommand or from the short-transfer checks becomes kPtFailed.
    return result != 0 ? result : kPtFailed;
}

bool GetStorageDeviceNumber(const std::string& path, STORAGE_DEVICE_NUMBER* out) {
    // A null out returns false without a platform call.
    if (out == nullptr)
        return false;
    return platform::GetStorageDeviceNumber(path, *out) == platform::IoStatus::Ok;
}

bool LastRequestFoundSocketEmpty() {
    // Reflects only the calling thread's last request through ScsiCommand, AtaCommand or
    // PortPassThrough.
    return tSocketEmpty;
}

/*
 * Turns standard ATA and SCSI requests into command blocks and sends each through PortPassThrough,
 * mapping kPtOk to 1 and any other code to 2. IsBridgePathPort picks the form: SATA ports get ATA
 * PASS-THROUGH blocks and bridge-path ports get plain SCSI blocks. A command with no counterpart
 * on a port kind returns at once, as success or as failure. ReadWriteDma serves both DMA wrappers
 * and picks a short or 16-byte block from the last LBA reached.
 */
#include "zavuv/std_cmd.h"

#include "zavuv/log.h"
#include "zavuv/transport.h"
#include "zavuv/vendor_exec.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kInquiryLength = 40;
// Replies shorter than their buffer by nature: standard INQUIRY data are at least 36 bytes,
// READ CAPACITY(10) data exactly 8.
constexpr uint32_t kInquiryMinLength = 36;
constexpr uint32_t kReadCapacityLength = 8;
// READ(10)/WRITE(10) carry a 16-bit count; the ATA blocks an 8-bit count (256 as 0).
constexpr uint32_t kMaxScsiSectors = 0xFFFF;
constexpr uint32_t kMaxAtaSectors = 256;
constexpr uint64_t kAta28LbaEnd = 1ull << 28;
constexpr uint64_t kScsi10LbaEnd = 1ull << 32;

using Cdb12 = std::array<uint8_t, 12>;
using Cdb16 = std::array<uint8_t, 16>;

// Every dispatcher code other than kPtOk collapses to 2, so callers cannot tell failures apart.
int Result(int dispatcher) {
    return dispatcher == kPtOk ? 1 : 2;
}

// minRead goes to the dispatcher with the length. INQUIRY and READ CAPACITY pass their shortest
// valid reply; every other call passes kWholeLength.
int Send12(uint8_t port, bool isRead, const Cdb12& cdb, uint8_t* data, uint32_t length,
           uint32_t minRead = kWholeLength) {
    return Result(PortPassThrough(port, isRead, cdb.data(), 12, data, length, false, minRead));
}

// A request refused before anything is sent: one line, so it does not read as a device failure.
int RefuseBuffer(const char* wrapper, uint8_t port) {
    LogPrint("%s Port(%d) refused: no data buffer\r\n", wrapper, port + 1);
    return 2;
}

int RefuseCount(const char* wrapper, uint8_t port, uint32_t sectors, uint32_t most) {
    LogPrint("%s Port(%d) refused: %u sectors (1 to %u)\r\n", wrapper, port + 1, sectors, most);
    return 2;
}

int Send16(uint8_t port, const Cdb16& cdb) {
    return Result(PortPassThrough(port, false, cdb.data(), 16, nullptr, 0, true));
}

// ATA PASS-THROUGH(12) with a 28-bit LBA in bytes 5-8.
Cdb12 Ata12(uint8_t protocol, uint8_t transfer, uint8_t features, uint8_t count, uint32_t lba, uint8_t command) {
    // Byte 8 is the device register: 0xE0 with LBA bits 24-27 in its low nibble, so lba 0x0ABCDEF1
    // gives bytes F1, DE, BC, EA. The count is 8 bits, so 256 sectors go as 0.
    return {0xA1,
            protocol,
            transfer,
            features,
            count,
            static_cast<uint8_t>(lba),
            static_cast<uint8_t>(lba >> 8),
            static_cast<uint8_t>(lba >> 16),
            static_cast<uint8_t>(0xE0 | ((lba >> 24) & 0x0F)),
            command,
            0,
            0};
}

Cdb12 Scsi10(uint8_t opcode, uint32_t lba, uint32_t sectors) {
    // The LBA is big-endian in bytes 2-5 and the count big-endian in bytes 7-8, as READ(10) and
    // WRITE(10) expect.
    return {opcode,
            0,
            static_cast<uint8_t>(lba >> 24),
            static_cast<uint8_t>(lba >> 16),
            static_cast<uint8_t>(lba >> 8),
            static_cast<uint8_t>(lba),
            0,
            static_cast<uint8_t>(sectors >> 8),
            static_cast<uint8_t>(sectors),
            0,
            0,
            0};
}

void StampFailure(uint8_t* buffer, uint32_t kind, uint32_t lba) {
    if (buffer == nullptr)
        return;
    const uint32_t words[2] = {kind, lba};
    std::memcpy(buffer, words, sizeof words);
}

// READ/WRITE DMA EXT in ATA PASS-THROUGH(16), for LBAs a 28-bit block cannot reach.
Cdb16 Ata16DmaExt(bool isRead, uint32_t sectors, uint64_t lba) {
    // The count goes high then low in bytes 5-6. The 48-bit LBA is interleaved: byte 7 holds bits
    // 24-31, byte 8 bits 0-7, byte 9 bits 32-39, byte 10 bits 8-15, byte 11 bits 40-47 and byte 12
    // bits 16-23. 0x25 and 0x35 are READ DMA EXT and WRITE DMA EXT.
    Cdb16 c{};
    c[0] = 0x85;
    c[1] = isRead ? 0x15 : 0x17; // UDMA data-in / data-out, extended registers
    c[2] = isRead ? 0x0E : 0x06;
    c[5] = static_cast<uint8_t>(sectors >> 8);
    c[6] = static_cast<uint8_t>(sectors);
    c[7] = static_cast<uint8_t>(lba >> 24);
    c[8] = static_cast<uint8_t>(lba);
    c[9] = static_cast<uint8_t>(lba >> 32);
    c[10] = static_cast<uint8_t>(lba >> 8);
    c[11] = static_cast<uint8_t>(lba >> 40);
    c[12] = static_cast<uint8_t>(lba >> 16);
    c[13] = 0xE0;
    c[14] = isRead ? 0x25 : 0x35;
    return c;
}

// READ(16)/WRITE(16), for LBAs past 32 bits on bridge-path ports.
Cdb16 Scsi16(bool isRead, uint32_t sectors, uint64_t lba) {
    Cdb16 c{};
    c[0] = isRead ? 0x88 : 0x8A;
    for (int i = 0; i < 8; ++i)
        c[2 + i] = static_cast<uint8_t>(lba >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i)
        c[10 + i] = static_cast<uint8_t>(sectors >> (24 - 8 * i));
    return c;
}

int ReadWriteDma(uint8_t port, bool isRead, uint8_t* buffer, uint32_t sectors, uint64_t lba) {
    const char* wrapper = isRead ? "VC_STD_ReadDMA" : "VC_STD_WriteDMA";
    if (buffer == nullptr)
        return RefuseBuffer(wrapper, port);
    const bool bridge = IsBridgePathPort(port);
    const uint32_t most = bridge ? kMaxScsiSectors : kMaxAtaSectors;
    int result = 2;
    if (sectors == 0 || sectors > most) {
        // A refused count leaves result at 2, so the stamp below still overwrites the buffer's
        // first 8 bytes although nothing was sent.
        RefuseCount(wrapper, port, sectors, most);
    } else {
        const uint32_t bytes = sectors * static_cast<uint32_t>(kSectorSize);
        // The short blocks reach LBAs below 2^32 (SCSI) and 2^28 (ATA); past them the 16-byte forms.
        const uint64_t end = lba + sectors;
        if (bridge && end > kScsi10LbaEnd) {
            const Cdb16 cdb = Scsi16(isRead, sectors, lba);
            result = Result(PortPassThrough(port, isRead, cdb.data(), 16, buffer, bytes, false));
        } else if (!bridge && end > kAta28LbaEnd) {
            const Cdb16 cdb = Ata16DmaExt(isRead, sectors, lba);
            result = Result(PortPassThrough(port, isRead, cdb.data(), 16, buffer, bytes, true));
        } else {
            const auto lba32 = static_cast<uint32_t>(lba);
            // The short forms are READ(10) 0x28 or WRITE(10) 0x2A on bridge ports. On SATA ports
            // they are READ DMA 0xC8 or WRITE DMA 0xCA with UDMA protocol 0x14 or 0x16.
            const Cdb12 cdb = bridge ? Scsi10(isRead ? 0x28 : 0x2A, lba32, sectors)
                                     : Ata12(isRead ? 0x14 : 0x16, isRead ? 0x0E : 0x06, 0,
                                             static_cast<uint8_t>(sectors), lba32, isRead ? 0xC8 : 0xCA);
            result = Send12(port, isRead, cdb, buffer, bytes);
        }
    }
    if (result != 1)
        StampFailure(buffer, isRead ? 2 : 1, static_cast<uint32_t>(lba));
    return result;
}

} // namespace

int VC_STD_Identify(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    if (IsBridgePathPort(port))
        return 2;
    if (buffer == nullptr)
        return RefuseBuffer("VC_STD_Identify", port);
    if (sectors == 0 || sectors > kMaxAtaSectors)
        return RefuseCount("VC_STD_Identify", port, sectors, kMaxAtaSectors);
    // IDENTIFY DEVICE (0xEC) goes as PIO data-in; bridge ports get 2 without a command being sent.
    return Send12(port, true, Ata12(0x08, 0x0E, 0, static_cast<uint8_t>(sectors), 0, 0xEC), buffer,
                  sectors * static_cast<uint32_t>(kSectorSize));
}

int VC_STD_SetFeatures(uint8_t port, uint8_t feature, uint32_t value) {
    if (IsBridgePathPort(port))
        return 1;
    // The value's four bytes, least significant first, fill count and LBA low, mid, high.
    const Cdb12 cdb{0xA1,
                    0x06,
                    0x00,
                    feature,
                    static_cast<uint8_t>(value),
                    static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 24),
                    0xE0,
                    0xEF,
                    0,
                    0};
    return Send12(port, false, cdb, nullptr, 0);
}

int VC_STD_ReadDMA(uint8_t port, uint8_t* buffer, uint32_t sectors, uint64_t lba) {
    return ReadWriteDma(port, true, buffer, sectors, lba);
}

int VC_STD_WriteDMA(uint8_t port, uint8_t* buffer, uint32_t sectors, uint64_t lba) {
    return ReadWriteDma(port, false, buffer, sectors, lba);
}

int VC_STD_DataSetManagement(uint8_t port, uint8_t* rangeSector) {
    if (rangeSector == nullptr)
        return RefuseBuffer("VC_STD_DataSetManagement", port);
    // DATA SET MANAGEMENT (0x06) with feature bit 0 (TRIM) and a count of one sector, so exactly
    // 512 bytes of ranges are sent. It is sent on either port kind.
    const Cdb12 cdb{0xA1, 0x16, 0x06, 0x01, 0x01, 0x00, 0x00, 0x00, 0xE0, 0x06, 0, 0};
    return Send12(port, false, cdb, rangeSector, static_cast<uint32_t>(kSectorSize));
}

int VC_STD_ReadCapacity(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    if (!IsBridgePathPort(port))
        return 2;
    if (buffer == nullptr)
        return RefuseBuffer("VC_STD_ReadCapacity", port);
    if (sectors == 0 || sectors > kMaxScsiSectors)
        return RefuseCount("VC_STD_ReadCapacity", port, sectors, kMaxScsiSectors);
    const Cdb12 cdb{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // READ CAPACITY(10) is given sectors × 512 bytes of room, but an 8-byte reply is accepted.
    return Send12(port, true, cdb, buffer, sectors * static_cast<uint32_t>(kSectorSize), kReadCapacityLength);
}

int VC_STD_FlushCache(uint8_t port) {
    if (IsBridgePathPort(port))
        return 1;
    const Cdb12 cdb{0xA1, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x00, 0xE7, 0, 0};
    return Send12(port, false, cdb, nullptr, 0);
}

int VC_STD_Reset(uint8_t port) {
    if (IsBridgePathPort(port))
        return 1;
    // change lives until return, so the send happens while it exists. The block is 0xA1 then
    // zeros; protocol 0 in byte 1 is ATA PASS-THROUGH's hard reset.
    const ModeChangeCommand change(port, platform::ModeChangeKind::Reset);
    const Cdb12 cdb{0xA1};
    return Send12(port, false, cdb, nullptr, 0);
}

int VC_STD_Inquiry(uint8_t port, uint8_t* buffer40) {
    if (!IsBridgePathPort(port))
        return 1;
    if (buffer40 == nullptr)
        return RefuseBuffer("VC_STD_Inquiry", port);
    // Allocation length 0x28 asks for 40 bytes, and 36 are accepted. SATA ports return 1 and leave
    // the buffer untouched.
    const Cdb12 cdb{0x12, 0x00, 0x00, 0x00, 0x28, 0x00, 0, 0, 0, 0, 0, 0};
    return Send12(port, true, cdb, buffer40, kInquiryLength, kInquiryMinLength);
}

int VC_STD_ReadNativeMax(uint8_t port) {
    if (IsBridgePathPort(port))
        return 1;
    // READ NATIVE MAX ADDRESS (0xF8), non-data; only the send's result is returned, and the
    // address is not read back here.
    const Cdb12 cdb{0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0, 0};
    return Send12(port, false, cdb, nullptr, 0);
}

int VC_STD_ReadNativeMaxExt(uint8_t port) {
    if (IsBridgePathPort(port))
        return 1;
    Cdb16 cdb{};
    cdb[0] = 0x85;
    cdb[1] = 0x06;
    cdb[14] = 0x27;
    return Send16(port, cdb);
}

int VC_STD_SetMaxAddress(uint8_t port, uint64_t lba) {
    if (IsBridgePathPort(port))
        return 1;
    // lba is cut to 32 bits, and Ata12 keeps bits 0-27 of that for SET MAX ADDRESS (0xF9) with
    // count 1.
    return Send12(port, false, Ata12(0x06, 0x00, 0x00, 0x01, static_cast<uint32_t>(lba), 0xF9), nullptr, 0);
}

int VC_STD_SetMaxAddressExt(uint8_t port, uint32_t lbaLow32, uint16_t lbaHigh16) {
    if (IsBridgePathPort(port))
        return 1;
    Cdb16 cdb{};
    cdb[0] = 0x85;
    cdb[1] = 0x07; // non-data, extend
    cdb[6] = 0x01; // count 1: the value is volatile
    // lbaLow32 fills bytes 7, 8, 10 and 12 and lbaHigh16 fills bytes 9 and 11, the same interleave
    // as Ata16DmaExt. 0x37 is SET MAX ADDRESS EXT.
    cdb[7] = static_cast<uint8_t>(lbaLow32 >> 24);
    cdb[8] = static_cast<uint8_t>(lbaLow32);
    cdb[9] = static_cast<uint8_t>(lbaHigh16);
    cdb[10] = static_cast<uint8_t>(lbaLow32 >> 8);
    cdb[11] = static_cast<uint8_t>(lbaHigh16 >> 8);
    cdb[12] = static_cast<uint8_t>(lbaLow32 >> 16);
    cdb[13] = 0xE0;
    cdb[14] = 0x37;
    return Send16(port, cdb);
}

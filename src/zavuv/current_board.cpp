/*
 * Talks to the current-measurement board through SCSI pass-through. It finds the board's disk
 * interface by a vendor word and sends a start command. To read a result, it sends a prepare
 * command and then a data-in read of a 64-byte block. The block must begin with a fixed 4-byte
 * signature; three little-endian ADC readings at bytes 4, 8 and 12 are converted to millivolts and
 * combined into the returned value.
 */
#include "zavuv/current_board.h"

#include "platform/disk_source.h"
#include "platform/pass_through.h"
#include "zavuv/disk_enum.h"

#include <array>
#include <vector>

namespace {

constexpr uint32_t kBoardTimeoutSec = 10;
constexpr std::array<uint8_t, 4> kSignature = {0xFF, 0x56, 0x34, 0x12};

// Sets only three opcode bytes, with a 12-byte CDB length and a 10 s timeout. Direction and data
// stay at the request's defaults unless the caller sets them.
platform::ScsiRequest BoardCommand(uint8_t op0, uint8_t op1, uint8_t op2) {
    platform::ScsiRequest req;
    req.cdb = {op0, op1, op2};
    req.cdbLen = 12;
    req.timeoutSec = kBoardTimeoutSec;
    return req;
}

int32_t MilliVolts(uint16_t reading) {
    // Scales a 12-bit reading to a 3300 mV full scale: 4095 x 3300 >> 12 = 3299 mV, and 2048 gives
    // 1650.
    return (static_cast<int32_t>(reading) * 3300) >> 12;
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

int FindCurrentBoard(std::string& path) {
    std::vector<platform::DiskInterface> interfaces;
    if (!platform::CurrentDiskSource().ListDiskInterfaces(interfaces))
        return 0;
    int found = 0;
    // The loop does not stop at a match, so the path of the last matching interface is kept.
    for (const platform::DiskInterface& iface : interfaces) {
        if (PathHasWord(iface.devicePath.c_str(), "alientek") || PathHasWord(iface.vendorModel.c_str(), "alientek")) {
            path = iface.devicePath;
            found = 1;
        }
    }
    return found;
}

int CurrentBoardStart(const std::string& path) {
    platform::ScsiRequest req = BoardCommand(0xC0, 0xCC, 0xCC);
    const platform::IoStatus status = platform::ScsiPassThrough(path, req);
    // Success needs both an Ok transport status and a SCSI status of 0.
    return status == platform::IoStatus::Ok && req.scsiStatus == 0 ? 1 : 0;
}

uint32_t CurrentBoardValue(std::span<const uint8_t, kCurrentBoardBlockSize> block) {
    for (std::size_t i = 0; i < kSignature.size(); ++i)
        if (block[i] != kSignature[i])
            return 0;
    const int32_t a = MilliVolts(Le16(&block[4]));
    const int32_t b = MilliVolts(Le16(&block[8]));
    const int32_t c = MilliVolts(Le16(&block[12]));
    int32_t value;
    // When a is 500 mV or more, the value is (a - c) x 1.2; for example, a 1650 and c 1000 give
    // 780. Otherwise it is 727 - 1.2c - 0.085b; for example, b 1000 and c 400 give 727 - 480 - 85
    // = 162.
    if (a >= 500)
        value = (a - c) * 12 / 10;
    else
        value = 727 - c * 12 / 10 - b * 85 / 1000;
    // A reading above another must not wrap to a huge current.
    return value < 0 ? 0u : static_cast<uint32_t>(value);
}

uint32_t CurrentBoardRead(const std::string& path) {
    platform::ScsiRequest prepare = BoardCommand(0xC1, 0xA5, 0xB6);
    // Only an open failure on the prepare command stops the read; other failures of that command
    // are ignored.
    if (platform::ScsiPassThrough(path, prepare) == platform::IoStatus::OpenFailed)
        return kCurrentBoardOpenFailed;
    std::array<uint8_t, kCurrentBoardBlockSize> block{};
    platform::ScsiRequest read = BoardCommand(0xC1, 0xA5, 0xB6);
    read.dir = platform::XferDir::In;
    read.data = block.data();
    read.dataLen = static_cast<uint32_t>(block.size());
    const platform::IoStatus status = platform::ScsiPassThrough(path, read);
    if (status == platform::IoStatus::OpenFailed)
        return kCurrentBoardOpenFailed;
    if (status != platform::IoStatus::Ok || read.scsiStatus != 0)
        block.fill(0); // no block came back: the signature check fails
    return CurrentBoardValue(block);
}

#pragma once
// What a simulated drive received, one entry per request, so that tests can assert exactly
// what went over the wire.
#include "platform/pass_through.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

enum class Route : uint8_t { Scsi, Ata };

struct TranscriptEntry {
    Route route = Route::Scsi;
    std::array<uint8_t, 16> cdb{}; // SCSI route: the CDB as sent (rest zero)
    uint8_t cdbLen = 0;
    platform::AtaTaskFile current{}; // ATA route: the task files as sent
    platform::AtaTaskFile previous{};
    uint16_t ataFlags = 0;
    platform::XferDir dir = platform::XferDir::None;
    uint32_t length = 0;     // data length the host asked for, in bytes
    uint32_t timeoutSec = 0; // time-out the host gave
    // Decoded by the drive where the request carries one (ATA command or SCSI READ/WRITE).
    bool hasAta = false;
    uint8_t ataCommand = 0;
    bool hasLba = false;
    uint64_t lba = 0;
    uint32_t sectors = 0;
    // Vendor command seen in this request (bridge CDB, tunnel command phase or data phase).
    bool hasVendor = false;
    uint8_t vendorOpcode = 0;
    // First bytes of the data sent to the drive (the tunnel command sector, for example).
    std::vector<uint8_t> outHead;
    // How the drive answered.
    platform::IoStatus status = platform::IoStatus::Ok;
    uint8_t scsiStatus = 0;
    uint8_t ataStatus = 0;
};

} // namespace sim

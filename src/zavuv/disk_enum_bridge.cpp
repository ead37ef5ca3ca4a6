/*
 * Identifies a drive's bridge chip from its INQUIRY data by matching a fixed tag table against
 * bytes 36-39, and says which types are supported. GetChipID issues the query and passes the first
 * 40 bytes to ChipTypeFromInquiry.
 */
#include "zavuv/disk_enum_bridge.h"

#include "records/switches.h"
#include "zavuv/log.h"
#include "zavuv/std_cmd.h"

#include <array>
#include <cstring>

namespace {

struct TagRow {
    const char* tag; // 4 bytes compared with bytes 36-39, 3 bytes with bytes 37-39
    uint8_t length;
    int type;
};

// In order: the first row that matches wins.
constexpr TagRow kTagTable[] = {
    {"z471", 4, 1},  {"z472", 4, 9},  {"z473", 4, 4},  {"z474", 4, 7},  {"z475", 4, 8},
    {"z481", 4, 11}, {"z482", 4, 12}, {"z483", 4, 12}, {"z484", 4, 13}, {"\x05\xE3\x07\x18", 4, 14},
    {"716", 3, 13},  {"717", 3, 13},  {"718", 3, 13},  {"719", 3, 13},  {"z485", 4, 13},
    {"z486", 4, 13}, {"728", 3, 13},  {"z491", 4, 10}, {"P49X", 4, 10}, {"oak ", 4, 10},
    {"z50x", 4, 10}, {"P50X", 4, 10}, {"P503", 4, 7},
};

constexpr std::size_t kTagOffset = 36;
constexpr std::size_t kInquiryLength = 40;
constexpr std::size_t kChipIdBufferSize = 512;

} // namespace

int ChipTypeFromInquiry(std::span<const uint8_t> inquiry) {
    if (inquiry.size() < kInquiryLength)
        return kBridgeUnknown;
    for (const TagRow& row : kTagTable) {
        // A 4-byte row starts at byte 36 and a 3-byte row at byte 37, so 3-byte tags ignore byte
        // 36 and match whatever it holds.
        const std::size_t offset = kTagOffset + (4 - row.length);
        if (std::memcmp(inquiry.data() + offset, row.tag, row.length) == 0)
            return row.type;
    }
    return kBridgeUnknown;
}

int GetChipID(uint8_t port) {
    if (EnNoCheckBridge.load(std::memory_order_relaxed))
        return 7;
    // The buffer is zeroed and 512 bytes long, but only its first 40 bytes decide the type; the
    // dump writes all 512.
    std::array<uint8_t, kChipIdBufferSize> buffer{};
    if (VC_STD_Inquiry(port, buffer.data()) != 1)
        return kBridgeUnknown;
    WriteDumpFile("ZQ_GetChipID.raw", buffer.data(), buffer.size());
    return ChipTypeFromInquiry(std::span<const uint8_t>(buffer.data(), kInquiryLength));
}

bool IsSupportedBridge(int type) {
    switch (type) {
    case 1:
    case 4:
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
        return true;
    default:
        return false;
    }
}

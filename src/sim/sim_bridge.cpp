// The bridge's own identity: the INQUIRY data (vendor, product, revision and the bridge tag
// in bytes 36-39).
#include "sim/sim_drive_impl.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

struct TagRow {
    int type;
    std::array<uint8_t, 4> tag;
};

// One tag per bridge type, as the host's bridge table recognises them.
constexpr TagRow kTags[] = {
    {1, {'z', '4', '7', '1'}},      {9, {'z', '4', '7', '2'}},  {4, {'z', '4', '7', '3'}},  {7, {'z', '4', '7', '4'}},
    {8, {'z', '4', '7', '5'}},      {11, {'z', '4', '8', '1'}}, {12, {'z', '4', '8', '2'}}, {13, {'z', '4', '8', '4'}},
    {14, {0x05, 0xE3, 0x07, 0x18}}, {10, {'z', '4', '9', '1'}},
};

std::array<uint8_t, 4> TagOf(const SimDriveConfig& c) {
    if (c.inquiryTag)
        return *c.inquiryTag;
    for (const auto& row : kTags)
        if (row.type == c.bridgeType)
            return row.tag;
    return {' ', ' ', ' ', ' '}; // a bridge the host does not know
}

void PutText(uint8_t* dst, size_t width, const std::string& text) {
    // Blank padded, no terminator: the field's full width may hold text.
    std::fill_n(dst, width, ' ');
    std::copy_n(text.begin(), std::min(width, text.size()), dst);
}

} // namespace

void SimDrive::Impl::ScsiInquiry(platform::ScsiRequest& req) {
    const auto& cdb = req.cdb;
    if ((cdb[1] & 0x01) || cdb[2] != 0) { // no vital product data pages
        CheckCondition(req, kSenseInvalidField);
        return;
    }
    std::array<uint8_t, 96> d{};
    d[0] = 0x00; // direct-access block device
    d[1] = 0x80; // removable medium behind USB bridges
    d[2] = 0x06; // SPC-4
    d[3] = 0x02; // response data format 2
    d[4] = static_cast<uint8_t>(d.size() - 5);
    const std::string model = ModelString();
    switch (config.front) {
    case FrontEnd::SataPort:
        d[1] = 0x00;
        PutText(&d[8], 8, "ATA");
        PutText(&d[16], 16, model);
        PutText(&d[32], 4, config.firmwareRev);
        break;
    case FrontEnd::SataBridge:
        PutText(&d[8], 8, "Zequora");
        PutText(&d[16], 16, model);
        PutText(&d[32], 4, "0100");
        std::copy_n(TagOf(config).begin(), 4, &d[36]);
        break;
    case FrontEnd::VendorBridge: {
        // The controller answers itself; its loader names itself in vendor and product.
        std::string vp;
        switch (mode) {
        case ControllerMode::Loader:
        case ControllerMode::SecuredLoader:
            vp = "Generic FCR USB Loader";
            break;
        case ControllerMode::Gdp:
            vp = "Dravonix GDP USB Device";
            break;
        case ControllerMode::RdtSort:
            vp = "Dravonix RDT USB Device";
            break;
        case ControllerMode::SystemFw:
            vp = "Dravonix" + config.systemModel;
            break;
        }
        PutText(&d[8], 24, vp);
        PutText(&d[32], 4, config.firmwareRev);
        std::copy_n(TagOf(config).begin(), 4, &d[36]);
        break;
    }
    }
    const uint32_t alloc = (static_cast<uint32_t>(cdb[3]) << 8) | cdb[4];
    const auto n = std::min<uint32_t>({alloc, req.dataLen, static_cast<uint32_t>(d.size())});
    std::copy_n(d.begin(), n, req.data);
    req.transferred = n;
}

} // namespace sim

#pragma once
// The NAND geometry of a simulated drive: the values a flash-list entry holds, plus the
// channel count of the board. The simulator keeps its own copy so that it needs nothing
// from the settings model.
#include <array>
#include <cstdint>
#include <optional>

namespace sim {

struct SimGeometry {
    uint8_t channels = 2;     // channels on the board
    uint8_t cePerChannel = 2; // chip enables (banks) per channel
    uint8_t lunPerCe = 1;     // dies per chip enable
    uint8_t planes = 2;       // planes per die; block b belongs to plane b % planes
    uint16_t blocks = 128;    // blocks per die
    uint16_t pages = 64;      // pages per block
    uint16_t pageSizeKB = 16; // page size in KB; sectors per page = 2 x pageSizeKB
    std::array<uint8_t, 6> flashId{0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72};
    uint32_t endurance = 3000;
    // Device time of one NAND operation, used only when the drive has a time scale.
    uint32_t tReadUs = 60;
    uint32_t tProgUs = 1200;
    uint32_t tEraseUs = 4000;
    // Flash-list values the boot compares with the download's geometry record when they are
    // set (none: that byte is not checked): vendor code, flash kind, ECC layout code (0-3, also
    // the info page's ECC descriptor), CEs per package. The vendor code and flash kind also give
    // the info page's page shift (none: as vendor 0, kind 0).
    std::optional<uint8_t> flashMaker;
    std::optional<uint8_t> cellType;
    std::optional<uint8_t> eccLayout;
    std::optional<uint8_t> cePerPackage;
    // Page-address bits the part's page shift leaves out: 1 for a B0KB part of vendor 4, 2 for
    // an M26 part run as N28.
    uint8_t pageShiftLess = 0;
    // The part reads its ID in the SDML form: a flash-ID read carries option 1 in byte 6 (or 2,
    // the change to the one-LUN ID); a part without it takes option 0 only.
    bool sdml = false;

    uint16_t SectorsPerPage() const { return static_cast<uint16_t>(pageSizeKB * 2u); }
    uint32_t PageBytes() const { return static_cast<uint32_t>(pageSizeKB) * 1024u; }
    // Banks addressable on one channel: a bank is one die (CE x LUN), bank = ce * lunPerCe + lun.
    uint16_t BanksPerChannel() const { return static_cast<uint16_t>(cePerChannel * lunPerCe); }
};

} // namespace sim

// The simulated system firmware's start: the parameter area of its head page (geometry record
// and the FWDPD fields the drive can judge from its flash and scenario), the loader map it
// keeps against the info page's position table, and the pages it opens when it starts.
#include "sim/sim_boot_reader.h"

#include <algorithm>
#include <array>

namespace sim::boot {

namespace {

constexpr char kTableTag[12] = "DVA77A0V000";

// A table page's 16-byte signature: four kind bytes and the tag with its zero.
std::array<uint8_t, 16> TableSignature(std::array<uint8_t, 4> kind) {
    std::array<uint8_t, 16> s{};
    std::copy(kind.begin(), kind.end(), s.begin());
    std::copy(std::begin(kTableTag), std::end(kTableTag), s.begin() + 4);
    return s;
}

// The firmware's table pages of one channel it builds its block map from, by logical page.
struct TablePage {
    uint16_t first; // logical page of channel 0
    std::array<uint8_t, 4> kind;
    const char* reason;
};
constexpr TablePage kDefect{3, {0xE9, 0x86, 0xAA, 0x55}, "defect table pages missing"};
constexpr TablePage kEarly{7, {0x45, 0x79, 0xAA, 0x55}, "early table pages missing"};
constexpr TablePage kRemap{11, {0x9E, 0x68, 0x55, 0xAA}, "remap table pages missing"};
constexpr TablePage kVirtualRemap{15, {0x41, 0x56, 0xAA, 0x55}, "virtual remap table pages missing"};
constexpr TablePage kSystemTable{19, {'S', 'Y', 'S', 'P'}, "system table pages missing"};

// Function switch 2 of the FWDPD block (+148, bit 2): the firmware remaps defective blocks.
bool RemapOn(const std::vector<uint8_t>& code) {
    return (U32(code, kFwDpd + 148) >> 2 & 1) != 0;
}

} // namespace

std::string CheckSystemArea(const SimDriveConfig& cfg, const std::vector<uint8_t>& code) {
    const SimGeometry& g = cfg.geometry;
    const uint8_t* r = code.data() + kGeometry;
    auto opt = [](const std::optional<uint8_t>& want, uint8_t got) { return !want || *want == got; };
    if (!opt(g.flashMaker, r[0]))
        return "geometry record: flash vendor code";
    if (!opt(g.cellType, r[1]))
        return "geometry record: flash kind";
    if (U16(code, kGeometry + 2) != g.blocks * g.lunPerCe)
        return "geometry record: block count";
    if (U16(code, kGeometry + 4) != g.pages)
        return "geometry record: pages per block";
    if (U16(code, kGeometry + 6) != g.pageSizeKB)
        return "geometry record: page size";
    if (r[8] != g.lunPerCe)
        return "geometry record: dies per CE";
    if (r[9] != g.planes)
        return "geometry record: planes";
    if (!opt(g.eccLayout, r[11]))
        return "geometry record: ECC layout";
    if (r[13] == 0 || r[13] > g.channels)
        return "geometry record: channel count";
    if (r[14] == 0 || r[14] > g.cePerChannel)
        return "geometry record: CE count";
    if (!opt(g.cePerPackage, r[15]))
        return "geometry record: CEs per package";
    if (code[kFwDpd + 13] != g.lunPerCe)
        return "FWDPD dies per CE wrong";
    if (cfg.dco && U16(code, kFwDpd + 420) != (static_cast<uint32_t>(*cfg.dco) * 925u + 999u) / 1000u)
        return "FWDPD DCO wrong";
    // Block units and unit counts of one CE's dies: scan bound (+14), HSPD bound (+116), normal
    // blocks (+126), bad blocks of the fixed region (+412), firmware-log unit (+496).
    const uint32_t units = static_cast<uint32_t>(g.blocks) * g.lunPerCe / std::max<uint8_t>(g.planes, 1);
    for (std::size_t at : {14u, 116u, 126u, 412u, 496u})
        if (U16(code, kFwDpd + at) > units)
            return "FWDPD block unit count does not fit the flash";
    return {};
}

// The loader map of the FWDPD block (+28, one byte per channel x 8 + CE, bit k: code block k)
// through its CE and channel lists (+16, +24) must give the info page's position table.
std::string CheckLoaderMap(const std::vector<uint8_t>& info, const std::vector<uint8_t>& code) {
    std::array<uint16_t, 64> want;
    want.fill(0xAAAA);
    const uint8_t* k = code.data() + kFwDpd;
    for (int c = 0; c < 4; ++c)
        for (int e = 0; e < 8; ++e) {
            const uint8_t b = k[28 + 8 * c + e];
            if (b == 0x0F || (b & 0x0F) == 0)
                continue;
            const uint8_t ce = k[16 + e], ch = k[24 + c];
            if (ce >= 8 || ch >= 4)
                return "loader map names a die outside the CE and channel lists";
            const std::size_t pos = 4u * ce + ch;
            int m = 0;
            for (uint16_t bit = 0; bit < 4 && m < 2; ++bit)
                if (b & (1u << bit))
                    want[2 * pos + static_cast<std::size_t>(m++)] = bit;
        }
    for (std::size_t i = 0; i < want.size(); ++i)
        if (U16(info, kInfoPositions + 2 * i) != want[i])
            return "position table does not match the loader map";
    return {};
}

// What the firmware opens when it starts, for every channel the geometry record names: its
// table pages (remap pages only when it remaps; 0x5A filler in their place otherwise), the DOZ
// information page with the NAND's name, and the two NAND command-table pages.
std::string CheckSystemPages(Reader& rd, const InfoPage& ip, const std::vector<uint8_t>& code, uint8_t ch, uint8_t bank,
                             uint16_t block) {
    auto page = [&](int logical) { return rd.Page(ch, bank, block, ip.map[logical]); };
    const bool remap = RemapOn(code);
    for (uint8_t c = 0; c < code[kGeometry + 13]; ++c) {
        for (const TablePage& t : {kDefect, kEarly, kRemap, kVirtualRemap, kSystemTable}) {
            const auto bytes = page(t.first + c);
            if (t.first == kRemap.first && !remap) {
                if (bytes.size() < 16 ||
                    std::any_of(bytes.begin(), bytes.begin() + 16, [](uint8_t b) { return b != 0x5A; }))
                    return "remap table pages of a drive without remap not filler";
                continue;
            }
            const auto signature = TableSignature(t.kind);
            if (!Starts(bytes, 0, signature.data(), signature.size()))
                return t.reason;
        }
    }
    if (!Starts(page(23), 784, "AUTOGETNANDINFO", 15))
        return "DOZ information page missing";
    if (page(46).empty() || page(47).empty())
        return "NAND command table pages missing";
    return {};
}

} // namespace sim::boot

#include "sim/sim_boot_check.h"

#include "sim/sim_fixture.h"
#include "sim/sim_images.h"

#include <array>
#include <cstring>
#include <vector>

namespace sim {

namespace {

uint16_t U16(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
bool Starts(const std::vector<uint8_t>& b, std::size_t at, const char* text, std::size_t n) {
    return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}

// Table page signatures the system firmware looks for (defect, early).
constexpr uint8_t kDefectSig[4] = {0xE9, 0x86, 0xAA, 0x55};
constexpr uint8_t kEarlySig[4] = {0x45, 0x79, 0xAA, 0x55};

struct Reader {
    SimDrive& drive;
    const SimGeometry& geo;
    std::vector<uint8_t> Page(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page) {
        std::vector<uint8_t> out(geo.PageBytes(), 0);
        if (!drive.ReadPage({ch, bank, block, page}, out) || !drive.IsPageWritten({ch, bank, block, page}))
            out.clear();
        return out;
    }
    bool AnyWritten(uint8_t ch, uint8_t bank, uint16_t block) {
        for (uint16_t p = 0; p < geo.pages; ++p)
            if (drive.IsPageWritten({ch, bank, block, p}))
                return true;
        return false;
    }
};

// found: the block holds (part of) a download, booted or not.
BootResult No(std::string reason, bool found = true) {
    BootResult r;
    r.reason = std::move(reason);
    r.found = found;
    return r;
}

uint8_t Log2Up(uint32_t v) {
    uint8_t bits = 0;
    while (bits < 32 && (uint64_t{1} << bits) < v)
        ++bits;
    return bits;
}

// The controller's code memory: a code part loads inside it, at a word boundary.
constexpr uint32_t kCodeMemoryBytes = 0x400000;
constexpr std::size_t kInfoCodeTable = 672;
constexpr int kInfoCodeEntries = 16;
constexpr std::size_t kInfoPositions = 544;
constexpr std::size_t kGeometry = 1484;
constexpr std::size_t kFwDpd = 944;

bool EntryEmpty(const std::vector<uint8_t>& info, std::size_t at) {
    bool ff = true, zero = true;
    for (std::size_t i = 0; i < 16; ++i) {
        ff = ff && info[at + i] == 0xFF;
        zero = zero && info[at + i] == 0;
    }
    return ff || zero;
}

// The geometry record and the FWDPD fields the drive can judge from its own flash and
// scenario; empty when they describe it.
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
    return {};
}

// The position table of the info page against the loader map of the FWDPD block (+28, one
// byte per channel x 8 + CE, bit k: code block k) and its CE and channel lists (+16, +24).
std::string CheckPositions(const std::vector<uint8_t>& info, const std::vector<uint8_t>* code) {
    std::array<uint16_t, 64> want;
    want.fill(0xAAAA);
    if (!code) {
        for (std::size_t i = 0; i < want.size(); ++i) {
            const uint16_t v = U16(info, kInfoPositions + 2 * i);
            if (v != 0xAAAA && v > 3)
                return "position table names a block outside the code blocks";
        }
        return {};
    }
    const uint8_t* k = code->data() + kFwDpd;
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

// One loader block holding a complete download: the firmware it boots, or why not.
BootResult CheckLoaderBlock(Reader& rd, const SimDriveConfig& cfg, uint8_t ch, uint8_t bank, uint16_t block) {
    const SimGeometry& g = rd.geo;
    const auto info = rd.Page(ch, bank, block, 0);
    if (info.empty())
        return rd.AnyWritten(ch, bank, block) ? No("loader block holds pages but no info page")
                                              : No("no loader signature", false);
    if (info.size() < 1504 || !Starts(info, 0, "LDBK BLOCKS V00\0", 16))
        return No("info page carries no loader signature");
    if (!Starts(info, 512, "LDBK CONFIG V00\0", 16) || U32(info, 528) != kInfoCodeTable || U32(info, 532) != 928 ||
        U32(info, 536) != 1184 || U32(info, 540) != kInfoPositions)
        return No("bad config header");
    // The flash configuration the boot code takes from the page must fit the flash.
    if (info[16] != Log2Up(g.blocks))
        return No("info page block shift does not fit the flash");
    const uint8_t pageShift = Log2Up(g.pages);
    if (info[17] != pageShift && info[17] + 1 != pageShift && info[17] + 2 != pageShift &&
        info[17] != Log2Up(g.pages / 3u))
        return No("info page page shift does not fit the flash");
    if (U16(info, 68) != g.SectorsPerPage() / 8)
        return No("info page sector count does not fit the flash");
    const uint16_t loader0 = U16(info, 64), loader1 = U16(info, 66);
    if (loader0 > 3 || loader1 > 3 || (loader0 != block && loader1 != block))
        return No("info page loader block numbers do not name this block");
    uint16_t map[128];
    for (int i = 0; i < 128; ++i) {
        map[i] = U16(info, 928 + 2 * static_cast<std::size_t>(i));
        if (map[i] >= g.pages)
            return No("page map entry outside the block");
        if (i > 0 && map[i] <= map[i - 1])
            return No("page map not ascending");
    }
    if (map[0] != 0)
        return No("page map does not start at page 0");
    const std::size_t pageBytes = g.PageBytes();
    const uint16_t count = U16(info, 70);
    if (count == 0 || count > 15)
        return No("bad code count");
    int used = 0;
    for (int k = 0; k < kInfoCodeEntries; ++k) {
        const std::size_t at = kInfoCodeTable + 16 * static_cast<std::size_t>(k);
        used += !EntryEmpty(info, at) && U32(info, at + 4) != 0xFFFFFFFF ? 1 : 0;
    }
    if (used != count)
        return No("code count does not match the code table");
    // Code parts: every entry with a real size spans exactly its pages, loads inside the code
    // memory, and its pages are written; a part that carries a checksum must match it.
    int head = -1;
    for (int k = 0; k < kInfoCodeEntries; ++k) {
        const std::size_t at = kInfoCodeTable + 16 * static_cast<std::size_t>(k);
        const uint16_t first = U16(info, at), last = U16(info, at + 2);
        const uint32_t size = U32(info, at + 4), load = U32(info, at + 8);
        if (EntryEmpty(info, at) || size == 0xFFFFFFFF || first < 54)
            continue;
        if (last < first || last > 127 || static_cast<uint32_t>(last - first + 1) != (size + pageBytes - 1) / pageBytes)
            return No("code table entry does not match its size");
        if (load % 4 != 0 || load > kCodeMemoryBytes || size > kCodeMemoryBytes - load)
            return No("code load address outside the code memory");
        std::vector<uint8_t> part;
        part.reserve(static_cast<std::size_t>(last - first + 1) * pageBytes);
        for (uint16_t p = first; p <= last; ++p) {
            const auto bytes = rd.Page(ch, bank, block, map[p]);
            if (bytes.empty())
                return No("code page missing");
            part.insert(part.end(), bytes.begin(), bytes.end());
        }
        part.resize(size);
        if (CheckCodePart(part) == CodeChecksum::Wrong)
            return No("code part checksum wrong");
        // The loader starts the code at its first page; with dummy-bin pages, entry 0 is
        // the dummy file placed after the code, so the head is the lowest first page.
        if (head < 0 || first < head)
            head = first;
    }
    if (head < 0)
        return No("no code part");
    const auto code = rd.Page(ch, bank, block, map[head]);
    if (code.size() < 1504)
        return No("code head page missing");
    if (Starts(code, 768, "RDT_", 4)) {
        if (const std::string bad = CheckPositions(info, nullptr); !bad.empty())
            return No(bad);
        const auto pattern = rd.Page(ch, bank, block, map[5]);
        if (!Starts(pattern, 0, "SORT", 4) || !Starts(pattern, 3072, "AUTOGETNANDINFO", 15))
            return No("no RDT pattern page");
        BootResult r;
        r.booted = r.found = true;
        r.mode = ControllerMode::RdtSort;
        return r;
    }
    if (!Starts(code, 720, "ZQSSD", 5) && !Starts(code, 720, "QHSSD", 5))
        return No("code head page carries no firmware mark");
    // The system parameter area of the head page must describe this drive.
    if (const std::string bad = CheckSystemArea(cfg, code); !bad.empty())
        return No(bad);
    if (const std::string bad = CheckPositions(info, &code); !bad.empty())
        return No(bad);
    // Table pages: defect and early pages of each channel in use.
    for (uint8_t c = 0; c < code[kGeometry + 13]; ++c) {
        const auto defect = rd.Page(ch, bank, block, map[3 + c]);
        const auto early = rd.Page(ch, bank, block, map[7 + c]);
        if (defect.size() < 4 || std::memcmp(defect.data(), kDefectSig, 4) != 0 || early.size() < 4 ||
            std::memcmp(early.data(), kEarlySig, 4) != 0)
            return No("table pages missing");
    }
    // The system firmware runs from controller RAM: its head page, with the parameter area
    // the firmware-side checks read (memory type 3), lands at address 0.
    rd.drive.WriteRam(0, code);
    BootResult r;
    r.booted = r.found = true;
    r.mode = ControllerMode::SystemFw;
    return r;
}

BootResult CheckSpi(SimDrive& drive) {
    const auto tag = drive.ReadSpi(0, 32);
    if (tag.size() < 32 || !Starts(tag, 0, "FM_SPI_TAG_V0001", 16))
        return No("no SPI tag");
    const uint32_t length = U32(tag, 16);
    if (length < 4 || length > 0x3A000 - 32)
        return No("SPI length out of range");
    const auto image = drive.ReadSpi(32, length);
    if (image.size() < length)
        return No("SPI image shorter than its length");
    uint32_t sum = 0;
    const uint32_t bin = length - 4;
    for (uint32_t w = 0; w + 4 <= bin; w += 4)
        sum += U32(image, w);
    sum += U32(image, bin);
    if (sum != 0)
        return No("SPI checksum wrong");
    if (!Starts(image, 768, "RDT_", 4))
        return No("SPI image holds no RDT firmware");
    const auto pattern = drive.ReadSpi(0x3C000, 3209);
    if (!Starts(pattern, 0, "SORT", 4))
        return No("no RDT pattern page in SPI");
    BootResult r;
    r.booted = true;
    r.mode = ControllerMode::RdtSort;
    return r;
}

} // namespace

std::shared_ptr<SimDrive> FindSimDrive(const std::string& path) {
    if (path.rfind("sim:", 0) != 0)
        return nullptr;
    const std::string name = path.substr(4);
    platform::DeviceBackend* backend = platform::SimBackend();
    if (auto* fixture = dynamic_cast<SimFixture*>(backend))
        return fixture->Bus().Find(name);
    if (auto* bus = dynamic_cast<SimBus*>(backend))
        return bus->Find(name);
    return nullptr;
}

BootResult BootFromFlash(SimDrive& drive, BootSource source) {
    BootResult result = No("no loader block holds a download", false);
    if (source == BootSource::Spi) {
        result = CheckSpi(drive);
        result.found = result.booted || result.reason != "no SPI tag";
    } else {
        const SimDriveConfig& cfg = drive.Config();
        Reader rd{drive, cfg.geometry};
        // The boot ROM tries every die's code blocks 0-3 and takes the first complete set; a
        // set that is there but damaged is the reason when none is complete.
        for (uint8_t ch = 0; ch < rd.geo.channels && !result.booted; ++ch)
            for (uint8_t bank = 0; bank < rd.geo.BanksPerChannel() && !result.booted; ++bank)
                for (uint16_t block = 0; block < 4 && !result.booted; ++block) {
                    BootResult r = CheckLoaderBlock(rd, cfg, ch, bank, block);
                    if (r.booted || (r.found && !result.found))
                        result = r;
                }
        // A boot header in the SPI flash is read first; a damaged one stops the boot.
        const auto header = drive.ReadSpi(0, 64);
        if (result.booted && Starts(header, 0, "ZQ471V00", 8)) {
            uint8_t sum = 0;
            for (uint8_t b : header)
                sum = static_cast<uint8_t>(sum + b);
            if (sum != 0) {
                result = No("SPI boot header checksum wrong");
                result.found = true;
            }
        }
    }
    if (result.booted)
        drive.SetMode(result.mode);
    else if (result.found)
        drive.AddLog("boot from flash refused: " + result.reason);
    return result;
}

} // namespace sim

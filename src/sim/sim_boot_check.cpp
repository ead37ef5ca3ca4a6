#include "sim/sim_boot_check.h"

#include "sim/sim_fixture.h"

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
};

BootResult No(std::string reason) {
    BootResult r;
    r.reason = std::move(reason);
    return r;
}

// One loader block holding a complete download: the firmware it boots, or why not.
BootResult CheckLoaderBlock(Reader& rd, uint8_t ch, uint8_t bank, uint16_t block) {
    const auto info = rd.Page(ch, bank, block, 0);
    if (info.size() < 1504 || !Starts(info, 0, "LDBK BLOCKS V00\0", 16))
        return No("no loader signature");
    if (!Starts(info, 512, "LDBK CONFIG V00\0", 16) || U32(info, 528) != 672 || U32(info, 532) != 928 ||
        U32(info, 536) != 1184 || U32(info, 540) != 544)
        return No("bad config header");
    uint16_t map[128];
    for (int i = 0; i < 128; ++i) {
        map[i] = U16(info, 928 + 2 * static_cast<std::size_t>(i));
        if (map[i] >= rd.geo.pages)
            return No("page map entry outside the block");
    }
    if (map[0] != 0)
        return No("page map does not start at page 0");
    const std::size_t pageBytes = rd.geo.PageBytes();
    const uint16_t count = U16(info, 70);
    if (count == 0 || count > 15)
        return No("bad code count");
    // Code parts: every entry with a real size spans exactly its pages, and they are written.
    int head = -1;
    for (uint16_t k = 0; k < count; ++k) {
        const std::size_t at = 672 + 16 * static_cast<std::size_t>(k);
        const uint16_t first = U16(info, at), last = U16(info, at + 2);
        const uint32_t size = U32(info, at + 4);
        if (size == 0xFFFFFFFF || first < 54)
            continue;
        if (last < first || last > 127 || static_cast<uint32_t>(last - first + 1) != (size + pageBytes - 1) / pageBytes)
            return No("code table entry does not match its size");
        for (uint16_t p = first; p <= last; ++p)
            if (rd.Page(ch, bank, block, map[p]).empty())
                return No("code page missing");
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
        const auto pattern = rd.Page(ch, bank, block, map[5]);
        if (!Starts(pattern, 0, "SORT", 4) || !Starts(pattern, 3072, "AUTOGETNANDINFO", 15))
            return No("no RDT pattern page");
        BootResult r;
        r.booted = true;
        r.mode = ControllerMode::RdtSort;
        return r;
    }
    if (!Starts(code, 720, "ZQSSD", 5) && !Starts(code, 720, "QHSSD", 5))
        return No("code head page carries no firmware mark");
    // The FWDPD block and geometry record of the head page must describe this drive.
    if (U16(code, 1484 + 4) != rd.geo.pages || code[1484 + 13] == 0 || code[1484 + 13] > rd.geo.channels)
        return No("system parameter area does not describe the drive");
    if (code[944 + 13] != rd.geo.lunPerCe)
        return No("FWDPD dies per CE wrong");
    // Table pages: defect and early pages of each channel in use.
    for (uint8_t c = 0; c < code[1484 + 13]; ++c) {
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
    r.booted = true;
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
    BootResult result = No("no loader block holds a download");
    if (source == BootSource::Spi) {
        result = CheckSpi(drive);
        result.found = result.booted || result.reason != "no SPI tag";
    } else {
        Reader rd{drive, drive.Config().geometry};
        // The boot ROM tries every die's code blocks 0-3 and takes the first complete set.
        for (uint8_t ch = 0; ch < rd.geo.channels && !result.booted; ++ch)
            for (uint8_t bank = 0; bank < rd.geo.BanksPerChannel() && !result.booted; ++bank)
                for (uint16_t block = 0; block < 4 && !result.booted; ++block) {
                    BootResult r = CheckLoaderBlock(rd, ch, bank, block);
                    if (r.booted || r.reason != "no loader signature") {
                        result = r;
                        result.found = true;
                    }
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
    return result;
}

} // namespace sim

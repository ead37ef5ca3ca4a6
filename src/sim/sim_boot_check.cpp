#include "sim/sim_boot_check.h"

#include "sim/sim_boot_reader.h"
#include "sim/sim_fixture.h"
#include "sim/sim_images.h"

#include <algorithm>
#include <vector>

namespace sim {

namespace {

using boot::CodePart;
using boot::InfoPage;
using boot::Reader;
using boot::Starts;
using boot::U32;

// found: the block holds (part of) a download, booted or not.
BootResult No(std::string reason, bool found = true) {
    BootResult r;
    r.reason = std::move(reason);
    r.found = found;
    return r;
}

// Every code part must carry its seal when the drive's images are sealed (a part that carries
// one must match it in any case): the head part from past its per-drive area, every other
// part whole.
std::string CheckCodeParts(Reader& rd, const InfoPage& ip, uint8_t ch, uint8_t bank, uint16_t block, uint16_t head,
                           bool rdt) {
    const std::size_t pageBytes = rd.Geo().PageBytes();
    for (const CodePart& p : ip.parts) {
        std::vector<uint8_t> part;
        part.reserve(static_cast<std::size_t>(p.last - p.first + 1) * pageBytes);
        for (uint16_t page = p.first; page <= p.last; ++page) {
            const auto bytes = rd.Page(ch, bank, block, ip.map[page]);
            if (bytes.empty())
                return "code page missing";
            part.insert(part.end(), bytes.begin(), bytes.end());
        }
        part.resize(p.size);
        const std::size_t unchecked = p.first != head ? 0 : rdt ? kRdtHeadUnchecked : kSystemHeadUnchecked;
        const CodeChecksum sum = CheckCodePart(part, unchecked);
        if (sum == CodeChecksum::Wrong)
            return "code part checksum wrong";
        if (sum == CodeChecksum::None && rd.Config().sealedCode)
            return "code part carries no checksum";
    }
    return {};
}

// One loader block holding a complete download: the firmware it boots, or why not.
BootResult CheckLoaderBlock(Reader& rd, uint8_t ch, uint8_t bank, uint16_t block) {
    const auto info = rd.Page(ch, bank, block, 0);
    if (info.empty()) {
        if (rd.AnyWritten(ch, bank, block))
            return No("loader block holds pages but no info page");
        const std::vector<uint16_t>& holders = rd.Holders(ch, bank);
        return std::find(holders.begin(), holders.end(), block) != holders.end()
                   ? No("loader block lost the download's info page")
                   : No("no loader signature", false);
    }
    const InfoPage ip = boot::CheckInfoPage(rd, info, ch, bank, block);
    if (!ip.reason.empty())
        return No(ip.reason);
    if (const std::string bad = boot::CheckPositionTable(rd, info); !bad.empty())
        return No(bad);
    if (const std::string bad = boot::CheckLdpcPages(rd, ip, ch, bank, block); !bad.empty())
        return No(bad);
    // The loader starts the code at its first page; with dummy-bin pages, entry 0 is the dummy
    // file placed after the code, so the head is the lowest first page.
    uint16_t head = 0xFFFF;
    for (const CodePart& p : ip.parts)
        head = std::min(head, p.first);
    const auto code = rd.Page(ch, bank, block, ip.map[head]);
    if (code.size() < boot::kSystemAreaEnd)
        return No("code head page missing");
    const bool rdt = Starts(code, 768, "RDT_", 4);
    if (!rdt && !Starts(code, 720, "ZQSSD", 5) && !Starts(code, 720, "QHSSD", 5))
        return No("code head page carries no firmware mark");
    if (const std::string bad = CheckCodeParts(rd, ip, ch, bank, block, head, rdt); !bad.empty())
        return No(bad);
    BootResult r;
    r.booted = r.found = true;
    if (rdt) {
        const auto pattern = rd.Page(ch, bank, block, ip.map[5]);
        if (!Starts(pattern, 0, "SORT", 4) || !Starts(pattern, 3072, "AUTOGETNANDINFO", 15))
            return No("no RDT pattern page");
        r.mode = ControllerMode::RdtSort;
        return r;
    }
    // The system parameter area of the head page must describe this drive.
    std::string bad = boot::CheckSystemArea(rd.Config(), code);
    if (bad.empty())
        bad = boot::CheckLoaderMap(info, code);
    if (bad.empty()) // the record's channel count is checked by now
        bad = boot::CheckSystemPages(rd, ip, code, ch, bank, block);
    if (!bad.empty())
        return No(bad);
    // The system firmware runs from controller RAM: its head page, with the parameter area
    // the firmware-side checks read (memory type 3), lands at address 0.
    rd.Drive().WriteRam(0, code);
    // Its IDENTIFY answers with the serial and the WWN of the identify image the download put in
    // that page.
    rd.Drive().SetFirmwareSerial(
        std::vector<uint8_t>(code.begin() + boot::kHeadIdentify + 20, code.begin() + boot::kHeadIdentify + 40));
    rd.Drive().SetFirmwareWwn(
        std::vector<uint8_t>(code.begin() + boot::kHeadIdentify + 216, code.begin() + boot::kHeadIdentify + 224));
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
        Reader rd(drive);
        // The boot ROM tries every die's code blocks 0-3 and takes the first complete set; a
        // set that is there but damaged is the reason when none is complete.
        for (uint8_t ch = 0; ch < rd.Geo().channels && !result.booted; ++ch)
            for (uint8_t bank = 0; bank < rd.Geo().BanksPerChannel() && !result.booted; ++bank)
                for (uint16_t block = 0; block < 4 && !result.booted; ++block) {
                    BootResult r = CheckLoaderBlock(rd, ch, bank, block);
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

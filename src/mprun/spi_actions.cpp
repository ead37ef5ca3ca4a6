/*
 * Reads an SPI image file whole and checks it, cuts it into 512-byte pages, and writes it to a
 * port's SPI flash after a read check and a full erase; a separate action only erases.
 * ReadSpiImage runs before any port is touched; WriteSpiImageToPort takes its bytes, cuts them
 * with SpiPages, and returns a result that SpiWriteFailureText turns into the operator's text. The
 * two port actions share no state, and each enables vendor commands on the port before its first
 * device command.
 */
#include "mprun/spi_actions.h"

#include "mprun/firmware_load_actions.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/not_carried.h"
#include "zavuv/spi_download.h"
#include "zavuv/vendor_cmd.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace mprun {

// The checks run in order: missing, size unreadable, empty, too many pages. The page count rounds
// up: 513 bytes make (513 + 511) / 512 = 2 pages, so a file one byte over 65535 pages needs 65536
// and is refused.
SpiImage ReadSpiImage(const std::filesystem::path& file) {
    SpiImage image;
    const std::string name = file.filename().string();
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        // A path with no file name is reported under the name spi.bin.
        image.refusal = "The \"" + (name.empty() ? std::string("spi.bin") : name) + "\" file cann't be found!\n";
        return image;
    }
    const uint64_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        image.refusal = "The \"" + name + "\" file cann't be read!\n";
        return image;
    }
    if (size == 0) {
        image.refusal = "The \"" + name + "\" file is empty!\n";
        return image;
    }
    if ((size + kSpiPageBytes - 1) / kSpiPageBytes > kSpiMaxPages) {
        image.refusal =
            "The \"" + name + "\" file is larger than " + std::to_string(kSpiMaxPages) + " pages of 512 bytes!\n";
        return image;
    }
    std::ifstream in(file, std::ios::binary);
    // The buffer is sized before the read; on a failed read it is cleared, which keeps bytes empty
    // whenever refusal is set.
    image.bytes.resize(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(image.bytes.data()), static_cast<std::streamsize>(size))) {
        // A file that shrank or failed while it was read is not half sent.
        image.bytes.clear();
        image.refusal = "The \"" + name + "\" file cann't be read!\n";
    }
    return image;
}

// A size of 1300 gives {0, 512}, {512, 512}, {1024, 276}; a size of 0 gives no pages. The 32-bit
// offsets hold every image within kSpiMaxPages pages.
std::vector<SpiPage> SpiPages(uint64_t size) {
    std::vector<SpiPage> pages;
    for (uint64_t pos = 0; pos < size; pos += kSpiPageBytes)
        pages.push_back(
            {static_cast<uint32_t>(pos), static_cast<uint32_t>(std::min<uint64_t>(kSpiPageBytes, size - pos))});
    return pages;
}

SpiWriteResult WriteSpiImageToPort(int port, std::span<const uint8_t> image) {
    const auto p = static_cast<uint8_t>(port);
    SpiWriteResult r;
    // The page writes would answer success unsent on a bridge path, after the erase emptied
    // the flash: nothing goes out.
    if (RefuseNotCarried(p, "Program SPI", {kCmdWriteSpi})) {
        r.step = SpiWriteStep::NotSent;
        r.notSent = TakeNotCarriedWhy(p);
        return r;
    }
    VP_EnableVendorCmd(p, true);
    // The page copy below needs this buffer to hold at least kSpiPageBytes bytes.
    std::vector<uint8_t> work(kActionWorkBufferSize, 0);
    const std::vector<SpiPage> pages = SpiPages(image.size());
    LogPrint("######### - RemainPage is %d\n", static_cast<int>(pages.size()));
    // A one-page read at offset 0 must succeed before the erase, so a port that cannot read is
    // left unerased.
    if (VC_GDP_ReadSPI(p, 0, 0, work.data(), 1) != 1) {
        LogPrint("######### - Error - Read SPI!\n");
        r.step = SpiWriteStep::ReadFailed;
        return r;
    }
    if (!VP_GDP_EraseSPI(p)) {
        LogPrint("######### - Error - Erase SPI!\n");
        r.step = SpiWriteStep::EraseFailed;
        return r;
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const SpiPage& page = pages[i];
        // Past page.length the buffer holds 0xFF rather than bytes of the previous page.
        std::memset(work.data(), 0xFF, kSpiPageBytes);
        std::memcpy(work.data(), image.data() + page.offset, page.length);
        const int written = VC_GDP_WriteSPI(p, page.offset, page.length, work.data(), 1);
        LogPrint("######### - SpiDstAddrOffset is 0x%04X, ReadCnt is %d\n", page.offset, static_cast<int>(page.length));
        if (written != 1) {
            // The port is logged 1-based, the page 0-based.
            LogPrint("######### - Port %d, SPI page %d write fail\n", port + 1, static_cast<int>(i));
            r.step = SpiWriteStep::PageFailed;
            r.failedPage = static_cast<int>(i);
            return r;
        }
    }
    return r;
}

// Written gives "", which callers can take as no failure.
std::string SpiWriteFailureText(const SpiWriteResult& r) {
    switch (r.step) {
    case SpiWriteStep::Written:
        return {};
    case SpiWriteStep::ReadFailed:
        return "Read SPI fail";
    case SpiWriteStep::EraseFailed:
        return "Erase SPI fail";
    case SpiWriteStep::NotSent:
        return r.notSent;
    // The offset comes from the page index: a failure at page 3 reads "0x0600".
    case SpiWriteStep::PageFailed: {
        char text[48];
        std::snprintf(text, sizeof text, "Write SPI fail at offset 0x%04X",
                      static_cast<unsigned>(r.failedPage) * kSpiPageBytes);
        return text;
    }
    }
    return {};
}

// Unlike the write, the erase does not ask whether the port's path carries it; only the GDP check
// gates it.
SpiEraseResult EraseSpiOnPort(int port) {
    const auto p = static_cast<uint8_t>(port);
    if (VP_IsGDPMode(p) == 0)
        return SpiEraseResult::NotGdp;
    VP_EnableVendorCmd(p, true);
    if (!VP_GDP_EraseSPI(p)) {
        LogPrint("######### - Error - Erase SPI!\n");
        return SpiEraseResult::Failed;
    }
    return SpiEraseResult::Erased;
}

} // namespace mprun

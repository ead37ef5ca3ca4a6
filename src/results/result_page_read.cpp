/*
 * Reads pages of one die's result block through the vendor read command and collects runs of them.
 * ReadResultPage checks the logical page, the page size and the buffer. It then maps the page
 * through wPageMap and hands over to ReadNandPage, which issues the read and, when asked, the
 * status query. PageSlot cuts one channel's page out of the shared buffer. ReadResultRun repeats
 * the single-page read into a zeroed collection of kResultRunBytes, never taking more pages than
 * RunPageLimit allows.
 */
#include "results/result_page_read.h"

#include "records/ap_flash.h"
#include "tableformat/result_page_layout.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/vendor_cmd.h"

#include <algorithm>
#include <cstring>

std::size_t ResultPageBytes() {
    return PageSlotBytes();
}

PageReadOutcome ReadResultPage(uint8_t port, uint8_t chSlot, uint8_t bankSlot, uint16_t block, uint16_t logical,
                               std::span<uint8_t> buffer, bool checkStatus) {
    const std::size_t pageBytes = ResultPageBytes();
    // wPageMap is indexed by the logical page, so a page at or past kPageMapEntries is refused.
    // The channel's page lands at slot chSlot, so chSlot 2 with 4096-byte pages needs at least
    // 12288 bytes.
    if (logical >= kPageMapEntries || pageBytes == 0 ||
        buffer.size() < (static_cast<std::size_t>(chSlot) + 1) * pageBytes) {
        // The port is logged one-based.
        LogPrint("Port(%d) result page %d of C:%d B:%d cannot be read into %zu bytes\n", port + 1, logical, chSlot,
                 bankSlot, buffer.size());
        return PageReadOutcome::ReadCommandFail;
    }
    // The logical page becomes the physical page only here; ReadNandPage applies no further
    // mapping.
    return ReadNandPage(port, chSlot, bankSlot, block, wPageMap[logical], buffer, checkStatus);
}

PageReadOutcome ReadNandPage(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block, uint16_t page,
                             std::span<uint8_t> buffer, bool checkStatus) {
    // The selected flash's sectors per page sizes the read.
    const uint8_t spp = AP_Flash.ucSectorPerPage;
    if (!VA_ReadPage(port, ch, bank, block, page, 2, 1, buffer, spp, spp, false))
        return PageReadOutcome::ReadCommandFail;
    if (!checkStatus)
        return PageReadOutcome::Ok;
    uint8_t status = 0, extra = 0;
    // Only a return of 1 counts as a completed query; the status byte is looked at only after
    // that.
    if (VC_GDP_GetReturn(port, &status, &extra) != 1)
        return PageReadOutcome::StatusCommandFail;
    // A status of 0 means the NAND read failed; any non-zero status is Ok.
    return status == 0 ? PageReadOutcome::StatusFail : PageReadOutcome::Ok;
}

std::span<const uint8_t> PageSlot(std::span<const uint8_t> buffer, uint8_t chSlot, std::size_t pageBytes) {
    const std::size_t at = static_cast<std::size_t>(chSlot) * pageBytes;
    // A zero page size, or a slot that would end past the buffer, gives an empty span. For
    // example, chSlot 3 with 2048-byte pages needs at least 8192 bytes.
    if (pageBytes == 0 || at + pageBytes > buffer.size())
        return {};
    return buffer.subspan(at, pageBytes);
}

uint16_t RunPageLimit(std::size_t pageBytes) {
    // A zero page size gives 0 instead of dividing by zero. The cap keeps the count within
    // uint16_t when the page size is tiny.
    return pageBytes == 0 ? 0 : static_cast<uint16_t>(std::min<std::size_t>(kResultRunBytes / pageBytes, 0xFFFF));
}

std::size_t ReadResultRun(uint8_t port, uint8_t chSlot, uint8_t bankSlot, uint16_t block, uint16_t first,
                          uint16_t pageCount, std::vector<uint8_t>& collected, std::vector<PageReadOutcome>* outcomes,
                          const RunPageCheck& goOn) {
    const std::size_t pageBytes = ResultPageBytes();
    // The collection is refilled with zeros on every call, so a page whose read fails leaves zeros
    // and nothing from an earlier run.
    collected.assign(kResultRunBytes, 0);
    if (outcomes != nullptr)
        outcomes->clear();
    const uint16_t limit = RunPageLimit(pageBytes);
    uint16_t count = pageCount;
    // Cutting to the limit keeps k x pageBytes + pageBytes within kResultRunBytes, which the
    // memcpy below relies on.
    if (count > limit) {
        LogPrint("Port(%d) C:%d B:%d run of %u pages from page %u cut to %u (%zu bytes a page)\n", port + 1, chSlot,
                 bankSlot, pageCount, first, limit, pageBytes);
        count = limit;
    }
    // One buffer is reused across the run; it must hold chSlot + 1 pages for ReadResultPage to
    // accept it.
    std::vector<uint8_t> buffer((static_cast<std::size_t>(chSlot) + 1) * pageBytes, 0);
    for (uint16_t k = 0; k < count; ++k) {
        // Zeroed before each read so that no byte of the previous page stays in the buffer.
        std::fill(buffer.begin(), buffer.end(), 0);
        const uint32_t logical = static_cast<uint32_t>(first) + k;
        // first + k is computed in 32 bits so a run crossing 65535 does not wrap. For example,
        // first 65534 and k 2 give 65536, which is taken as a read-command failure.
        const PageReadOutcome r =
            logical > 0xFFFF ? PageReadOutcome::ReadCommandFail
                             : ReadResultPage(port, chSlot, bankSlot, block, static_cast<uint16_t>(logical), buffer);
        // The outcome is recorded before goOn is asked, so the page that ends the run still has
        // its entry.
        if (outcomes != nullptr)
            outcomes->push_back(r);
        if (r == PageReadOutcome::Ok) {
            const auto slot = PageSlot(buffer, chSlot, pageBytes);
            // The slot is non-empty here: the buffer holds chSlot + 1 pages, and pageBytes is
            // non-zero whenever count is above 0.
            std::memcpy(collected.data() + static_cast<std::size_t>(k) * pageBytes, slot.data(), pageBytes);
        }
        if (goOn && !goOn(k, r))
            break;
    }
    return static_cast<std::size_t>(count) * pageBytes;
}

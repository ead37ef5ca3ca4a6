/*
 * Fills the output buffer with the table pages from kFirstTablePage to kLastTablePage, one
 * PageSlotBytes slot each. When test item 9 is on, pages built in this run are copied from the
 * DozTableSet; otherwise each page is read from the drive's loader block, trying slots channel by
 * channel. Remap pages are left zero when remap is off, and the tool-info page is filled with 0xFF
 * unless smart info is kept or the run is download only. A failed drive read ends the whole call
 * with false.
 */
#include "flashtables/preformat.h"

#include "records/records.h"
#include "records/run_state.h"
#include "tableformat/table_pages.h"
#include "tableformat/table_signature.h"
#include "zavuv/ap_instance.h"
#include "zavuv/die_location.h"
#include "zavuv/loader_block.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/str_printf.h"
#include "zavuv/vendor_cmd.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

constexpr int kPartialGoodPages = 4;

// The DozTableSet slot that holds logical page i when the tables were built in this run:
// the defect, early, remap, virtual-remap and system pages at i - 3, the partial-good pages
// (logical 48-51) in their slots 20-23. Other pages are not built by the engine.
std::optional<std::size_t> BuiltSlot(int i) {
    // For example, kLdrPageDefect + 2 maps to slot 2.
    if (i >= kLdrPageDefect && i < kLdrPageToolInfo)
        return static_cast<std::size_t>(i - kLdrPageDefect);
    if (i >= kLdrPagePartialGood && i < kLdrPagePartialGood + kPartialGoodPages)
        return static_cast<std::size_t>(kTablePartialGood + (i - kLdrPagePartialGood));
    return std::nullopt;
}

void Dump(int i, const uint8_t* page, std::size_t bytes) {
    // The dump file is named by the physical page from wPageMap, not by the logical index i.
    const std::string name = StrPrintf("10_TP%2.2d.raw", wPageMap[i]);
    WriteDumpFile(name.c_str(), page, bytes);
}

// Logical page i from the first slot in use whose read leaves a good status.
bool ReadFromDrive(uint8_t port, int i, std::span<uint8_t> pageBuffer, uint8_t* out) {
    const AP_INIState_T& s = RunINIState();
    const std::size_t slotBytes = PageSlotBytes();
    const uint8_t spp = AP_Flash.ucSectorPerPage;
    // At most 4 channels and 8 banks are tried, and a position without a slot location is skipped.
    const int channels = std::min<int>(AP_FlashSet.ucChannel, 4);
    const int banks = std::min<int>(AP_FlashSet.ucBank, 8);
    for (int ch = 0; ch < channels; ++ch) {
        for (int bank = 0; bank < banks; ++bank) {
            const auto loc = SlotWriteLocation(s, ch, bank);
            if (!loc)
                continue;
            // The buffer is cleared before each read so a failed attempt leaves nothing behind for
            // the next one.
            std::fill(pageBuffer.begin(), pageBuffer.end(), 0);
            const bool ok = VA_ReadPage(port, loc->writeCh, loc->writeCe, AP_Instance[port].wLoaderBlock[0],
                                        wPageMap[i], 1, 1, pageBuffer, spp, spp, false);
            uint8_t status = 0, extra = 0;
            VC_GDP_GetReturn(port, &status, &extra);
            // A zero status from VC_GDP_GetReturn counts as a failure even when VA_ReadPage
            // succeeded.
            if (!ok || status == 0) {
                LogPrint("Read C:%d B:%d Page:%d Status Fail\n", ch, bank, wPageMap[i]);
                continue;
            }
            LogPrint("Read C:%d B:%d Page:%d Success\n", ch, bank, wPageMap[i]);
            // The read fills a buffer holding several slots, and the slot of the write channel is
            // taken; the caller sizes the buffer for four slots.
            const uint8_t* page = pageBuffer.data() + static_cast<std::size_t>(loc->writeCh) * slotBytes;
            std::memcpy(out, page, slotBytes);
            Dump(i, out, slotBytes);
            return true;
        }
    }
    return false;
}

} // namespace

bool VP_GetTables(uint8_t port, std::span<uint8_t> pageBuffer, std::span<uint8_t> output, const DozTableSet& tables) {
    const AP_INIState_T& s = RunINIState();
    LogPrint("######### - [%d]VP GetTables\n", port);
    const std::size_t slotBytes = PageSlotBytes();
    const std::size_t pageCount = kLastTablePage - kFirstTablePage + 1;
    // Each page must fit a DozTableSet slot, output must hold every page and pageBuffer four
    // slots, otherwise nothing is written.
    if (slotBytes == 0 || slotBytes > kDozTableSlotSize || output.size() < pageCount * slotBytes ||
        pageBuffer.size() < 4 * slotBytes) {
        LogPrint("Port(%d) VP GetTables: buffers too small for the page size\n", port + 1);
        return false;
    }
    // Pages nobody fills stay zero, never what an earlier drive left in the buffer.
    std::fill(output.begin(), output.end(), 0);
    const bool preformat = s.enTestItemIndex[9] != 0;
    const bool downloadOnly = VP_IsDownloadOnly();
    for (int i = kFirstTablePage; i <= kLastTablePage; ++i) {
        uint8_t* out = output.data() + static_cast<std::size_t>(i - kFirstTablePage) * slotBytes;
        if (i >= kLdrPagePartialGood && i < kLdrPagePartialGood + kPartialGoodPages)
            LogPrint("PARTIAL_GOOD_PAGE%d_NO \n", i - kLdrPagePartialGood);
        // Skipped remap pages keep the zeros written above.
        if (i >= kLdrPageRemap && i < kLdrPageRemap + 4 && !AP_Flash.RemapEnable)
            continue;
        if (i == kLdrPageToolInfo) {
            // With download only, the tool-info page falls through and is copied or read like any
            // other page, whatever enKeepSmartInfo says.
            if (downloadOnly) {
                LogPrint("Download only keep smart info !\n");
            } else if (!s.enKeepSmartInfo) {
                std::memset(out, 0xFF, slotBytes);
                continue;
            }
        }
        if (preformat) {
            // In preformat mode a page with no built slot stays zero and the drive is not read.
            if (const auto slot = BuiltSlot(i)) {
                std::memcpy(out, tables.pTablePages.data() + *slot * kDozTableSlotSize, slotBytes);
                Dump(i, out, slotBytes);
            }
            continue;
        }
        if (!ReadFromDrive(port, i, pageBuffer, out))
            return false;
    }
    LogPrint("######### - VP GetTables DONE\n");
    return true;
}

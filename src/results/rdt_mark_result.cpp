/*
 * Grades one result block of a die. It reads the mark page, which must carry the signature, and
 * then the whole-info page, whose FlashTestResult byte RdtMarkRow turns into an error-table row. A
 * pass is recorded in the port's AP_Instance entry as the found result block.
 */
#include "results/rdt_mark_result.h"

#include "records/switches.h"
#include "results/result_page_read.h"
#include "results/result_pages.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"

#include <algorithm>
#include <cstdio>

int RdtMarkRow(uint8_t r) {
    // The bits in the order the firmware's verdict is judged; the first set one decides.
    static constexpr struct {
        uint8_t bit;
        int row;
    } kRows[] = {{0x01, 78}, {0x02, 77}, {0x04, 91}, {0x08, 92}, {0x40, 102}, {0x10, 100}, {0x80, kRdtMarkNotFinished}};
    for (const auto& e : kRows)
        if (r & e.bit)
            return e.row;
    return 1;
}

int VP_GetRDTMarkResult(uint8_t port, std::span<uint8_t> buffer, int channel, int dieSlot, uint16_t block) {
    const std::size_t pageBytes = ResultPageBytes();
    if (port >= kApPortCount || channel < 0 || channel > 3 || dieSlot < 0 || dieSlot > 15)
        return kRdtMarkReadFail;
    const auto ch = static_cast<uint8_t>(channel), bank = static_cast<uint8_t>(dieSlot);
    // Each page read starts on a zeroed buffer; the page of channel ch sits at slot ch, one page
    // size apart.
    std::fill(buffer.begin(), buffer.end(), 0);
    if (ReadResultPage(port, ch, bank, block, SORTING_MARK_PAGE_NO, buffer, false) != PageReadOutcome::Ok) {
        LogPrint("RDT Mark Page read: fail. Block:%u\n", block);
        return kRdtMarkReadFail;
    }
    const auto mark = DecodeMarkPage(PageSlot(buffer, ch, pageBytes));
    if (!mark || !mark->signature)
        return kRdtMarkReadFail;
    std::fill(buffer.begin(), buffer.end(), 0);
    if (ReadResultPage(port, ch, bank, block, SORTING_WHOLE_INFO_PAGE_NO, buffer, false) != PageReadOutcome::Ok) {
        LogPrint("RDT WHOLE info Page read: fail. Block:%u\n", block);
        return kRdtMarkReadFail;
    }
    const auto slot = PageSlot(buffer, ch, pageBytes);
    const auto whole = DecodeWholeInfo(slot);
    if (!whole)
        return kRdtMarkReadFail;
    // With the debug switch on, at most the first 512 bytes of the whole-info slot are dumped.
    if (DumpDebugFile.load(std::memory_order_relaxed) != 0) {
        char name[64];
        std::snprintf(name, sizeof name, "Sorting_CH%02x_BK%02x_WHOLE_Page%d.raw", channel, dieSlot,
                      SORTING_WHOLE_INFO_PAGE_NO);
        WriteDumpFile(name, slot.data(), std::min<std::size_t>(512, slot.size()));
    }
    LogPrint("SORTING_WHOLE_INFO_PAGE_NO   wRsltBlk[%d][%d]=%x  bResult = %d\n", channel, dieSlot, block,
             whole->FlashTestResult);
    const int row = RdtMarkRow(whole->FlashTestResult);
    if (row != 1)
        return row;
    // Only a pass reaches this point; a failing verdict returns before the instance is touched.
    AP_Instance_T& inst = AP_Instance[port];
    inst.bRDTMRsltFound = 1;
    inst.wRDTRsltBlock = block;
    LogPrint("[INFO] Found RDTM RSLT BLK : %d\n", block);
    return 1;
}

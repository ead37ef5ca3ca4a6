/*
 * Finds which firmware a drive holds by reading logical pages 48-57 of each code block flagged in
 * a per-slot bitmap. It looks for an RDT tag at byte 768 or a QHSSD tag at byte 720 of each page.
 * The first tagged page sets the mode in RunINIState and returns. An RDT find runs GDP program 6
 * and takes its result into the caller's buffer; a system find keeps SMART, erase-count and
 * RDT-summary data in the port's AP_Instance. One pages vector is reused by every read, so each
 * returned page pointer is valid only until the next read.
 */
#include "records/records.h"
#include "records/run_state.h"
#include "tableformat/result_page_layout.h"
#include "zavuv/ap_instance.h"
#include "zavuv/die_location.h"
#include "zavuv/gdp_program.h"
#include "zavuv/loader_block.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/vendor_cmd.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kChannels = 4;
constexpr int kBanks = 8;
constexpr uint16_t kFirstFwPage = 48;
constexpr uint16_t kLastFwPage = 57;
constexpr std::size_t kRdtTagOffset = 768;
constexpr std::size_t kSysTagOffset = 720;
constexpr uint16_t kSmartPage = 23;
constexpr uint16_t kEraseCountPages[2] = {24, 25};

// One page of a block at a location, read with the given ECC mode and scramble 1 and
// followed by one status poll; the channel's slot of pages on success (non-zero status).
const uint8_t* ReadLogicalPage(uint8_t port, const DieLocation& loc, uint16_t block, uint16_t logical, uint8_t ecc,
                               std::vector<uint8_t>& pages) {
    // Clearing first keeps a failed or short read from returning bytes of the previous page.
    std::fill(pages.begin(), pages.end(), 0);
    const uint8_t spp = AP_Flash.ucSectorPerPage;
    // wPageMap turns the logical page number into the page actually read.
    if (!VA_ReadPage(port, loc.writeCh, loc.writeCe, block, wPageMap[logical], ecc, 1, pages, spp, spp, false)) {
        LogPrint("Read pag command fail! \n");
        return nullptr;
    }
    uint8_t status = 0, extra = 0;
    VC_GDP_GetReturn(port, &status, &extra);
    if (status == 0)
        return nullptr;
    // Each channel owns one PageSlotBytes() slot of pages; channel 2 starts at 2 x
    // PageSlotBytes().
    return pages.data() + static_cast<std::size_t>(loc.writeCh) * PageSlotBytes();
}

void DumpHead(const uint8_t* p) {
    for (int line = 0; line < 2; ++line) {
        const uint8_t* b = p + static_cast<std::size_t>(line) * 16;
        // Logs two lines of 16 bytes, at offsets 0 and 0x10.
        LogPrintRaw("%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n",
                    line * 16, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                    b[14], b[15]);
    }
}

// What a system-firmware drive keeps: SMART data, erase counts, and its last RDT summary.
void KeepSystemDriveState(uint8_t port, const DieLocation& loc, uint16_t block, std::vector<uint8_t>& pages) {
    const AP_INIState_T& s = RunINIState();
    AP_Instance_T& inst = AP_Instance[port];
    const std::size_t slotBytes = PageSlotBytes();
    if (s.enKeepSmartInfo) {
        inst.bSmartInfoKept = 0;
        inst.pSmartInfoBuf.assign(512, 0);
        if (const uint8_t* p = ReadLogicalPage(port, loc, block, kSmartPage, 2, pages)) {
            // At most 512 bytes are copied, fewer when a page slot is smaller.
            std::memcpy(inst.pSmartInfoBuf.data(), p, std::min<std::size_t>(512, slotBytes));
            inst.bSmartInfoKept = 1;
        }
    }
    if (s.enKeepEraseCount) {
        inst.bEraseCountKept = 0;
        inst.pEraseCountBuf.assign(2 * slotBytes, 0);
        int read = 0;
        for (int i = 0; i < 2; ++i) {
            if (const uint8_t* p = ReadLogicalPage(port, loc, block, kEraseCountPages[i], 2, pages)) {
                std::memcpy(inst.pEraseCountBuf.data() + static_cast<std::size_t>(i) * slotBytes, p, slotBytes);
                ++read;
            }
        }
        // Both erase-count pages, 24 and 25, must read for the flag to be set; after a partial
        // read the bytes stay in the buffer but the flag reports nothing kept.
        inst.bEraseCountKept = read == 2 ? 1 : 0;
    }
    // The RDT summary and highest temperature come only from an existing result block whose
    // pages read; otherwise they are 0.
    std::memset(inst.dwRdtSummary, 0, sizeof inst.dwRdtSummary);
    inst.wRdtMaxTemp = 0;
    // Indices outside the RDT parameter table count as no result block.
    const uint16_t result = (port < kRdtPorts && loc.writeCh < kRdtChannels && loc.writeCe < kRdtBanks)
                                ? AP_RDT_Param.wRsltBlk[port][loc.writeCh][loc.writeCe]
                                : 0;
    if (result == 0)
        return;
    if (const uint8_t* p = ReadLogicalPage(port, loc, result, SORTING_MARK_PAGE_NO, 2, pages))
        std::memcpy(inst.dwRdtSummary, p + kMarkSummaryOffset, sizeof inst.dwRdtSummary);
    if (const uint8_t* p = ReadLogicalPage(port, loc, result, SORTING_WHOLE_INFO_PAGE_NO, 2, pages)) {
        std::memcpy(&inst.wRdtMaxTemp, p + whole_info::kTsad, sizeof inst.wRdtMaxTemp);
        LogPrint("(%d) RDT MAX TEMP = %d\n", port, inst.wRdtMaxTemp);
    }
}

} // namespace

FwClassResult ClassifyStoredFirmware(uint8_t port, std::span<uint8_t> buffer) {
    AP_INIState_T& s = RunINIState();
    // Channels are capped at 4 and banks at 8, the dimensions of the bitmap array.
    const int channels = std::min<int>(AP_FlashSet.ucChannel, kChannels);
    const int banks = std::min<int>(AP_FlashSet.ucBank, kBanks);
    std::vector<uint8_t> pages(static_cast<std::size_t>(kChannels) * PageSlotBytes());
    uint8_t bitmaps[kChannels][kBanks];
    // The first 32 bytes of buffer are copied out as 4 x 8 bitmaps, so buffer must hold at least
    // that many; the RDT path later overwrites buffer with the execution result.
    std::memcpy(bitmaps, buffer.data(), sizeof bitmaps);
    for (int ch = 0; ch < channels; ++ch) {
        for (int bank = 0; bank < banks; ++bank) {
            const uint8_t bm = bitmaps[ch][bank];
            LogPrint("bFWTypeBlock = %d \n", bm);
            // Each slot is read where its pages are written (its die-map location).
            const auto loc = SlotWriteLocation(s, ch, bank);
            if (!loc)
                continue;
            for (uint16_t block = 0; block < kCodeBlockCount; ++block) {
                // Bit b flags code block b: bitmap 0x05 reads blocks 0 and 2.
                if (!((bm >> block) & 1))
                    continue;
                for (uint16_t lp = kFirstFwPage; lp <= kLastFwPage; ++lp) {
                    const uint8_t* p = ReadLogicalPage(port, *loc, block, lp, 1, pages);
                    if (!p) {
                        LogPrint("Read C:%d B:%d Page:%x Status Fail MAX_TABLE_PAGE_NUMBER\n", ch, bank, lp);
                        continue;
                    }
                    LogPrint("Read C:%d B:%d Page:%x Success\n", ch, bank, lp);
                    DumpHead(p);
                    // The mode is reset before each tag check, so a page with neither tag leaves
                    // it at kFwNone.
                    s.bFWMode = kFwNone;
                    if (std::memcmp(p + kRdtTagOffset, "RDT", 3) == 0) {
                        LogPrint("FW is RDT \n");
                        // port + 1 is the one-based port number shown in the log.
                        LogPrint("Port %d, GDP get LDBK!!! \n", port + 1);
                        uint8_t status = 0;
                        if (!VA_GDP_ExecProg(port, 6, 0, &status, true, 0, 0) ||
                            !VA_GetExecResult(port, buffer.data(), 1))
                            return FwClassResult::Failed;
                        s.bFWInheritResult = s.bFWMode = kFwRdt;
                        return FwClassResult::Found;
                    }
                    if (std::memcmp(p + kSysTagOffset, "QHSSD", 5) == 0) {
                        LogPrint("FW is SYS \n");
                        s.bFWInheritResult = s.bFWMode = kFwSystem;
                        KeepSystemDriveState(port, *loc, block, pages);
                        return FwClassResult::Found;
                    }
                    LogPrint("Code is not RDT or SYS  \n");
                }
            }
        }
    }
    return FwClassResult::NothingFound;
}

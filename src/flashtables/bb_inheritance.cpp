/*
 * Collects the bad blocks a used drive already knows into a work list, then writes that list to
 * controller memory. InheritPreviousEarlyLaterBB reads loader table pages as a chain: the remap
 * table, then the virtual remap table, then the defect table, then the later-bad table, and each
 * stage runs only if the stages before it succeeded. When cross inheritance is on,
 * TranslateDieNumber then renumbers entries by the previous die map. InheritRDTBB instead reads
 * pages of each slot's RDT result block and parses them into its own list. Each InheritWork owns
 * one list, one page buffer and the log file, and closes that file when it goes out of scope.
 */
#include "flashtables/bb_inheritance.h"

#include "flashtables/bad_list.h"
#include "flashtables/rdt_result_parser.h"
#include "flashtables/table_log.h"
#include "flashtables/table_log_files.h"
#include "flashtables/table_parsers.h"
#include "platform/clock.h"
#include "records/records.h"
#include "records/run_state.h"
#include "records/switches.h"
#include "tableformat/result_page_layout.h"
#include "tableformat/table_geometry.h"
#include "tableformat/table_pages.h"
#include "tableformat/table_signature.h"
#include "tableformat/vector_info.h"
#include "zavuv/ap_instance.h"
#include "zavuv/gdp_program.h"
#include "zavuv/loader_table_pages.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/vendor_cmd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

namespace {

// SendList passes this size divided by 512 as its block count, so any part of the list beyond a
// whole multiple of 512 bytes is not sent.
constexpr std::size_t kListBytes = kInheritListEntries * sizeof(BadBlockRec);
constexpr std::size_t kDozVersionOffset = 512; // sDOZVer of the MP setting page
// Where the 32-byte die map of the previous tables starts in the tool info page.
// TranslateDieNumber reads it as [4 channels][8 banks].
constexpr std::size_t kPreviousDieMapOffset = 560;
// Only its first 6 bytes are compared, at kDozVersionOffset, so the stored copy needs no
// terminating zero.
constexpr char kTranslatedVersion[] = "A.0.06";
constexpr std::size_t kHspdBoundOffset = 28;
// All 16 bytes, including the final zero, must match the start of the system page.
constexpr char kSystemSignature[16] = "SYSPDVA77A0V000";

// The work record of one step, with the list and a page set of four channels.
struct InheritWork {
    _VectorInfo vi;
    // An all-zero list is an empty one, and it is what gets sent when no parser wrote anything.
    std::vector<BadBlockRec> list = std::vector<BadBlockRec>(kInheritListEntries, 0);
    // Holds four page slots, one per channel. The max with 1 keeps the buffer non-empty if
    // PageSlotBytes returns 0.
    std::vector<uint8_t> pages;

    explicit InheritWork(uint8_t port) {
        const AP_INIState_T& s = RunINIState();
        vi.geo = CaptureTableGeometry(s);
        vi.set = CaptureTableSettings(s);
        // Only the low 8 bits of each loader block number are kept.
        vi.bLdrBlock[0] = static_cast<uint8_t>(AP_Instance[port].wLoaderBlock[0]);
        vi.bLdrBlock[1] = static_cast<uint8_t>(AP_Instance[port].wLoaderBlock[1]);
        pages.assign(4 * std::max<std::size_t>(PageSlotBytes(), 1), 0);
    }
    // Also closes the log after an early return. The explicit close in InheritPreviousEarlyLaterBB
    // nulls the pointer, so the file is not closed twice.
    ~InheritWork() {
        if (vi.fpPftLog)
            std::fclose(vi.fpPftLog);
        ClearVectorInfo(vi);
    }
    // Copying is deleted because two copies would close the same FILE.
    InheritWork(const InheritWork&) = delete;
    InheritWork& operator=(const InheritWork&) = delete;
};

// With DumpPftFile on, the port's table log (created "w"). False when it cannot be created.
bool OpenPftLog(uint8_t port, _VectorInfo& vi) {
    if (!DumpPftFile.load(std::memory_order_relaxed))
        return true;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto path = TableLogPath("PFT", port, PortSerialText(port).c_str(), local);
    std::error_code ec;
    // The error_code overload keeps a directory failure from throwing. fopen then fails and the
    // function returns false.
    std::filesystem::create_directories(path.parent_path(), ec);
    vi.fpPftLog = std::fopen(path.c_str(), "w");
    return vi.fpPftLog != nullptr;
}

void SendList(uint8_t port, std::vector<BadBlockRec>& list) {
    VC_TST_WriteBuffer(port, 0, kInheritListAddress, reinterpret_cast<uint8_t*>(list.data()),
                       static_cast<uint32_t>(kListBytes / 512));
}

// memcpy reads a possibly unaligned word without breaking aliasing rules.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// The high nibble of each previous map code is its channel. Counting the distinct channels and the
// dies gives where LUN 1 banks start.
void TranslateDieNumber(std::span<BadBlockRec> list, const uint8_t (&previousMap)[32]) {
    const AP_INIState_T& s = RunINIState();
    int dies = 0;
    bool channelSeen[16] = {};
    for (uint8_t b : previousMap) {
        if (b == 0xFF)
            continue;
        ++dies;
        channelSeen[b >> 4] = true;
    }
    int channels = 0;
    for (bool seen : channelSeen)
        channels += seen ? 1 : 0;
    // This rounds up dies per channel. For example, 7 dies on 2 channels gives (7+2-1)/2 = 4, so
    // bank 4 and above count as LUN 1.
    const int lun1Start = channels == 0 ? 0 : (dies + channels - 1) / channels;
    LogPrint("Previous Ch Cnt:%d, Die Cnt:%d, Cur Die Cnt:%d, LUN1 StartBK:%d\n", channels, dies, s.bLunNumCount,
             lun1Start);
    // The same die count needs no translation; a map without any die gives nothing to
    // translate by.
    if (s.bLunNumCount == dies || lun1Start == 0) {
        LogPrint("Skip Die Number Translation\n");
        return;
    }
    const TableGeometry geo = CaptureTableGeometry(s);
    const TableSettings set = CaptureTableSettings(s);
    // Entries of dies missing from the current map are removed first. The loop below then
    // renumbers only dies that still exist.
    RemoveAbsentDieBadLists(list, previousMap, lun1Start, geo, set);
    const bool twoDies = AP_FlashSet.ucDiePerCE >= 2;
    const std::size_t n = BadListCount(list);
    for (std::size_t i = 0; i < n; ++i) {
        const BadBlockRec before = list[i];
        const int ch = BadRecChannel(before);
        const int bank = BadRecSlot(before);
        const bool lun1 = twoDies && bank >= lun1Start;
        // This folds a LUN 1 bank back onto its CE. With lun1Start 4, bank 6 becomes prevBank 2,
        // and it is treated as LUN 1 only when twoDies is true.
        const int prevBank = bank % lun1Start;
        if (prevBank >= 8)
            continue; // outside the previous map: the entry keeps its top byte
        const uint8_t code = previousMap[ch * 8 + prevBank];
        int h = -1, g = -1;
        // When a code appears more than once in the current map, the last match in scan order
        // wins.
        for (int c = 0; c < 4; ++c)
            for (int b = 0; b < 8; ++b)
                if (s.bBank_Ch_Remap[c][b] == code) {
                    h = c;
                    g = b;
                }
        if (code == 0xFF || h < 0)
            continue;
        // LUN 1 entries land ucBank slots after their CE in the current layout.
        const int newBank = lun1 ? g + AP_FlashSet.ucBank : g;
        // Keeps the plane byte and the unit, and replaces only the channel/bank byte.
        const BadBlockRec after = (before & 0x00FFFFFF) | (static_cast<BadBlockRec>(ChBankByte(h, newBank)) << 24);
        if (after != before) {
            LogPrintRaw("%08X -> ", before);
            LogPrintRaw("%08X\n", after);
            list[i] = after;
        }
    }
}

int InheritPreviousEarlyLaterBB(uint8_t port, uint8_t mode) {
    const AP_INIState_T& s = RunINIState();
    AP_Instance_T& inst = AP_Instance[port];
    InheritWork w(port);
    _VectorInfo& vi = w.vi;
    int result = 0;
    if (mode & 0x04) {
        // If the log cannot be created, the function returns 0 before SendList, so nothing is
        // written to the controller on this path.
        if (!OpenPftLog(port, vi)) {
            LogPrint("4. Port(%d) Create File Fail. errno=%d\n", port + 1, errno);
            return 0;
        }
        PFT_LOG(vi, "[INFO] Port(%d) Inherit Previous Early & Later BB\n", port + 1);
        const bool superDie = IsSuperDieMode(vi.geo);
        bool remapRead = false, virtRead = false, defectRead = false;
        int earlyCount = 0, totalCount = 0, remapLater = 0, laterCount = 0;
        if (ReadLoaderTablePages(port, kLdrPageRemap, w.pages)) {
            PFT_LOG(vi, "[INFO] Port(%d) Load Remap Table Success.\n", port + 1);
            if (superDie)
                ParseExistRemapTableSuperDie(port, w.pages, vi);
            else
                ParseExistRemapTable(w.pages, vi);
            remapRead = true;
        }
        // With partial good on, the virtual table counts as read without being read, so the defect
        // stage can still run.
        if (s.bEnPartialGood) {
            PFT_LOG(vi, "[INFO] Port(%d) Skip Load Virtual Table Success.\n", port + 1);
            virtRead = true;
        } else if (remapRead && ReadLoaderTablePages(port, kLdrPageVirtRemap, w.pages)) {
            PFT_LOG(vi, "[INFO] Port(%d) Load Virtual Table Success.\n", port + 1);
            if (superDie)
                ParseExistVirtRemapTableSuperDie(w.pages, vi);
            else
                ParseExistVirtRemapTable(w.pages, vi);
            virtRead = true;
        }
        if (remapRead && virtRead && ReadLoaderTablePages(port, kLdrPageDefect, w.pages)) {
            PFT_LOG(vi, "[INFO] Port(%d) Load Defect Table Success.\n", port + 1);
            if (superDie) {
                earlyCount = ParseDefectBadTable(port, w.pages, w.list, vi);
            } else {
                // Only this path sets totalCount. In super-die mode it stays 0, and dwFwTotalBB
                // becomes 0.
                uint16_t badPlanes = 0;
                earlyCount = ParseEarlyBadTable(port, w.pages, w.list, vi, badPlanes);
                totalCount = badPlanes;
            }
            PFT_LOG(vi, "[INFO] Port(%d) Inherit %d Early Bad Block, wTotalBBCount(%d)\n", port + 1, earlyCount,
                    totalCount);
            defectRead = true;
        }
        if (defectRead) {
            // Remap later-bad entries are taken only once the defect table was read, and they are
            // appended after the early entries.
            remapLater = ParseLaterBadInRemapTable(port, vi, w.list);
            PFT_LOG(vi, "[INFO] Port(%d) Inherit %d Remap Bad Block\n", port + 1, remapLater);
            if (ReadLoaderTablePages(port, kLdrPageLaterBad, w.pages)) {
                PFT_LOG(vi, "[INFO] Port(%d) Load Later Table Success.\n", port + 1);
                laterCount = superDie ? ParseLaterBadTableSuperDie(w.pages, w.list, vi)
                                      : ParseLaterBadTable(port, w.pages, w.list, vi);
                PFT_LOG(vi, "[INFO] Port(%d) Inherit %d Later Bad Block\n", port + 1, laterCount);
                // Set only after all four table pages were read. A failure at any earlier stage
                // leaves the result at 0.
                result = 1;
            }
        }
        // The system page is read whether or not the chain succeeded. The HSPD bound is kept only
        // when the signature matches.
        if (ReadLoaderPage(port, kLdrPageSystem, w.pages) &&
            std::memcmp(w.pages.data(), kSystemSignature, sizeof kSystemSignature) == 0) {
            std::memcpy(&inst.wHSPDBound, w.pages.data() + kHspdBoundOffset, sizeof inst.wHSPDBound);
            PFT_LOG(vi, "Port(%d) HSPD Bound=0x%X\n", port + 1, inst.wHSPDBound);
        }
        // Translation needs early entries from a remap and defect table that were both read, and
        // the tool info page must carry the expected version.
        if (s.bEnCrossInherit && earlyCount != 0 && remapRead && defectRead) {
            if (ReadLoaderPage(port, kLdrPageToolInfo, w.pages) &&
                std::memcmp(w.pages.data() + kDozVersionOffset, kTranslatedVersion, 6) == 0) {
                uint8_t previous[32];
                std::memcpy(previous, w.pages.data() + kPreviousDieMapOffset, sizeof previous);
                TranslateDieNumber(w.list, previous);
            } else {
                LogPrint("Port(%d)DOZ VER MIS-MATCH!! SKIP DIE TRANS\n", port + 1);
            }
        }
        // The pointer is nulled after closing so the InheritWork destructor does not close the
        // file again.
        if (vi.fpPftLog) {
            std::fclose(vi.fpPftLog);
            vi.fpPftLog = nullptr;
        }
        inst.dwLaterBBCount = static_cast<uint32_t>(laterCount + remapLater);
        inst.dwFwTotalBB = static_cast<uint32_t>(totalCount);
        inst.dwFwFactoryBB = inst.dwFwTotalBB - inst.dwLaterBBCount;
        LogPrint("Port(%d) TBB:%d FBB:%d LBB:%d\n", port + 1, static_cast<int>(inst.dwFwTotalBB),
                 static_cast<int>(inst.dwFwFactoryBB), static_cast<int>(inst.dwLaterBBCount));
    }
    // Also without bit 0x04: an all-zero list clears what an earlier run left there.
    SendList(port, w.list);
    platform::SleepMs(10);
    return result;
}

// The work record is built before the mode check. With bit 0x20 clear the function returns 1 at
// once, and no list is sent.
int InheritRDTBB(uint8_t port, uint8_t mode) {
    AP_Instance_T& inst = AP_Instance[port];
    InheritWork w(port);
    _VectorInfo& vi = w.vi;
    if (!(mode & 0x20))
        return 1;
    platform::SleepMs(100);
    if (!OpenPftLog(port, vi)) {
        LogPrint("3. Create File Fail. errno=%d\n", errno);
        return 0;
    }
    PFT_LOG(vi, "[INFO] Inherit RDT BB\n");
    LogPrint("[INFO] Inherit RDT BB\n");
    uint8_t raw[512] = {};
    uint8_t status = 0;
    // The first 128 bytes of the scan result are a [4][16] table of result block numbers per
    // channel and bank. 0 means no block was found.
    VA_GDP_ScanRsltBlk(port, raw, &status);
    platform::SleepMs(100);
    uint16_t blocks[4][16];
    std::memcpy(blocks, raw, sizeof blocks);

    const AP_INIState_T& s = RunINIState();
    // Both are capped at the table's dimensions, 4 channels and 16 banks.
    const int channels = std::min<int>(AP_FlashSet.ucChannel, 4);
    const int banks = std::min<int>(AP_FlashSet.ucBank * std::max<int>(AP_FlashSet.ucDiePerCE, 1), 16);
    const std::size_t slotBytes = PageSlotBytes();
    const uint8_t spp = AP_Flash.ucSectorPerPage;
    bool missing = false;
    for (int ch = 0; ch < channels; ++ch) {
        for (int bank = 0; bank < banks; ++bank) {
            // The die map is indexed bank * 4 + ch, and 0xFF marks an unused slot. Only slots in
            // use that lack a block count as missing.
            if (s.b_die_2_cech_GDP[bank * 4 + ch] == 0xFF || blocks[ch][bank] != 0)
                continue;
            PFT_LOG(vi, "C:%d B:%d cannot found RDT BB\n", ch, bank);
            LogPrint("C:%d B:%d cannot found RDT BB\n", ch, bank);
            missing = true;
        }
    }
    // The running count of entries the parsers wrote into the list. Each parse that succeeds
    // advances it by added.
    std::size_t pos = 0;
    // One page of the result block at the slot, followed by one status poll; the channel's
    // slot of the page set when the status is not 0.
    auto readPage = [&](int ch, int bank, uint16_t blk, uint16_t logical) -> const uint8_t* {
        // Cleared first, so a failed read leaves zeros in the slot.
        std::fill(w.pages.begin(), w.pages.end(), 0);
        const bool ok = VA_ReadPage(port, static_cast<uint8_t>(ch), static_cast<uint8_t>(bank), blk, wPageMap[logical],
                                    2, 1, w.pages, spp, spp, false);
        uint8_t st = 0, extra = 0;
        VC_GDP_GetReturn(port, &st, &extra);
        return ok && st != 0 ? w.pages.data() + static_cast<std::size_t>(ch) * slotBytes : nullptr;
    };
    for (int ch = 0; ch < channels; ++ch) {
        for (int bank = 0; bank < banks; ++bank) {
            const uint16_t blk = blocks[ch][bank];
            if (s.b_die_2_cech_GDP[bank * 4 + ch] == 0xFF || blk == 0)
                continue;
            PFT_LOG(vi, "Read RDT BB Page0, C:%d B:%d BLK:%d\n", ch, bank, blk);
            LogPrint("Read RDT BB Page0, C:%d B:%d BLK:%x\n", ch, bank, blk);
            platform::SleepMs(100);
            uint16_t added = 0;
            // With LDPC refinement on, only the ECC info page is parsed. The mark, bad-table and
            // whole-info pages are skipped for that slot.
            if (AP_RDT_Param.EnRefineLDPCTh) {
                if (const uint8_t* p = readPage(ch, bank, blk, SORTING_MAX_ECC_PAGE_NO)) {
                    if (ParseRDTEccInfoPage(port, ch, bank, blk, {p, slotBytes}, w.list, pos, added, vi))
                        pos += added;
                }
                continue;
            }
            // The summary is taken whatever status follows its read (zero when nothing was read).
            readPage(ch, bank, blk, SORTING_MARK_PAGE_NO);
            // Five 32-bit words are read from the channel's slot at kMarkSummaryOffset. Each slot
            // overwrites the values left by the one before.
            for (int i = 0; i < 5; ++i)
                inst.dwRdtSummary[i] =
                    ReadU32(w.pages.data() + ch * slotBytes + kMarkSummaryOffset + 4 * static_cast<std::size_t>(i));
            if (const uint8_t* p = readPage(ch, bank, blk, SORTING_BBTABLE_PAGE_NO)) {
                if (ParseRDTBadBlockPage(port, ch, bank, blk, {p, slotBytes}, w.list, pos, added, vi))
                    pos += added;
            }
            if (const uint8_t* p = readPage(ch, bank, blk, SORTING_WHOLE_INFO_PAGE_NO)) {
                // The maximum temperature is read from the whole info page. It is taken only when
                // that read returned a pointer.
                std::memcpy(&inst.wRdtMaxTemp, p + whole_info::kTsad, sizeof inst.wRdtMaxTemp);
                LogPrint("(%d) RDT MAX TEMP = %d\n", port, inst.wRdtMaxTemp);
            }
        }
    }
    // The list is sent even when some slot had no result block. The return value alone reports
    // that case.
    SendList(port, w.list);
    return missing ? 0 : 1;
}

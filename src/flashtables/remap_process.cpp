/*
 * Turns the bad-block list in a port's command buffer into the port's table pages. RemapProcess
 * captures geometry and settings, merges the list and writes it back, and builds the defect
 * vectors and SBU records. It runs the remap passes when remap is enabled, then checks ratios,
 * capacity and remap amount. Every page is then generated and copied into DozTableSet, with each
 * channel's remap pages verified. All work state lives in one RemapWork freed on return, and error
 * records go into the command buffer through TableErrorRecords.
 */
#include "flashtables/remap_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>
#include <vector>

#include "flashtables/bad_list.h"
#include "flashtables/remap_passes.h"
#include "flashtables/remap_verify.h"
#include "flashtables/reserve_pool.h"
#include "flashtables/sbu_info.h"
#include "flashtables/state_maps.h"
#include "flashtables/table_checks.h"
#include "flashtables/table_generators.h"
#include "flashtables/table_log.h"
#include "flashtables/table_log_files.h"
#include "platform/clock.h"
#include "records/ap_flash.h"
#include "records/run_state.h"
#include "records/switches.h"
#include "tableformat/table_signature.h"
#include "zavuv/ap_instance.h"

namespace {

// Everything one call owns; freed when the call returns.
struct RemapWork {
    _VectorInfo vi;
    RemapCounts counts{};
    // Shared by every pass of this call, starting zeroed because the byte array is
    // value-initialised.
    RemapHashCounters hash;
    TableWorkPages pages;
    std::vector<BadBlockRec> list;
    bool virtualMapOk = true; // every virtually replaced unit has its bit in the map
};

// The list of the command buffer as entries (the buffer need not be aligned for them).
void LoadList(std::span<const uint8_t> buf, std::vector<BadBlockRec>& list) {
    // Only whole 4-byte entries are taken, so 1 to 3 trailing bytes are ignored; memcpy avoids an
    // unaligned read.
    list.assign(buf.size() / 4, 0);
    if (!list.empty())
        std::memcpy(list.data(), buf.data(), list.size() * 4);
}

void StoreList(const std::vector<BadBlockRec>& list, std::span<uint8_t> buf) {
    std::memcpy(buf.data(), list.data(), list.size() * 4);
}

void StoreScan(AP_Instance_T& inst, const TableScanInfo& scan) {
    inst.wScanBlockUnit = scan.wScanBlockUnit;
    inst.BadCount = scan.BadCount;
    inst.TotalGoodBU = scan.TotalGoodBU;
    inst.wHSPD_BLK_Qnty_Count = scan.wHSPD_BLK_Qnty_Count;
    inst.FixHSPD_BadBlkNum = scan.FixHSPD_BadBlkNum;
    inst.wLogBlkUnit = scan.wFwLogBlockUnit;
}

// The block-unit scan of the work record as it stands, into the port's fields.
void ScanPortBlockUnits(const _VectorInfo& vi, AP_Instance_T& inst) {
    TableScanInfo scan;
    scan.wScanBlockUnit = inst.wScanBlockUnit;
    ScanBlockUnit(vi, scan);
    StoreScan(inst, scan);
}

// The remap passes, reserve pools and their state maps. False when the port was stopped.
bool RunRemapPasses(int port, RemapWork& w, AP_Instance_T& inst) {
    _VectorInfo& vi = w.vi;
    const bool extended = vi.geo.wExtendBlock != 0;
    // A false return from the pause means the port was stopped, and the passes end before any
    // state changes.
    if (!platform::SleepMs(100))
        return false;
    // Sorting by bad count first puts the worst units last, which the normal pass's stopAfter
    // counts on.
    SortSBUByBadCount(vi);
    vi.wHSPDBound = inst.wHSPDBound;
    if (extended) {
        RemapExtendPass(vi, w.hash);
        RecountSBUBadInfo(vi);
        SortSBUByBadCount(vi);
        VirtRemapExtendPass(vi, w.hash);
    } else {
        PFT_LOG(vi, "\n===[%d] Remap Begin State Map===\n", port);
        PrintBlockStateMap(vi);
        // The partial pass runs only with partial good on, policy 1 or 2 and a nonzero
        // RmpPartialTHR; any other setting takes the normal pass.
        if (vi.set.bEnPartialGood != 0 && (vi.set.bPartialRemapPolicy == 1 || vi.set.bPartialRemapPolicy == 2) &&
            vi.set.RmpPartialTHR != 0)
            RemapPartialPass(vi, w.hash);
        else
            RemapNormalPass(vi, w.hash);
        RecountSBUBadInfo(vi);
    }
    // The scan must come before the virtual pass: it fills inst.wHSPD_BLK_Qnty_Count, which
    // becomes that pass's lower bound.
    ScanPortBlockUnits(vi, inst);
    SortSBUByBadCount(vi);
    if (vi.set.bEnPartialGood != 0) {
        RevertNoUseRemap(vi);
        PFT_LOG(vi, "\n===[%d] Remap Process State Map===\n", port);
        PrintBlockStateMap(vi);
    } else {
        VirtRemapPass(vi, w.hash, inst.wHSPD_BLK_Qnty_Count);
        RevertNoUseRemap(vi);
        SortVirtRemapVectors(vi);
        w.virtualMapOk = MarkVirtualPlanes(vi);
    }
    SortRemapVectors(vi);
    CollectReserveBlocks(vi);
    SortReserveVectors(vi);
    SortSBUByBlockUnit(vi);
    PickLaterReserveBUs(vi);
    PFT_LOG(vi, "\n===[%d] Final Block State Map===\n", port);
    PrintBlockStateMap(vi);
    if (extended)
        PrintExtendStateMap(vi);
    return true;
}

// Every page of the process; false when one could not be built whole.
bool GeneratePages(int port, RemapWork& w, bool remapOn, uint16_t hspdBound) {
    _VectorInfo& vi = w.vi;
    // Results are combined with &= rather than &&, so every generator runs even after one fails;
    // the super-die form builds no partial-good page.
    int ok = 1;
    if (vi.geo.bSuperDie) {
        ok &= GenDefectTableSuperDie(port, vi, w.pages);
        ok &= GenRemapTableSuperDie(port, w.counts, vi, w.pages, remapOn);
        ok &= GenEarlyTableSuperDie(port, vi, w.pages);
        ok &= GenVirtualRemapTableSuperDie(port, w.counts, vi, w.pages);
    } else {
        ok &= GenDefectTable(port, vi, w.pages);
        ok &= GenRemapTable(port, w.counts, vi, w.pages, remapOn);
        ok &= vi.set.bEnPartialGood != 0 ? GenEarlyTableV2(port, vi, w.pages) : GenEarlyTable(port, vi, w.pages);
        ok &= GenVirtualRemapTable(port, w.counts, vi, w.pages);
        ok &= GenPartialGoodTable(port, vi, w.pages);
    }
    ok &= GenSystemTable(port, vi, w.pages, hspdBound);
    return ok != 0;
}

void CopyPage(const std::vector<uint8_t>& page, std::span<uint8_t> slot) {
    // A page shorter than its slot leaves the rest of the slot as it was; a longer one is cut at
    // the slot size.
    const std::size_t n = std::min(page.size(), slot.size());
    std::memcpy(slot.data(), page.data(), n);
}

// The pages into the port's tables, each channel's remap pages verified; false at the
// first channel that fails (later channels are not copied).
bool CopyAndVerify(int port, RemapWork& w, DozTableSet& tables, bool remapOn) {
    _VectorInfo& vi = w.vi;
    const uint32_t pageSize = vi.geo.PageSize();
    std::memcpy(tables.pVirtualPlaneMap.data(), vi.bVirtualPlaneMap, kVirtualPlaneMapSize);
    const std::vector<uint8_t>& partial = w.pages[kWorkPartialGood];
    for (int i = 0; i < kPartialGoodPages; ++i) {
        std::span<uint8_t> slot = tables.Slot(kTablePartialGood + i).first(pageSize);
        // E.g. a partial-good buffer of 1.5 pages fills slot 0 and zeroes slot 1.
        if (partial.size() >= std::size_t(i + 1) * pageSize)
            std::memcpy(slot.data(), partial.data() + std::size_t(i) * pageSize, pageSize);
        else
            std::memset(slot.data(), 0, slot.size()); // super-die: no partial-good pages
    }
    for (int c = 0; c < vi.geo.ucChannel; ++c) {
        CopyPage(w.pages[kWorkDefect + c], tables.Slot(kTableDefect + c));
        CopyPage(w.pages[kWorkEarly + c], tables.Slot(kTableEarly + c));
        CopyPage(w.pages[kWorkRemap + c], tables.Slot(kTableRemap + c));
        CopyPage(w.pages[kWorkVirtRemap + c], tables.Slot(kTableVirtRemap + c));
        CopyPage(w.pages[kWorkSystem + c], tables.Slot(kTableSystem + c));
        if (!remapOn)
            continue;
        // When a channel fails, the pages of earlier channels have already been copied into the
        // tables.
        if (!VerifyRemapTable(port, c, w.pages, vi)) {
            PFT_LOG(vi, "\n===[%d] Verify Normal Remap Table Fail CH[%d]===\n", port, c);
            return false;
        }
        // The virtual remap page is verified only with partial good off.
        if (vi.set.bEnPartialGood == 0 && !VerifyVirtRemapTable(port, c, w.pages, vi)) {
            PFT_LOG(vi, "\n===[%d] Verify Virt Remap Table Fail CH[%d]===\n", port, c);
            return false;
        }
    }
    return true;
}

} // namespace

uint8_t RemapProcess(int port, std::span<uint8_t> cmdBuf, DozTableSet& tables, _VectorInfo* workOut) {
    // A bad port or a buffer smaller than one entry returns 0; byte 0 is cleared when the buffer
    // has one, so it is not read as a record count.
    if (port < 0 || port >= kApPortCount || cmdBuf.size() < 4) {
        if (!cmdBuf.empty())
            cmdBuf[0] = 0;
        return 0;
    }
    AP_Instance_T& inst = AP_Instance[port];
    const AP_INIState_T& ini = RunINIState();
    auto work = std::make_unique<RemapWork>();
    _VectorInfo& vi = work->vi;
    vi.geo = CaptureTableGeometry(ini);
    vi.set = CaptureTableSettings(ini);
    const bool remapOn = AP_Flash.RemapEnable != 0;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The local time goes into the table log's file name.
    localtime_r(&now, &local);

    if (DumpPftFile.load(std::memory_order_relaxed)) {
        const std::filesystem::path path = TableLogPath("PFT", port, PortSerialText(port).c_str(), local);
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        // Append mode keeps what earlier runs wrote to the same log path.
        vi.fpPftLog = std::fopen(path.c_str(), "a");
        if (!vi.fpPftLog) {
            LogPrint("2. Create File Fail. errno=%d\n", errno);
            cmdBuf[0] = 0;
            return 0;
        }
    }

    LoadList(cmdBuf, work->list);
    // The top-up merges the list; without it the list is merged here, so that an entry the
    // drive reported twice is neither counted twice nor written twice.
    if (vi.set.wCreatePerPlanBad != 0)
        TopUpPerPlaneBad(work->list, vi.geo, vi.set);
    else
        MergeBadList(work->list);
    // The merged list is written back into the command buffer before that buffer also serves the
    // error records below.
    StoreList(work->list, cmdBuf);
    FillDefectVectors(work->list, vi);
    InitSBUInfo(vi);
    InitExtSBUInfo(vi);
    PFT_LOG(vi, "\n==[%d]Original Defect Block State Map==\n", port);
    PrintDefectStateMap(vi);
    if (vi.geo.wExtendBlock != 0)
        PrintExtendStateMap(vi);
    PFT_LOG(vi, "\n===[%d] Original Defect Ratio===\n", port);
    CalcDefectRatio(port, nullptr, vi);
    // Only the low byte of each loader block is kept.
    vi.bLdrBlock[0] = static_cast<uint8_t>(inst.wLoaderBlock[0]);
    vi.bLdrBlock[1] = static_cast<uint8_t>(inst.wLoaderBlock[1]);

    TableErrorRecords records(cmdBuf);
    bool result = true;
    if (remapOn && !RunRemapPasses(port, *work, inst))
        result = false;
    // Without remap no unit is repaired: the units are counted as the list leaves them, so the
    // firmware parameter block and the system pages get this drive's figures (its good units,
    // the fixed-SLC bound), not those of no scan at all.
    if (!remapOn)
        ScanPortBlockUnits(vi, inst);
    // A virtually replaced unit without its map bit fails the process with a refusal record.
    if (result && !work->virtualMapOk) {
        AppendRemapAmountRecord(records, vi.refusal);
        result = false;
    }

    if (result) {
        PFT_LOG(vi, "\n===[%d] Early Defect Ratio===\n", port);
        CalcDefectRatio(port, &tables, vi);
        // The capacity check below assigns result directly when partial good is 1.
        result = CheckEarlyRatio(port, tables, records, vi) == 1;
        if (vi.set.bEnPartialGood == 1) {
            PFT_LOG(vi, "\n===[%d] Bad Info After Remap===\n", port);
            result = CheckCapacity(port, records, vi) == 1;
        }
    }
    if (result) {
        if ((vi.set.wDisableDozLog & 0x02) == 0)
            PrintStateDetail(vi);
        const bool built = GeneratePages(port, *work, remapOn, inst.wHSPD_BLK_Qnty_Count);
        bool amountOk = true;
        if (remapOn) {
            PFT_LOG(vi, "\n===[%d] Check Remap Amount===\n", port);
            amountOk = CheckRemapAmount(records, work->counts, vi) == 1;
        }
        // When the pages could not be built but the amount check passed, a refusal record is added
        // so that the failure still leaves a record.
        if (!built && amountOk)
            AppendRemapAmountRecord(records, vi.refusal);
        // The && short-circuits, so pages reach the tables only when they were built and the
        // amount check passed.
        result = built && amountOk && CopyAndVerify(port, *work, tables, remapOn);
    }

    if (workOut) {
        *workOut = vi;
        workOut->fpPftLog = nullptr;
    }
    ClearVectorInfo(vi);
    PFT_LOG(vi, "\n===[%d] REMAP PROCESS IS DONE===\n", port);
    // The file is closed last, after the final log line.
    if (vi.fpPftLog)
        std::fclose(vi.fpPftLog);
    if (!result && records.count() == 0)
        cmdBuf[0] = 0; // no error records: the worker must not decode the list as records
    return result ? 1 : 0;
}

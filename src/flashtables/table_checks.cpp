/*
 * Runs the checks on a remap process's work record and turns each failure into a 32-byte error
 * record. CalcDefectRatio counts the SBUs above the partial threshold and stores the port's
 * figures. CheckEarlyRatio derives a criterion, counts bad SBUs per die through CountDefectPerDie,
 * and compares both the early SBU count and each die's count against it. CheckCapacity weighs
 * usable data blocks and SLC units against the need. CheckRemapAmount measures each channel's
 * remap pages and the total entries. Records go through TableErrorRecords, which keeps the record
 * count in byte 0 of the command buffer; u16Criteria holds the last criterion.
 */
#include "flashtables/table_checks.h"

#include <cstring>
#include <optional>

#include "flashtables/reserve_pool.h"
#include "flashtables/table_generators.h"
#include "flashtables/table_log.h"
#include "records/ap_otset.h"
#include "records/run_state.h"
#include "tableformat/table_signature.h"
#include "zavuv/ap_instance.h"
#include "zavuv/gdp_error_log.h"

// Written with relaxed order by every CheckEarlyRatio call, so it holds whichever port's criterion
// was stored last.
std::atomic<uint16_t> u16Criteria{0};

namespace {

constexpr uint8_t kErrIdRatio = 3;
constexpr uint8_t kErrIdSlc = 4;

// A zero-filled record: byte 0 is the id, bytes 1 and 2 take the two arguments cut to 8 bits, and
// U16 writes a value little-endian at off and off + 1, keeping only its low 16 bits.
struct Record {
    uint8_t b[32] = {};
    Record(uint8_t id, int byte1, int byte2) {
        b[0] = id;
        b[1] = static_cast<uint8_t>(byte1);
        b[2] = static_cast<uint8_t>(byte2);
    }
    void U16(std::size_t off, uint32_t v) {
        b[off] = static_cast<uint8_t>(v);
        b[off + 1] = static_cast<uint8_t>(v >> 8);
    }
};
// Keeps U16(4, ...) and U16(6, ...) landing on the wBlock and wPage fields of the error-log
// layout.
static_assert(offsetof(GdpErrorLog, wBlock) == 4 && offsetof(GdpErrorLog, wPage) == 6);

// Byte 2 of the records that describe the whole drive rather than one die.
int DieCount(const TableGeometry& geo) {
    return geo.ucBank * geo.ucDiePerCE;
}

// Channel is the outer loop and slot the inner one; absent dies are skipped, so fn never sees
// them.
template <typename Fn> void ForEachPresentDie(const TableGeometry& geo, Fn&& fn) {
    for (int c = 0; c < geo.ucChannel; ++c)
        for (int s = 0; s < geo.Banks(); ++s)
            if (geo.Present(c, s))
                fn(c, s);
}

} // namespace

// Record i sits at 1 + 32 x i; with two records stored, the next goes to offset 65. Refusal comes
// at 255 records, the most byte 0 can count, or when the record would pass the buffer end. Byte 0
// is rewritten only after the copy.
bool TableErrorRecords::Append(const uint8_t (&record)[32]) {
    const std::size_t off = 1 + 32 * std::size_t(count_);
    if (count_ >= 255 || off + 32 > buffer_.size())
        return false;
    std::memcpy(buffer_.data() + off, record, 32);
    buffer_[0] = static_cast<uint8_t>(++count_);
    return true;
}

// Earlier record bytes are not cleared; the count that Append writes to byte 0 tells readers that
// only the first record counts.
void TableErrorRecords::Replace(const uint8_t (&record)[32]) {
    count_ = 0;
    Append(record);
}

void CalcDefectRatio(int port, DozTableSet* figures, _VectorInfo& vi) {
    // With partial good off the threshold is 0, so any SBU holding a single bad block counts as
    // bad.
    const uint16_t threshold = vi.set.bEnPartialGood == 1 ? vi.set.RmpPartialTHR : 0;
    uint32_t sbuCount = 0, totalBad = 0, extBad = 0;
    // Only SBUInfo entries count as bad SBUs; ExtSBUInfo entries only add their cells to extBad.
    for (const SuperBlockBadInfo& e : vi.SBUInfo)
        if (e.wBadCount > threshold) {
            ++sbuCount;
            totalBad += e.wBadCount;
        }
    for (const SuperBlockBadInfo& e : vi.ExtSBUInfo)
        if (e.wBadCount > threshold)
            extBad += e.wBadCount;
    const uint16_t normal = vi.geo.NormalUnits();
    // Guards against zero normal units. For example, 12 bad SBUs over 1200 normal units gives
    // 0.01, logged as 1.00%.
    const double ratio = normal ? double(float(sbuCount) / float(normal)) : 0.0;
    PFT_LOG(vi, "[INFO] Total Bad : %d\n", int(totalBad));
    PFT_LOG(vi, "[INFO] Total Ext Bad : %d\n", int(extBad));
    PFT_LOG(vi, "[INFO] SBU Bad Count : %d\n", int(sbuCount));
    PFT_LOG(vi, "[INFO] AP_INIState.RmpPartialTHR : %d, wBadCountTHRD : %d\n", vi.set.RmpPartialTHR, threshold);
    // The SBU count is cut to 16 bits when stored; the module bad total keeps all 32.
    SetDefectBBCount(port, static_cast<uint16_t>(sbuCount));
    SetModuleBad(port, totalBad + extBad);
    PFT_LOG(vi, "[INFO] Defect Ratio : %.2f%%\n", ratio * 100.0);
    if (figures)
        figures->SetEarlyCounts(static_cast<uint16_t>(sbuCount), totalBad + extBad);
}

void CountDefectPerDie(int port, DozTableSet& tables, _VectorInfo& vi) {
    PFT_LOG(vi, "=== [%d] Defect Per Die ===\n", port);
    // One walk over the entries (in memory order) counts every die at once.
    uint32_t bad[kTableChannels][kTableSlots] = {};
    for (const SuperBlockBadInfo& e : vi.SBUInfo)
        ForEachPresentDie(vi.geo, [&](int c, int s) {
            for (int p = 0; p < vi.geo.ucPlanes; ++p) {
                const uint8_t code = e.bState[c][s][p];
                // A die counts once per SBU as soon as one plane holds a code outside the good,
                // remapped, reserve set; the break means three bad planes in one SBU still add
                // only 1.
                if (code != kPlaneGood && code != kPlaneRemapped && code != kPlaneExtRemapped &&
                    code != kPlaneVirtRemapped && code != kPlaneDonorVirtRemapped && code != kPlaneReserve) {
                    ++bad[c][s];
                    break;
                }
            }
        });
    // Only present dies are written, so the entries of absent dies keep whatever the tables held
    // before.
    ForEachPresentDie(vi.geo, [&](int c, int s) {
        tables.SetDefRatio(c, s, static_cast<uint16_t>(bad[c][s]));
        PFT_LOG(vi, "C:%d B:%d Bad:%d\n", c, s, int(bad[c][s]));
    });
}

int CheckEarlyRatio(int port, DozTableSet& tables, TableErrorRecords& records, _VectorInfo& vi) {
    uint16_t criterion = vi.set.wPerPlaneBad;
    // The criterion becomes per die by integer division in these filter modes: wPerPlaneBad 42
    // with 4 planes gives 10.
    if (vi.set.RmpFilter == 0 || (vi.set.RmpFilter == 2 && vi.set.VRmpTHR == 0))
        criterion = static_cast<uint16_t>(criterion / vi.geo.ucPlanes);
    u16Criteria.store(criterion, std::memory_order_relaxed);
    // Must run before the die loop below, which reads the wDefRatio values this call stores.
    CountDefectPerDie(port, tables, vi);

    uint16_t earlyBad = 0;
    // Reads the early SBU bad count from pDefRatio, where CalcDefectRatio stores it when called
    // with figures. memcpy avoids an unaligned 16-bit read.
    std::memcpy(&earlyBad, tables.pDefRatio.data() + kDefRatioEarlySbuBad, sizeof earlyBad);
    int pass = 1;
    // An early count over the criterion fails the check with one drive-wide record. Otherwise each
    // die over the criterion gets its own record, but the result stays a pass.
    if (earlyBad > criterion) {
        Record r(kErrIdRatio, vi.geo.ucChannel, DieCount(vi.geo));
        r.U16(4, earlyBad);
        r.U16(6, criterion);
        records.Append(r.b);
        pass = 0;
    } else {
        ForEachPresentDie(vi.geo, [&](int c, int s) {
            const uint16_t ratio = tables.DefRatio(c, s);
            // Bit 0x40 of wDisableDozLog silences only this per-die debug line.
            if ((vi.set.wDisableDozLog & 0x40) == 0)
                LogPrint("pDefRatio->wDefRatio[%d][%d] =%d,u16Criteria =%d\n", c, s, ratio, criterion);
            if (ratio > criterion) {
                Record r(kErrIdRatio, c, s);
                r.U16(4, ratio);
                r.U16(6, criterion);
                records.Append(r.b);
            }
        });
    }
    if (pass) {
        PFT_LOG(vi, "[INFO] EARLY RATIO IS PASS.\n");
        LogPrint("[INFO] EARLY RATIO IS PASS!!\n");
    } else {
        PFT_LOG(vi, "[INFO] EARLY RATIO IS OVER!!\n");
        LogPrint("[INFO] EARLY RATIO IS OVER!!\n");
    }
    return pass;
}

int CheckCapacity(int port, TableErrorRecords& records, _VectorInfo& vi) {
    const TableGeometry& geo = vi.geo;
    const uint16_t threshold = vi.set.RmpPartialTHR;
    const int64_t planes = geo.ucPlanes;
    const int64_t luns = vi.set.bLunNumCount;
    const int64_t fwNeedBU = AP_OtSet.wFwNeedBU;
    uint32_t totalBad = 0, badSbu = 0, partialBad = 0;
    for (const SuperBlockBadInfo& e : vi.SBUInfo) {
        totalBad += e.wBadCount;
        // The lowest units (0 and 1 with 4 planes, up to 4 with 1 plane) are left out of the bad
        // and partial counts but still add to totalBad.
        if (e.wBlockUnit <= 4 / planes)
            continue;
        // A bad count above the threshold loses the whole SBU; a nonzero count at or below it
        // loses only those blocks.
        if (e.wBadCount > threshold) {
            ++badSbu;
        } else if (e.wBadCount > 0) {
            partialBad += e.wBadCount;
            LogPrint("BU:%04X Count:%d, Total:%d\n", e.wBlockUnit, e.wBadCount, int(partialBad));
        }
    }
    AP_Instance_T& inst = AP_Instance[port];
    // For example, fwNeedBU 10, badSbu 5, 2 LUNs, 4 planes and 7 partial give (10 + 5) x 8 + 7 =
    // 127.
    inst.dwUserUnAvaiBlk = static_cast<uint32_t>((fwNeedBU + badSbu) * luns * planes + partialBad);

    // With 4000 blocks, 2 dies per CE and 4 planes this is 500 units. Usable is then (500 - 5 -
    // 10) x 2 x 4 - 7 = 3873, compared against luns x dwTotalNeedDataBU x planes.
    const int64_t unitsPerDie = int64_t(geo.wBlocks / geo.ucDiePerCE) / planes;
    const int64_t usable = (unitsPerDie - badSbu - fwNeedBU) * luns * planes - partialBad;
    const int64_t needed = luns * int64_t(AP_OtSet.dwTotalNeedDataBU) * planes;
    const bool capacityMet = usable > needed;
    if (capacityMet)
        PFT_LOG(vi, "[INFO] MEET CAPACITY!! (USABLE BLOCK:%d OVER %d BLOCK)\n", int(usable), int(usable - needed));
    else
        PFT_LOG(vi, "[INFO] NOT MEET CAPACITY!! (USABLE BLOCK:%d LACK %d BLOCK)\n", int(usable), int(usable - needed));

    // The worst plane sets SLC room, and the need adds a fixed 45 units to the low units, QBT
    // quantity and firmware units.
    const int64_t usableSlc = unitsPerDie - MaxPlaneBadCount(vi);
    const int64_t neededSlc = 4 / planes + vi.set.bQBT_Qnty + fwNeedBU + 45;
    const bool slcMet = usableSlc > neededSlc;
    if (slcMet)
        PFT_LOG(vi, "[INFO] MEET SLC REQUIRE(USABLE:%d NEED:%d)\n", int(usableSlc), int(neededSlc));
    else
        PFT_LOG(vi, "[INFO] NOT MEET SLC REQUIRE(USABLE:%d NEED:%d)\n", int(usableSlc), int(neededSlc));

    PFT_LOG(vi, "[INFO] wBadCountTHRD : %d\n", threshold);
    PFT_LOG(vi, "[INFO] wHSPD_BLK_Qnty_Count : 0x%X\n", inst.wHSPD_BLK_Qnty_Count);
    PFT_LOG(vi, "[INFO] wScanBlockUnit : 0x%X\n", inst.wScanBlockUnit);
    PFT_LOG(vi, "[INFO] Total PhyBad : %d\n", int(totalBad));
    PFT_LOG(vi, "[INFO] Bad SBU Count : %d\n", int(badSbu));
    PFT_LOG(vi, "[INFO] FW Need BU (FIX SLC + SYS BU) : %d\n", int(fwNeedBU));
    PFT_LOG(vi, "[INFO] dwPartialBadCnt : %d\n", int(partialBad));
    PFT_LOG(vi, "[INFO] dwUserUnAvaiBlk : %d\n", int(inst.dwUserUnAvaiBlk));
    PFT_LOG(vi, "[INFO] Total Need Data BU : %d\n", int(AP_OtSet.dwTotalNeedDataBU));

    // A capacity failure wins, and Replace keeps a single record even when SLC also fails. Usable
    // is split high word at 4 and low word at 6, each little-endian; needed goes big-endian into
    // bytes 8-11.
    if (!capacityMet) {
        Record r(kErrIdRatio, geo.ucChannel, DieCount(geo));
        const auto u = static_cast<uint32_t>(usable);
        const auto n = static_cast<uint32_t>(needed);
        r.U16(4, u >> 16);
        r.U16(6, u & 0xFFFF);
        for (int i = 0; i < 4; ++i)
            r.b[8 + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
        records.Replace(r.b);
    } else if (!slcMet) {
        Record r(kErrIdSlc, geo.ucChannel, DieCount(geo));
        r.U16(4, static_cast<uint32_t>(usableSlc));
        r.U16(6, static_cast<uint32_t>(neededSlc));
        records.Replace(r.b);
    }
    return capacityMet && slcMet ? 1 : 0;
}

void AppendRemapAmountRecord(TableErrorRecords& records, const TableRefusalNote& why) {
    uint8_t record[32];
    StoreTableRefusalRecord(why, record);
    records.Append(record);
}

int CheckRemapAmount(TableErrorRecords& records, const RemapCounts& counts, _VectorInfo& vi) {
    const uint32_t pageSize = vi.geo.PageSize();
    std::optional<TableRefusalNote> first; // the reason the record carries
    // Every reason is logged through RefuseTables, but only the first one is kept for the record.
    auto refuse = [&](const TableRefusalNote& note, bool debugLog) {
        RefuseTables(vi, note, debugLog);
        if (!first)
            first = note;
    };
    for (int c = 0; c < vi.geo.ucChannel; ++c) {
        const auto channel = static_cast<uint8_t>(c);
        // The page's real length: signature, entries, headers and the end entry.
        const uint32_t remapLen =
            16 + 4 * (uint32_t(CountChannelRemap(c, vi, counts)) + uint32_t(RemapPageHeaderEntries(vi.geo, c)));
        // For example, 1000 entries plus 12 header entries make 16 + 4 x 1012 = 4064 bytes.
        if (remapLen > pageSize)
            refuse({TableRefusal::PageOverSize, channel, kTableRemap, 0}, true);
        const uint32_t virtLen =
            16 + 4 * (uint32_t(CountChannelVirtRemap(c, vi, counts)) + uint32_t(VirtRemapPageHeaderEntries(vi.geo, c)));
        if (virtLen > pageSize)
            refuse({TableRefusal::PageOverSize, channel, kTableVirtRemap, 0}, true);
    }
    const uint32_t valid = uint32_t(counts.w[0]) + counts.w[6];
    PFT_LOG(vi, "[INFO] Total Valid Remap = %d\n", int(valid));
    // Only counts.w[0] and w[6] count as valid; the second check also adds w[1]. The reserve
    // refusal carries that total as its value.
    if (valid > 8192)
        refuse({TableRefusal::OverEntries, 0, 0, 0}, false);
    const uint32_t all = uint32_t(counts.w[0]) + counts.w[1] + counts.w[6];
    PFT_LOG(vi, "[INFO] Total Valid + Rsvd Remap = %d\n", int(all));
    if (all > 8192)
        refuse({TableRefusal::TooManyReserve, 0, 0, all}, false);
    const bool ok = !first.has_value();
    // However many reasons were found, at most one record is appended.
    if (!ok)
        AppendRemapAmountRecord(records, *first);
    return ok ? 1 : 0;
}

// Remap and virtual-remap pages: per bank (per CE in the super-die form) the remaps and a
// budgeted number of spare entries per plane, and the counts the amount check reads.
#include <algorithm>

#include "flashtables/reserve_pool.h"
#include "flashtables/table_generators.h"
#include "flashtables/table_page_writer.h"

namespace {

// A defect block equal to any word the remap page uses as a marker, or with high byte 0xDD, would
// be read back as a marker, so such records are reported instead of written.
bool IsRemapTag(uint16_t db) {
    return db == kRemapBankTag || db == kRemapDieTag || db == kRemapPlaneTag || db == kRemapEndTag ||
           db == kSpareDefectBlock || db == kSkippedDefectBlock || (db >> 8) == 0xDD;
}

// The virtual-remap page has its own bank and end markers and no die or plane markers, so only
// those, the spare and skipped words and the 0xDD range are refused.
bool IsVirtRemapTag(uint16_t db) {
    return db == kVirtRemapBankTag || db == kVirtRemapEndTag || db == kSpareDefectBlock || db == kSkippedDefectBlock ||
           (db >> 8) == 0xDD;
}

// Totals for one table: valid counts the remap pairs written, spare counts the reserve pairs
// written, and perChannel splits spare by channel.
struct SpareTotals {
    unsigned valid = 0;
    unsigned spare = 0;
    unsigned perChannel[kTableChannels] = {};
};

// counts.w[0] gets the valid total, w[1] the spare total, and one word per channel from w[2] gets
// that channel's spares; each is clamped to 0xFFFF, so 70000 is stored as 65535.
void StoreRemapCounts(int port, _VectorInfo& vi, RemapCounts& counts, const SpareTotals& t) {
    (void)port;
    PFT_LOG(vi, "[INFO] Total Valid Remap : %d\n", t.valid);
    PFT_LOG(vi, "[INFO] Total Reserve Remap : %d\n", t.spare);
    counts.w[0] = static_cast<uint16_t>(std::min(t.valid, 0xFFFFu));
    counts.w[1] = static_cast<uint16_t>(std::min(t.spare, 0xFFFFu));
    for (int c = 0; c < kTableChannels; ++c)
        counts.w[2 + c] = static_cast<uint16_t>(std::min(t.perChannel[c], 0xFFFFu));
}

// w[6] and the per-channel words from w[8] are replaced, but w[7] adds this table's spares to what
// it already holds: w[7] at 100 plus 30 spares gives 130. Calling it again without clearing counts
// adds the spares again.
void StoreVirtRemapCounts(_VectorInfo& vi, RemapCounts& counts, const SpareTotals& t) {
    PFT_LOG(vi, "[INFO] Total Valid Virtual Remap : %d\n", t.valid);
    PFT_LOG(vi, "[INFO] Total Reserve Virtual Remap : %d\n", t.spare);
    counts.w[6] = static_cast<uint16_t>(std::min(t.valid, 0xFFFFu));
    counts.w[7] = static_cast<uint16_t>(std::min(counts.w[7] + t.spare, 0xFFFFu));
    for (int c = 0; c < kTableChannels; ++c)
        counts.w[8 + c] = static_cast<uint16_t>(std::min(t.perChannel[c], 0xFFFFu));
}

} // namespace

// Each bank on the page contributes a bank header, a die header and one header per plane, and one
// end entry follows; the super-die form counts every CE because it writes headers for all of them,
// present or not. For example, 2 banks and 4 planes give 2 * 6 + 1 = 13.
int RemapPageHeaderEntries(const TableGeometry& geo, int channel) {
    int banks = 0;
    if (geo.bSuperDie) {
        banks = geo.ucBank;
    } else {
        for (int b = 0; b < geo.Banks(); ++b)
            banks += geo.Present(channel, b) ? 1 : 0;
    }
    return banks * (2 + geo.ucPlanes) + 1; // bank, die and plane headers, then the end entry
}

// A virtual-remap page has one header per bank and one end entry, e.g. 2 banks give 3.
int VirtRemapPageHeaderEntries(const TableGeometry& geo, int channel) {
    int banks = 0;
    if (geo.bSuperDie) {
        banks = geo.ucBank;
    } else {
        for (int b = 0; b < geo.Banks(); ++b)
            banks += geo.Present(channel, b) ? 1 : 0;
    }
    return banks + 1;
}

// For each present bank, the channel page gets bank and die headers, then per plane a plane
// header, that plane's remap pairs when remapEnable is set, and up to limit reserve pairs from
// RsvVec. The reserve pairs are written even with remap off.
int GenRemapTable(int port, RemapCounts& counts, _VectorInfo& vi, TableWorkPages& pages, bool remapEnable) {
    PFT_LOG(vi, "\n===[%d] Gen Remap Table===\n", port);
    const TableGeometry& geo = vi.geo;
    const int banks = geo.Banks();
    // The limit applies to each plane separately: with limit 8, a plane holding 12 reserve records
    // writes its first 8.
    const unsigned limit = GetMaxReservedRemapPerPlane(vi);
    SpareTotals t;
    GenOutcome out(vi, kTableRemap);
    for (int c = 0; c < geo.ucChannel; ++c) {
        TablePageWriter w(pages[kWorkRemap + c], geo.PageSize(), kTableRemap);
        for (int b = 0; b < banks; ++b) {
            if (!geo.Present(c, b))
                continue;
            w.Pair(kRemapBankTag, static_cast<uint16_t>(b));
            w.Pair(kRemapDieTag, 0);
            for (int p = 0; p < geo.ucPlanes; ++p) {
                GEN_ENTRY_LOG(vi, "\nC:%X B:%X P:%X\n", c, b, p);
                w.Pair(kRemapPlaneTag, static_cast<uint16_t>(p));
                if (remapEnable) {
                    for (const RmpRecord& r : vi.RmpVec[c][b][p]) {
                        // A reported record is left off the page and is not counted as valid.
                        if (IsRemapTag(r.wDefectBlock)) {
                            out.TagValue(c, r.wDefectBlock);
                            continue;
                        }
                        w.Pair(r.wDefectBlock, r.wGoodBlock);
                        GEN_ENTRY_LOG(vi, "DB#%04X GB#%04X\n", r.wDefectBlock, r.wGoodBlock);
                        ++t.valid;
                    }
                }
                unsigned written = 0;
                for (const RmpRecord& r : vi.RsvVec[c][b][p]) {
                    if (written >= limit)
                        break;
                    w.Pair(r.wDefectBlock, r.wGoodBlock);
                    GEN_ENTRY_LOG(vi, "DB#%04X GB#%04X\n", r.wDefectBlock, r.wGoodBlock);
                    ++written;
                }
                t.spare += written;
                t.perChannel[c] += written;
            }
        }
        // The end pair carries the total bank count, present or not.
        w.Pair(kRemapEndTag, static_cast<uint16_t>(banks));
        // With remap on the amount check reports a page that does not fit.
        out.PageDone(c, w, !remapEnable);
    }
    StoreRemapCounts(port, vi, counts, t);
    return out.Result();
}

// Pages are grouped by CE: CE e gathers banks e, e + ucBank and so on, each one a LUN of that CE.
// Headers are written for every CE even when its banks are absent. Both addresses are converted by
// StoreSuperDie for bank m; when either conversion fails the record is reported through WrongDie
// and dropped.
int GenRemapTableSuperDie(int port, RemapCounts& counts, _VectorInfo& vi, TableWorkPages& pages, bool remapEnable) {
    PFT_LOG(vi, "\n===[%d] Gen Remap Table Super Die===\n", port);
    const TableGeometry& geo = vi.geo;
    const int banks = geo.Banks();
    // With ucBank 4 and ucDiePerCE 2 the end pair carries 4 * 3 - 1 = 11.
    const int endCount = geo.ucBank * (geo.ucDiePerCE + 1) - 1;
    const unsigned limit = GetMaxReservedRemapPerPlane(vi);
    SpareTotals t;
    GenOutcome out(vi, kTableRemap);
    for (int c = 0; c < geo.ucChannel; ++c) {
        TablePageWriter w(pages[kWorkRemap + c], geo.PageSize(), kTableRemap);
        for (int e = 0; e < geo.ucBank; ++e) {
            w.Pair(kRemapBankTag, static_cast<uint16_t>(e));
            w.Pair(kRemapDieTag, 0);
            for (int p = 0; p < geo.ucPlanes; ++p) {
                GEN_ENTRY_LOG(vi, "\nC:%X B:%X P:%X\n", c, e, p);
                w.Pair(kRemapPlaneTag, static_cast<uint16_t>(p));
                // With remap off the loop body never runs, so the plane holds only its header and
                // reserve pairs.
                for (int m = e; remapEnable && m < banks; m += geo.ucBank) {
                    if (!geo.Present(c, m))
                        continue;
                    for (const RmpRecord& r : vi.RmpVec[c][m][p]) {
                        uint16_t db = 0, gb = 0;
                        if (!StoreSuperDie(geo, r.wDefectBlock, m, false, db) ||
                            !StoreSuperDie(geo, r.wGoodBlock, m, false, gb)) {
                            out.WrongDie(c, r.wDefectBlock);
                            continue;
                        }
                        // The tag test runs on the converted value, since the conversion can turn
                        // a plain block into a marker word.
                        if (IsRemapTag(db)) {
                            out.TagValue(c, db);
                            continue;
                        }
                        w.Pair(db, gb);
                        if (m >= geo.ucBank)
                            GEN_ENTRY_LOG(vi, "(L1)DB#%04X GB#%04X\n", db, gb);
                        else
                            GEN_ENTRY_LOG(vi, "(L0)DB#%04X GB#%04X\n", db, gb);
                        ++t.valid;
                    }
                }
                unsigned written = 0;
                // The limit is shared by all LUNs of the CE's plane: with limit 8, LUN 0 holding 5
                // reserves and LUN 1 holding 6 gives 5 + 3 pairs.
                for (int m = e; m < banks && written < limit; m += geo.ucBank) {
                    if (!geo.Present(c, m))
                        continue;
                    for (const RmpRecord& r : vi.RsvVec[c][m][p]) {
                        if (written >= limit)
                            break;
                        uint16_t gb = 0;
                        // Only the good block is converted; the defect word of a reserve pair is
                        // written as stored.
                        if (!StoreSuperDie(geo, r.wGoodBlock, m, false, gb)) {
                            out.WrongDie(c, r.wGoodBlock);
                            continue;
                        }
                        w.Pair(r.wDefectBlock, gb);
                        if (m >= geo.ucBank)
                            GEN_ENTRY_LOG(vi, "(L1)DB#%04X GB#%04X\n", r.wDefectBlock, gb);
                        else
                            GEN_ENTRY_LOG(vi, "(L0)DB#%04X GB#%04X\n", r.wDefectBlock, gb);
                        ++written;
                    }
                }
                t.spare += written;
                t.perChannel[c] += written;
            }
        }
        w.Pair(kRemapEndTag, static_cast<uint16_t>(endCount));
        out.PageDone(c, w, !remapEnable);
    }
    StoreRemapCounts(port, vi, counts, t);
    return out.Result();
}

// Virtual pairs are written whatever the remap setting, one group per present bank. Addresses are
// block * planes + plane, and the log splits them back into block and plane. Reserve pairs from
// RsvVec follow each bank's virtual pairs, limited per plane as in the remap table.
int GenVirtualRemapTable(int port, RemapCounts& counts, _VectorInfo& vi, TableWorkPages& pages) {
    PFT_LOG(vi, "\n===[%d] Gen Virtual Remap Table===\n", port);
    const TableGeometry& geo = vi.geo;
    const int banks = geo.Banks();
    const int planes = geo.ucPlanes;
    const unsigned limit = GetMaxReservedRemapPerPlane(vi);
    SpareTotals t;
    GenOutcome out(vi, kTableVirtRemap);
    for (int c = 0; c < geo.ucChannel; ++c) {
        TablePageWriter w(pages[kWorkVirtRemap + c], geo.PageSize(), kTableVirtRemap);
        for (int b = 0; b < banks; ++b) {
            if (!geo.Present(c, b))
                continue;
            GEN_ENTRY_LOG(vi, "\nC:%X B:%X\n", c, b);
            w.Pair(kVirtRemapBankTag, static_cast<uint16_t>(b));
            for (const RmpRecord& r : vi.VRmpVec[c][b]) {
                if (IsVirtRemapTag(r.wDefectBlock)) {
                    out.TagValue(c, r.wDefectBlock);
                    continue;
                }
                w.Pair(r.wDefectBlock, r.wGoodBlock);
                GEN_ENTRY_LOG(vi, "DB#%04X(%d) GB#%04X(%d)\n", r.wDefectBlock / planes, r.wDefectBlock % planes,
                              r.wGoodBlock / planes, r.wGoodBlock % planes);
                ++t.valid;
            }
            for (int p = 0; p < planes; ++p) {
                unsigned written = 0;
                for (const RmpRecord& r : vi.RsvVec[c][b][p]) {
                    if (written >= limit)
                        break;
                    // The reserve GB is encoded the same way: with 4 planes, block 0x10 on plane 2
                    // becomes 0x42.
                    w.Pair(r.wDefectBlock, static_cast<uint16_t>(r.wGoodBlock * planes + r.bPlane));
                    GEN_ENTRY_LOG(vi, "DB#%04X GB#%04X(%d)\n", r.wDefectBlock, r.wGoodBlock, r.bPlane);
                    ++written;
                }
                t.spare += written;
                t.perChannel[c] += written;
            }
        }
        // As in the remap table, the end pair carries the total bank count.
        w.Pair(kVirtRemapEndTag, static_cast<uint16_t>(banks));
        // The amount check reports a page that does not fit (with remap off the page holds
        // bank headers only).
        out.PageDone(c, w, false);
    }
    StoreVirtRemapCounts(vi, counts, t);
    return out.Result();
}

// Grouped by CE like GenRemapTableSuperDie, but StoreSuperDie is called with the virtual flag, and
// the reserve GB is encoded as block * planes + plane before conversion. The end pair carries the
// same CE-based count.
int GenVirtualRemapTableSuperDie(int port, RemapCounts& counts, _VectorInfo& vi, TableWorkPages& pages) {
    PFT_LOG(vi, "\n===[%d] Gen Virtual Remap Table===\n", port);
    const TableGeometry& geo = vi.geo;
    const int banks = geo.Banks();
    const int planes = geo.ucPlanes;
    const int endCount = geo.ucBank * (geo.ucDiePerCE + 1) - 1;
    const unsigned limit = GetMaxReservedRemapPerPlane(vi);
    SpareTotals t;
    GenOutcome out(vi, kTableVirtRemap);
    for (int c = 0; c < geo.ucChannel; ++c) {
        TablePageWriter w(pages[kWorkVirtRemap + c], geo.PageSize(), kTableVirtRemap);
        for (int e = 0; e < geo.ucBank; ++e) {
            GEN_ENTRY_LOG(vi, "\nC:%X B:%X\n", c, e);
            w.Pair(kVirtRemapBankTag, static_cast<uint16_t>(e));
            for (int m = e; m < banks; m += geo.ucBank) {
                if (!geo.Present(c, m))
                    continue;
                for (const RmpRecord& r : vi.VRmpVec[c][m]) {
                    uint16_t db = 0, gb = 0;
                    if (!StoreSuperDie(geo, r.wDefectBlock, m, true, db) ||
                        !StoreSuperDie(geo, r.wGoodBlock, m, true, gb)) {
                        out.WrongDie(c, r.wDefectBlock);
                        continue;
                    }
                    if (IsVirtRemapTag(db)) {
                        out.TagValue(c, db);
                        continue;
                    }
                    w.Pair(db, gb);
                    if (m >= geo.ucBank)
                        GEN_ENTRY_LOG(vi, "(L1)DB#%04X(%d) GB#%04X(%d)\n", db / planes, db % planes, gb / planes,
                                      gb % planes);
                    else
                        GEN_ENTRY_LOG(vi, "(L0)DB#%04X(%d) GB#%04X(%d)\n", db / planes, db % planes, gb / planes,
                                      gb % planes);
                    ++t.valid;
                }
            }
            for (int p = 0; p < planes; ++p) {
                unsigned written = 0;
                // As in the remap super-die form, one limit covers the reserves of every LUN of
                // this CE plane.
                for (int m = e; m < banks && written < limit; m += geo.ucBank) {
                    if (!geo.Present(c, m))
                        continue;
                    for (const RmpRecord& r : vi.RsvVec[c][m][p]) {
                        if (written >= limit)
                            break;
                        uint16_t gb = 0;
                        if (!StoreSuperDie(geo, static_cast<uint16_t>(r.wGoodBlock * planes + r.bPlane), m, true, gb)) {
                            out.WrongDie(c, r.wGoodBlock);
                            continue;
                        }
                        w.Pair(r.wDefectBlock, gb);
                        if (m >= geo.ucBank)
                            GEN_ENTRY_LOG(vi, "(L1)DB#%04X GB#%04X(%d)\n", r.wDefectBlock, gb / planes, r.bPlane);
                        else
                            GEN_ENTRY_LOG(vi, "(L0)DB#%04X GB#%04X(%d)\n", r.wDefectBlock, gb / planes, r.bPlane);
                        ++written;
                    }
                }
                t.spare += written;
                t.perChannel[c] += written;
            }
        }
        w.Pair(kVirtRemapEndTag, static_cast<uint16_t>(endCount));
        out.PageDone(c, w, false);
    }
    StoreVirtRemapCounts(vi, counts, t);
    return out.Result();
}

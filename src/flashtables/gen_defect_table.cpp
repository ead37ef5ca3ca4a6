// Defect pages: per bank its header, the defect entries of its normal and extended units
// with their plane codes, then the end entry.
#include "flashtables/table_generators.h"
#include "flashtables/table_page_writer.h"

namespace {

// Channel in the high byte and the value's low byte below it. Channel 2, bank 5 gives 0x0205.
uint16_t ChannelArg(int channel, int value) {
    return static_cast<uint16_t>((channel << 8) | (value & 0xFF));
}

// A unit equal to either tag cannot be stored as an entry, because a reader walking the page would
// take it for a header or for the end.
bool IsDefectTag(uint16_t unit) {
    return unit == kDefectBankTag || unit == kDefectEndTag;
}

} // namespace

// Each channel page holds, for every present bank, a header and then the DefVec and ExtDefVec
// entries. The page ends with an end tag that carries the bank count.
int GenDefectTable(int port, _VectorInfo& vi, TableWorkPages& pages) {
    PFT_LOG(vi, "\n===[%d] Gen Defect Table===\n", port);
    const TableGeometry& geo = vi.geo;
    const int banks = geo.Banks();
    GenOutcome out(vi, kTableDefect);
    for (int c = 0; c < geo.ucChannel; ++c) {
        TablePageWriter w(pages[kWorkDefect + c], geo.PageSize(), kTableDefect);
        for (int b = 0; b < banks; ++b) {
            if (!geo.Present(c, b))
                continue;
            GEN_ENTRY_LOG(vi, "\nC:%X B:%X\n", c, b);
            w.Pair(kDefectBankTag, ChannelArg(c, b));
            for (const auto* vec : {&vi.DefVec[c][b], &vi.ExtDefVec[c][b]}) {
                for (const DozDefRecord& d : *vec) {
                    // Converts the plane bitmap back into the stored GID. This is the reverse of
                    // what the parser does with GidToPlaneMask.
                    const uint8_t gid = PlaneMaskToGid(geo, d.bGid);
                    if (IsDefectTag(d.wBlockUnit)) {
                        // Tag-valued units go to out and are not written to the page.
                        out.TagValue(c, d.wBlockUnit);
                        continue;
                    }
                    w.Pair(d.wBlockUnit, ChannelArg(c, gid));
                    GEN_ENTRY_LOG(vi, "U#%04X GID:%02X\n", d.wBlockUnit, gid);
                }
            }
        }
        w.Pair(kDefectEndTag, ChannelArg(c, banks));
        out.PageDone(c, w);
    }
    return out.Result();
}

// Writes one header per CE, even for slots that are absent. Under it come the entries of slots e,
// e + ucBank and so on, which are the LUN 0 and LUN 1 dies of that CE.
int GenDefectTableSuperDie(int port, _VectorInfo& vi, TableWorkPages& pages) {
    PFT_LOG(vi, "\n===[%d] Gen Defect Table Super Die===\n", port);
    const TableGeometry& geo = vi.geo;
    const int banks = geo.Banks();
    // For example, 4 banks with 2 dies per CE gives 4 * 3 - 1 = 11.
    const int endCount = geo.ucBank * (geo.ucDiePerCE + 1) - 1;
    GenOutcome out(vi, kTableDefect);
    for (int c = 0; c < geo.ucChannel; ++c) {
        TablePageWriter w(pages[kWorkDefect + c], geo.PageSize(), kTableDefect);
        for (int e = 0; e < geo.ucBank; ++e) {
            GEN_ENTRY_LOG(vi, "\nC:%X B:%X\n", c, e);
            w.Pair(kDefectBankTag, ChannelArg(c, e));
            for (int m = e; m < banks; m += geo.ucBank) {
                if (!geo.Present(c, m))
                    continue;
                const bool lun1 = m >= geo.ucBank;
                for (const auto* vec : {&vi.DefVec[c][m], &vi.ExtDefVec[c][m]}) {
                    const bool ext = vec == &vi.ExtDefVec[c][m];
                    for (const DozDefRecord& d : *vec) {
                        const uint8_t gid = PlaneMaskToGid(geo, d.bGid);
                        uint16_t unit = 0;
                        // Each unit is encoded together with its slot so a reader can recover the
                        // LUN. Units StoreSuperDie rejects are reported and skipped.
                        if (!StoreSuperDie(geo, d.wBlockUnit, m, false, unit)) {
                            out.WrongDie(c, d.wBlockUnit);
                            continue;
                        }
                        // Checked after encoding, because the stored value is what a reader
                        // compares against the tags.
                        if (IsDefectTag(unit)) {
                            out.TagValue(c, unit);
                            continue;
                        }
                        w.Pair(unit, ChannelArg(c, gid));
                        if (ext)
                            GEN_ENTRY_LOG(vi, "U#%04X GID:%02X\n", unit, gid);
                        else if (lun1)
                            GEN_ENTRY_LOG(vi, "(L1)U#%04X GID:%02X\n", unit, gid);
                        else
                            GEN_ENTRY_LOG(vi, "(L0)U#%04X GID:%02X\n", unit, gid);
                    }
                }
            }
        }
        w.Pair(kDefectEndTag, ChannelArg(c, endCount));
        out.PageDone(c, w);
    }
    return out.Result();
}

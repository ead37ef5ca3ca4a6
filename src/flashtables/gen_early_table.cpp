// Early pages: per bank the retired block units (bad SBUs and the later-reserve units),
// as 16-bit words between the bank header and the end word.
#include <algorithm>
#include <vector>

#include "flashtables/table_generators.h"
#include "flashtables/table_page_writer.h"

namespace {

// True when any of the first `planes` plane states of channel c, bank b in the entry counts as bad
// under IsBadPlaneState; with zero planes it is false.
bool HasBadPlane(const SuperBlockBadInfo& e, int c, int b, int planes) {
    for (int p = 0; p < planes; ++p)
        if (IsBadPlaneState(e.bState[c][b][p]))
            return true;
    return false;
}

// Adds the later-reserve units, sorts and writes one bank's units.
void WriteBankUnits(int c, std::vector<uint16_t>& units, _VectorInfo& vi, TablePageWriter& w, GenOutcome& out) {
    // Later-reserve units are not kept per bank, so each call adds every nonzero one to the bank
    // it is writing, and each present bank lists them all; a zero entry is skipped.
    for (uint16_t bu : vi.wLaterReserveBU)
        if (bu != 0)
            units.push_back(bu);
    // stable_sort puts the units in ascending order and keeps duplicates, so a unit listed both as
    // bad and as later-reserve is written twice.
    std::stable_sort(units.begin(), units.end());
    for (uint16_t u : units) {
        GEN_ENTRY_LOG(vi, "U#%04X\n", u);
        // A unit at or above kEarlyBankTag would read as a bank header word, so it goes to
        // out.TagValue for channel c instead of onto the page; after the sort these come last.
        if (u >= kEarlyBankTag)
            out.TagValue(c, u);
        else
            w.Word(u);
    }
    // The count includes units that went to TagValue rather than onto the page.
    LogPrint("CNT=%d\n", int(units.size()));
}

// The normal form; v2 takes every SBU above the partial threshold, whatever its codes.
int GenEarly(int port, _VectorInfo& vi, TableWorkPages& pages, bool v2) {
    if (v2)
        PFT_LOG(vi, "\n===[%d] Gen Early Table V2===\n", port);
    else
        PFT_LOG(vi, "\n===[%d] Gen Early Table===\n", port);
    const TableGeometry& geo = vi.geo;
    const int banks = geo.Banks();
    // Only v2 uses the threshold, and it is 0 unless partial good is on, so v2 then takes any SBU
    // with a bad block; with RmpPartialTHR 3 an SBU with wBadCount 3 is left out and one with 4 is
    // taken.
    const uint16_t threshold = vi.set.bEnPartialGood == 1 ? vi.set.RmpPartialTHR : 0;
    GenOutcome out(vi, kTableEarly);
    // The normal form's units of every bank, in SBUInfo order, from one walk over the entries.
    std::vector<uint16_t> bankUnits[kTableChannels][kTableSlots];
    // One unit joins the list of each present bank where any of its planes is bad, so it can
    // appear under several banks; building all lists here walks SBUInfo once rather than once per
    // bank.
    if (!v2)
        for (const SuperBlockBadInfo& e : vi.SBUInfo)
            if (e.wBadCount > 0)
                for (int c = 0; c < geo.ucChannel; ++c)
                    for (int b = 0; b < banks; ++b)
                        if (geo.Present(c, b) && HasBadPlane(e, c, b, geo.ucPlanes))
                            bankUnits[c][b].push_back(e.wBlockUnit);
    std::vector<uint16_t> units;
    for (int c = 0; c < geo.ucChannel; ++c) {
        TablePageWriter w(pages[kWorkEarly + c], geo.PageSize(), kTableEarly);
        for (int b = 0; b < banks; ++b) {
            if (!geo.Present(c, b))
                continue;
            GEN_ENTRY_LOG(vi, "\nC:%X B:%X\n", c, b);
            // Each present bank opens with the word kEarlyBankTag + b; an absent bank gets no
            // header and no units.
            w.Word(static_cast<uint16_t>(kEarlyBankTag + b));
            units.clear();
            // The v2 list ignores bState, so every present bank on every channel gets the same
            // SBUs.
            if (v2) {
                for (const SuperBlockBadInfo& e : vi.SBUInfo)
                    if (e.wBadCount > threshold) {
                        units.push_back(e.wBlockUnit);
                        GEN_ENTRY_LOG(vi, "U#%04X(%2d)\n", e.wBlockUnit, e.wBadCount);
                    }
            } else {
                // Swapping moves the prebuilt list in without copying; it is needed only once, for
                // this bank.
                units.swap(bankUnits[c][b]);
            }
            WriteBankUnits(c, units, vi, w, out);
        }
        // The end word carries the total bank count, present or not, and is written even when no
        // bank is present.
        w.Word(static_cast<uint16_t>(kEarlyEndTag + banks));
        out.PageDone(c, w);
    }
    return out.Result();
}

} // namespace

int GenEarlyTable(int port, _VectorInfo& vi, TableWorkPages& pages) {
    return GenEarly(port, vi, pages, false);
}

int GenEarlyTableV2(int port, _VectorInfo& vi, TableWorkPages& pages) {
    return GenEarly(port, vi, pages, true);
}

// Banks from ucBank up are LUN 1 of CE b - ucBank; their units are offset by NormalUnits, e.g.
// 0x800 units per die and wBlockUnit 0x12 on LUN 1 gives 0x812. Units are written in SBUInfo
// order, unsorted, and later-reserve units are not added.
int GenEarlyTableSuperDie(int port, _VectorInfo& vi, TableWorkPages& pages) {
    PFT_LOG(vi, "\n===[%d] Gen Early Table===\n", port);
    const TableGeometry& geo = vi.geo;
    const int banks = geo.Banks();
    const uint32_t unitsPerDie = geo.NormalUnits();
    GenOutcome out(vi, kTableEarly);
    for (int c = 0; c < geo.ucChannel; ++c) {
        TablePageWriter w(pages[kWorkEarly + c], geo.PageSize(), kTableEarly);
        for (int b = 0; b < banks; ++b) {
            if (!geo.Present(c, b))
                continue;
            GEN_ENTRY_LOG(vi, "\nC:%X B:%X\n", c, b);
            w.Word(static_cast<uint16_t>(kEarlyBankTag + b));
            const bool lun1 = b >= geo.ucBank;
            for (const SuperBlockBadInfo& e : vi.SBUInfo) {
                // The bad count of the entry's own LUN decides; an SBU bad only on LUN 0 is
                // skipped for the LUN 1 banks.
                if ((lun1 ? e.wBadCountL1 : e.wBadCountL0) == 0 || !HasBadPlane(e, c, b, geo.ucPlanes))
                    continue;
                const uint32_t unit = e.wBlockUnit + (lun1 ? unitsPerDie : 0);
                // The sum is kept in 32 bits so an offset unit past 0xFFFF still counts as a tag
                // value; it is cut to 16 bits only when handed to TagValue.
                if (unit >= kEarlyBankTag) {
                    out.TagValue(c, static_cast<uint16_t>(unit));
                    continue;
                }
                w.Word(static_cast<uint16_t>(unit));
                if (lun1)
                    GEN_ENTRY_LOG(vi, "(L1)U#%04X\n", unsigned(unit));
                else
                    GEN_ENTRY_LOG(vi, "(L0)U#%04X\n", unsigned(unit));
            }
        }
        w.Word(static_cast<uint16_t>(kEarlyEndTag + banks));
        out.PageDone(c, w);
    }
    return out.Result();
}

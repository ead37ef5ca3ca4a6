// Parsers of stored remap and virtual-remap pages into RmpVec and VRmpVec.
#include "flashtables/table_log.h"
#include "flashtables/table_page_walk.h"
#include "flashtables/table_parsers.h"
#include "tableformat/super_die_unit.h"

namespace {

// Spare and skipped defect units carry no replacement and are dropped by both parsers.
bool IsSkipped(uint16_t db) {
    return db == kSpareDefectBlock || db == kSkippedDefectBlock;
}

// Walks the (first, second) pairs of a page that passed the header check up to the end tag
// or the page end: onHeader gets the bank, die and plane headers, onEntry every other pair.
template <typename Header, typename Entry>
void WalkPairs(std::span<const uint8_t> page, const EntryPageTags& tags, Header&& onHeader, Entry&& onEntry) {
    // Pairs are read from kTableEntriesOffset in 4-byte steps, so a trailing partial pair is never
    // read; an end tag stops the walk earlier.
    for (std::size_t off = kTableEntriesOffset; off + 4 <= page.size(); off += 4) {
        const uint8_t* e = page.data() + off;
        const uint16_t first = LoadU16(e);
        const uint16_t second = LoadU16(e + 2);
        if (first == tags.end)
            return;
        if (first == tags.bank)
            onHeader(first, HeaderBank(e, tags));
        else if (tags.plane != 0 && (first == tags.plane || first == kRemapDieTag))
            onHeader(first, second & 0xFF);
        else
            onEntry(first, second);
    }
}

void ParseRemap(std::span<const uint8_t> pages, _VectorInfo& vi, bool superDie) {
    const TableGeometry& geo = vi.geo;
    const int bankLimit = superDie ? geo.ucBank : kTableSlots;
    for (int c = 0; c < geo.ucChannel; ++c) {
        std::span<const uint8_t> page = ChannelPage(pages, geo, c);
        if (page.empty() || !HasSignature(page.data(), *TableSignatureOf(kTableRemap)))
            continue;
        if (!EntryPageHeadersFit(page, kRemapPageTags, bankLimit, c))
            continue;
        // Bank and plane start at -1, so entries before the first bank and plane headers are
        // dropped; the die value only reaches the log.
        int bank = -1, die = 0, plane = -1;
        WalkPairs(
            page, kRemapPageTags,
            [&](uint16_t tag, int value) {
                if (tag == kRemapBankTag) {
                    bank = value;
                } else if (tag == kRemapDieTag) {
                    die = value;
                } else {
                    plane = value;
                    PFT_LOG(vi, "\nC:%d B:%d D:%d P:%d\n", c, bank, die, plane);
                }
            },
            [&](uint16_t db, uint16_t gb) {
                if (IsSkipped(db) || bank < 0 || plane < 0)
                    return;
                if (!superDie) {
                    PFT_LOG(vi, "DB#%04X GB#%04X\n", db, gb);
                    vi.RmpVec[c][bank][plane].push_back({gb, db, ChBankByte(c, bank), static_cast<uint8_t>(plane)});
                    return;
                }
                // A DB of 0xDDxx is never offset: the GB tells the die.
                const bool ddTag = (db >> 8) == 0xDD;
                const bool lun1 = ddTag ? LoadSuperDieUnit(geo, gb).lun1 : LoadSuperDieUnit(geo, db).lun1;
                int used = bank;
                // A LUN 1 entry moves to slot bank + ucBank and loses wDieOffset. E.g. with ucBank
                // 2, offset 0x400 and bank 1, a DB 0x0410 read as LUN 1 lands in slot 3 as DB
                // 0x0010.
                if (lun1) {
                    used = bank + geo.ucBank;
                    gb = static_cast<uint16_t>(gb - geo.wDieOffset);
                    if (!ddTag)
                        db = static_cast<uint16_t>(db - geo.wDieOffset);
                    PFT_LOG(vi, "(L1)DB#%04X GB#%04X\n", db, gb);
                } else {
                    PFT_LOG(vi, "(L0)DB#%04X GB#%04X\n", db, gb);
                }
                vi.RmpVec[c][used][plane].push_back({gb, db, ChBankByte(c, used), static_cast<uint8_t>(plane)});
            });
    }
}

void ParseVirtRemap(std::span<const uint8_t> pages, _VectorInfo& vi, bool superDie) {
    const TableGeometry& geo = vi.geo;
    // The header check gets ucBank as its limit in the super-die form and kTableSlots otherwise.
    const int bankLimit = superDie ? geo.ucBank : kTableSlots;
    PFT_LOG(vi, "Parse Exist Virt Remap Table\n");
    for (int c = 0; c < geo.ucChannel; ++c) {
        PFT_LOG(vi, "\nCH:%d\n", c);
        std::span<const uint8_t> page = ChannelPage(pages, geo, c);
        if (page.empty() || !HasSignature(page.data(), *TableSignatureOf(kTableVirtRemap)))
            continue;
        if (!EntryPageHeadersFit(page, kVirtRemapPageTags, bankLimit, c))
            continue;
        // Only the bank is tracked here, and entries before the first bank header are dropped.
        int bank = -1;
        WalkPairs(
            page, kVirtRemapPageTags, [&](uint16_t, int b) { bank = b; },
            [&](uint16_t db, uint16_t gb) {
                if (IsSkipped(db) || bank < 0)
                    return;
                int used = bank;
                if (superDie) {
                    const bool ddTag = (db >> 8) == 0xDD;
                    const bool lun1 = ddTag ? LoadSuperDieBlock(geo, gb).lun1 : LoadSuperDieBlock(geo, db).lun1;
                    if (lun1) {
                        used = bank + geo.ucBank;
                        // Virtual numbers are unit*planes+plane, so the unit offset is scaled: 2
                        // planes and offset 0x400 give 0x800.
                        const uint32_t shift = uint32_t(geo.wDieOffset) * geo.ucPlanes;
                        gb = static_cast<uint16_t>(gb - shift);
                        if (!ddTag)
                            db = static_cast<uint16_t>(db - shift);
                        PFT_LOG(vi, "(L1-B%d) DB#%04X GB#%04X\n", used, db, gb);
                    } else {
                        PFT_LOG(vi, "(L0-B%d) DB#%04X GB#%04X\n", used, db, gb);
                    }
                } else {
                    PFT_LOG(vi, "DB#%04X GB#%04X\n", db, gb);
                }
                // Subtracting a multiple of planes leaves db % planes unchanged, so the plane is
                // the same before and after the LUN 1 shift.
                vi.VRmpVec[c][used].push_back({gb, db, ChBankByte(c, used), static_cast<uint8_t>(db % geo.ucPlanes)});
            });
    }
}

} // namespace

void ParseExistRemapTable(std::span<const uint8_t> pages, _VectorInfo& vi) {
    PFT_LOG(vi, "Parse Exist Remap Table\n");
    ParseRemap(pages, vi, false);
}

// The port is used only in the log line.
void ParseExistRemapTableSuperDie(int port, std::span<const uint8_t> pages, _VectorInfo& vi) {
    PFT_LOG(vi, "[%d] Parse Exist Remap Table\n", port);
    ParseRemap(pages, vi, true);
}

void ParseExistVirtRemapTable(std::span<const uint8_t> pages, _VectorInfo& vi) {
    ParseVirtRemap(pages, vi, false);
}

void ParseExistVirtRemapTableSuperDie(std::span<const uint8_t> pages, _VectorInfo& vi) {
    ParseVirtRemap(pages, vi, true);
}

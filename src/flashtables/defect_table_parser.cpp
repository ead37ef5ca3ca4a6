// Parsers of stored defect pages into the inherited list and DefVec.
#include "flashtables/bad_list.h"
#include "flashtables/table_log.h"
#include "flashtables/table_page_walk.h"
#include "flashtables/table_parsers.h"
#include "tableformat/super_die_unit.h"

namespace {

// Walks the entries of a defect page that passed the header check; onEntry(bank, unit, gid,
// channel byte) for every bad-block entry after a bank header. Returns false when the list
// filled up (the walk then stops).
template <typename Entry> bool WalkDefects(std::span<const uint8_t> page, Entry&& onEntry) {
    // Stays -1 until the first bank header, so entries before any header are skipped.
    int bank = -1;
    // Entries are 4 bytes each, and a tail shorter than 4 bytes is ignored. A page without an end
    // tag is walked to its end and still returns true.
    for (std::size_t off = kTableEntriesOffset; off + 4 <= page.size(); off += 4) {
        const uint8_t* e = page.data() + off;
        // The first two bytes hold the unit or a tag. Byte 2 is the bank for a header, or the GID
        // for an entry. Byte 3 is the channel byte.
        const uint16_t unit = LoadU16(e);
        if (unit == kDefectEndTag)
            return true;
        if (unit == kDefectBankTag) {
            bank = e[2];
            continue;
        }
        if (bank < 0)
            continue; // no die yet
        if (!onEntry(bank, unit, e[2], e[3]))
            return false;
    }
    return true;
}

// Plane bitmap of a stored GID.
uint8_t Bitmap(const TableGeometry& geo, uint8_t gid) {
    // Only the low nibble of the stored GID selects the plane mask.
    return GidToPlaneMask(geo, gid & 0x0F);
}

} // namespace

// Pages that fail the signature or header check are skipped. Once the list is full, room stays
// false and no later channel is read.
int ParseEarlyBadTable(int port, std::span<const uint8_t> pages, std::span<BadBlockRec> list, _VectorInfo& vi,
                       uint16_t& badPlanes) {
    const TableGeometry& geo = vi.geo;
    PFT_LOG(vi, "[%d] Parse Early Bad Table\n", port + 1);
    int written = 0;
    bool room = true;
    for (int c = 0; c < geo.ucChannel && room; ++c) {
        std::span<const uint8_t> page = ChannelPage(pages, geo, c);
        if (page.empty() || !HasSignature(page.data(), *TableSignatureOf(kTableDefect)))
            continue;
        if (!EntryPageHeadersFit(page, kDefectPageTags, kTableSlots, c))
            continue;
        PFT_LOG(vi, "[%d] Process CH%d Def Tab\n", port + 1, c);
        room = WalkDefects(page, [&](int bank, uint16_t unit, uint8_t gid, uint8_t chByte) {
            const uint8_t bitmap = Bitmap(geo, gid);
            const BadBlockRec rec =
                MakeBadBlockRec(ChBankByte(chByte & 3, bank), static_cast<uint8_t>(bitmap | kBadFlagEarlier), unit);
            if (!BadListAppend(list, rec))
                return false;
            // Counts the clear bits of the bitmap. With 4 planes and bitmap 0b1010, planes 0 and 2
            // are bad, so 2 is added. Nothing is counted when the append failed.
            for (int p = 0; p < geo.ucPlanes; ++p)
                if ((bitmap & (1u << p)) == 0)
                    ++badPlanes;
            ++written;
            PFT_LOG(vi, "[%d] Early REC:%08X, bGid=0x%02X, wBlockUnit=0x%04X\n", port + 1, rec,
                    unsigned(bitmap | kBadFlagEarlier), unit);
            // DefVec is indexed by the page's channel c, while the record carries the channel
            // taken from the stored byte.
            vi.DefVec[c][bank].push_back({unit, bitmap, ChBankByte(chByte & 3, bank), {0, 0}});
            return true;
        });
        // written is not reset per channel, so this logs a running total.
        PFT_LOG(vi, "[%d] CH%d Toal Count=%d\n", port + 1, c, written);
    }
    // The third number: the list entries written by this parser.
    PFT_LOG(vi, "[%d] wTotalBBCount = %d , %d \n", port + 1, badPlanes, written);
    return written;
}

// Headers give a CE. LoadSuperDieUnit splits each stored unit into its value and a LUN 1 flag. For
// example, with ucBank 4, CE 2 in LUN 1 becomes bank 6.
int ParseDefectBadTable(int port, std::span<const uint8_t> pages, std::span<BadBlockRec> list, _VectorInfo& vi) {
    (void)port;
    const TableGeometry& geo = vi.geo;
    PFT_LOG(vi, "Parse Defect Bad Table\n");
    int written = 0;
    bool room = true;
    for (int c = 0; c < geo.ucChannel && room; ++c) {
        std::span<const uint8_t> page = ChannelPage(pages, geo, c);
        if (page.empty() || !HasSignature(page.data(), *TableSignatureOf(kTableDefect)))
            continue;
        // Headers carry the CE: it and its LUN 1 slot must fit the work record.
        if (!EntryPageHeadersFit(page, kDefectPageTags, geo.ucBank, c))
            continue;
        PFT_LOG(vi, "Process CH%d Def Tab\n", c);
        room = WalkDefects(page, [&](int ce, uint16_t unit, uint8_t gid, uint8_t chByte) {
            const SuperDieValue v = LoadSuperDieUnit(geo, unit);
            const int bank = v.lun1 ? ce + geo.ucBank : ce;
            const uint8_t bitmap = Bitmap(geo, gid);
            const BadBlockRec rec =
                MakeBadBlockRec(ChBankByte(chByte & 3, bank), static_cast<uint8_t>(bitmap | kBadFlagEarlier), v.value);
            if (!BadListAppend(list, rec))
                return false;
            ++written;
            if (v.lun1)
                PFT_LOG(vi, "(L1)Early REC:%08X, bGid=0x%02X, wBlockUnit=0x%04X\n", rec,
                        unsigned(bitmap | kBadFlagEarlier), v.value);
            else
                PFT_LOG(vi, "(L0)Early REC:%08X, bGid=0x%02X, wBlockUnit=0x%04X\n", rec,
                        unsigned(bitmap | kBadFlagEarlier), v.value);
            vi.DefVec[c][bank].push_back({v.value, bitmap, ChBankByte(chByte & 3, bank), {0, 0}});
            return true;
        });
        PFT_LOG(vi, "CH%d Toal Count=%d\n", c, written);
    }
    return written;
}

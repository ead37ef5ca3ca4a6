/*
 * Writes table pages one entry at a time into a zeroed page that carries the kind's signature. Any
 * write that would pass the page end sets a sticky overflow flag that GenOutcome reads at PageDone
 * to fail the generator. StoreSuperDie encodes a LUN-1 value and accepts it only when it decodes
 * back unchanged.
 */
#include "flashtables/table_page_writer.h"

#include <algorithm>

#include "tableformat/super_die_unit.h"
#include "zavuv/log.h"

TablePageWriter::TablePageWriter(std::vector<uint8_t>& page, uint32_t pageSize, int kind) : page_(page) {
    // Zeroing the whole page means every byte past the last entry reads as 0.
    page_.assign(pageSize, 0);
    // A page too small for the header is marked overflowed at once and gets no signature.
    if (page_.size() < kTableEntriesOffset) {
        overflow_ = true;
        return;
    }
    GetTableSignature(page_.data(), kind);
}

bool TablePageWriter::Fits(std::size_t n) {
    // Once set, overflow refuses every later write, so callers need to check only once, at
    // PageDone.
    if (overflow_ || pos_ + n > page_.size()) {
        overflow_ = true;
        return false;
    }
    return true;
}

void TablePageWriter::Pair(uint16_t first, uint16_t second) {
    if (!Fits(4))
        return;
    PutTagPair(page_.data() + pos_, first, second);
    pos_ += 4;
}

void TablePageWriter::Word(uint16_t value) {
    if (!Fits(2))
        return;
    StoreU16(page_.data() + pos_, value);
    pos_ += 2;
}

void TablePageWriter::Seek(std::size_t offset) {
    // Seek only moves forward: an offset behind pos_ leaves pos_ where it is.
    if (offset > page_.size())
        overflow_ = true;
    else
        pos_ = std::max(pos_, offset);
}

void TablePageWriter::StoreWordAt(std::size_t offset, uint16_t value) {
    // Writes in place without moving pos_; an offset past the page is skipped without setting
    // overflow.
    if (offset + 2 <= page_.size())
        StoreU16(page_.data() + offset, value);
}

void GenOutcome::TagValue(int channel, uint16_t value) {
    RefuseTables(vi_, {TableRefusal::TagValue, static_cast<uint8_t>(channel), 0, value});
    ok_ = false;
}

void GenOutcome::WrongDie(int channel, uint16_t value) {
    RefuseTables(vi_, {TableRefusal::WrongDie, static_cast<uint8_t>(channel), 0, value});
    ok_ = false;
}

void GenOutcome::PageDone(int channel, const TablePageWriter& w, bool reportOverflow) {
    if (!w.overflow())
        return;
    ok_ = false;
    // With reportOverflow false the generator still fails, but no refusal line is logged.
    if (reportOverflow)
        RefuseTables(vi_, {TableRefusal::PageOverSize, static_cast<uint8_t>(channel), static_cast<uint8_t>(kind_), 0});
}

bool StoreSuperDie(const TableGeometry& geo, uint16_t value, int slot, bool block, uint16_t& stored) {
    if (geo.ucBank == 0 || slot >= 2 * geo.ucBank)
        return false;
    // Slots from ucBank up to 2 x ucBank are the second die of a CE.
    const bool lun1 = slot >= geo.ucBank;
    // For example, wDieOffset 1000 with 4 planes raises block 50 of LUN 1 to 4050; anything above
    // 0xFFFF is refused before encoding.
    const uint32_t raised = uint32_t(value) + (lun1 ? uint32_t(geo.wDieOffset) * (block ? geo.ucPlanes : 1) : 0);
    if (raised > 0xFFFF)
        return false;
    stored = block ? StoreSuperDieBlock(geo, value, lun1) : StoreSuperDieUnit(geo, value, lun1);
    // The firmware counts only values above the die's unit count (its block count for blocks)
    // as LUN 1: a LUN 1 value at or below it would be read as a unit of LUN 0.
    const uint32_t dieCount = uint32_t(geo.TotalUnits()) * (block ? geo.ucPlanes : 1u);
    if (lun1 && stored <= dieCount)
        return false;
    const SuperDieValue back = block ? LoadSuperDieBlock(geo, stored) : LoadSuperDieUnit(geo, stored);
    return back.lun1 == lun1 && back.value == value;
}

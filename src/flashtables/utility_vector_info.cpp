/*
 * Fills and checks the cross-check's work record. The firmware's bad lists and the stored defect
 * pages add defect records per channel and die slot, and BuildSbuFromDefect turns those into one
 * super-block entry per unit. The remap and virtual-remap walks then overwrite plane states of
 * those entries, and RecountSbuBad refreshes their bad counts. The early page fills the early
 * list, which the two checks compare with the bad counts and with the remap page's spares. Order
 * matters: a state write to a unit with no super-block entry is dropped, and the remap walk reads
 * the defect records.
 */
#include "flashtables/utility_vector_info.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "tableformat/table_pages.h"
#include "zavuv/log.h"

namespace {

// Layout of the firmware's bad list: a 4-byte count header, then 12-byte records with the unit at
// offset 0, the cause's low byte at 2 and the mask at 4.
constexpr std::size_t kFwBadHeaderBytes = 4;
constexpr std::size_t kFwBadRecordBytes = 12;
// Bounds of DefVec's [4][16] arrays and of a super-block entry's plane index; CellInRange keeps
// every index below them.
constexpr int kMaxBanks = 16;
constexpr int kMaxPlanes = 4;

// Values from a page or a mask that fall outside these bounds are dropped by the callers rather
// than used as indexes.
bool CellInRange(int channel, int bank, int plane) {
    return channel >= 0 && channel < 4 && bank >= 0 && bank < kMaxBanks && plane >= 0 && plane < kMaxPlanes;
}

// These are the plane states RecountSbuBad counts. Per the walks' header notes, 5 and 6 are the
// states given to replacement cells, while 2, 4 and 10 are not counted.
bool IsBadCode(uint8_t code) {
    return code == 0 || code == 5 || code == 6 || code == 7;
}

// memcpy reads the eight bytes at any alignment, in host byte order.
uint64_t LoadU64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Calls entry(first, second) for every 4-byte entry after the signature up to the end tag or
// the page end.
template <class Entry> void WalkPairs(std::span<const uint8_t> page, uint16_t endTag, Entry entry) {
    // A trailing fragment shorter than 4 bytes is ignored, so a page with no end tag stops at its
    // last whole entry. The third argument is the first byte of the second word, which defect
    // pages use for the bank and the plane group.
    for (std::size_t at = kTableEntriesOffset; at + 4 <= page.size(); at += 4) {
        const uint16_t first = LoadU16(page.data() + at);
        if (first == endTag)
            return;
        entry(first, LoadU16(page.data() + at + 2), page[at + 2]);
    }
}

// Calls entry(bank, plane, DB, GB) for every remap and spare entry of a remap page; the bank,
// die and plane headers set the position.
template <class Entry> void WalkRemapEntries(std::span<const uint8_t> page, Entry entry) {
    // Entries before any header are taken as bank 0, plane 0. The plane value is not bounded here;
    // each caller checks it.
    int bank = 0, plane = 0;
    WalkPairs(page, kRemapEndTag, [&](uint16_t db, uint16_t gb, uint8_t) {
        if (db == kRemapBankTag)
            bank = gb & 0xFF;
        else if (db == kRemapPlaneTag)
            plane = gb;
        else if (db != kRemapDieTag)
            entry(bank, plane, db, gb);
    });
}

// These marker values in the DB slot stand for no block, and the walks skip them.
bool IsSkippedDb(uint16_t db) {
    return db == kSpareDefectBlock || db == kSkippedDefectBlock || db == kBadGoodBlock;
}

} // namespace

void AddUtilDefect(_UtilityVectorInfo& u, int channel, int bank, uint16_t unit, uint8_t bitmap) {
    if (!CellInRange(channel, bank, 0))
        return;
    // The channel goes into the top two bits and the bank into the low six, so channel 3, bank 5
    // gives 0xC5. Set bitmap bits are good planes and clear bits are bad ones, so a bitmap of 0
    // means every plane is bad.
    DozDefRecord r{};
    r.wBlockUnit = unit;
    r.bGid = bitmap;
    r.bChBank = static_cast<uint8_t>(channel << 6 | bank);
    u.DefVec[channel][bank].push_back(r);
}

// The linear search keeps the list free of duplicates, in first-insertion order; its cost grows
// with the list.
void AddEarlyUnit(_UtilityVectorInfo& u, uint16_t unit) {
    if (!InEarlyList(u, unit))
        u.EarlyList.push_back(unit);
}

bool InEarlyList(const _UtilityVectorInfo& u, uint16_t unit) {
    return std::find(u.EarlyList.begin(), u.EarlyList.end(), unit) != u.EarlyList.end();
}

int IsUtilDefectPlaneBad(const _UtilityVectorInfo& u, int channel, int bank, int plane, uint16_t unit) {
    if (!CellInRange(channel, bank, plane))
        return 0;
    // Any record of the unit with the plane's bit clear counts, even if another record of the same
    // unit has that bit set.
    for (const DozDefRecord& r : u.DefVec[channel][bank])
        if (r.wBlockUnit == unit && (r.bGid & (1u << plane)) == 0)
            return 1;
    return 0;
}

void BuildSbuFromDefect(_UtilityVectorInfo& u) {
    // One pass over the records, gathered by unit; units are appended in ascending order.
    const int channels = std::min<int>(u.geo.ucChannel, 4);
    const int banks = std::min<int>(u.geo.banks, kMaxBanks);
    const int planes = std::min<int>(u.geo.ucPlanes, kMaxPlanes);
    const uint16_t units = u.geo.Units();
    std::map<uint16_t, SuperBlockBadInfo> byUnit;
    for (int c = 0; c < channels; ++c)
        for (int b = 0; b < banks; ++b)
            for (const DozDefRecord& r : u.DefVec[c][b]) {
                // Units at or above geo.Units() (wBlocks / planes) get no entry, so later state
                // writes to them are dropped.
                if (r.wBlockUnit >= units)
                    continue;
                auto [it, added] = byUnit.try_emplace(r.wBlockUnit);
                SuperBlockBadInfo& info = it->second;
                // A new entry starts with every cell good, including cells beyond the geometry's
                // channels, banks and planes.
                if (added) {
                    std::memset(&info, 0, sizeof info);
                    std::memset(info.bState, kPlaneGood, sizeof info.bState);
                    info.wBlockUnit = r.wBlockUnit;
                }
                for (int p = 0; p < planes; ++p)
                    if ((r.bGid & (1u << p)) == 0) {
                        info.bState[c][b][p] = kPlaneBad;
                        // Each clear bit counts once per record, so two records of the same cell
                        // count it twice until RecountSbuBad recounts.
                        ++info.wBadCount;
                    }
            }
    // These are appended to whatever SBUInfo already holds; ClearUtilityVectors empties it first
    // when the entries are rebuilt.
    for (const auto& [unit, info] : byUnit)
        u.SBUInfo.push_back(info);
}

void SortSbuByUnit(_UtilityVectorInfo& u) {
    // The sort is stable, so entries with equal units keep their relative order.
    std::stable_sort(u.SBUInfo.begin(), u.SBUInfo.end(), [](const SuperBlockBadInfo& a, const SuperBlockBadInfo& b) {
        return a.wBlockUnit < b.wBlockUnit;
    });
}

void SetSbuState(_UtilityVectorInfo& u, int channel, int bank, int plane, uint16_t unit, uint8_t value) {
    if (!CellInRange(channel, bank, plane))
        return;
    // Only the first entry of the unit is changed; a unit with no entry is ignored.
    for (SuperBlockBadInfo& info : u.SBUInfo)
        if (info.wBlockUnit == unit) {
            info.bState[channel][bank][plane] = value;
            return;
        }
}

void RecountSbuBad(_UtilityVectorInfo& u) {
    const int channels = std::min<int>(u.geo.ucChannel, 4);
    const int banks = std::min<int>(u.geo.banks, kMaxBanks);
    const int planes = std::min<int>(u.geo.ucPlanes, kMaxPlanes);
    // Only cells inside the geometry are counted, and the result replaces the count
    // BuildSbuFromDefect left.
    for (SuperBlockBadInfo& info : u.SBUInfo) {
        uint16_t count = 0;
        for (int c = 0; c < channels; ++c)
            for (int b = 0; b < banks; ++b)
                for (int p = 0; p < planes; ++p)
                    if (IsBadCode(info.bState[c][b][p]))
                        ++count;
        info.wBadCount = count;
    }
}

void ClearUtilityVectors(_UtilityVectorInfo& u) {
    // The early list and the geometry are kept.
    for (auto& row : u.DefVec)
        for (auto& v : row)
            v.clear();
    u.SBUInfo.clear();
}

std::vector<FwBadRecord> ReadFwBadList(std::span<const uint8_t> list, uint16_t* statedCount) {
    std::vector<FwBadRecord> out;
    if (statedCount)
        *statedCount = 0;
    if (list.size() < kFwBadHeaderBytes)
        return out;
    const uint16_t n = LoadU16(list.data());
    if (statedCount)
        *statedCount = n;
    // Example: a full 32768-byte list holds (32768 - 4) / 12 = 2730 records, so a stated count of
    // 3000 yields 2730 records. A list shorter than the header yields none, with a count of 0.
    const std::size_t held = (list.size() - kFwBadHeaderBytes) / kFwBadRecordBytes;
    const std::size_t take = std::min<std::size_t>(n, held);
    out.reserve(take);
    for (std::size_t k = 0; k < take; ++k) {
        const uint8_t* r = list.data() + kFwBadHeaderBytes + k * kFwBadRecordBytes;
        out.push_back({LoadU16(r), r[2], LoadU64(r + 4)});
    }
    return out;
}

void CountFwBadCause(FwBadCounts& counts, uint8_t cause) {
    switch (cause) {
    case 6:
        ++counts.EF;
        break;
    case 5:
    case 7:
        ++counts.PF;
        break;
    case 4:
    case 8:
        ++counts.UNC;
        break;
    case 3:
        ++counts.ECC;
        break;
    // Any other cause, such as 0 or 9, is counted nowhere.
    default:
        break;
    }
}

void AddFwBadDie(_UtilityVectorInfo& u, int bank, const std::vector<FwBadRecord>& records, FwBadCounts& counts,
                 bool entryLines) {
    constexpr uint16_t kUnitLimit = 4096;
    const int channels = std::min<int>(u.geo.ucChannel, 4);
    for (std::size_t k = 0; k < records.size(); ++k) {
        const FwBadRecord& rec = records[k];
        if (entryLines)
            LogPrint("(%02zu)U#%04X\n", k, rec.unit);
        // A unit equal to the limit is still taken; only larger units are skipped, after their log
        // line.
        if (rec.unit > kUnitLimit)
            continue;
        for (int c = 0; c < channels; ++c) {
            // Example: with 4 channels, channel 1 of die slot 2 is bit 9. Bits 64 and above,
            // reached from slot 16 with 4 channels, are skipped rather than shifted out of range.
            const int bit = c + channels * bank;
            if (bit >= 64 || ((rec.mask >> bit) & 1u) == 0)
                continue;
            // Bitmap 0 marks every plane of the unit bad, and the cause is counted once for each
            // channel added.
            AddUtilDefect(u, c, bank, rec.unit, 0);
            CountFwBadCause(counts, rec.cause);
        }
    }
}

void WalkUtilDefectPage(_UtilityVectorInfo& u, int channel, std::span<const uint8_t> page) {
    int bank = 0;
    const uint8_t planes = u.geo.ucPlanes;
    WalkPairs(page, kDefectEndTag, [&](uint16_t first, uint16_t /*second*/, uint8_t byte2) {
        if (first == kDefectBankTag) {
            // The bank header's bank comes from the first byte of its second word.
            bank = byte2;
            return;
        }
        uint8_t bitmap;
        // With 2 planes the low nibble names the good plane: 0 gives bitmap 1 (plane 1 bad), 1
        // gives bitmap 2 (plane 0 bad), and any other value gives 0 (both bad). With 4 planes the
        // byte is the bitmap itself, and any other plane count adds nothing.
        if (planes == 2) {
            const uint8_t gid = byte2 & 0x0F;
            bitmap = gid == 0 ? 1 : gid == 1 ? 2 : 0;
        } else if (planes == 4) {
            bitmap = byte2;
        } else {
            return;
        }
        if (bank < kMaxBanks)
            AddUtilDefect(u, channel, bank, first, bitmap);
    });
}

void WalkUtilRemapPage(_UtilityVectorInfo& u, int channel, std::span<const uint8_t> page) {
    // SetSbuState changes only the units BuildSbuFromDefect already entered, and the DB state
    // depends on DefVec, so the defect records must be loaded first.
    WalkRemapEntries(page, [&](int bank, int plane, uint16_t db, uint16_t gb) {
        if (IsSkippedDb(db) || !CellInRange(channel, bank, plane))
            return;
        SetSbuState(u, channel, bank, plane, db,
                    IsUtilDefectPlaneBad(u, channel, bank, plane, db) ? kPlaneRemapped : 10);
        // The GB write follows the DB write, so an entry that names the same unit for both leaves
        // the donor state.
        SetSbuState(u, channel, bank, plane, gb, kPlaneDonor);
    });
}

void WalkUtilVirtRemapPage(_UtilityVectorInfo& u, int channel, std::span<const uint8_t> page) {
    int bank = 0;
    // Virtual-remap values pack the unit and plane as unit x planes + plane, and the floor of 1
    // avoids dividing by zero. Example: with 4 planes, 0x0013 is unit 4, plane 3.
    const int planes = std::max<int>(1, u.geo.ucPlanes);
    WalkPairs(page, kVirtRemapEndTag, [&](uint16_t db, uint16_t gb, uint8_t) {
        if (db == kVirtRemapBankTag) {
            bank = gb & 0xFF;
            return;
        }
        if (IsSkippedDb(db) || bank >= kMaxBanks)
            return;
        SetSbuState(u, channel, bank, db % planes, static_cast<uint16_t>(db / planes), kPlaneVirtRemapped);
        SetSbuState(u, channel, bank, gb % planes, static_cast<uint16_t>(gb / planes), kPlaneVirtDonor);
    });
}

void WalkUtilEarlyPage(_UtilityVectorInfo& u, std::span<const uint8_t> page) {
    // A word whose high byte is 0xFE ends the list and one with 0xFB is skipped; every other word
    // is taken as a unit.
    for (std::size_t at = kTableEntriesOffset; at + 2 <= page.size(); at += 2) {
        const uint16_t w = LoadU16(page.data() + at);
        if ((w >> 8) == 0xFE)
            return;
        if ((w >> 8) == 0xFB)
            continue;
        AddEarlyUnit(u, w);
    }
}

bool CheckUtilEarlySync(const _UtilityVectorInfo& u, uint16_t threshold, bool quiet) {
    bool pass = true;
    for (const SuperBlockBadInfo& info : u.SBUInfo) {
        // Units with a count at or below the threshold pass. Each missing unit is logged and the
        // loop continues, so every failure is reported.
        if (info.wBadCount <= threshold || InEarlyList(u, info.wBlockUnit))
            continue;
        if (!quiet)
            LogPrint("Early Bad Not Sync!!(BU:%04X)\n", info.wBlockUnit);
        pass = false;
    }
    return pass;
}

bool CheckUtilReservedBlocks(const _UtilityVectorInfo& u, int channel, std::span<const uint8_t> page) {
    bool pass = true;
    const uint16_t units = u.geo.Units();
    WalkRemapEntries(page, [&](int bank, int plane, uint16_t db, uint16_t gb) {
        // Only spare entries whose GB is a real block are checked, and each failing spare is
        // logged while the walk goes on to the end.
        if (db != kSpareDefectBlock || gb == kSpareDefectBlock)
            return;
        // Spares on extended block units lie outside what the early table lists.
        if (gb >= units || InEarlyList(u, gb))
            return;
        LogPrint("C:%d B:%d P:%X BU:%04X is not in early tbl\n", channel, bank, plane, gb);
        pass = false;
    });
    return pass;
}

// Later-bad blocks: those the parsed remap vectors reveal, and the stored later-bad pages
// the drive's firmware kept, each translated to the physical block and merged into the list.
#include <algorithm>
#include <cstring>

#include "flashtables/sbu_info.h"
#include "flashtables/table_log.h"
#include "flashtables/table_lookup.h"
#include "flashtables/table_page_walk.h"
#include "flashtables/table_parsers.h"
#include "tableformat/super_die_unit.h"

namespace {

// The byte holds every plane bit except the bad plane's, plus the later-bad flag; if the mask were
// 0x0F, plane 1 would give 0x0D with the flag set.
uint8_t LaterBadPlaneByte(const TableGeometry& geo, int plane) {
    return static_cast<uint8_t>((AllPlanesMask(geo) & ~(1u << plane)) | kBadFlagLaterBad);
}

// The records of a later-bad page that fit in it, or none when the page is not one.
std::size_t LaterBadRecords(std::span<const uint8_t> page) {
    if (page.empty() || !HasSignature(page.data(), kLaterBadSignature))
        return 0;
    // The count stored at byte 16 is capped at the records that fit after the header: a count of
    // 300 where 100 fit yields 100.
    const std::size_t fit = (page.size() - sizeof(LaterBadHeader)) / sizeof(LaterBadRecord);
    return std::min<std::size_t>(LoadU16(page.data() + 16), fit);
}

LaterBadRecord RecordAt(std::span<const uint8_t> page, std::size_t i) {
    LaterBadRecord r;
    // The copy reads the record without depending on the alignment of the page buffer.
    std::memcpy(&r, page.data() + sizeof(LaterBadHeader) + i * sizeof(LaterBadRecord), sizeof r);
    return r;
}

// True when every counted record names a bank below bankLimit and a plane below 4.
bool LaterBadRecordsFit(std::span<const uint8_t> page, std::size_t n, int bankLimit, int channel) {
    // A single out-of-range record rejects the whole page, so none of its records are merged.
    for (std::size_t i = 0; i < n; ++i) {
        const LaterBadRecord r = RecordAt(page, i);
        if ((r.bChBank & 0x3F) >= bankLimit || r.bPlane >= kTablePlanes) {
            LogPrint("######### - Later bad page of CH%d rejected: bank %d plane %d out of range\n", channel,
                     r.bChBank & 0x3F, r.bPlane);
            return false;
        }
    }
    return true;
}

// Only a merge result of 1 counts as appended; any other result adds nothing.
int Appended(int mergeResult) {
    return mergeResult == 1 ? 1 : 0;
}

// The physical block of a later-bad record: the remap's GB when the unit was remapped, else
// the virtual remap's GB (when looked up), else the unit as stored.
void TranslateLaterBad(int channel, int bank, bool virtualLookup, uint16_t& unit, int& plane, const _VectorInfo& vi) {
    const int planes = vi.geo.ucPlanes;
    const uint16_t g = FindRemapGB(channel, bank, plane, unit, vi);
    const uint16_t v =
        virtualLookup ? FindVirtRemapGB(channel, bank, static_cast<uint16_t>(unit * planes + plane), vi) : 0;
    if (g != 0) {
        unit = g;
    } else if (v != 0) {
        unit = static_cast<uint16_t>(v / planes);
        plane = v % planes;
    }
}

} // namespace

// Remap records are scanned per plane, then, only with partial good off, virtual remap records. A
// record whose DB is kBadGoodBlock means its GB went bad, and that GB is always listed. Any other
// DB is listed unless its plane is already marked bad, or, for virtual records, unless that unit
// was already remapped in that plane. The return value counts only the records newly appended.
int ParseLaterBadInRemapTable(int port, _VectorInfo& vi, std::span<BadBlockRec> list) {
    const TableGeometry& geo = vi.geo;
    const int banks = geo.Banks();
    PFT_LOG(vi, "[%d] Later Bad in remap table\n", port + 1);
    int appended = 0;
    for (int c = 0; c < geo.ucChannel; ++c)
        for (int b = 0; b < banks; ++b) {
            if (!geo.Present(c, b))
                continue;
            for (int p = 0; p < geo.ucPlanes; ++p)
                for (const RmpRecord& r : vi.RmpVec[c][b][p]) {
                    const bool gbWentBad = r.wDefectBlock == kBadGoodBlock;
                    if (!gbWentBad && IsDefectPlaneBad(c, b, p, r.wDefectBlock, vi))
                        continue;
                    const uint16_t unit = gbWentBad ? r.wGoodBlock : r.wDefectBlock;
                    const BadBlockRec rec = MakeBadBlockRec(ChBankByte(c, b), LaterBadPlaneByte(geo, p), unit);
                    appended += Appended(MergeBadBlockRec(list, rec));
                    if (gbWentBad)
                        PFT_LOG(vi, "[%d] 1.  RMP LB C:%d B:%d P:%d BU:0x%04X | Entry:0x%08X\n", port + 1, c, b, p,
                                unit, rec);
                    else
                        PFT_LOG(vi, "[%d] 2.  RMP LB C:%d B:%d P:%d BU:0x%04X | Entry:0x%08X\n", port + 1, c, b, p,
                                unit, rec);
                }
        }
    if (vi.set.bEnPartialGood)
        return appended;
    for (int c = 0; c < geo.ucChannel; ++c)
        for (int b = 0; b < banks; ++b) {
            if (!geo.Present(c, b))
                continue;
            for (const RmpRecord& r : vi.VRmpVec[c][b]) {
                const bool gbWentBad = r.wDefectBlock == kBadGoodBlock;
                const uint16_t block = gbWentBad ? r.wGoodBlock : r.wDefectBlock;
                // The virtual block holds unit * planes + plane, so with 4 planes 0x2B gives unit
                // 0x0A on plane 3.
                const auto unit = static_cast<uint16_t>(block / geo.ucPlanes);
                const int plane = block % geo.ucPlanes;
                if (!gbWentBad && (IsDefectPlaneBad(c, b, plane, unit, vi) || FindRemapDB(c, b, plane, unit, vi)))
                    continue;
                const BadBlockRec rec = MakeBadBlockRec(ChBankByte(c, b), LaterBadPlaneByte(geo, plane), unit);
                appended += Appended(MergeBadBlockRec(list, rec));
                if (gbWentBad)
                    PFT_LOG(vi, "[%d] 1. VRMP LB C:%d B:%d P:%d BU:0x%04X | Entry:0x%08X\n", port + 1, c, b, plane,
                            unit, rec);
                else
                    PFT_LOG(vi, "[%d] 2. VRMP LB C:%d B:%d P:%d BU:0x%04X | Entry:0x%08X\n", port + 1, c, b, plane,
                            unit, rec);
            }
        }
    return appended;
}

// Channel pages without the later-bad signature are skipped, and a page with any bank at or above
// kTableSlots or plane at or above kTablePlanes is skipped whole. Each record is translated to its
// physical block (the virtual lookup only with partial good off) and merged under the record's
// original channel and bank byte.
int ParseLaterBadTable(int port, std::span<const uint8_t> pages, std::span<BadBlockRec> list, _VectorInfo& vi) {
    const TableGeometry& geo = vi.geo;
    PFT_LOG(vi, "[%d] Parse Later Bad Table\n", port + 1);
    int appended = 0;
    for (int c = 0; c < geo.ucChannel; ++c) {
        std::span<const uint8_t> page = ChannelPage(pages, geo, c);
        if (page.empty() || !HasSignature(page.data(), kLaterBadSignature))
            continue;
        const std::size_t n = LaterBadRecords(page);
        PFT_LOG(vi, "[%d] Page:%d CNT=%d\n", port + 1, c, LoadU16(page.data() + 16));
        if (!LaterBadRecordsFit(page, n, kTableSlots, c))
            continue;
        for (std::size_t i = 0; i < n; ++i) {
            const LaterBadRecord r = RecordAt(page, i);
            // Channel and bank come from the record's own byte (top two bits and low six bits),
            // not from the page index c.
            const int channel = r.bChBank >> 6;
            const int bank = r.bChBank & 0x3F;
            uint16_t unit = r.wBlockUnit;
            int plane = r.bPlane;
            PFT_LOG(vi, "[%d] ORI LAT C:%d B:%d BU:%04X PG:%X PL:%X\n", port + 1, channel, bank, unit, r.wPage, plane);
            TranslateLaterBad(channel, bank, vi.set.bEnPartialGood == 0, unit, plane, vi);
            const BadBlockRec rec = MakeBadBlockRec(r.bChBank, LaterBadPlaneByte(geo, plane), unit);
            appended += Appended(MergeBadBlockRec(list, rec));
            PFT_LOG(vi, "[%d] FIN LAT C:%d B:%d BU:%04X PG:%X PL:%X REC:%08X\n", port + 1, channel, bank, unit, r.wPage,
                    plane, rec);
        }
    }
    return appended;
}

// The bank byte holds a CE, and LoadSuperDieUnit tells whether the unit lies on LUN 1; if so the
// work bank is the CE plus ucBank, so CE 1 on LUN 1 with ucBank 4 becomes bank 5. The virtual
// lookup is always done here.
int ParseLaterBadTableSuperDie(std::span<const uint8_t> pages, std::span<BadBlockRec> list, _VectorInfo& vi) {
    const TableGeometry& geo = vi.geo;
    PFT_LOG(vi, "Parse Later Bad Table\n");
    int appended = 0;
    for (int c = 0; c < geo.ucChannel; ++c) {
        std::span<const uint8_t> page = ChannelPage(pages, geo, c);
        if (page.empty() || !HasSignature(page.data(), kLaterBadSignature))
            continue;
        const std::size_t n = LaterBadRecords(page);
        PFT_LOG(vi, "Page:%d CNT=%d\n", c, LoadU16(page.data() + 16));
        // The bank byte carries a CE here: it and its LUN 1 slot must fit the work record.
        if (n == 0 || !LaterBadRecordsFit(page, n, geo.ucBank, c))
            continue;
        for (std::size_t i = 0; i < n; ++i) {
            const LaterBadRecord r = RecordAt(page, i);
            const int channel = r.bChBank >> 6;
            const SuperDieValue sd = LoadSuperDieUnit(geo, r.wBlockUnit);
            const int bank = (r.bChBank & 0x3F) + (sd.lun1 ? geo.ucBank : 0);
            uint16_t unit = sd.value;
            int plane = r.bPlane;
            PFT_LOG(vi, "ORI LAT C:%d B:%d BU:%04X PG:%X PL:%X\n", channel, r.bChBank & 0x3F, r.wBlockUnit, r.wPage,
                    plane);
            TranslateLaterBad(channel, bank, true, unit, plane, vi);
            // The record keeps the channel bits and takes the work bank in place of the CE.
            const auto chBank = static_cast<uint8_t>((r.bChBank & 0xC0) | bank);
            const BadBlockRec rec = MakeBadBlockRec(chBank, LaterBadPlaneByte(geo, plane), unit);
            appended += Appended(MergeBadBlockRec(list, rec));
            PFT_LOG(vi, "FIN LAT C:%d B:%d BU:%04X PG:%X PL:%X REC:%08X\n", channel, bank, unit, r.wPage, plane, rec);
        }
    }
    return appended;
}

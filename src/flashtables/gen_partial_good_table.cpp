// Partial-good pages: the SBUs that are only partly bad, with a bitmap of their bad blocks
// by physical position, as many records per page as fit with their bitmaps.
#include <cinttypes>
#include <cstring>

#include "flashtables/table_generators.h"
#include "flashtables/table_page_writer.h"

namespace {

constexpr int kNoRecordIndex = 4096;

uint16_t FirstPartialUnit(int planes) {
    return planes == 4 ? 1 : planes == 2 ? 2 : 4;
}

bool IsPartialRecord(const SuperBlockBadInfo& e, const _VectorInfo& vi) {
    return e.wBlockUnit >= FirstPartialUnit(vi.geo.ucPlanes) && e.wBadCount > 0 &&
           e.wBadCount < uint32_t(vi.set.bLunNumCount) * vi.geo.ucPlanes;
}

// The bad blocks of the unit as bits of its map; false (channel and LUN out) when a bad block
// sits on a LUN that the 256-bit map has no bits for: a record that marked none of them would
// tell the firmware the unit has a bad block and not where.
bool BuildBitmap(const SuperBlockBadInfo& e, const TableGeometry& geo, uint64_t (&map)[4], int& channel, int& lun) {
    std::memset(map, 0, sizeof map);
    for (int c = 0; c < geo.ucChannel; ++c)
        for (int b = 0; b < geo.Banks(); ++b) {
            if (!geo.Present(c, b))
                continue;
            for (int p = 0; p < geo.ucPlanes; ++p) {
                if (!IsBadPlaneState(e.bState[c][b][p]))
                    continue;
                const int bit = PartialGoodBit(geo.dieMap[c + 4 * b], p);
                if (bit >= 256) {
                    channel = c;
                    lun = (geo.dieMap[c + 4 * b] >> 5) & 3;
                    return false;
                }
                map[bit / 64] |= uint64_t(1) << (bit % 64);
            }
        }
    return true;
}

} // namespace

int PartialGoodRecordsPerPage(uint32_t pageSize) {
    for (int n = int(kPartialGoodMaxRecords); n > 0; --n)
        if (PartialGoodBitmapOffset(n) + std::size_t(n) * kPartialGoodBitmapSize <= pageSize)
            return n;
    return 0;
}

int GenPartialGoodTable(int port, _VectorInfo& vi, TableWorkPages& pages) {
    PFT_LOG(vi, "\n===[%d] Gen Partial Good Table===\n", port);
    const uint32_t pageSize = vi.geo.PageSize();
    std::vector<uint8_t>& buf = pages[kWorkPartialGood];
    buf.assign(std::size_t(pageSize) * kPartialGoodPages, 0);
    if (vi.set.bEnPartialGood == 0)
        return 1;

    int n = 0;
    for (const SuperBlockBadInfo& e : vi.SBUInfo)
        n += IsPartialRecord(e, vi) ? 1 : 0;
    const int perPage = PartialGoodRecordsPerPage(pageSize);
    if (n > perPage * kPartialGoodPages) {
        // Records beyond the four pages would leave those SBUs without a record.
        RefuseTables(vi, {TableRefusal::PageOverSize, 0, kTablePartialGood, 0});
        return 0;
    }
    const int pageCount = perPage ? n / perPage + 1 : 1;
    const int lastCount = perPage ? n % perPage : 0;
    LogPrint("Total Need Partial Page Count = %d, Left Record Count=%d\n", pageCount, lastCount);

    for (int i = 0; i < kPartialGoodPages; ++i) {
        uint8_t* page = buf.data() + std::size_t(i) * pageSize;
        const int count = i < pageCount ? (i == pageCount - 1 ? lastCount : perPage) : 0;
        const int first = count ? i * perPage : kNoRecordIndex;
        const int last = count ? i * perPage + count - 1 : kNoRecordIndex;
        PFT_LOG(vi, "====================Partial Good Tbl =====================\n");
        if (pageSize < sizeof(PartialGoodHeader))
            continue; // no record fits: n is 0 here
        GetTableSignature(page, kTablePartialGood);
        StoreU16(page + offsetof(PartialGoodHeader, wCount), static_cast<uint16_t>(count));
        const std::size_t bitmapOffset = PartialGoodBitmapOffset(std::size_t(count));
        LogPrint("Total Partial Good Record = %d, wBitmapOffset=%d wStartIdx=%d wEndIdx=%d\n", count, int(bitmapOffset),
                 first, last);
        if (count == 0)
            continue;
        int index = 0;
        for (const SuperBlockBadInfo& e : vi.SBUInfo) {
            if (!IsPartialRecord(e, vi))
                continue;
            const int j = index++ - first;
            if (j < 0 || j >= count)
                continue;
            StoreU16(page + sizeof(PartialGoodHeader) + 4 * std::size_t(j), e.wBlockUnit);
            StoreU16(page + sizeof(PartialGoodHeader) + 4 * std::size_t(j) + 2, e.wBadCount);
            uint64_t map[4];
            int channel = 0, lun = 0;
            if (!BuildBitmap(e, vi.geo, map, channel, lun)) {
                RefuseTables(vi, {TableRefusal::PartialGoodLun, static_cast<uint8_t>(channel), 0, uint32_t(lun)});
                return 0;
            }
            std::memcpy(page + bitmapOffset + kPartialGoodBitmapSize * std::size_t(j), map, sizeof map);
            PFT_LOG(vi, "[%03d] U#%04X(%3d) = 0x%016" PRIX64 " 0x%016" PRIX64 " 0x%016" PRIX64 " 0x%016" PRIX64 "\n", j,
                    e.wBlockUnit, e.wBadCount, map[0], map[1], map[2], map[3]);
        }
    }
    PFT_LOG(vi, "\n===[%d] END Gen Partial Good Table===\n", port);
    return 1;
}

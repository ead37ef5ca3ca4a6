// System pages: the clean block units of the normal area and the HSPD bound; every channel
// carries the same list.
#include <vector>

#include "flashtables/table_generators.h"
#include "flashtables/table_page_writer.h"

// Units below NormalUnits with any bad count are marked first, then each channel page lists the
// unmarked ones in ascending order between the start and end words. The HSPD bound is stored only
// after every page is written, and only into pages large enough to hold the header.
int GenSystemTable(int port, _VectorInfo& vi, TableWorkPages& pages, uint16_t hspdBound) {
    PFT_LOG(vi, "\n===[%d] Gen System Table===\n", port);
    const TableGeometry& geo = vi.geo;
    const uint16_t normal = geo.NormalUnits();
    std::vector<bool> bad(normal, false);
    for (const SuperBlockBadInfo& e : vi.SBUInfo)
        if (e.wBadCount > 0 && e.wBlockUnit < normal)
            bad[e.wBlockUnit] = true;
    GenOutcome out(vi, kTableSystem);
    for (int c = 0; c < geo.ucChannel; ++c) {
        TablePageWriter w(pages[kWorkSystem + c], geo.PageSize(), kTableSystem);
        w.Seek(offsetof(SystemPageHeader, wListStart));
        w.Word(kSystemListStart);
        // The list starts at 4 / ucPlanes: 1 with 4 planes, 2 with 2 and 4 with 1.
        for (uint32_t u = 4u / geo.ucPlanes; u < normal; ++u) {
            if (bad[u])
                continue;
            // A unit equal to the end word would end the list early, so it is reported and left
            // out.
            if (u == kSystemListEnd) {
                out.TagValue(c, static_cast<uint16_t>(u));
                continue;
            }
            w.Word(static_cast<uint16_t>(u));
        }
        w.Word(kSystemListEnd);
        out.PageDone(c, w);
    }
    for (int c = 0; c < geo.ucChannel; ++c) {
        std::vector<uint8_t>& page = pages[kWorkSystem + c];
        if (page.size() >= sizeof(SystemPageHeader))
            StoreU16(page.data() + offsetof(SystemPageHeader, wHSPDBound), hspdBound);
    }
    return out.Result();
}

/*
 * Finds a channel's page inside a buffer of consecutive pages and checks the bank and plane
 * headers of a 4-byte-entry page before any of it is parsed.
 */
#include "flashtables/table_page_walk.h"

#include "zavuv/log.h"

std::span<const uint8_t> ChannelPage(std::span<const uint8_t> pages, const TableGeometry& geo, int c) {
    const std::size_t size = geo.PageSize();
    // Pages sit back to back, so channel 3 with 16384-byte pages needs a 65536-byte buffer.
    if (size < 32 || (std::size_t(c) + 1) * size > pages.size())
        return {};
    return pages.subspan(std::size_t(c) * size, size);
}

bool EntryPageHeadersFit(std::span<const uint8_t> page, const EntryPageTags& tags, int bankLimit, int channel) {
    // A page with no end tag passes once every whole entry has been checked; a trailing part
    // shorter than 4 bytes is never read.
    for (std::size_t off = kTableEntriesOffset; off + 4 <= page.size(); off += 4) {
        const uint8_t* e = page.data() + off;
        const uint16_t tag = LoadU16(e);
        if (tag == tags.end)
            return true;
        if (tag == tags.bank && HeaderBank(e, tags) >= bankLimit) {
            LogPrint("######### - Table page of CH%d rejected: bank %d out of range\n", channel, HeaderBank(e, tags));
            return false;
        }
        // The plane header is checked only for page kinds whose tags name one.
        if (tags.plane != 0 && tag == tags.plane && (LoadU16(e + 2) & 0xFF) >= kTablePlanes) {
            LogPrint("######### - Table page of CH%d rejected: plane %d out of range\n", channel,
                     LoadU16(e + 2) & 0xFF);
            return false;
        }
    }
    return true;
}

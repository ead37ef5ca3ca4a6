#pragma once
// Shared pieces of the table parsers: the page of a channel inside a page buffer, and the
// check that runs over a page before anything of it is taken.
#include <cstdint>
#include <span>

#include "tableformat/table_pages.h"
#include "tableformat/vector_info.h"

// Channel c's page, or an empty span when it is not wholly inside the buffer (or a page is
// too small to hold a table header).
std::span<const uint8_t> ChannelPage(std::span<const uint8_t> pages, const TableGeometry& geo, int c);

// The tags of one kind of 4-byte-entry page (defect, remap, virtual remap).
struct EntryPageTags {
    uint16_t end;
    uint16_t bank;
    uint16_t plane;   // 0: the kind has no plane header
    bool bankInByte2; // defect pages: the bank is byte 2; otherwise the argument's low byte
};

inline constexpr EntryPageTags kDefectPageTags{kDefectEndTag, kDefectBankTag, 0, true};
inline constexpr EntryPageTags kRemapPageTags{kRemapEndTag, kRemapBankTag, kRemapPlaneTag, false};
inline constexpr EntryPageTags kVirtRemapPageTags{kVirtRemapEndTag, kVirtRemapBankTag, 0, false};

// Bank (or CE) value of a bank header entry.
inline int HeaderBank(const uint8_t* entry, const EntryPageTags& tags) {
    return tags.bankInByte2 ? entry[2] : (LoadU16(entry + 2) & 0xFF);
}

// True when every bank header up to the end tag (or the page end) is below bankLimit and
// every plane header below 4. On false, a failure line names the channel and the value.
bool EntryPageHeadersFit(std::span<const uint8_t> page, const EntryPageTags& tags, int bankLimit, int channel);

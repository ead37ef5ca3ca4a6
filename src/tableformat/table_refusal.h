#pragma once
// Why a drive's tables were refused: by the table engine (a page that could not be built whole,
// too many remap entries) or by the diagnostic program's test of the remap pages. The reason
// goes into the logs and, in the kind-specific bytes of the bId 9 error record the failure
// leaves, to the error dump and the error window, in the same words.
#include <cstddef>
#include <cstdint>
#include <string>

enum class TableRefusal : uint8_t {
    Unstated = 0,        // a bId 9 record without a reason
    RemapTest = 1,       // the diagnostic program refused the remap pages
    VirtRemapTest = 2,   // ... the virtual remap pages
    PageOverSize = 3,    // a page of `kind` on `channel` does not hold its entries
    OverEntries = 4,     // more than 8192 valid remap entries
    TooManyReserve = 5,  // `value` valid and reserve remap entries, more than 8192
    TagValue = 6,        // unit `value` of `channel` would read as a tag
    WrongDie = 7,        // unit `value` of `channel` would not read back as its die
    PartialGoodLun = 8,  // LUN `value` of `channel` has no place in the partial-good map
    VirtualPlaneMap = 9, // SBU `value` of `channel` has no bit in the virtual-plane map
};

struct TableRefusalNote {
    TableRefusal reason = TableRefusal::Unstated;
    uint8_t channel = 0;
    uint8_t kind = 0;   // the page's table kind (kTableDefect ...), for PageOverSize
    uint32_t value = 0; // the unit, LUN, SBU or entry count the reason names
};

// The record: bId 9, bytes 1-7 zero, then from byte 8 the reason, channel, kind, a zero byte
// and the value (32-bit little-endian).
inline constexpr uint8_t kTableRefusalRecordId = 9;
inline constexpr std::size_t kTableRefusalAt = 8;
void StoreTableRefusalRecord(const TableRefusalNote& note, uint8_t (&record)[32]);
TableRefusalNote LoadTableRefusal(const uint8_t (&record)[32]);

// The reason in the words of the logs (without their "[ERROR] " tag), for example
// "CH:0 LUN 2 does not fit the partial-good map".
std::string TableRefusalText(const TableRefusalNote& note);

/*
 * Turns a table refusal note into the 32-byte bId 9 error record and back, and into the log text.
 * StoreTableRefusalRecord and LoadTableRefusal use the same byte layout from kTableRefusalAt, and
 * TableRefusalText words each reason, naming the page kind through KindName for an oversized page.
 */
#include "tableformat/table_refusal.h"

#include <cstdio>
#include <cstring>

#include "tableformat/table_signature.h"

namespace {

// Unlisted kind codes give "Unknown" rather than nothing, so a bad kind byte still prints.
const char* KindName(int kind) {
    switch (kind) {
    case kTableDefect:
        return "Defect";
    case kTableEarly:
        return "Early";
    case kTableRemap:
        return "Remap";
    case kTableVirtRemap:
        return "Virtual Remap";
    case kTableSystem:
        return "System";
    case kTablePartialGood:
        return "Partial Good";
    default:
        return "Unknown";
    }
}

} // namespace

void StoreTableRefusalRecord(const TableRefusalNote& note, uint8_t (&record)[32]) {
    // Zeroing first leaves bytes 1-7 and the spare byte at kTableRefusalAt + 3 at zero, as the
    // record layout needs.
    std::memset(record, 0, sizeof record);
    record[0] = kTableRefusalRecordId;
    record[kTableRefusalAt] = static_cast<uint8_t>(note.reason);
    record[kTableRefusalAt + 1] = note.channel;
    record[kTableRefusalAt + 2] = note.kind;
    // The value goes low byte first: 0x1234 fills bytes 12-15 with 34 12 00 00.
    for (int i = 0; i < 4; ++i)
        record[kTableRefusalAt + 4 + i] = static_cast<uint8_t>(note.value >> (8 * i));
}

TableRefusalNote LoadTableRefusal(const uint8_t (&record)[32]) {
    TableRefusalNote note;
    // The id byte is not checked, and a reason byte outside the enum reaches TableRefusalText's
    // default text.
    note.reason = static_cast<TableRefusal>(record[kTableRefusalAt]);
    note.channel = record[kTableRefusalAt + 1];
    note.kind = record[kTableRefusalAt + 2];
    for (int i = 0; i < 4; ++i)
        note.value |= uint32_t(record[kTableRefusalAt + 4 + i]) << (8 * i);
    return note;
}

std::string TableRefusalText(const TableRefusalNote& note) {
    char text[128];
    const int c = note.channel;
    const unsigned v = note.value;
    // Reasons that return a literal ignore channel and value. A reason without a case, Unstated
    // included, becomes "Remap Table Fail". TagValue with channel 2 and value 0x1A gives "CH:2
    // U#001A is a tag value".
    switch (note.reason) {
    case TableRefusal::RemapTest:
        return "Test Remap Table Fail";
    case TableRefusal::VirtRemapTest:
        return "Test Virtual Remap Table Fail";
    case TableRefusal::PageOverSize:
        std::snprintf(text, sizeof text, "CH:%d %s Table Over Page Size!!", c, KindName(note.kind));
        break;
    case TableRefusal::OverEntries:
        return "Over 8192 Entry";
    case TableRefusal::TooManyReserve:
        std::snprintf(text, sizeof text, "Too many Reserve Remap %u", v);
        break;
    case TableRefusal::TagValue:
        std::snprintf(text, sizeof text, "CH:%d U#%04X is a tag value", c, v);
        break;
    case TableRefusal::WrongDie:
        std::snprintf(text, sizeof text, "CH:%d U#%04X does not read back as its die", c, v);
        break;
    case TableRefusal::PartialGoodLun:
        std::snprintf(text, sizeof text, "CH:%d LUN %u does not fit the partial-good map", c, v);
        break;
    case TableRefusal::VirtualPlaneMap:
        std::snprintf(text, sizeof text, "CH:%d SBU#0x%04X does not fit the virtual-plane map", c, v);
        break;
    default:
        return "Remap Table Fail";
    }
    return text;
}

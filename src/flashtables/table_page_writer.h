#pragma once
// The bounded writer the page generators share: entries go after the signature while they
// fit, a write that would pass the page end marks the page as overflowed instead, and a
// data value that a reader would take for a tag marks it as refused.
#include <cstdint>
#include <vector>

#include "flashtables/table_log.h"
#include "tableformat/table_pages.h"
#include "tableformat/vector_info.h"

// Per-bank and per-entry generator lines, silent with bit 0x04 of DisableDozLog.
#define GEN_ENTRY_LOG(vi, ...)                                                                                         \
    do {                                                                                                               \
        if (((vi).set.wDisableDozLog & 0x04) == 0)                                                                     \
            LogPrintRaw(__VA_ARGS__);                                                                                  \
    } while (0)

class TablePageWriter {
public:
    // A fresh zeroed page of the geometry's page size with the kind's signature.
    TablePageWriter(std::vector<uint8_t>& page, uint32_t pageSize, int kind);

    void Pair(uint16_t first, uint16_t second);
    void Word(uint16_t value);
    // Skips to an offset (system page list), marking an overflow when it is past the end.
    void Seek(std::size_t offset);
    void StoreWordAt(std::size_t offset, uint16_t value);

    bool overflow() const { return overflow_; }
    std::size_t pos() const { return pos_; }

private:
    bool Fits(std::size_t n);

    std::vector<uint8_t>& page_;
    std::size_t pos_ = kTableEntriesOffset;
    bool overflow_ = false;
};

// Outcome of one generator over all channels, with the operator lines of its failures.
class GenOutcome {
public:
    GenOutcome(_VectorInfo& vi, int kind) : vi_(vi), kind_(kind) {}
    // Logs "[ERROR] CH:%d U#%04X is a tag value" and fails the generator.
    void TagValue(int channel, uint16_t value);
    // Logs that a second-die value would read back as the first die, and fails.
    void WrongDie(int channel, uint16_t value);
    // After a channel's page: logs "[ERROR] CH:%d <kind> Table Over Page Size!!" when it
    // overflowed (unless the amount check reports it) and fails.
    void PageDone(int channel, const TablePageWriter& w, bool reportOverflow = true);
    void Fail() { ok_ = false; }
    int Result() const { return ok_ ? 1 : 0; }

private:
    _VectorInfo& vi_;
    int kind_; // the table kind of the pages (kTableDefect ...)
    bool ok_ = true;
};

// The stored form of a unit (block) of a die slot in the super-die form, through the table
// format's LUN-1 rule; false when it would not read back as the same value of the same die
// (a third or fourth die of a CE has no stored form), or when a LUN 1 value would not lie
// above the die's unit (block) count, the firmware's bound for LUN 1.
bool StoreSuperDie(const TableGeometry& geo, uint16_t value, int slot, bool block, uint16_t& stored);

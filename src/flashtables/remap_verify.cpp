/*
 * Walks a channel's remap or virtual-remap work page as 4-byte entries, each two 16-bit halves.
 * Tag entries set the current die slot (and, for remap, the plane); every other entry is a
 * replacement block. In super-die mode each block is first decoded by the table format. It is then
 * range-checked against one die's blocks and counted in UsageCounters. When the page ends, the
 * counters report each block used twice, in slot-then-block order. Either kind of fault is logged,
 * clears the returned flag and lets the walk go on.
 */
#include "flashtables/remap_verify.h"

#include <algorithm>
#include <vector>

#include "flashtables/table_log.h"
#include "tableformat/super_die_unit.h"
#include "tableformat/table_pages.h"

namespace {

// One counter per die slot and block of a die (extended blocks included). A counter stops at
// 2: a second use is a collision, noted when it happens.
class UsageCounters {
public:
    // Counters are one byte each in a slot-major flat array: slot s, block b sits at s*limit+b.
    // Every block passed to Count must be below limit(), which the callers check first.
    explicit UsageCounters(uint32_t limit) : limit_(limit), counts_(std::size_t(kTableSlots) * limit, 0) {}
    uint32_t limit() const { return limit_; }
    void Count(int slot, uint32_t block) {
        uint8_t& n = counts_[std::size_t(slot) * limit_ + block];
        // The counter saturates at 2, so a block is recorded once however many more uses follow.
        // For example, three uses of slot 1, block 5 push the single key 1<<20|5.
        if (n < 2 && ++n == 2)
            collisions_.push_back(uint32_t(slot) << 20 | block); // a block stays below 2^17
    }
    // The collisions by slot, then block, ascending.
    template <typename Fn> void ForEachCollision(Fn&& fn) {
        // Sorting the packed keys orders them by slot first, because the slot sits above bit 20
        // and the block below it.
        std::sort(collisions_.begin(), collisions_.end());
        for (uint32_t c : collisions_)
            fn(int(c >> 20), c & 0xFFFFFu);
    }

private:
    uint32_t limit_;
    std::vector<uint8_t> counts_;
    std::vector<uint32_t> collisions_;
};

uint32_t BlocksPerDie(const TableGeometry& geo) {
    // Blocks of one die: the unit's blocks split over the dies per chip enable (integer division),
    // plus the extended blocks. For example, 2048 blocks, 2 dies and 16 extended blocks give 1040.
    return uint32_t(geo.wBlocks) / geo.ucDiePerCE + geo.wExtendBlock;
}

} // namespace

int VerifyRemapTable(int port, int channel, const TableWorkPages& pages, _VectorInfo& vi) {
    PFT_LOG(vi, "\n===[%d] Verify RMP TBL C%d===\n", port, channel);
    const TableGeometry& geo = vi.geo;
    // Pages are indexed by channel, so an out-of-range channel fails before any page is touched.
    if (channel < 0 || channel >= kTableChannels)
        return 0;
    const std::vector<uint8_t>& page = pages[kWorkRemap + channel];
    UsageCounters usage(BlocksPerDie(geo));
    int ok = 1;
    int slot = -1, plane = -1;
    // A trailing partial entry is never read, and a page without an end tag is checked up to its
    // size.
    for (std::size_t off = kTableEntriesOffset; off + 4 <= page.size(); off += 4) {
        const uint16_t first = LoadU16(&page[off]);
        const uint16_t second = LoadU16(&page[off + 2]);
        if (first == kRemapEndTag)
            break;
        // Until the first bank tag the slot is -1, so entries before it fail the range check
        // below.
        if (first == kRemapBankTag) {
            slot = second;
            continue;
        }
        if (first == kRemapDieTag)
            continue;
        if (first == kRemapPlaneTag) {
            plane = second;
            continue;
        }
        if (first == kSpareDefectBlock)
            continue; // a spare entry is no use of its GB
        int useSlot = slot;
        uint16_t gb = second;
        // A LUN-1 value belongs to the second die, whose slots follow the first die's ucBank
        // slots.
        if (geo.bSuperDie) {
            const SuperDieValue v = LoadSuperDieUnit(geo, gb);
            gb = v.value;
            if (v.lun1)
                useSlot += geo.ucBank;
        }
        // Blocks are plane-interleaved: GB 10 on plane 1 of a 2-plane die is block 21.
        const uint32_t block = uint32_t(gb) * geo.ucPlanes + uint32_t(plane);
        // Out-of-range entries are logged and skipped without counting, since counting them would
        // index past the counters.
        if (useSlot < 0 || useSlot >= kTableSlots || plane < 0 || plane >= geo.ucPlanes || block >= usage.limit()) {
            PFT_LOG(vi, "RemapBlock over block unit number!! 0x%04X > 0x%04X\n", gb, usage.limit());
            ok = 0;
            continue;
        }
        usage.Count(useSlot, block);
    }
    // Collisions are reported only after every entry has been counted.
    usage.ForEachCollision([&](int s, uint32_t b) {
        PFT_LOG(vi, "ReMap Collison! Ch %d, Bank %d, , Block 0x%.4X\n", channel, s, b);
        ok = 0;
    });
    return ok;
}

// Same walk for the virtual-remap page, which has only bank and end tags. The GB here is decoded
// by the super-die block rule, not the unit rule, and is used directly as a block number with no
// plane.
int VerifyVirtRemapTable(int port, int channel, const TableWorkPages& pages, _VectorInfo& vi) {
    PFT_LOG(vi, "\n===[%d] Verify V-RMP TBL C%d ===\n", port, channel);
    const TableGeometry& geo = vi.geo;
    if (channel < 0 || channel >= kTableChannels)
        return 0;
    const std::vector<uint8_t>& page = pages[kWorkVirtRemap + channel];
    UsageCounters usage(BlocksPerDie(geo));
    int ok = 1;
    int slot = -1;
    for (std::size_t off = kTableEntriesOffset; off + 4 <= page.size(); off += 4) {
        const uint16_t first = LoadU16(&page[off]);
        const uint16_t second = LoadU16(&page[off + 2]);
        if (first == kVirtRemapEndTag)
            break;
        if (first == kVirtRemapBankTag) {
            slot = second;
            continue;
        }
        if (first == kSpareDefectBlock)
            continue;
        int useSlot = slot;
        uint16_t gb = second;
        if (geo.bSuperDie) {
            const SuperDieValue v = LoadSuperDieBlock(geo, gb);
            gb = v.value;
            if (v.lun1)
                useSlot += geo.ucBank;
        }
        if (useSlot < 0 || useSlot >= kTableSlots || gb >= usage.limit()) {
            PFT_LOG(vi, "######### - VRemapBlock over block number!!\n");
            ok = 0;
            continue;
        }
        usage.Count(useSlot, gb);
    }
    usage.ForEachCollision([&](int s, uint32_t b) {
        PFT_LOG(vi, "######### - VReMap Collison! Ch %d, Bank %d, Block 0x%.4X\n", channel, s, b);
        ok = 0;
    });
    return ok;
}

/*
 * Simulated NAND keeps one byte vector per programmed page, keyed by a flattened
 * channel/bank/block/page index. Factory-bad blocks are not stored but recomputed from the seed on
 * each call. Program and Erase first check the range, then factory-bad, then the injected
 * failures, which TakeFailure counts down. Erase drops page entries, so those pages read 0xFF
 * again.
 */
#include "sim/sim_nand.h"

#include <algorithm>

namespace sim {
namespace {
// A small integer hash (splitmix64 finaliser): the same seed gives the same bad blocks.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
} // namespace

NandStore::NandStore(const SimGeometry& geometry, uint32_t seed, uint16_t factoryBadPerMille)
    : geo_(geometry), seed_(seed), badPerMille_(factoryBadPerMille) {}

bool NandStore::InRange(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page) const {
    return channel < geo_.channels && bank < geo_.BanksPerChannel() && block < geo_.blocks && page < geo_.pages;
}

uint64_t NandStore::BlockKey(uint8_t channel, uint8_t bank, uint16_t block) const {
    // Row-major index: with 4 banks per channel and 1024 blocks, channel 1, bank 2, block 5 gives
    // (1*4+2)*1024+5 = 6149.
    return (static_cast<uint64_t>(channel) * geo_.BanksPerChannel() + bank) * geo_.blocks + block;
}

uint64_t NandStore::PageKey(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page) const {
    return BlockKey(channel, bank, block) * geo_.pages + page;
}

bool NandStore::IsFactoryBad(uint8_t channel, uint8_t bank, uint16_t block) const {
    // Block 0 of every die is guaranteed good, as NAND makers promise.
    if (block == 0 || badPerMille_ == 0 || !InRange(channel, bank, block))
        return false;
    // Each block gets a fixed value from 0 to 999. The block is bad when that value is below
    // badPerMille_ (0..19 for 20), so the same seed always marks the same blocks.
    return Mix(seed_ ^ (BlockKey(channel, bank, block) << 20)) % 1000 < badPerMille_;
}

NandResult NandStore::Read(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page, std::span<uint8_t> out) const {
    if (!InRange(channel, bank, block, page))
        return NandResult::OutOfRange;
    // Only the first page-size bytes of out are written.
    const size_t n = std::min<size_t>(out.size(), geo_.PageBytes());
    if (IsFactoryBad(channel, bank, block)) {
        std::fill_n(out.begin(), n, uint8_t{0x00});
        return NandResult::Ok;
    }
    auto it = pages_.find(PageKey(channel, bank, block, page));
    if (it == pages_.end())
        std::fill_n(out.begin(), n, uint8_t{0xFF});
    else
        std::copy_n(it->second.begin(), n, out.begin());
    return NandResult::Ok;
}

bool NandStore::TakeFailure(std::unordered_map<uint64_t, int>& map, uint64_t key) {
    auto it = map.find(key);
    // A count of 0 never fails. A negative count fails forever, because it is never decremented.
    if (it == map.end() || it->second == 0)
        return false;
    // A positive count is spent: times 2 fails two calls, then the entry is removed.
    if (it->second > 0 && --it->second == 0)
        map.erase(it);
    return true;
}

NandResult NandStore::Program(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page,
                              std::span<const uint8_t> data) {
    if (!InRange(channel, bank, block, page))
        return NandResult::OutOfRange;
    // The checks short-circuit, so a failing block check leaves the page's injected count unspent.
    if (IsFactoryBad(channel, bank, block) || TakeFailure(programFailures_, BlockKey(channel, bank, block)) ||
        TakeFailure(pageProgramFailures_, PageKey(channel, bank, block, page)))
        return NandResult::ProgramFail;
    auto& cells = pages_[PageKey(channel, bank, block, page)];
    // The first program of a page starts from erased cells (0xFF).
    if (cells.empty())
        cells.assign(geo_.PageBytes(), 0xFF);
    const size_t n = std::min<size_t>(data.size(), cells.size());
    for (size_t i = 0; i < n; ++i)
        cells[i] &= data[i];
    return NandResult::Ok;
}

NandResult NandStore::Erase(uint8_t channel, uint8_t bank, uint16_t block) {
    if (!InRange(channel, bank, block))
        return NandResult::OutOfRange;
    if (IsFactoryBad(channel, bank, block) || TakeFailure(eraseFailures_, BlockKey(channel, bank, block)))
        return NandResult::EraseFail;
    // Each page of the block is dropped.
    for (uint16_t p = 0; p < geo_.pages; ++p)
        pages_.erase(PageKey(channel, bank, block, p));
    return NandResult::Ok;
}

bool NandStore::IsWritten(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page) const {
    return InRange(channel, bank, block, page) && pages_.count(PageKey(channel, bank, block, page)) != 0;
}

void NandStore::InjectProgramFailure(uint8_t channel, uint8_t bank, uint16_t block, int times) {
    // An out-of-range address is ignored, and a new count replaces any earlier one.
    if (InRange(channel, bank, block))
        programFailures_[BlockKey(channel, bank, block)] = times;
}

void NandStore::InjectPageProgramFailure(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page, int times) {
    if (InRange(channel, bank, block, page))
        pageProgramFailures_[PageKey(channel, bank, block, page)] = times;
}

void NandStore::InjectEraseFailure(uint8_t channel, uint8_t bank, uint16_t block, int times) {
    if (InRange(channel, bank, block))
        eraseFailures_[BlockKey(channel, bank, block)] = times;
}

} // namespace sim

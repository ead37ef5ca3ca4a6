#include "flashtables/bad_list.h"

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "zavuv/log.h"

namespace {

// An entry without its plane byte: the die and unit that entries are merged by.
constexpr BadBlockRec kUnitKeyMask = 0xFF00FFFFu;

// Open-addressing table from (die, unit) keys to one value each, sized for n keys and
// built for one call. A masked key has its plane byte clear, so all ones marks a free slot.
class UnitKeyTable {
public:
    struct Slot {
        BadBlockRec key;
        uint32_t value;
    };

    explicit UnitKeyTable(std::size_t n) {
        int bits = 4;
        while ((std::size_t(1) << bits) < 2 * n)
            ++bits;
        slots_.assign(std::size_t(1) << bits, Slot{kFree, 0});
        mask_ = slots_.size() - 1;
        shift_ = 64 - bits;
    }

    // The slot of key, or the free slot where it goes (IsFree).
    Slot& Find(BadBlockRec key) {
        // Multiplicative hash from the high bits of the product: die and unit both count.
        auto i = std::size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> shift_);
        while (slots_[i].key != kFree && slots_[i].key != key)
            i = (i + 1) & mask_;
        return slots_[i];
    }
    const Slot* Lookup(BadBlockRec key) {
        const Slot& slot = Find(key);
        return IsFree(slot) ? nullptr : &slot;
    }
    static bool IsFree(const Slot& slot) { return slot.key == kFree; }

private:
    static constexpr BadBlockRec kFree = 0xFFFFFFFFu;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 60;
};

void Compact(std::span<BadBlockRec> list, std::size_t n) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (list[i] != 0)
            list[out++] = list[i];
    std::fill(list.begin() + static_cast<std::ptrdiff_t>(out), list.begin() + static_cast<std::ptrdiff_t>(n), 0u);
}

} // namespace

std::size_t BadListCount(std::span<BadBlockRec> list) {
    if (list.empty())
        return 0;
    const std::size_t limit = list.size() - 1;
    std::size_t n = 0;
    while (n < limit && list[n] != 0)
        ++n;
    if (n == limit)
        list[limit] = 0; // keep the terminating zero inside the buffer
    return n;
}

bool BadListAppend(std::span<BadBlockRec> list, BadBlockRec rec) {
    const std::size_t n = BadListCount(list);
    if (list.empty() || n + 1 >= list.size())
        return false;
    list[n] = rec;
    list[n + 1] = 0;
    return true;
}

void MergeBadList(std::span<BadBlockRec> list) {
    // Each entry folds into the first earlier entry of its die and unit (the head), in list
    // order. A head whose plane byte folds to zero drops out, and the next entry of that key
    // starts a new head: the same result as comparing every pair in order.
    const std::size_t n = BadListCount(list);
    UnitKeyTable heads(n);
    for (std::size_t i = 0; i < n; ++i) {
        const BadBlockRec key = list[i] & kUnitKeyMask;
        UnitKeyTable::Slot& slot = heads.Find(key);
        if (UnitKeyTable::IsFree(slot) || list[slot.value] == 0) {
            slot = {key, static_cast<uint32_t>(i)};
            continue;
        }
        list[slot.value] &= list[i];
        list[i] = 0;
    }
    Compact(list, n);
    platform::SleepMs(10);
}

void RemoveChBankBadList(std::span<BadBlockRec> list, uint8_t chBank) {
    const std::size_t n = BadListCount(list);
    for (std::size_t i = 0; i < n; ++i)
        if (BadRecChBank(list[i]) == chBank)
            list[i] = 0;
    Compact(list, n);
    platform::SleepMs(10);
}

void RemoveAbsentDieBadLists(std::span<BadBlockRec> list, const uint8_t (&previousMap)[32], int lun1SlotOffset,
                             const TableGeometry& geo, const TableSettings& set) {
    const uint8_t* current = &set.bBank_Ch_Remap[0][0];
    for (int i = 0; i < 32; ++i) {
        if (previousMap[i] == 0xFF)
            continue;
        const bool found =
            std::any_of(current, current + 32, [&](uint8_t b) { return b != 0xFF && b == previousMap[i]; });
        if (found)
            continue;
        const int channel = i >> 3;
        const int ce = i & 7;
        LogPrint("REM C:%d B:%d Bad List\n", channel, ce);
        RemoveChBankBadList(list, ChBankByte(channel, ce));
        if (geo.ucDiePerCE > 1) {
            LogPrint("REM LUN1 C:%d B:%d  Bad List\n", channel, ce + lun1SlotOffset);
            RemoveChBankBadList(list, ChBankByte(channel, ce + lun1SlotOffset));
        }
    }
}

void TopUpPerPlaneBad(std::span<BadBlockRec> list, const TableGeometry& geo, const TableSettings& set) {
    MergeBadList(list);
    const int planes = geo.ucPlanes;
    const int banks = geo.Banks();
    int count[4][16][4] = {};
    std::size_t n = BadListCount(list);
    for (std::size_t i = 0; i < n; ++i) {
        const int s = BadRecSlot(list[i]);
        if (s >= kTableSlots)
            continue;
        for (int p = 0; p < planes; ++p)
            if ((BadRecPlanes(list[i]) & (1u << p)) == 0)
                ++count[BadRecChannel(list[i])][s][p];
    }
    for (int c = 0; c < geo.ucChannel; ++c)
        for (int s = 0; s < banks; ++s)
            if (geo.Present(c, s))
                for (int p = 0; p < planes; ++p)
                    LogPrint("C:%d B:%d P:%d BB_CNT= %d\n", c, s, p, count[c][s][p]);

    // The plane bytes of each die and unit, ANDed: a plane bit clear means some entry has
    // that plane bad. An entry appended below has only its own plane bad, and the questions
    // asked after it about its die and unit are about other planes: the merged list answers
    // every question as the growing list would.
    UnitKeyTable units(n);
    for (std::size_t i = 0; i < n; ++i) {
        UnitKeyTable::Slot& slot = units.Find(list[i] & kUnitKeyMask);
        if (UnitKeyTable::IsFree(slot))
            slot = {list[i] & kUnitKeyMask, 0xFFu};
        slot.value &= BadRecPlanes(list[i]);
    }

    const int target = set.wCreatePerPlanBad;
    bool full = false;
    for (int bu = int(geo.TotalUnits()) - 1; bu >= 4 && !full; --bu) {
        for (int c = 0; c < geo.ucChannel && !full; ++c) {
            for (int s = 0; s < banks && !full; ++s) {
                if (!geo.Present(c, s))
                    continue;
                const uint8_t chBank = ChBankByte(c, s);
                for (int p = 0; p < planes; ++p) {
                    if (count[c][s][p] >= target)
                        continue;
                    const UnitKeyTable::Slot* known =
                        units.Lookup(MakeBadBlockRec(chBank, 0, static_cast<uint16_t>(bu)));
                    if (known && (known->value & (1u << p)) == 0)
                        continue; // already bad in the list
                    const auto planeByte = static_cast<uint8_t>((AllPlanesMask(geo) & ~(1u << p)) | kBadFlagTopUp);
                    if (n + 1 >= list.size()) {
                        full = true; // the terminating zero must stay inside the buffer
                        break;
                    }
                    list[n++] = MakeBadBlockRec(chBank, planeByte, static_cast<uint16_t>(bu));
                    list[n] = 0;
                    ++count[c][s][p];
                }
            }
        }
    }
    MergeBadList(list);
}

int MarkResultBlockBad(std::span<BadBlockRec> list, uint16_t resultBlock, const TableGeometry& geo) {
    const auto bu = static_cast<uint16_t>(resultBlock / geo.ucPlanes);
    const int plane = resultBlock % geo.ucPlanes;
    const std::size_t n = BadListCount(list);
    for (std::size_t i = 0; i < n; ++i) {
        if (BadRecUnit(list[i]) == bu) {
            list[i] &= ~(BadBlockRec(1u) << (16 + plane));
            LogPrint("RSLT Update C:%d B:%d REC:%08X\n", 0, 0, list[i]);
            return 0;
        }
    }
    const auto planeByte = static_cast<uint8_t>((AllPlanesMask(geo) & ~(1u << plane)) | kBadFlagEarlier);
    if (!BadListAppend(list, MakeBadBlockRec(0, planeByte, bu)))
        return 0;
    LogPrint("RSLT C:%d B:%d BU:%04X GID:%02X\n", 0, 0, bu, planeByte);
    return 1;
}

#include "flashtables/bad_list.h"

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "zavuv/log.h"

namespace {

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
    const std::size_t n = BadListCount(list);
    for (std::size_t j = 0; j + 1 < n; ++j) {
        for (std::size_t k = j + 1; k < n; ++k) {
            if (list[j] == list[k]) {
                list[k] = 0;
            } else if (list[j] != 0 && list[k] != 0 && (list[j] & 0xFF00FFFFu) == (list[k] & 0xFF00FFFFu)) {
                list[j] &= list[k];
                list[k] = 0;
            }
        }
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
                    bool already = false;
                    for (std::size_t i = 0; i < n && !already; ++i)
                        already = BadRecChBank(list[i]) == chBank && BadRecUnit(list[i]) == bu &&
                                  (BadRecPlanes(list[i]) & (1u << p)) == 0;
                    if (already)
                        continue;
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

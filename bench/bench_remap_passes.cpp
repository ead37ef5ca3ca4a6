// The remap passes of one preformat on a large drive: 4 channels x 8 CEs x 2 LUNs, 4 planes,
// 1024 block units per die (plus 16 extended units), a defect list of about 2 % bad blocks
// spread unevenly over the dies, and, in the second case, three whole bad planes as well.
// Times building the work record from the merged list and the passes, sorts, reserve pools
// and later-reserve picks that follow in the remap process.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "flashtables/remap_passes.h"
#include "flashtables/reserve_pool.h"
#include "flashtables/sbu_info.h"
#include "platform/debug_output.h"

namespace {

constexpr int kChannels = 4;
constexpr int kCes = 8;
constexpr int kDies = 2;
constexpr int kPlanes = 4;
constexpr int kBlocksPerCE = 8192; // 1024 units per die and plane
constexpr int kExtendBlocks = 64;  // 16 extended units per die

TableGeometry LargeGeometry() {
    TableGeometry g;
    g.ucChannel = kChannels;
    g.ucBank = kCes;
    g.ucDiePerCE = kDies;
    g.ucPlanes = kPlanes;
    g.ucSectorPerPage = 32;
    g.wBlocks = kBlocksPerCE;
    g.wExtendBlock = kExtendBlocks;
    g.wDieOffset = 0x800;
    std::memset(g.dieMap, 0xFF, sizeof g.dieMap);
    for (int c = 0; c < kChannels; ++c)
        for (int s = 0; s < kCes * kDies; ++s)
            g.dieMap[c + 4 * s] = static_cast<uint8_t>((s / kCes) << 5 | (s % kCes) << 2 | c);
    for (int i = 0; i < 8; ++i)
        g.fwBankSet[i] = static_cast<uint8_t>(i);
    return g;
}

// One entry per (die, unit) with a bad plane; die d's block failure rate lies between
// 0.5 % and 3.5 % (2 % on average). With badPlanes, three planes of three dies are bad
// in every unit.
std::vector<BadBlockRec> DefectList(const TableGeometry& g, bool badPlanes) {
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<BadBlockRec> list;
    const int units = g.TotalUnits();
    int die = 0;
    for (int c = 0; c < kChannels; ++c)
        for (int s = 0; s < kCes * kDies; ++s, ++die) {
            const double rate = 0.005 + 0.03 * double((die * 37) % 64) / 63.0;
            for (int unit = 0; unit < units; ++unit) {
                uint8_t good = 0x0F;
                for (int p = 0; p < kPlanes; ++p)
                    if (u(rng) < rate)
                        good &= static_cast<uint8_t>(~(1u << p));
                if (badPlanes && (die == 5 || die == 22 || die == 47))
                    good &= static_cast<uint8_t>(~(1u << (die % kPlanes)));
                if (good != 0x0F)
                    list.push_back(MakeBadBlockRec(ChBankByte(c, s), static_cast<uint8_t>(0xF0 | good),
                                                   static_cast<uint16_t>(unit)));
            }
        }
    list.push_back(0);
    return list;
}

struct RemapTotals {
    std::size_t remaps = 0, virtualRemaps = 0, reserves = 0, refused = 0;
};

RemapTotals Count(const _VectorInfo& vi) {
    RemapTotals t;
    for (int c = 0; c < kTableChannels; ++c)
        for (int s = 0; s < kTableSlots; ++s) {
            t.virtualRemaps += vi.VRmpVec[c][s].size();
            for (int p = 0; p < kTablePlanes; ++p) {
                t.remaps += vi.RmpVec[c][s][p].size();
                t.reserves += vi.RsvVec[c][s][p].size();
            }
        }
    for (const SuperBlockBadInfo& e : vi.SBUInfo)
        for (const auto& slot : e.bState)
            for (const auto& cells : slot)
                for (uint8_t code : cells)
                    t.refused += code == kPlaneHashReject;
    return t;
}

RemapTotals RunRemap(const std::vector<BadBlockRec>& list, const TableGeometry& geo) {
    _VectorInfo vi;
    vi.geo = geo;
    vi.set.wDisableDozLog = 0x01;
    vi.set.bQBT_Qnty = 3;
    vi.set.wFW_BLKQnty = 21;
    vi.set.wHSPDCFixRation = 32;
    vi.set.bLunNumCount = kDies;
    vi.bLdrBlock[0] = 0;
    vi.bLdrBlock[1] = 1;
    FillDefectVectors(list, vi);
    InitSBUInfo(vi);
    InitExtSBUInfo(vi);
    RemapHashCounters counters;
    SortSBUByBadCount(vi);
    RemapNormalPass(vi, counters);
    RecountSBUBadInfo(vi);
    TableScanInfo scan;
    ScanBlockUnit(vi, scan);
    SortSBUByBadCount(vi);
    VirtRemapPass(vi, counters, scan.wHSPD_BLK_Qnty_Count);
    RevertNoUseRemap(vi);
    SortVirtRemapVectors(vi);
    MarkVirtualPlanes(vi);
    SortRemapVectors(vi);
    CollectReserveBlocks(vi);
    SortReserveVectors(vi);
    SortSBUByBlockUnit(vi);
    PickLaterReserveBUs(vi);
    benchmark::DoNotOptimize(vi.SBUInfo.data());
    return Count(vi);
}

void BM_RemapPasses(benchmark::State& state) {
    platform::SetDebuggerSink([](std::string_view) {});
    const TableGeometry geo = LargeGeometry();
    const std::vector<BadBlockRec> list = DefectList(geo, state.range(0) != 0);
    RemapTotals totals;
    for (auto _ : state)
        totals = RunRemap(list, geo);
    state.counters["list_entries"] = double(list.size() - 1);
    state.counters["remaps"] = double(totals.remaps);
    state.counters["virtual"] = double(totals.virtualRemaps);
    state.counters["reserves"] = double(totals.reserves);
    state.counters["refused"] = double(totals.refused);
}
BENCHMARK(BM_RemapPasses)->Arg(0)->Arg(1)->ArgNames({"bad_planes"})->Unit(benchmark::kMillisecond);

} // namespace

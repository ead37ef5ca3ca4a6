// The list steps at the head of the remap process on a large drive (4 channels x 8 CEs x 2
// LUNs, 4 planes, 1024 units per die plus 16 extended): the merge alone and the top-up to
// a per-plane count (which merges twice), on a drive's list of about 2 % bad blocks with
// repeated units, and on a command buffer filled to its last word. The pauses run on the
// instant clock.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "flashtables/bad_list.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "zavuv/ap_instance.h"

namespace {

constexpr int kPlanes = 4;

TableGeometry LargeGeometry() {
    TableGeometry g;
    g.ucChannel = 4;
    g.ucBank = 8;
    g.ucDiePerCE = 2;
    g.ucPlanes = kPlanes;
    g.ucSectorPerPage = 32;
    g.wBlocks = 8192;    // 1024 units per die
    g.wExtendBlock = 64; // 16 extended units
    std::memset(g.dieMap, 0xFF, sizeof g.dieMap);
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s < 16; ++s)
            g.dieMap[c + 4 * s] = static_cast<uint8_t>((s / 8) << 5 | (s % 8) << 2 | c);
    return g;
}

// ~2 % of the blocks bad, one entry per bad plane in a shuffled order (so a unit's planes
// come in separate entries far apart), or, with full, random units up to the buffer's end.
std::vector<BadBlockRec> DriveList(const TableGeometry& geo, bool full) {
    std::mt19937 rng(1313);
    std::vector<BadBlockRec> list;
    const int units = geo.TotalUnits();
    const auto entry = [](int c, int s, int p, int unit) {
        return MakeBadBlockRec(ChBankByte(c, s), static_cast<uint8_t>(0xF0 | (0x0F & ~(1u << p))),
                               static_cast<uint16_t>(unit));
    };
    if (full) {
        list.resize(kTableBufSize / 4 - 1);
        for (BadBlockRec& r : list)
            r = entry(int(rng() % 4), int(rng() % 16), int(rng() % kPlanes), int(rng() % uint32_t(units)));
    } else {
        for (int c = 0; c < 4; ++c)
            for (int s = 0; s < 16; ++s)
                for (int unit = 0; unit < units; ++unit)
                    for (int p = 0; p < kPlanes; ++p)
                        if (rng() % 50 == 0)
                            list.push_back(entry(c, s, p, unit));
    }
    for (std::size_t i = list.size(); i > 1; --i)
        std::swap(list[i - 1], list[rng() % i]);
    list.push_back(0);
    return list;
}

void BM_RemapBadList(benchmark::State& state) {
    platform::SetDebuggerSink([](std::string_view) {});
    platform::VirtualClock instant;
    platform::ScopedClock clock(instant);
    const TableGeometry geo = LargeGeometry();
    TableSettings set;
    set.wCreatePerPlanBad = static_cast<uint16_t>(state.range(1));
    const std::vector<BadBlockRec> drive = DriveList(geo, state.range(0) != 0);
    std::vector<BadBlockRec> list(kTableBufSize / 4);
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(list.begin(), list.end(), 0u);
        std::copy(drive.begin(), drive.end(), list.begin());
        state.ResumeTiming();
        if (set.wCreatePerPlanBad != 0)
            TopUpPerPlaneBad(list, geo, set);
        else
            MergeBadList(list);
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["entries_in"] = double(drive.size() - 1);
    state.counters["entries_out"] = double(BadListCount(list));
}
BENCHMARK(BM_RemapBadList)
    ->Args({0, 0})
    ->Args({0, 40})
    ->Args({1, 0})
    ->Args({1, 40})
    ->ArgNames({"full_buffer", "per_plane_bad"})
    ->Unit(benchmark::kMillisecond);

} // namespace

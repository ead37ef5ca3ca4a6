// One whole RemapProcess, as a port's preformat runs it: the drive's list in the command
// buffer, every step up to the verified pages in DozTableSet. Large drive: 4 channels x 8
// CEs x 2 LUNs, 4 planes, 1024 units per die plus 16 extended, about 2 % bad blocks spread
// unevenly over the dies and three whole bad planes; small drive: 1 channel x 2 CEs, 2
// planes, 512 units. The pauses run on the instant clock; table logs are off. peak_bytes
// is the most heap memory the call held at once beyond what it started with.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "flashtables/remap_process.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "records/ap_flash.h"
#include "records/ap_inistate.h"
#include "records/ap_otset.h"
#include "records/run_state.h"
#include "records/switches.h"
#include "tableformat/table_records.h"
#include "zavuv/ap_instance.h"

namespace {

std::atomic<long> gLive{0};
std::atomic<long> gPeak{0};

void Track(long delta) {
    const long now = gLive.fetch_add(delta, std::memory_order_relaxed) + delta;
    long peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

} // namespace

// Heap use of the benchmark process: every block carries its size in front.
void* operator new(std::size_t n) {
    auto* p = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
    if (!p)
        throw std::bad_alloc();
    *p = n;
    Track(long(n));
    return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
    if (!p)
        return;
    auto* base = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
    Track(-long(*base));
    std::free(base);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
// The nothrow form too (stable_sort's buffer), so that every block the delete above frees was
// made here.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

struct Drive {
    int channels, ces, dies, planes, units, extendUnits;
    bool badPlanes;
};

void Configure(const Drive& d, uint16_t perPlaneBad, uint16_t criterion, bool partialGood) {
    AP_FlashSet.ucChannel = static_cast<uint8_t>(d.channels);
    AP_FlashSet.ucBank = static_cast<uint8_t>(d.ces);
    AP_FlashSet.ucDiePerCE = static_cast<uint8_t>(d.dies);
    AP_FlashSet.ucPlanes = static_cast<uint8_t>(d.planes);
    AP_FlashSet.wBlocks = static_cast<uint16_t>(d.units * d.planes * d.dies);
    AP_Flash.ucSectorPerPage = 32;
    AP_Flash.wExtendBlock = static_cast<uint16_t>(d.extendUnits * d.planes);
    AP_Flash.wDieOffset = 0x800;
    AP_Flash.RemapEnable = 1;
    std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
    for (int c = 0; c < d.channels; ++c)
        for (int s = 0; s < d.ces * d.dies; ++s)
            AP_INIState.b_die_2_cech_GDP[c + 4 * s] = static_cast<uint8_t>((s / d.ces) << 5 | (s % d.ces) << 2 | c);
    for (int i = 0; i < 8; ++i)
        AP_INIState.FwBankSet[i] = static_cast<uint8_t>(i);
    AP_INIState.bEnSuperDie = 0;
    AP_INIState.bEnPartialGood = partialGood ? 1 : 0;
    AP_INIState.RmpPartialTHR = 8;
    AP_INIState.bPartialRemapPolicy = 1;
    AP_OtSet.wFwNeedBU = 0;
    AP_OtSet.dwTotalNeedDataBU = 0;
    AP_INIState.RmpFilter = 1;
    AP_INIState.wCreatePerPlanBad = perPlaneBad; // the top-up
    AP_INIState.wPerPlaneBad = criterion;        // the early-ratio criterion
    AP_INIState.wDisableDozLog = 0x47;
    AP_INIState.bLunNumCount = static_cast<uint8_t>(d.dies);
    AP_INIState.bQBT_Qnty = 3;
    AP_INIState.wFW_BLKQnty = 21;
    AP_INIState.wHSPDCFixRation = 32;
    AP_INIState.blastBadRation = 10;
    AP_INIState.bRmpPoolRatio = 50;
    DumpPftFile = 0;
}

// One entry per (die, unit) with a bad plane; die d fails between 0.5 % and 3.5 % of its
// blocks, and with badPlanes three dies lose one plane in every unit.
std::vector<BadBlockRec> DriveList(const Drive& d) {
    std::mt19937 rng(1213);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const uint8_t all = static_cast<uint8_t>((1u << d.planes) - 1);
    std::vector<BadBlockRec> list;
    int die = 0;
    for (int c = 0; c < d.channels; ++c)
        for (int s = 0; s < d.ces * d.dies; ++s, ++die) {
            const double rate = 0.005 + 0.03 * double((die * 29) % 64) / 63.0;
            const bool planeGone = d.badPlanes && die % 21 == 5;
            for (int unit = 0; unit < d.units + d.extendUnits; ++unit) {
                uint8_t good = all;
                for (int p = 0; p < d.planes; ++p)
                    if (chance(rng) < rate || (planeGone && p == die % d.planes))
                        good &= static_cast<uint8_t>(~(1u << p));
                if (good != all)
                    list.push_back(
                        MakeBadBlockRec(ChBankByte(c, s), static_cast<uint8_t>(good), static_cast<uint16_t>(unit)));
            }
        }
    return list;
}

void BM_RemapProcess(benchmark::State& state) {
    platform::SetDebuggerSink([](std::string_view) {});
    platform::VirtualClock instant;
    platform::ScopedClock clock(instant);
    Drive d = state.range(0) ? Drive{4, 8, 2, 4, 1024, 16, true} : Drive{1, 2, 1, 2, 512, 0, false};
    d.badPlanes = state.range(2) != 0;
    const auto perPlaneBad = static_cast<uint16_t>(state.range(1));
    const auto criterion = state.range(4) != 0 ? static_cast<uint16_t>(state.range(4)) : perPlaneBad;
    Configure(d, perPlaneBad, criterion, state.range(3) != 0);
    const std::vector<BadBlockRec> list = DriveList(d);
    std::vector<uint8_t> buf(kTableBufSize);
    DozTableSet tables;
    uint8_t result = 0;
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(buf.begin(), buf.end(), 0);
        std::memcpy(buf.data(), list.data(), list.size() * 4);
        const long base = gLive.load();
        gPeak = base;
        state.ResumeTiming();
        result = RemapProcess(0, buf, tables);
        state.PauseTiming();
        peak = std::max(peak, gPeak.load() - base);
        state.ResumeTiming();
    }
    state.counters["list_entries"] = double(list.size());
    state.counters["result"] = result;
    state.counters["bad_sbu"] = GetDefectBBCount(0); // the early-ratio figure
    state.counters["peak_bytes"] = double(peak);
}
// result 1: the pages were built and verified; 0: the drive was refused by the early ratio
// (bad_sbu above the criterion), which ends the process before the pages. In the normal mode
// this 2 % drive is refused at the criterion of its per-plane top-up; with partial good the
// capacity check lets it through. The cases with an early-ratio criterion of their own (last
// argument) accept the large drive in the normal mode: they time the whole process with its
// pages built and verified. The small drive first: the test command runs the first case once.
BENCHMARK(BM_RemapProcess)
    ->Args({0, 40, 0, 0, 0})
    ->Args({0, 40, 0, 1, 0})
    ->Args({1, 40, 1, 0, 0})
    ->Args({1, 0, 1, 0, 0})
    ->Args({1, 40, 0, 1, 0})
    ->Args({1, 40, 0, 0, 0})
    ->Args({1, 0, 0, 1, 0})
    ->Args({1, 0, 0, 0, 4000})
    ->Args({1, 0, 1, 0, 4000})
    ->ArgNames({"large", "per_plane_bad", "bad_planes", "partial_good", "criterion"})
    ->Unit(benchmark::kMillisecond);

} // namespace

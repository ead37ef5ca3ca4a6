// A whole MP run (START, the dispatcher, one port worker per drive, the result files) over 1,
// 16 and 128 simulated drives whose NAND work and diagnostic jobs take their modelled time on
// the real clock, driven headless: START's posted calls and timers run on a UI loop that this
// driver times. Prints per drive count: the run's wall time (the dispatcher's 200 ms per
// allocated block before the first worker is reported apart), its ratio to one drive, host
// CPU per drive, the UI loop's longest stall and the peak resident memory, with the targets.
//
//   vorlane_bench_mp_run [time-scale] [drive counts ...]     (defaults: 20, 1 16 128)
//
// Exit code 0 when every run ended with every port passed. VORLANE_BENCH_TRACE=1 writes the
// trace lines to standard error instead of counting them.
#include "bench_run_args.h"
#include "mprun/run_controller.h"
#include "mprun/run_result_files.h"
#include "mprun/worker_registry.h"
#include "platform/debug_output.h"
#include "records/records.h"
#include "results/sort_results.h"
#include "sim/sim_bus.h"
#include "sim/sim_images.h"
#include "zavuv/ap_instance.h"
#include "zavuv/firmware_load.h"
#include "zavuv/port_buffers.h"
#include "zavuv/usb_topology_record.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::MsSince;
using bench::ThreadCpuMs;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The UI thread of the run: posted calls and timers, run one at a time on the thread that
// calls RunUntil. The stall is the longest time the loop spent in one call (wall time, and
// the UI thread's own CPU time of it); a 10 ms heartbeat also measures how late the loop got
// to an event, which includes the machine's own wake-up latency.
class TimedLoop : public RunHost {
public:
    void Post(std::function<void()> call) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        cv_.notify_one();
    }
    void After(uint32_t ms, std::function<void()> call) override {
        std::lock_guard lock(mutex_);
        timers_.emplace(Clock::now() + std::chrono::milliseconds(ms), Timer{ms, std::move(call)});
        cv_.notify_one();
    }
    // Runs calls and timers until done() holds; false after timeout.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
        const Clock::time_point limit = Clock::now() + timeout;
        Clock::time_point beat = Clock::now() + kBeat;
        while (!done()) {
            std::function<void()> call;
            uint32_t timerMs = 0;
            bool isTimer = false;
            {
                std::unique_lock lock(mutex_);
                const auto ready = [this] {
                    return !calls_.empty() || (!timers_.empty() && timers_.begin()->first <= Clock::now());
                };
                while (!ready()) {
                    Clock::time_point wake = beat;
                    if (!timers_.empty())
                        wake = std::min(wake, timers_.begin()->first);
                    if (Clock::now() >= beat)
                        break;
                    cv_.wait_until(lock, wake);
                }
                if (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
                    auto it = timers_.begin();
                    call = std::move(it->second.call);
                    timerMs = it->second.ms;
                    isTimer = true;
                    timers_.erase(it);
                } else if (!calls_.empty()) {
                    call = std::move(calls_.front());
                    calls_.pop_front();
                }
            }
            const Clock::time_point now = Clock::now();
            if (now >= beat) {
                // The process's CPU use since the last beat, in cores busy.
                const double cpu = CpuSeconds();
                const double cores = (cpu - lastCpu_) * 1000.0 / std::max(MsSince(lastBeat_, now), 0.001);
                lastCpu_ = cpu;
                lastBeat_ = now;
                beats_.push_back({now, MsSince(beat, now), cores});
                beat = now + kBeat;
            }
            if (call) {
                if (isTimer)
                    fired_.push_back({timerMs, now});
                const double cpu0 = ThreadCpuMs();
                call();
                if (MsSince(now, Clock::now()) > longestCallMs_) {
                    longestCallMs_ = MsSince(now, Clock::now());
                    longestCallCpuMs_ = ThreadCpuMs() - cpu0;
                    callAt_ = now;
                }
            }
            if (Clock::now() > limit)
                return false;
        }
        return true;
    }
    double LongestCallMs() const { return longestCallMs_; }
    double LongestCallCpuMs() const { return longestCallCpuMs_; }
    struct Beat {
        Clock::time_point at;
        double lateMs;
        double cores; // the process's CPU use since the beat before
    };
    // The latest beat between from and to.
    Beat LatestBeat(Clock::time_point from, Clock::time_point to) const {
        Beat worst{from, 0, 0};
        for (const Beat& b : beats_)
            if (b.at >= from && b.at <= to && b.lateMs > worst.lateMs)
                worst = b;
        return worst;
    }
    Clock::time_point CallAt() const { return callAt_; }
    struct Fired {
        uint32_t ms;
        Clock::time_point at;
    };
    const std::vector<Fired>& FiredTimers() const { return fired_; }

private:
    static constexpr std::chrono::milliseconds kBeat{10};
    struct Timer {
        uint32_t ms;
        std::function<void()> call;
    };
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> calls_;
    std::multimap<Clock::time_point, Timer> timers_;
    double longestCallMs_ = 0, longestCallCpuMs_ = 0;
    Clock::time_point callAt_;
    Clock::time_point lastBeat_ = Clock::now();
    double lastCpu_ = 0;
    std::vector<Fired> fired_;
    std::vector<Beat> beats_;
};

// The window side of START: counts what it was asked to do, answers Yes.
class BenchWindow : public RunWindow {
public:
    void Lock() override {}
    void Restore() override {}
    void Show(const std::string& text) override { shown.push_back(text); }
    bool Ask(const std::string&, const std::string&, bool) override { return true; }
    void ResetPortPanel(int) override {}
    void Redraw() override {}
    void SaveYield() override {}
    void SaveSettings() override {}
    void Quit() override {}
    std::vector<std::string> shown;
};

// The port panels: every update a worker makes is handed to the UI loop, as the window does.
class LoopUi : public PortWorkerUi {
public:
    explicit LoopUi(RunHost& host) : host_(host) {}
    void Caption(int port, const std::string& text) override {
        host_.Post([this, port, text] { captions_[static_cast<std::size_t>(port)] = text; });
    }
    void Gauge(int port, int position) override {
        host_.Post([this, port, position] { gauges_[static_cast<std::size_t>(port)] = position; });
    }
    void Identifiers(int port, const std::string& serial, const std::string&) override {
        host_.Post([this, port, serial] { captions_[static_cast<std::size_t>(port)] = serial; });
    }
    void Message(int port, const std::string& text) override { Caption(port, text); }

private:
    RunHost& host_;
    std::array<std::string, 128> captions_;
    std::array<int, 128> gauges_{};
};

constexpr uint16_t kBlocks = 200;
constexpr uint16_t kPages = 128;

// The settings records of a 2-channel x 2-CE board of 16 KB pages whose slots and dies map
// one to one, and the GDP image START reloads into every drive.
void SetUpRecords() {
    ResetApInstances();
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(&AP_RDT_Param, 0, sizeof AP_RDT_Param);
    std::memset(&AP_FlashSet, 0, sizeof AP_FlashSet);
    std::memset(&AP_Flash, 0, sizeof AP_Flash);
    std::memset(&AP_FwSet, 0, sizeof AP_FwSet);
    std::memset(&AP_Param, 0, sizeof AP_Param);
    std::memset(gPortDevInfo, 0, sizeof gPortDevInfo);
    gWorkingSataBusMode = 2;
    DumpDebugFile = 0;
    AP_INIState.SCSICMDTOValue = 33;
    AP_INIState.wDelay = 100;
    AP_FlashSet.ucChannel = 2;
    AP_FlashSet.ucBank = 2;
    AP_FlashSet.ucDiePerCE = 1;
    AP_FlashSet.ucPlanes = 2;
    AP_FlashSet.wPages = 768;
    AP_Flash.ucSectorPerPage = 32;
    AP_Flash.ucDieNum = 1;
    std::memcpy(AP_Flash.LoaderBlocksSignature, kLoaderBlocksSignature, sizeof kLoaderBlocksSignature);
    for (int i = 0; i < kPageMapEntries; ++i)
        wPageMap[i] = static_cast<uint16_t>(i); // logical page i at physical page i
    std::memset(AP_INIState.bBank_Ch_Remap, 0xFF, sizeof AP_INIState.bBank_Ch_Remap);
    std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
    std::memset(AP_INIState.MPFwBankSet, 0xFF, sizeof AP_INIState.MPFwBankSet);
    for (int ch = 0; ch < 2; ++ch)
        for (int bank = 0; bank < 2; ++bank) {
            AP_INIState.bBank_Ch_Remap[ch][bank] = static_cast<uint8_t>(ch << 4 | bank);
            AP_INIState.b_die_2_cech_GDP[bank * 4 + ch] = static_cast<uint8_t>(bank * 4 + ch);
        }
    AP_INIState.MPFwBankSet[0] = 0;
    AP_INIState.MPFwBankSet[1] = 1;
    // The firmware goes to both channels and both CEs (the settings pages' boxes).
    AP_INIState.MPChannel = 2;
    AP_INIState.MPBank = 2;
    for (int i = 0; i < 2; ++i)
        AP_INIState.bCHMP_CB[i] = AP_INIState.bCEMP_CB[i] = 1;
    const std::vector<uint8_t> gdp = sim::SyntheticFirmwareImage(kRamImageSize, "GDP_", "123456", 5);
    std::copy(gdp.begin(), gdp.end(), GdpImageBuffer().begin());
    // What the items check and what the loader-block choice, the table engine and the download
    // need: an MP run on drives of kBlocks blocks of kPages pages without factory bad blocks.
    AP_INIState.bToolMode = 0;
    AP_INIState.bDRAM_DM_RATIO = 2;
    AP_INIState.bCheckFlashID = 1;
    AP_INIState.CheckFlashMask = 0x3F;
    const sim::SimGeometry geometry;
    std::copy(geometry.flashId.begin(), geometry.flashId.end(), AP_FwSet.FlashID);
    AP_INIState.bCheckSectorBuf = 1;
    AP_INIState.bCheckNandReset = 1;
    AP_INIState.SetMaxLBAValue = 0x100000; // below the drives' native max
    AP_INIState.EnResetSmart = 1;
    AP_INIState.bMaxChNum = 4;
    AP_INIState.Bank = 2;
    AP_FlashSet.wBlocks = kBlocks;
    AP_FlashSet.wPages = kPages;
    AP_FlashSet.wPageSize = 16;
    AP_Flash.wICBlock = kBlocks;
    AP_Flash.RemapEnable = 1;
    AP_INIState.bLunNumCount = 4;
    AP_INIState.bQBT_Qnty = 3;
    AP_INIState.blastBadRation = 10;
    AP_INIState.bRmpPoolRatio = 50;
    AP_INIState.wPerPlaneBad = 20;
    AP_INIState.RmpFilter = 1;
    AP_INIState.bChiprevision = 1;
    for (int i = 0; i < 8; ++i)
        AP_INIState.FwBankSet[i] = static_cast<uint8_t>(i);
    std::snprintf(AP_INIState.ModelNum, sizeof AP_INIState.ModelNum, "%s", sim::SimDriveConfig{}.systemModel.c_str());
    // Serial numbers as a station gives them: the sample's mask and counter, one number per
    // drive, the counter advancing (hexadecimal), and the sample's WWN counter.
    std::snprintf(AP_INIState.SerialNum_String, sizeof AP_INIState.SerialNum_String, "YW_#########");
    std::snprintf(AP_INIState.SerialNum, sizeof AP_INIState.SerialNum, "000000001");
    std::snprintf(AP_INIState.UID, sizeof AP_INIState.UID, "000000000");
    AP_INIState.iSNLength = 12;
    AP_INIState.bSNAutoInc = 1;
    std::memcpy(AP_Flash.LoaderConfigSignature, kLoaderConfigSignature, sizeof kLoaderConfigSignature);
}

// The system firmware and LDPC files the download writes, in folder; false when one could not
// be written.
bool WriteDownloadFiles(const std::filesystem::path& folder, RunInputs& inputs) {
    const auto write = [](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && ok;
    };
    const std::vector<uint8_t> image = sim::SyntheticSystemImage();
    if (!write(folder / "SYS.bin", image))
        return false;
    std::snprintf(AP_Param.sSysBin, sizeof AP_Param.sSysBin, "%s", (folder / "SYS.bin").c_str());
    AP_FwSet.bCodeCount = 2;
    uint32_t offset = sim::kSystemImageCodeStart;
    for (int i = 0; i < 2; ++i) {
        AP_FwSet.dwCodeFileOffset[i] = offset;
        AP_FwSet.dwLenth[i] = sim::kSystemImagePartBytes[i];
        offset += sim::kSystemImagePartBytes[i];
    }
    char* ldpc[2] = {AP_Param.sLDPCBin1, AP_Param.sLDPCBin2};
    for (int page = 1; page <= 2; ++page) {
        std::vector<uint8_t> table(4096, static_cast<uint8_t>(0x60 + page));
        const std::string signature = "LDBK LDPC TABLE" + std::to_string(page);
        std::copy(signature.begin(), signature.end(), table.begin());
        const std::filesystem::path path = folder / ("ldpc" + std::to_string(page) + ".bin");
        if (!write(path, table))
            return false;
        std::snprintf(ldpc[page - 1], sizeof AP_Param.sLDPCBin1, "%s", path.c_str());
    }
    inputs.sysFwSize = static_cast<uint32_t>(image.size());
    inputs.firstBinSize = sim::kSystemImagePartBytes[0];
    return true;
}

// The ticked items of the bench run, by ErrorCodeTable row, and the daily log's columns: the
// MP run's items from the module test to Modify Device Info (Get Loader Block runs before
// Preformat; its code-block pre-check and Preformat's defect scan are diagnostic jobs that
// take their modelled time).
constexpr int kTickedRows[] = {1, 3, 4, 5, 9, 10, 11, 12, 13, 41, 18, 38};
const std::vector<std::string> kColumns = {"Flash Module Test",
                                           "Bus Interface Test",
                                           "Flash Interface Test",
                                           "Dram Test",
                                           "Preformat",
                                           "Download",
                                           "Upload",
                                           "R/W Test",
                                           "Check Tables",
                                           "Clear/Set SMART",
                                           "Set Max LBA",
                                           "Modify Device Info"};

double PeakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0; // kilobytes on Linux
}

struct RunFigures {
    int drives = 0;
    bool ended = false;
    int passed = 0;
    double blockDelayMs = 0; // START to the first worker (the per-block timer and the port queries)
    double runMs = 0;        // first worker to the end event
    double cpuSeconds = 0;
    double longestLateMs = 0;
    double longestCallMs = 0;
    double longestCallCpuMs = 0;       // the UI thread's own CPU time in that call
    double lateAtMs = 0, callAtMs = 0; // since START
    double coresAtLate = 0;            // the process's CPU use in the beat that came latest
    double peakRssMiB = 0;
    double simNandMiB = 0; // pages the simulated drives hold (part of the resident memory)
    std::string firstMessage;
};

RunFigures RunOnce(int drives, double timeScale, const std::filesystem::path& logFolder) {
    SetUpRecords();
    sim::SimBus bus;
    sim::ScopedSimBus scopedBus{bus};
    TimedLoop loop;
    BenchWindow window;
    LoopUi ui{loop};
    WorkerRegistry registry;
    mprun::DailyLogChoice daily = mprun::ChooseDailyLogToday(logFolder.string() + "/");
    mprun::SnReuseList reuse;
    RunResultFiles files(
        [&] {
            mprun::RunResultSettings s;
            s.logFolder = logFolder.string() + "/";
            s.programFolder = logFolder;
            s.enOutputAutoMPResult = true;
            s.enPassFailMarker = true;
            s.itemColumns = kColumns;
            s.connectedCount = drives;
            return s;
        },
        daily, reuse);
    Dispatcher dispatcher{loop, registry, nullptr, &ui, &files};
    RunController controller{window, loop, dispatcher};
    int ends = 0;
    controller.OnRunEnd([&] { ++ends; });

    StartRequest request;
    auto inputs = std::make_shared<RunInputs>();
    inputs->logPath = logFolder.string() + "/";
    std::filesystem::create_directories(logFolder);
    RunFigures f;
    f.drives = drives;
    if (!WriteDownloadFiles(logFolder, *inputs)) {
        f.firstMessage = "the download's files could not be written in " + logFolder.string();
        return f;
    }
    std::vector<std::shared_ptr<sim::SimDrive>> attached;
    for (int p = 0; p < drives; ++p) {
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::Gdp;
        cfg.vendorTunnelEnabled = true;
        cfg.front = sim::FrontEnd::SataBridge;
        cfg.seed = static_cast<uint32_t>(p + 1);
        cfg.geometry.blocks = kBlocks;
        cfg.geometry.pages = kPages; // the page map's 128 entries
        cfg.factoryBadPerMille = 0;
        cfg.serial = "BENCH" + std::to_string(100000 + p);
        const std::string name = "d" + std::to_string(p);
        auto d = bus.Attach(name, cfg);
        d->SetTimeScale(timeScale);
        attached.push_back(d);
        AP_Instance[p].path = sim::SimBus::PathOf(name);
        AP_Instance[p].bUSBPath = 0;
        gPortDevInfo[p].nPortChipConnect = 1;
        request.selection.connected[static_cast<std::size_t>(p)] = true;
        request.selection.ticked[static_cast<std::size_t>(p)] = true;
    }
    for (int r : kTickedRows) {
        AP_INIState.enTestItemIndex[r] = 1;
        inputs->ticked[static_cast<std::size_t>(r)] = true;
        ++inputs->tickedCount;
    }
    request.plan.connectedCount = drives;
    request.plan.inputs = inputs;
    request.plan.runStartTime = "2026/12/12 20:00:00\t";

    const double cpu0 = CpuSeconds();
    const Clock::time_point t0 = Clock::now();
    controller.ExecuteButtonClick(std::move(request));
    f.ended = loop.RunUntil([&] { return ends > 0; }, std::chrono::seconds(1800));
    const Clock::time_point t1 = Clock::now();
    f.cpuSeconds = CpuSeconds() - cpu0;
    // The dispatcher's per-block pause is the one timer of a run.
    Clock::time_point firstWorker = t0;
    for (const auto& fired : loop.FiredTimers())
        if (fired.ms == 200u * static_cast<uint32_t>(drives))
            firstWorker = fired.at;
    f.blockDelayMs = MsSince(t0, firstWorker);
    f.runMs = MsSince(firstWorker, t1);
    f.longestCallMs = loop.LongestCallMs();
    f.longestCallCpuMs = loop.LongestCallCpuMs();
    // Lateness while the workers run (the per-block pause is idle: only the machine is late).
    const TimedLoop::Beat late = loop.LatestBeat(firstWorker, t1);
    f.longestLateMs = late.lateMs;
    f.lateAtMs = MsSince(t0, late.at);
    f.coresAtLate = late.cores;
    f.callAtMs = MsSince(t0, loop.CallAt());
    f.peakRssMiB = PeakRssMiB();
    for (int p = 0; p < drives; ++p)
        f.passed += gPortDevInfo[p].nExecuteStatus == 1 ? 1 : 0;
    for (const auto& d : attached)
        f.simNandMiB +=
            static_cast<double>(d->WrittenPageCount()) * d->Config().geometry.PageBytes() / (1024.0 * 1024.0);
    if (!window.shown.empty())
        f.firstMessage = window.shown.front();
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const bench::RunArgs args = bench::ParseRunArgs(argc, argv);
    const double timeScale = args.timeScale;
    const std::vector<int>& counts = args.counts;

    // The trace lines are counted, not written: a terminal would set the pace otherwise.
    std::atomic<uint64_t> traceLines{0};
    const char* trace = std::getenv("VORLANE_BENCH_TRACE");
    if (!(trace && *trace == '1'))
        platform::SetDebuggerSink([&](std::string_view) { traceLines.fetch_add(1, std::memory_order_relaxed); });
    if (!AllocPortBuffers()) {
        std::fprintf(stderr, "port buffers could not be allocated\n");
        return 2;
    }
    const std::filesystem::path logs = std::filesystem::temp_directory_path() / "vorlane_bench_mp_run";
    std::filesystem::remove_all(logs);
    std::filesystem::create_directories(logs);

    std::printf("Whole MP run on simulated drives: items Flash Module Test to Modify Device Info (%zu); GDP reloaded "
                "into every drive; device time scale %.1f\n",
                kColumns.size(), timeScale);
    // The machine's own wake-up lateness: the same loop idle for three seconds.
    double idleLateMs = 0;
    {
        TimedLoop idle;
        const Clock::time_point until = Clock::now() + std::chrono::seconds(3);
        idle.RunUntil([&] { return Clock::now() >= until; }, std::chrono::seconds(10));
        idleLateMs = idle.LatestBeat(Clock::time_point::min(), Clock::time_point::max()).lateMs;
    }
    double oneDriveMs = 0;
    bool ok = true;
    for (int n : counts) {
        const uint64_t linesBefore = traceLines.load();
        const RunFigures f = RunOnce(n, timeScale, logs / std::to_string(n));
        if (n == 1)
            oneDriveMs = f.runMs;
        const double ratio = oneDriveMs > 0 ? f.runMs / oneDriveMs : 0;
        std::printf("\n%3d drive(s): %s, %d of %d passed%s%s\n", n, f.ended ? "run ended" : "RUN DID NOT END", f.passed,
                    n, f.firstMessage.empty() ? "" : "; message: ", f.firstMessage.c_str());
        std::printf("  per-block pause before the first worker: %8.0f ms (200 ms x %d blocks, reported apart)\n",
                    f.blockDelayMs, n);
        std::printf("  run, first worker to the end event:      %8.0f ms\n", f.runMs);
        if (oneDriveMs > 0)
            std::printf("  wall-time ratio to 1 drive:              %8.3f    (target <= 1.10)\n", ratio);
        std::printf("  host CPU per drive:                      %8.1f ms (user + system, simulated drives included)\n",
                    f.cpuSeconds * 1000.0 / n);
        std::printf("  UI loop longest stall (one call):        %8.1f ms (target < 50 ms; %.1f ms of it on the UI "
                    "thread's CPU), %.0f ms after START\n",
                    f.longestCallMs, f.longestCallCpuMs, f.callAtMs);
        std::printf("  UI loop event lateness (10 ms beat):     %8.1f ms while the workers ran, %.0f ms after START, "
                    "process %.1f cores busy "
                    "(idle machine: %.1f ms)\n",
                    f.longestLateMs, f.lateAtMs, f.coresAtLate, idleLateMs);
        std::printf("  peak resident memory so far:             %8.0f MiB (target < 2048 MiB; NAND pages the simulated "
                    "drives hold: %.0f MiB)\n",
                    f.peakRssMiB, f.simNandMiB);
        std::printf("  trace lines:                             %8llu\n",
                    static_cast<unsigned long long>(traceLines.load() - linesBefore));
        ok = ok && f.ended && f.passed == n;
    }
    FreePortBuffers();
    platform::SetDebuggerSink({});
    std::filesystem::remove_all(logs);
    return ok ? 0 : 1;
}

/*
 * Sorts connected drives by their easy-sort verdicts, one worker thread per port. Start picks the
 * connected ports, clears their verdicts, sets bForceReloadGDP and starts the workers one by one
 * through StartNext, about 100 ms apart. Each worker runs GetSortResultWorker, stores or stops its
 * verdict through the registry, then posts OnEnded to the host thread. The last OnEnded counts the
 * stopped ports, joins every worker, clears the flag and calls done. The shared alive_ flag lets
 * posted callbacks do nothing once the dispatcher is gone. GradeOnePort makes the same choice for
 * one port on the calling thread.
 */
#include "mprun/sort_result_worker.h"

#include "mprun/worker_registry.h"
#include "records/records.h"
#include "records/run_state.h"
#include "results/easy_sort.h"
#include "results/sort_results.h"
#include "zavuv/ap_instance.h"
#include "zavuv/firmware_load.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/partition_probe.h"

#include <cstdio>
#include <vector>

namespace {

// Loads GDP into the drive even when it already runs it. The flag is the library's one
// global: the sort-result workers hold it set for the whole scan rather than each clearing
// it after its own load, so no worker ends another's forced reload.
bool LoadGdp(uint8_t port) {
    // A zeroed init block of kGdpInitBlockSize bytes; only a return of 1 from VP_LoadGDP counts as
    // loaded.
    std::vector<uint8_t> init(kGdpInitBlockSize, 0);
    if (VP_LoadGDP(port, init, nullptr, 0) != 1) {
        LogPrint("Load GDP fail! \n");
        return false;
    }
    return true;
}

} // namespace

uint8_t GetSortResultWorker(int port, uint64_t generation, WatchdogSink* watchdog, PortWorkerUi* ui) {
    const auto p = static_cast<uint8_t>(port);
    // Like a run's worker, a sort-result worker writes run-state fields (the GDP load's lists)
    // into its own copy of the settings, never into the record the other workers read.
    AP_INIState_T settings = AP_INIState;
    RunINIStateScope own(settings);
    // Armed with the shared record's TimeOut; each return below disarms it with the same
    // generation.
    if (watchdog != nullptr)
        watchdog->Arm(port, generation, AP_INIState.TimeOut);
    ClearPortDriveState(p);
    uint8_t verdict = kSortVerdictNone;
    // The partition refusal returns kSortVerdictNone, which the dispatcher ends as a stopped
    // worker rather than publishing.
    if (VP_IsSystemMode(p) != 0 && VP_HasNTFSDataPartition(p) != 0 && AP_INIState.EnNoCheckPartition == 0) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Please remove the #%d SSD's disk partition (NTFS) before auto detect the SSD.", port + 1);
        if (ui != nullptr)
            ui->Message(port, text);
        if (watchdog != nullptr)
            watchdog->Disarm(port, generation);
        return verdict;
    }
    bool ready = false;
    // In sorting mode 6, or with GDPGetResult off, a drive already in RDT mode is read as it is.
    // Otherwise GDP is loaded, and the port is ready only if it then reports GDP mode. In every
    // other case, ready is just the load's success.
    const bool rdtFirst = AP_RDT_Param.RunSortingMode == 6 || AP_RDT_Param.GDPGetResult == 0;
    if (rdtFirst) {
        ready = VP_IsRDTMode(p) != 0;
        if (!ready && LoadGdp(p))
            ready = VP_IsGDPMode(p) != 0;
    } else {
        ready = LoadGdp(p);
    }
    // kSortVerdictNoResult differs from kSortVerdictNone, so a drive that could not be readied is
    // still published as a verdict.
    verdict = ready ? static_cast<uint8_t>(GetEasySortResult(p)) : kSortVerdictNoResult;
    if (watchdog != nullptr)
        watchdog->Disarm(port, generation);
    return verdict;
}

OnePortGrade GradeOnePort(uint8_t port, SortVerdict& verdict) {
    // Skips the partition check for a drive in loader or GDP mode; verdict is written only when
    // the result is Graded.
    if (VP_IsLoaderMode(port) == 0 && VP_IsGDPMode(port) == 0 && VP_HasNTFSDataPartition(port) != 0 &&
        AP_INIState.EnNoCheckPartition == 0)
        return OnePortGrade::Partition;
    bool ready = false;
    // LoadGdp's own result is ignored here: the GDP-mode check after it decides.
    if (AP_RDT_Param.GDPGetResult != 0 && AP_RDT_Param.RunSortingMode != 6) {
        LoadGdp(port);
        ready = VP_IsGDPMode(port) != 0;
    } else {
        ready = VP_IsRDTMode(port) != 0;
        if (!ready) {
            LoadGdp(port);
            ready = VP_IsGDPMode(port) != 0;
        }
    }
    if (!ready)
        return OnePortGrade::NotReady;
    verdict = GetEasySortResult(port);
    return OnePortGrade::Graded;
}

SortResultDispatcher::SortResultDispatcher(RunHost& host, WorkerRegistry& registry, WatchdogSink* watchdog,
                                           PortWorkerUi* ui)
    : host_(host), registry_(registry), watchdog_(watchdog), ui_(ui) {}

SortResultDispatcher::~SortResultDispatcher() {
    *alive_ = false;
    registry_.JoinAll();
}

bool SortResultDispatcher::Start(const std::array<bool, 128>& connected, int connectDevNum,
                                 std::function<void(const std::string&)> message, std::function<void()> done) {
    ports_.clear();
    for (int p = 0; p < 128; ++p)
        if (connected[static_cast<std::size_t>(p)])
            ports_.push_back(p);
    const int n = static_cast<int>(ports_.size());
    // connectDevNum 0 means no count is expected. With 3 ports connected and connectDevNum 4,
    // nothing starts and Start returns false.
    if (n == 0 || (connectDevNum != 0 && connectDevNum != n)) {
        message("Please Make sure the Connection devices Number!!");
        return false;
    }
    for (auto& v : verdicts_)
        v = kSortVerdictNone;
    for (int p : ports_)
        AP_RDT_Param.bSortResult[static_cast<std::size_t>(p)] = kSortVerdictNone;
    ended_ = 0;
    done_ = std::move(done);
    // Set before the first worker starts and cleared only after every worker has been joined in
    // OnEnded.
    bForceReloadGDP.store(true);
    StartNext(0);
    return true;
}

// Each call starts one worker and schedules the next index 100 ms later, so ports start in
// ascending order; the chain ends past the last port.
void SortResultDispatcher::StartNext(std::size_t index) {
    if (index >= ports_.size())
        return;
    const int port = ports_[index];
    // The weak copy lets callbacks that are still queued see the destructor's false and skip.
    std::weak_ptr<bool> alive = alive_;
    registry_.Start(port, [this, alive, port](uint64_t generation) {
        const uint8_t verdict = GetSortResultWorker(port, generation, watchdog_, ui_);
        verdicts_[static_cast<std::size_t>(port)] = verdict;
        if (verdict == kSortVerdictNone)
            registry_.Stop(port, generation); // the partition refusal ends as stopped (777)
        else                                  // the port's stored verdict, unless the worker was stopped meanwhile
            registry_.Publish(port, generation,
                              [&] { AP_RDT_Param.bSortResult[static_cast<std::size_t>(port)] = verdict; });
        // OnEnded is posted to the host, so ended_ is only counted on that thread.
        host_.Post([this, alive] {
            if (auto a = alive.lock(); a && *a)
                OnEnded();
        });
    });
    // The next worker 100 ms later, on the clock.
    host_.After(100, [this, alive, index] {
        if (auto a = alive.lock(); a && *a)
            StartNext(index + 1);
    });
}

void SortResultDispatcher::OnEnded() {
    // Proceeds only on the call that matches the port count; for 4 ports, the fourth call goes on.
    if (++ended_ < static_cast<int>(ports_.size()))
        return;
    int done = 0, stopped = 0;
    for (int port : ports_) {
        // Stopped ports include those refused for an NTFS partition.
        if (registry_.ExitCode(port) == THREAD_EXIT_STOP) {
            ++stopped;
            LogPrint("######### - [Port %d]Stop Thread", port + 1);
        } else {
            ++done;
        }
    }
    LogPrint("######### - nExitThread is %d\n", done);
    LogPrint("######### - nStopThread is %d\n", stopped);
    registry_.JoinAll();
    bForceReloadGDP.store(false);
    if (done_)
        done_();
}

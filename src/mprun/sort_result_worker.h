#pragma once
// The sort-result scan: one worker per connected drive brings the drive into GDP (or finds
// it in RDT) and grades its sorting result; the dispatcher collects the verdicts.
#include "mprun/dispatcher.h"
#include "results/easy_sort.h"

#include <array>
#include <atomic>
#include <cstdint>

class WorkerRegistry;
class WatchdogSink;

inline constexpr uint8_t kSortVerdictNone = 0xFF;
inline constexpr uint8_t kSortVerdictNoResult = static_cast<uint8_t>(SortVerdict::NoResult);

// GetSORTResultThread for one port: the verdict it leaves, or kSortVerdictNone when the
// drive holds an NTFS data partition (refusal message through ui).
uint8_t GetSortResultWorker(int port, uint64_t generation, WatchdogSink* watchdog, PortWorkerUi* ui);

// The per-port Sorting button's device part, on the calling thread: the partition refusal,
// GDP or RDT mode as the settings ask, then the grading (verdict set when Graded).
enum class OnePortGrade { Partition, NotReady, Graded };
OnePortGrade GradeOnePort(uint8_t port, SortVerdict& verdict);

// MultiGetSORTResult: every connected port (plain port order, check boxes not consulted),
// the workers 100 ms apart on the clock. False: refused (connection count). done runs on the
// UI thread when every worker ended; verdicts[port] holds each one, and so does
// AP_RDT_Param.bSortResult[port] (kSortVerdictNone for a refused or stopped drive).
class SortResultDispatcher {
public:
    SortResultDispatcher(RunHost& host, WorkerRegistry& registry, WatchdogSink* watchdog, PortWorkerUi* ui);
    ~SortResultDispatcher();
    bool Start(const std::array<bool, 128>& connected, int connectDevNum,
               std::function<void(const std::string&)> message, std::function<void()> done);
    const std::array<std::atomic<uint8_t>, 128>& Verdicts() const { return verdicts_; }

private:
    void StartNext(std::size_t index);
    void OnEnded();

    RunHost& host_;
    WorkerRegistry& registry_;
    WatchdogSink* watchdog_;
    PortWorkerUi* ui_;
    std::vector<int> ports_;
    int ended_ = 0;
    std::function<void()> done_;
    std::array<std::atomic<uint8_t>, 128> verdicts_{};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

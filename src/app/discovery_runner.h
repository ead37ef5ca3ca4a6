#pragma once
// The window's port-discovery thread: a discovery pass's device phase runs here, never on
// the UI thread, and reports to the window by a queued call. Stopped by the ports' stop
// flags and a bounded join, never killed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class TMainForm;

namespace app {

class DiscoveryRunner {
public:
    explicit DiscoveryRunner(TMainForm* form);
    ~DiscoveryRunner();
    DiscoveryRunner(const DiscoveryRunner&) = delete;
    DiscoveryRunner& operator=(const DiscoveryRunner&) = delete;

    // One discovery pass; the window gets OnDiscoveryDone. False while a pass runs.
    bool StartDiscovery();
    bool Running() const { return shared_->running.load(); }
    // Sets every port's stop flag and waits up to limit for the job to end. True when no job
    // runs any more; false leaves the thread running on its own (it writes nothing shared
    // after its stop).
    bool Stop(std::chrono::milliseconds limit);

    // What the thread shares with its owner; it outlives the owner when a thread is left running.
    struct Shared {
        std::atomic<bool> running{false};
        std::atomic<bool> stopped{false};
        std::mutex mutex;
        std::condition_variable done;
    };

private:
    template <class Job> bool Start(Job job);

    TMainForm* form_;
    std::thread thread_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace app

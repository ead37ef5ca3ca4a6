#pragma once
// The one worker thread of the window until the MP run replaces it: the port discovery and
// the road's device chain run here, never on the UI thread, and report to the window by
// queued calls. Stopped by the ports' stop flags and a bounded join, never killed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class TMainForm;

namespace app {

class RoadRunner {
public:
    explicit RoadRunner(TMainForm* form);
    ~RoadRunner();
    RoadRunner(const RoadRunner&) = delete;
    RoadRunner& operator=(const RoadRunner&) = delete;

    // One discovery pass; the window gets OnDiscoveryDone. False while a job runs.
    bool StartDiscovery();
    // The device chain on the ports the discovery bound; the window gets each port line and
    // then OnRoadDone. False while a job runs.
    bool StartChain();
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

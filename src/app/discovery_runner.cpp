/*
 * Runs a discovery pass's device phase on one worker thread at a time and queues its outcome to
 * the window's thread. Start refuses while a job runs, joins a finished thread and launches the
 * job. The worker clears running under the mutex and signals done, which Stop waits on after
 * raising stopped and each port's stop request. Shared is held by both sides through a shared_ptr,
 * so a worker left behind by a timed-out Stop keeps its flags after the runner is gone.
 */
#include "app/discovery_runner.h"

#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "platform/stop.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <QMetaObject>
#include <algorithm>
#include <cstring>

namespace app {

namespace {

using Shared = DiscoveryRunner::Shared;

// Hands a call to the window's thread unless the window has stopped the job (it is going).
template <class F> void Post(TMainForm* form, const std::shared_ptr<Shared>& shared, F call) {
    // Checked on the worker before queueing, so once Stop has set stopped the outcome is dropped
    // instead of reaching the window.
    if (shared->stopped.load())
        return;
    QMetaObject::invokeMethod(form, std::move(call), Qt::QueuedConnection);
}

} // namespace

DiscoveryRunner::DiscoveryRunner(TMainForm* form) : form_(form) {}

DiscoveryRunner::~DiscoveryRunner() {
    if (!thread_.joinable())
        return;
    if (shared_->running.load())
        thread_.detach(); // Stop() gave up on it; it holds its own share of the state
    else
        thread_.join();
}

template <class Job> bool DiscoveryRunner::Start(Job job) {
    if (shared_->running.load())
        return false;
    // Assigning a new std::thread over a joinable one calls std::terminate, so a finished earlier
    // worker is joined first.
    if (thread_.joinable())
        thread_.join();
    shared_->stopped = false;
    shared_->running = true;
    std::shared_ptr<Shared> shared = shared_;
    thread_ = std::thread([shared, job] {
        job();
        // running is cleared under the mutex so that Stop's wait_for cannot test the predicate and
        // then miss this notify.
        std::lock_guard lock(shared->mutex);
        shared->running = false;
        shared->done.notify_all();
    });
    return true;
}

bool DiscoveryRunner::StartDiscovery() {
    TMainForm* form = form_;
    std::shared_ptr<Shared> shared = shared_;
    return Start([form, shared] {
        const DiscoveryOutcome outcome = RunDiscoveryDevicePhase();
        const int connected = outcome.connected;
        const bool clean = outcome.walkClean;
        Post(form, shared, [form, connected, clean] { form->OnDiscoveryDone(connected, clean); });
    });
}

bool DiscoveryRunner::Stop(std::chrono::milliseconds limit) {
    if (!shared_->running.load()) {
        if (thread_.joinable())
            thread_.join();
        return true;
    }
    shared_->stopped = true;
    for (int p = 0; p < platform::kMaxPorts; ++p)
        platform::RequestPortStop(p);
    std::unique_lock lock(shared_->mutex);
    const bool ended = shared_->done.wait_for(lock, limit, [this] { return !shared_->running.load(); });
    lock.unlock();
    if (!ended) {
        LogPrint("######### - a worker still runs after its stop; the port buffers stay allocated\n");
        return false;
    }
    if (thread_.joinable())
        thread_.join();
    // The stop requests are withdrawn only after the worker is joined, so the next pass starts
    // with no port stopped; after a timeout they stay set.
    for (int p = 0; p < platform::kMaxPorts; ++p)
        platform::ClearPortStop(p);
    return true;
}

} // namespace app

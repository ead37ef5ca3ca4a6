/*
 * RoadRunner runs one job at a time on a background thread, either port discovery or the road
 * chain. It reports back through calls queued to the window's thread, and the job's output reaches
 * the window line by line through LinePoster. The running flag, the stopped flag, the mutex and
 * the condition variable sit in a Shared block that the thread holds its own share of, so a
 * detached thread keeps them alive. Stop raises every port's stop flag and waits up to a limit for
 * the job to end.
 */
#include "app/road_runner.h"

#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "app/road.h"
#include "platform/stop.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <QMetaObject>
#include <algorithm>
#include <cstring>
#include <ostream>
#include <streambuf>

namespace app {

namespace {

using Shared = RoadRunner::Shared;

// Hands a call to the window's thread unless the window has stopped the job (it is going).
template <class F> void Post(TMainForm* form, const std::shared_ptr<Shared>& shared, F call) {
    // After Stop, nothing more is queued to a window that may be going away.
    if (shared->stopped.load())
        return;
    QMetaObject::invokeMethod(form, std::move(call), Qt::QueuedConnection);
}

// Posts every complete line written to it to the window.
class LinePoster : public std::streambuf {
public:
    LinePoster(TMainForm* form, std::shared_ptr<Shared> shared) : form_(form), shared_(std::move(shared)) {}
    // A last line without a newline is still posted.
    ~LinePoster() override {
        if (!line_.empty())
            Flush();
    }
    LinePoster(const LinePoster&) = delete;
    LinePoster& operator=(const LinePoster&) = delete;

protected:
    // No put area is ever set, so the stream hands over each character here one at a time. eof
    // returns 0, not eof, so a flush is not treated as a failure.
    int overflow(int ch) override {
        if (ch == traits_type::eof())
            return 0;
        if (ch == '\n')
            Flush();
        else
            line_ += static_cast<char>(ch);
        return ch;
    }

private:
    // The form pointer and the text are copied into the call, because the poster may be gone
    // before the queued call runs.
    void Flush() {
        const QString text = QString::fromStdString(line_);
        line_.clear();
        TMainForm* form = form_;
        Post(form_, shared_, [form, text] { form->OnPortLine(text); });
    }
    TMainForm* form_;
    std::shared_ptr<Shared> shared_;
    std::string line_;
};

} // namespace

RoadRunner::RoadRunner(TMainForm* form) : form_(form) {}

RoadRunner::~RoadRunner() {
    if (!thread_.joinable())
        return;
    // If the job is still running, the thread is detached rather than joined, so destroying the
    // runner does not block.
    if (shared_->running.load())
        thread_.detach(); // Stop() gave up on it; it holds its own share of the state
    else
        thread_.join();
}

template <class Job> bool RoadRunner::Start(Job job) {
    // Refuses while a job runs; a finished thread is joined before thread_ is reused.
    if (shared_->running.load())
        return false;
    if (thread_.joinable())
        thread_.join();
    // Cleared so that an earlier Stop does not silence this job's posts.
    shared_->stopped = false;
    shared_->running = true;
    std::shared_ptr<Shared> shared = shared_;
    thread_ = std::thread([shared, job] {
        job();
        // running is cleared under the mutex, so Stop's wait cannot miss the notification.
        std::lock_guard lock(shared->mutex);
        shared->running = false;
        shared->done.notify_all();
    });
    return true;
}

bool RoadRunner::StartDiscovery() {
    TMainForm* form = form_;
    std::shared_ptr<Shared> shared = shared_;
    return Start([form, shared] {
        const DiscoveryOutcome outcome = RunDiscoveryDevicePhase();
        const int connected = outcome.connected;
        const bool clean = outcome.walkClean;
        Post(form, shared, [form, connected, clean] { form->OnDiscoveryDone(connected, clean); });
    });
}

bool RoadRunner::StartChain() {
    TMainForm* form = form_;
    std::shared_ptr<Shared> shared = shared_;
    return Start([form, shared] {
        std::vector<RoadPort> ports;
        {
            LinePoster poster(form, shared);
            std::ostream out(&poster);
            ports = RunRoadChain(out);
        }
        // No drive found is no passed run.
        const bool allPassed = !ports.empty() && std::all_of(ports.begin(), ports.end(), [](const RoadPort& p) {
            return p.failure.empty() && p.testItemFailure.empty();
        });
        Post(form, shared, [form, allPassed] { form->OnRoadDone(allPassed); });
    });
}

bool RoadRunner::Stop(std::chrono::milliseconds limit) {
    if (!shared_->running.load()) {
        if (thread_.joinable())
            thread_.join();
        return true;
    }
    shared_->stopped = true;
    for (int p = 0; p < platform::kMaxPorts; ++p)
        platform::RequestPortStop(p);
    std::unique_lock lock(shared_->mutex);
    // wait_for returns false when the limit passes with the job still running.
    const bool ended = shared_->done.wait_for(lock, limit, [this] { return !shared_->running.load(); });
    lock.unlock();
    if (!ended) {
        // On timeout the thread is left unjoined and the port stop flags stay raised.
        LogPrint("######### - a worker still runs after its stop; the port buffers stay allocated\n");
        return false;
    }
    if (thread_.joinable())
        thread_.join();
    // The stop flags are cleared only after the job has ended, so the next job starts with none
    // raised.
    for (int p = 0; p < platform::kMaxPorts; ++p)
        platform::ClearPortStop(p);
    return true;
}

} // namespace app

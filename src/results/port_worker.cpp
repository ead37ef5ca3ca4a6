/*
 * Runs one work function per worker thread; each Start ends the previous work first.
 */
#include "results/port_worker.h"

#include "platform/stop.h"
#include "zavuv/gdp_program.h"

PortWorker::~PortWorker() {
    Stop();
}

void PortWorker::Start(uint8_t port, platform::PortDeviceMutex& deviceLock, LockWait wait,
                       std::function<void(bool held)> work) {
    Stop();
    port_ = port;
    running_ = true;
    // deviceLock is captured by reference and must outlive the thread.
    thread_ = std::thread([this, port, &deviceLock, wait, work = std::move(work)] {
        {
            platform::PortThreadScope bound(port);
            GdpPollLimitScope limit(kRetrievalPollLimitMs);
            std::unique_lock lock(deviceLock, std::defer_lock);
            if (wait == LockWait::Wait)
                lock.lock();
            else
                (void)lock.try_lock();
            work(lock.owns_lock());
        }
        // Set only after the inner scope closes, so the device lock is already released when
        // Running() turns false.
        running_ = false;
    });
}

void PortWorker::Stop() {
    if (!thread_.joinable())
        return;
    // Read before the join: the stop flag is set, and later cleared, only for a work that is still
    // running.
    const bool stop = running_.load();
    if (stop)
        platform::RequestPortStop(port_);
    thread_.join();
    // A flag left set would fail the port's next worker at once.
    if (stop)
        platform::ClearPortStop(port_);
}

void PortWorker::Join() {
    if (thread_.joinable())
        thread_.join();
}

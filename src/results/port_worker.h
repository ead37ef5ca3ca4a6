#pragma once
// Device work of the result window on a thread of its own, so the window never waits for the
// drive: the thread is bound to the port (its waits and requests see the port's stop flag),
// holds the port's device lock while the work runs and bounds its status polls. Stop() (also
// run by the destructor) sets the port's stop flag, joins the thread and clears the flag again,
// so the port's next work starts clean.
#include "platform/station_owners.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class PortWorker {
public:
    // What the work does when another command stream holds the port's device lock: wait for it,
    // or give up at once (the work is then called with held = false and must send nothing).
    enum class LockWait : uint8_t { Wait, Refuse };

    PortWorker() = default;
    ~PortWorker();
    PortWorker(const PortWorker&) = delete;
    PortWorker& operator=(const PortWorker&) = delete;

    // Ends the work before (Stop) and starts work(held) on the port.
    void Start(uint8_t port, platform::PortDeviceMutex& deviceLock, LockWait wait, std::function<void(bool held)> work);
    void Stop();
    // Joins a work that has told its end (its thread only lets the lock go); sets no flag.
    void Join();
    bool Running() const { return running_.load(); }

private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    int port_ = -1;
};

// The overall bound of one status poll of the result window's reads.
inline constexpr uint32_t kRetrievalPollLimitMs = 30000;

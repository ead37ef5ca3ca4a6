#pragma once
// The port workers of a run: per port the exit code (259 while running, 729 done, 777
// stopped), the run generation, the worker thread and the lock under which the worker, the
// watchdog, Stop and the redraw touch the port's run fields. The end of a worker and its
// stop race on one atomic word: exactly one of them wins. A stopped worker's stop flag is
// set, so its device requests and waits fail at once, and it publishes nothing more.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

constexpr uint32_t STILL_ACTIVE = 259;
constexpr uint32_t THREAD_EXIT_DONE = 729;
constexpr uint32_t THREAD_EXIT_STOP = 777;
constexpr int kWorkerPorts = 128;

// Where a worker's watchdog requests go (the window's per-port timers, on the UI thread).
class WatchdogSink {
public:
    virtual ~WatchdogSink() = default;
    virtual void Arm(int port, uint64_t generation, uint32_t timeoutMs) = 0;
    virtual void Disarm(int port, uint64_t generation) = 0;
};

class WorkerRegistry {
public:
    WorkerRegistry() = default;
    ~WorkerRegistry();
    WorkerRegistry(const WorkerRegistry&) = delete;
    WorkerRegistry& operator=(const WorkerRegistry&) = delete;

    // Starts a run on a port: joins the port's previous worker, clears its stop flag, opens
    // a new generation with exit code 259 and runs body(generation) on a new thread bound to
    // the port, under the port's device lock. When body returns, the worker reports its end
    // (729 unless stopped before).
    uint64_t Start(int port, std::function<void(uint64_t generation)> body);

    // The worker's own end: 729 when the generation is current and still running, with its
    // last writes made in the same locked step (an expiry can never fall between them).
    // False when it was stopped (or is stale): nothing is written.
    bool Finish(int port, uint64_t generation, const std::function<void()>& lastWrite = {});
    // Watchdog or Stop: 777 and the stop flag when the generation is current and still
    // running; mark(…) runs under the port lock in the same step. False otherwise.
    bool Stop(int port, uint64_t generation, const std::function<void()>& mark = {});

    // Runs write under the port lock when the generation is current and still running (a
    // worker publishing its run fields). False, nothing written, otherwise.
    bool Publish(int port, uint64_t generation, const std::function<void()>& write);
    // Runs read under the port lock (the redraw copying a record, and putting back the
    // fields it changed in it).
    void Read(int port, const std::function<void()>& read);

    uint32_t ExitCode(int port) const;
    uint64_t Generation(int port) const;
    // The device events' number when the port's current generation was stopped (0: it was not).
    uint64_t StopSeq(int port) const;

    // Joins the port's worker thread and clears the port's stop flag (returns at once when there
    // is none).
    void Join(int port);
    // Joins every worker. A stopped worker's requests and waits fail at once on its stop
    // flag, so the join is bounded by one request's own time-out.
    void JoinAll();

private:
    struct Slot {
        std::atomic<uint64_t> state{0}; // generation << 16 | exit code
        std::atomic<uint64_t> stopSeq{0};
        std::mutex lock;
        std::thread thread;
    };
    static uint64_t Pack(uint64_t gen, uint32_t code) { return gen << 16 | code; }
    Slot* At(int port);
    const Slot* At(int port) const;
    bool Transition(Slot& s, uint64_t generation, uint32_t code);

    std::array<Slot, kWorkerPorts> slots_;
    std::atomic<uint64_t> nextGeneration_{1};
};

/*
 * Keeps, per port, one worker thread and one atomic word packing the generation above a 16-bit
 * exit code. Start opens a generation at 259; Finish and Stop each try to move that word to 729 or
 * 777 by compare-and-swap under the slot's mutex, so only one of them succeeds, and Publish writes
 * only while the word still holds that generation at 259. Read, Finish's last writes and Stop's
 * mark run under the same mutex.
 */
#include "mprun/worker_registry.h"

#include "platform/mode_change_windows.h"
#include "platform/station_owners.h"
#include "platform/stop.h"
#include "platform/thread_priority.h"

WorkerRegistry::~WorkerRegistry() {
    // The threads capture this, so they are joined before the slots are destroyed.
    JoinAll();
}

WorkerRegistry::Slot* WorkerRegistry::At(int port) {
    // A port outside 0-127 has no slot; the callers then return 0, false or nothing.
    return port >= 0 && port < kWorkerPorts ? &slots_[static_cast<std::size_t>(port)] : nullptr;
}

const WorkerRegistry::Slot* WorkerRegistry::At(int port) const {
    return port >= 0 && port < kWorkerPorts ? &slots_[static_cast<std::size_t>(port)] : nullptr;
}

uint64_t WorkerRegistry::Start(int port, std::function<void(uint64_t)> body) {
    Slot* s = At(port);
    if (s == nullptr)
        return 0;
    // The previous thread is joined before the slot's thread is replaced; this waits for its body
    // to return.
    Join(port);
    platform::ClearPortStop(port);
    // Generations start at 1, so the 0 returned for a bad port never names a real run.
    const uint64_t gen = nextGeneration_.fetch_add(1);
    s->stopSeq.store(0);
    s->state.store(Pack(gen, STILL_ACTIVE));
    s->thread = std::thread([this, port, gen, body = std::move(body)] {
        platform::RunBelowUiThread();
        platform::PortThreadScope scope(port);
        {
            // The worker's whole command stream goes to the drive under the port's device
            // lock: no other stream (an engineering action, a dialog, a probe) meets it there.
            const std::lock_guard<platform::PortDeviceMutex> device(platform::PortDeviceLock(port));
            body(gen);
        }
        // Runs after the device lock is released; if body already finished or was stopped, the
        // exchange fails here and nothing changes.
        Finish(port, gen);
    });
    return gen;
}

bool WorkerRegistry::Transition(Slot& s, uint64_t generation, uint32_t code) {
    uint64_t expected = Pack(generation, STILL_ACTIVE);
    // Succeeds only from 259 of this exact generation: a stale generation or a settled exit code
    // leaves the word as it is.
    return s.state.compare_exchange_strong(expected, Pack(generation, code));
}

bool WorkerRegistry::Finish(int port, uint64_t generation, const std::function<void()>& lastWrite) {
    Slot* s = At(port);
    if (s == nullptr)
        return false;
    std::lock_guard<std::mutex> g(s->lock);
    if (!Transition(*s, generation, THREAD_EXIT_DONE))
        return false;
    if (lastWrite)
        lastWrite();
    return true;
}

bool WorkerRegistry::Stop(int port, uint64_t generation, const std::function<void()>& mark) {
    Slot* s = At(port);
    if (s == nullptr)
        return false;
    std::lock_guard<std::mutex> g(s->lock);
    if (!Transition(*s, generation, THREAD_EXIT_STOP))
        return false;
    s->stopSeq.store(platform::DeviceEventSeqnumNow());
    platform::RequestPortStop(port);
    if (mark)
        mark();
    return true;
}

bool WorkerRegistry::Publish(int port, uint64_t generation, const std::function<void()>& write) {
    Slot* s = At(port);
    if (s == nullptr)
        return false;
    std::lock_guard<std::mutex> g(s->lock);
    // Checked under the lock Stop's transition also takes, so no write lands after a stop's mark.
    if (s->state.load() != Pack(generation, STILL_ACTIVE))
        return false;
    write();
    return true;
}

void WorkerRegistry::Read(int port, const std::function<void()>& read) {
    Slot* s = At(port);
    if (s == nullptr)
        return;
    std::lock_guard<std::mutex> g(s->lock);
    read();
}

uint32_t WorkerRegistry::ExitCode(int port) const {
    const Slot* s = At(port);
    // Generation 3 done packs as 3 << 16 | 729; the low 16 bits give 729 and the shift in
    // Generation gives 3.
    return s == nullptr ? 0 : static_cast<uint32_t>(s->state.load() & 0xFFFF);
}

uint64_t WorkerRegistry::Generation(int port) const {
    const Slot* s = At(port);
    return s == nullptr ? 0 : s->state.load() >> 16;
}

uint64_t WorkerRegistry::StopSeq(int port) const {
    const Slot* s = At(port);
    return s == nullptr ? 0 : s->stopSeq.load();
}

void WorkerRegistry::Join(int port) {
    Slot* s = At(port);
    if (s == nullptr || !s->thread.joinable())
        return;
    s->thread.join();
    // A stop request was for that worker only; left set, the port's next requests (START's
    // port queries of the next run) would fail at once.
    platform::ClearPortStop(port);
}

void WorkerRegistry::JoinAll() {
    for (int p = 0; p < kWorkerPorts; ++p)
        Join(p);
}

#pragma once
// A test clock on which device time passes at once, except waits of the held length: they last
// until their stop flag is set or the test releases them. A worker whose drive has a delay fault
// of that length stops there, in the middle of its run, until the test lets it go on.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

class HoldingClock : public platform::Clock {
public:
    uint64_t NowMs() override { return now_.load(); }
    void WaitMs(uint32_t ms, const std::atomic<bool>* stop) override {
        if (ms != 0 && ms == held_.load()) {
            ++waiting_;
            while (held_.load() == ms && !(stop != nullptr && stop->load()))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --waiting_;
        }
        now_ += ms;
    }
    void Hold(uint32_t ms) { held_ = ms; }
    void Release() { held_ = 0; }
    int Waiting() const { return waiting_.load(); }
    // Time passes without a wait (a settling delay).
    void Advance(uint64_t ms) { now_ += ms; }

private:
    std::atomic<uint64_t> now_{1000};
    std::atomic<uint32_t> held_{0};
    std::atomic<int> waiting_{0};
};
